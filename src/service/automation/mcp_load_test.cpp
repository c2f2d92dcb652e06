// The automation server under sixteen concurrent loopback clients and a
// hundred stalled connections: every request gets its own answer, stalled
// connections are closed, and a stop with requests in flight is prompt.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own; GCC installs no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "service/automation/mcp_fixture_test.h"

namespace fq::service {
namespace mcp_load_test {

// A loopback connection that sends at most part of a request head.
struct stalledConn {
  int fd = -1;
  explicit stalledConn(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~stalledConn() { ::close(fd); }
  stalledConn(const stalledConn&) = delete;
  stalledConn& operator=(const stalledConn&) = delete;
  void sendByte(char c) const { (void)::send(fd, &c, 1, MSG_NOSIGNAL); }
  // The server closed it (end of stream or reset) within a ceiling that
  // only a connection kept for the whole idle limit would reach.
  bool closedByServer() const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
  }
};

// What the process keeps: its resident size. Under the address sanitizer
// that size is the sanitizer's (its quarantine, its shadow of every block
// ever mapped), so there it is the memory the program still holds, which
// a cache or a leak would grow; the allocator's own keeping shows in the
// builds without it.
long keptKiB() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace mcp_load_test

namespace {

using json = nlohmann::json;
using testsupport::PortHolder;

constexpr int kClients = 16;
constexpr int kRounds = 6;

class MCPLoadTest : public testsupport::MCPTest {
 protected:
  void SetUp() override {
    MCPTest::SetUp();
    repo.CommitFile("a.txt", "hello\n", "one");
    repo.Write("b.txt", "b\n");
    auto opened = Repositories(git).Open(c, repo.Str());
    ASSERT_OK(opened);
    id = opened->ID;
    PortHolder free;
    free.release();
    port = free.port;
    setPort(port);
    ASSERT_OK(mcp->Start(c));
    token = *mcp->Token(c);
  }
  std::string rpcCall(int n, const std::string& tool, const json& args) const {
    return json{{"jsonrpc", "2.0"}, {"id", n}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}}
        .dump();
  }
  std::string id, token;
  int port = 0;
};

TEST_F(MCPLoadTest, SixteenClientsGetTheirOwnAnswers) {
  std::atomic<int> wrong{0};
  std::mutex failMu;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    ++wrong;
    std::lock_guard lock(failMu);
    if (failures.size() < 10) failures.push_back(what);
  };
  auto worker = [&](int client) {
    httplib::Client cl("127.0.0.1", port);
    cl.set_read_timeout(30, 0);
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    for (int round = 0; round < kRounds; ++round) {
      const int n = client * 100 + round;
      const std::string tag = "client " + std::to_string(client) + " round " + std::to_string(round);
      // A read tool over the real repository.
      auto read = cl.Post("/mcp", auth, rpcCall(n, "files_read", {{"repoId", id}, {"path", "a.txt"}}),
                          "application/json");
      if (!read || read->status != 200) {
        fail(tag + ": files_read transport");
      } else {
        json out = json::parse(read->body);
        if (out["id"] != n || out["result"]["isError"] != false ||
            out["result"]["content"][0]["text"].get<std::string>().find("hello") == std::string::npos)
          fail(tag + ": files_read " + read->body.substr(0, 200));
      }
      auto status = cl.Post("/mcp", auth, rpcCall(n, "git_status", {{"repoId", id}}), "application/json");
      if (!status || status->status != 200 || json::parse(status->body)["result"]["isError"] != false)
        fail(tag + ": git_status");
      // A malformed body and a wrong token.
      auto bad = cl.Post("/mcp", auth, "{\"jsonrpc\":", "application/json");
      if (!bad || bad->body != R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"
                                  "\n")
        fail(tag + ": malformed");
      auto denied = cl.Post("/mcp", {{"Authorization", "Bearer x" + token}}, rpcCall(n, "git_status", {{"repoId", id}}),
                            "application/json");
      if (!denied || denied->status != 401 || denied->body != "unauthorized\n") fail(tag + ": wrong token");
      // A mutating call files a request; the client withdraws it, so at most
      // one per client is pending and the limit of sixteen is never reached.
      auto filed = cl.Post("/mcp", auth, rpcCall(n, "index.stage", {{"repoId", id}, {"path", "b.txt"}}),
                           "application/json");
      std::string approval;
      if (filed && filed->status == 200) {
        json inner = json::parse(json::parse(filed->body)["result"]["content"][0]["text"].get<std::string>(), nullptr,
                                 false);
        if (!inner.is_discarded() && inner.value("approval_required", false)) approval = inner["approvalId"];
      }
      if (approval.empty()) {
        fail(tag + ": index.stage " + (filed ? filed->body.substr(0, 200) : std::string("transport")));
        continue;
      }
      auto withdrawn =
          cl.Post("/mcp", auth, rpcCall(n, "approval.resolve", {{"approvalId", approval}, {"approve", false}}),
                  "application/json");
      if (!withdrawn || json::parse(withdrawn->body)["result"]["content"][0]["text"] !=
                            json{{"approvalId", approval}, {"status", "denied"}}.dump())
        fail(tag + ": withdraw " + (withdrawn ? withdrawn->body.substr(0, 200) : std::string("transport")));
    }
  };
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) clients.emplace_back(worker, i);
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0) << ::testing::PrintToString(failures);
  // Nothing was staged: every request was withdrawn, none approved.
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
  EXPECT_TRUE(mcp->Status().Running);
}

TEST_F(MCPLoadTest, StopWithRequestsInFlightIsPrompt) {
  std::atomic<bool> stopping{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      httplib::Client cl("127.0.0.1", port);
      cl.set_read_timeout(10, 0);
      cl.set_connection_timeout(1, 0);
      // Bounded: at most this many requests, fewer once the server is gone.
      for (int n = 0; n < 200; ++n) {
        auto r = cl.Post("/mcp", {{"Authorization", "Bearer " + token}}, rpcCall(i, "git_status", {{"repoId", id}}),
                         "application/json");
        if (r && r->status == 200) ++answered;
        if (!r && stopping) break;
      }
    });
  }
  ASSERT_TRUE(fq::testing::WaitUntil([&] { return answered.load() >= kClients; }));
  stopping = true;
  auto started = std::chrono::steady_clock::now();
  EXPECT_OK(mcp->Stop(c));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::milliseconds(3500));
  for (auto& t : clients) t.join();
  EXPECT_FALSE(mcp->Status().Running);
  httplib::Client after("127.0.0.1", port);
  after.set_connection_timeout(1, 0);
  EXPECT_FALSE(after.Post("/mcp", {{"Authorization", "Bearer " + token}}, "{}", "application/json"));
}


TEST_F(MCPLoadTest, StalledConnectionsNeitherStarveARequestNorStayOpen) {
  struct Case {
    const char* name;
    bool trickle;  // a byte of the head every so often, or nothing at all
  };
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Authorization: Bearer " + token + "\r\nContent-Length: 2\r\n";
  for (const Case& tc : {Case{"idle", false}, Case{"slow head", true}}) {
    SCOPED_TRACE(tc.name);
    std::vector<std::unique_ptr<mcp_load_test::stalledConn>> stalled;
    for (int i = 0; i < 100; ++i) stalled.push_back(std::make_unique<mcp_load_test::stalledConn>(port));
    std::atomic<bool> done{false};
    std::thread trickler;
    if (tc.trickle) {
      // Bounded by the head's length; the head is never finished.
      trickler = std::thread([&] {
        for (size_t i = 0; i < head.size() && !done; ++i) {
          for (const auto& s : stalled) s->sendByte(head[i]);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      });
    }
    httplib::Client cl("127.0.0.1", port);
    cl.set_connection_timeout(20, 0);
    cl.set_read_timeout(20, 0);
    auto r = cl.Post("/mcp", {{"Authorization", "Bearer " + token}}, R"({"jsonrpc":"2.0","id":7,"method":"ping"})",
                     "application/json");
    EXPECT_TRUE(r) << "no answer while the stalled connections are open";
    if (r) {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, R"({"jsonrpc":"2.0","id":7,"result":{}})"
                         "\n");
    }
    for (size_t i = 0; i < stalled.size(); ++i) EXPECT_TRUE(stalled[i]->closedByServer()) << "connection " << i;
    done = true;
    if (trickler.joinable()) trickler.join();
  }
  EXPECT_TRUE(mcp->Status().Running);
}

// A zero-context diff of a large file is tens of thousands of one-line
// hunks, read, parsed and written out by whichever worker takes the request:
// what one such answer needed goes back once it is sent, so a hundred of
// them leave the process as large as one did.
TEST_F(MCPLoadTest, ManyLargeDiffAnswersLeaveNoMemoryBehind) {
  std::string before, after;
  for (int i = 0; i < 40000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    before += line;
    after += i % 2 == 0 ? "changed " + line : line;
  }
  repo.CommitFile("big.txt", before, "big");
  repo.Write("big.txt", after);
  const httplib::Headers auth{{"Authorization", "Bearer " + token}};
  // Four agents at once, so that several workers answer such diffs side by
  // side; `calls` each.
  auto diffs = [&](int calls) {
    std::atomic<int> good{0};
    std::vector<std::thread> agents;
    for (int a = 0; a < 4; ++a) {
      agents.emplace_back([&, a] {
        httplib::Client cl("127.0.0.1", port);
        cl.set_read_timeout(120, 0);
        for (int i = 0; i < calls; ++i) {
          auto r = cl.Post("/mcp", auth,
                           rpcCall(a * 1000 + i, "git_diff", {{"repoId", id}, {"path", "big.txt"}, {"context", 0}}),
                           "application/json");
          if (!r || r->status != 200) continue;
          json out = json::parse(r->body);
          if (out["result"]["isError"] == false &&
              out["result"]["content"][0]["text"].get<std::string>().find("@@ -3 +3 @@") != std::string::npos)
            ++good;
        }
      });
    }
    for (auto& t : agents) t.join();
    return good.load();
  };
  // The first answers meet every worker of the server with a request of
  // this size before the count starts.
  ASSERT_EQ(diffs(4), 16);
  const long first = mcp_load_test::keptKiB();
  ASSERT_EQ(diffs(25), 100);
  const long grown = mcp_load_test::keptKiB() - first;
  EXPECT_LT(grown, 8 * 1024) << "memory grew by " << grown << " KiB over 100 answers";
}

}  // namespace
}  // namespace fq::service
