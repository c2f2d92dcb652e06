// Entry point shared by the agent wire's libFuzzer target and its seed replay
// test: the input is what the agent writes, after our one request is out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "acp/client.h"
#include "acp/jsonrpc.h"

namespace fq::acp::fuzz {

// Sent after the input: once it is handled, every line before it was.
inline constexpr const char* kInputEnd = "$/fuzz-input-end";

inline void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

inline void Wire(std::string_view in) {
  // The connection may stop reading (a refused line) with input unwritten.
  static const bool pipeIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)pipeIgnored;
  int toConn[2], fromConn[2];
  if (::pipe2(toConn, O_CLOEXEC) != 0) return;
  if (::pipe2(fromConn, O_CLOEXEC) != 0) {
    ::close(toConn[0]);
    ::close(toConn[1]);
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool requestOut = false, inputDone = false;
  auto signal = [&](bool& flag) {
    std::lock_guard lock(mu);
    flag = true;
    cv.notify_all();
  };
  auto wait = [&](const bool& flag) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return flag; });
  };
  std::thread drain([&, fd = fromConn[0]] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (std::memchr(buf, '\n', static_cast<size_t>(n))) signal(requestOut);
    }
    ::close(fd);
  });
  auto onRequest = [](const ctx::Context&, const std::string& method, const json& params) -> Result<json> {
    if (method == "fs/read_text_file") return NewRPCError(kInvalidParams, "refused", params);
    return json{{"method", method}, {"params", params}};
  };
  auto onNotify = [&](const std::string& method, const json& params) {
    if (method == "session/update" && params.is_object() && params.contains("update")) (void)updateOf(params["update"]);
    if (method == kInputEnd) signal(inputDone);
  };
  std::thread writer;
  {
    Conn conn(toConn[0], fromConn[1], onRequest, onNotify, {}, [&](const std::string&) { signal(inputDone); });
    // Our request waits for its answer, which the input may give.
    std::thread caller([&] { (void)conn.Call(ctx::Background(), "initialize", json::object()); });
    wait(requestOut);
    writer = std::thread([&, fd = toConn[1]] {
      writeAll(fd, in);
      writeAll(fd, std::string("\n{\"jsonrpc\":\"2.0\",\"method\":\"") + kInputEnd + "\"}\n");
      ::close(fd);
    });
    wait(inputDone);
    caller.join();
  }
  writer.join();
  drain.join();
}

}  // namespace fq::acp::fuzz
