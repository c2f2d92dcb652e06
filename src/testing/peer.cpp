// The node child process behind NodePeer.
#include "testing/peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

// Runs a peer script under node and exchanges JSON with it over two pipes, one line per message.
// Unavailable tells a test beforehand what is lacking, the constructor starts the child, Send
// writes one command and waits for the next line as its answer, and the destructor ends the child.
// Failures are recorded as test failures and Send then returns null, so a test carries on after
// them.
extern char** environ;

namespace fq::testing {

namespace {

// scripts/peers.sh copies the scripts beside the packages it installs.
std::filesystem::path peersDir() { return std::filesystem::path(FQ_TESTING_BINARY_DIR) / "peers"; }

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    // Empty entries of PATH are skipped, not taken as the current folder. An unset PATH finds
    // nothing.
    std::filesystem::path dir = rest.substr(start, end - start);
    if (!dir.empty() && ::access((dir / name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string NodePeer::Unavailable(const std::string& script) {
  if (!onPath("node")) return "node is not installed (make test installs it)";
  if (!std::filesystem::exists(peersDir() / script)) return "no peer script " + script + " in " + peersDir().string();
  // This one file stands for the whole npm install.
  if (!std::filesystem::exists(peersDir() / "node_modules/@modelcontextprotocol/sdk/package.json"))
    return "the npm test peers are not installed: run scripts/peers.sh " FQ_TESTING_BINARY_DIR " (make test does, "
           "when the npm registry can be reached)";
  return "";
}

NodePeer::NodePeer(const std::string& script) {
  // Without O_CLOEXEC the child would inherit in[1], and closing in_ in the destructor would no
  // longer end its input. Standard error is not redirected, so the script's messages show up in
  // the test's own.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string path = (peersDir() / script).string();
  std::vector<char*> argv{const_cast<char*>("node"), const_cast<char*>(path.c_str()), nullptr};
  int rc = posix_spawnp(&pid_, "node", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ADD_FAILURE() << "node: " << std::strerror(rc);
    ::close(in[1]);
    ::close(out[0]);
    // After a failed spawn the content of pid_ is not defined; -1 keeps the destructor from
    // waiting for or killing some other process.
    pid_ = -1;
    return;
  }
  in_ = in[1];
  out_ = out[0];
}

NodePeer::~NodePeer() {
  if (in_ >= 0) ::close(in_);
  if (pid_ > 0) {
    // A closed standard input ends the script; one that hangs is killed.
    int status = 0;
    bool ended = false;
    // Up to 500 rounds of 10 ms, about five seconds; poll without descriptors serves as the sleep.
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) ::poll(nullptr, 0, 10);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // Closed only after the child is gone, so a script still printing while it ends does not hit a
  // broken pipe.
  if (out_ >= 0) ::close(out_);
}

nlohmann::json NodePeer::Send(const nlohmann::json& cmd, std::chrono::milliseconds limit) {
  if (in_ < 0 || out_ < 0) {
    ADD_FAILURE() << "the peer is not running";
    return nullptr;
  }
  // dump() without an indent escapes line breaks inside strings, so the newline added here is the
  // only one and marks the end of the command.
  std::string line = cmd.dump() + "\n";
  // A pipe may take only part of the line; off remembers how far it got.
  for (size_t off = 0; off < line.size();) {
    ssize_t n = ::write(in_, line.data() + off, line.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "write to the peer: " << std::strerror(errno);
      return nullptr;
    }
    off += static_cast<size_t>(n);
  }
  // Starts after the command is written, so the limit covers the wait for the answer alone.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // One read may bring part of a line or more than one. The buffer is searched before polling,
    // and what follows the newline stays for the next Send.
    if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string answer = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      auto parsed = nlohmann::json::parse(answer, nullptr, false);
      if (parsed.is_discarded()) ADD_FAILURE() << "the peer printed no JSON: " << answer;
      return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "the peer did not answer " << cmd.dump();
      return nullptr;
    }
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the time left decides whether
    // to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "the peer ended before answering " << cmd.dump();
      return nullptr;
    }
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace fq::testing
