// The guarded HTTP server over real loopback sockets: connections that stall
// before their head leave the workers free and are closed after the head
// limit, the connection caps refuse at once, and kept-alive, pipelined and
// split requests are still answered.
#include "mcp/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/testing.h"

namespace fq::mcp {
namespace server_test {

using namespace std::chrono_literals;

// A guarded server on a free loopback port whose every POST answers the
// client's port and the body it sent.
struct guardedLoopback {
  GuardedServer server;
  std::thread thread;
  int port = 0;

  explicit guardedLoopback(ServerLimits limits) : server(limits) {
    server.Post(".*", [](const httplib::Request& in, httplib::Response& out) {
      out.set_content(std::to_string(in.remote_port) + " " + in.body, "text/plain");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~guardedLoopback() {
    while (!server.is_running()) std::this_thread::yield();
    server.stop();
    thread.join();
  }
};

// A client socket driven by hand, from a chosen loopback address.
struct rawConn {
  int fd = -1;

  explicit rawConn(int port, const char* from = "127.0.0.1") {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src), 0) << from;
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
  }
  ~rawConn() {
    if (fd >= 0) ::close(fd);
  }
  rawConn(const rawConn&) = delete;
  rawConn& operator=(const rawConn&) = delete;

  bool send(const std::string& bytes) const {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Bytes until the peer closes or `ceiling` passes; false on neither.
  bool recvSome(std::string& out, std::chrono::milliseconds ceiling = 20s) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(ceiling.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    return true;
  }
  // The body of one answer, read by its Content-Length; empty when none came.
  std::string answer() const {
    std::string in = std::move(pending);
    pending.clear();
    size_t headEnd;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      if (!recvSome(in)) return {};
    }
    const size_t at = in.find("Content-Length: ");
    if (at == std::string::npos || at > headEnd) return {};
    const size_t length = std::stoul(in.substr(at + 16));
    while (in.size() < headEnd + 4 + length) {
      if (!recvSome(in)) return {};
    }
    pending = in.substr(headEnd + 4 + length);
    return in.substr(headEnd + 4, length);
  }
  // Whether the server closed this connection (end of stream or reset)
  // within `ceiling`; a byte from it counts as not closed.
  bool closedByServer(std::chrono::milliseconds ceiling = 30s) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(ceiling.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
  }
  // Read past the last answer: the start of the next.
  mutable std::string pending;
};

std::string post(const std::string& body, const std::string& extra = {}) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int localPort(const rawConn& c) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(c.fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

TEST(GuardedServer, StalledHeadsLeaveWorkersFreeAndAreClosed) {
  struct Case {
    const char* name;
    bool trickle;  // a byte of the head now and then, or nothing at all
  };
  for (const Case& tc : {Case{"idle", false}, Case{"slow head", true}}) {
    SCOPED_TRACE(tc.name);
    ServerLimits limits;
    limits.head = 1s;
    limits.workers = 2;
    guardedLoopback s(limits);
    std::vector<std::unique_ptr<rawConn>> stalled;
    for (int i = 0; i < 20; ++i) stalled.push_back(std::make_unique<rawConn>(s.port));
    std::atomic<bool> stop{false};
    std::thread trickler;
    if (tc.trickle) {
      // Bounded: a few dozen rounds at most, fewer once the server closed them.
      trickler = std::thread([&] {
        const std::string head = post("x");
        for (size_t i = 0; i < head.size() - 4 && !stop; ++i) {
          for (auto& c : stalled) (void)c->send(head.substr(i, 1));
          std::this_thread::sleep_for(100ms);
        }
      });
    }
    // A real request on its own connection is answered meanwhile.
    rawConn real(s.port);
    ASSERT_TRUE(real.send(post("hello")));
    EXPECT_EQ(real.answer(), std::to_string(localPort(real)) + " hello");
    for (size_t i = 0; i < stalled.size(); ++i) EXPECT_TRUE(stalled[i]->closedByServer()) << "connection " << i;
    stop = true;
    if (trickler.joinable()) trickler.join();
  }
}

TEST(GuardedServer, RefusesConnectionsBeyondTheCapsAtOnce) {
  ServerLimits limits;
  limits.head = 60s;  // nothing here is closed for being slow
  limits.perClient = 2;
  limits.total = 3;
  guardedLoopback s(limits);
  // Accepted in the order connected, so the counts are known at each step.
  struct Step {
    const char* from;
    bool admitted;
  };
  const std::vector<Step> steps = {
      {"127.0.0.1", true},  {"127.0.0.1", true},
      {"127.0.0.1", false},  // the client's cap
      {"127.0.0.2", true},
      {"127.0.0.3", false},  // the total cap
  };
  std::vector<std::unique_ptr<rawConn>> conns;
  for (const Step& st : steps) conns.push_back(std::make_unique<rawConn>(s.port, st.from));
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + " from " + steps[i].from);
    if (!steps[i].admitted) {
      EXPECT_TRUE(conns[i]->closedByServer());
      continue;
    }
    ASSERT_TRUE(conns[i]->send(post("n" + std::to_string(i))));
    EXPECT_EQ(conns[i]->answer(), std::to_string(localPort(*conns[i])) + " n" + std::to_string(i));
  }
  // A closed connection frees its place for the next one from that client.
  conns[0].reset();
  std::string got;
  ASSERT_TRUE(fq::testing::WaitUntil([&] {
    rawConn next(s.port);
    if (!next.send(post("again"))) return false;
    got = next.answer();
    return !got.empty();
  }, 30s));
  EXPECT_NE(got.find(" again"), std::string::npos);
}

TEST(GuardedServer, KeptAliveSplitAndPipelinedRequestsAreAnswered) {
  ServerLimits limits;
  limits.head = 300ms;
  limits.idle = 60s;
  guardedLoopback s(limits);
  rawConn c(s.port);
  const std::string me = std::to_string(localPort(c));
  ASSERT_TRUE(c.send(post("one")));
  EXPECT_EQ(c.answer(), me + " one");
  // Kept alive for longer than a head may take: waiting between requests is
  // the idle limit's, not the head's.
  std::this_thread::sleep_for(limits.head * 3);
  ASSERT_TRUE(c.send(post("two")));
  EXPECT_EQ(c.answer(), me + " two");
  // A head in two writes, well within the limit.
  const std::string three = post("three");
  ASSERT_TRUE(c.send(three.substr(0, 20)));
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(c.send(three.substr(20)));
  EXPECT_EQ(c.answer(), me + " three");
  // Two requests in one write: the second is read with the first.
  ASSERT_TRUE(c.send(post("four") + post("five", "Connection: close\r\n")));
  EXPECT_EQ(c.answer(), me + " four");
  EXPECT_EQ(c.answer(), me + " five");
  EXPECT_TRUE(c.closedByServer());
}

TEST(GuardedServer, IdleKeptAliveConnectionIsClosedAfterTheIdleLimit) {
  ServerLimits limits;
  limits.idle = 500ms;
  guardedLoopback s(limits);
  rawConn c(s.port);
  ASSERT_TRUE(c.send(post("one")));
  EXPECT_EQ(c.answer(), std::to_string(localPort(c)) + " one");
  EXPECT_TRUE(c.closedByServer());
}

}  // namespace server_test
}  // namespace fq::mcp
