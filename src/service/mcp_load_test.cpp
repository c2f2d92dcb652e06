// The automation server under sixteen concurrent loopback clients: every
// request gets its own answer, and a stop with requests in flight is prompt.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "service/mcp_fixture_test.h"

namespace fq::service {
namespace {

using json = nlohmann::json;
using testsupport::PortHolder;

// Puts the automation server under load from client threads, first for correct answers and then
// for a quick stop. SetUp opens a repository, starts the server on a free port and reads its
// token; the threads share these values without changing them. In the first test each thread runs
// a fixed round of calls, good and bad, and collects failures for one check after the joins. In
// the second, threads send status calls until the main thread has stopped the server under them.
constexpr int kClients = 16;
// Must stay at 100 or below: request ids are client * 100 + round, and more rounds would make the
// ids of two clients overlap.
constexpr int kRounds = 6;

class MCPLoadTest : public testsupport::MCPTest {
 protected:
  void SetUp() override {
    MCPTest::SetUp();
    repo.CommitFile("a.txt", "hello\n", "one");
    repo.Write("b.txt", "b\n");
    auto opened = git->Open(c, repo.Str());
    ASSERT_OK(opened);
    id = opened->ID;
    PortHolder free;
    // The holder is used to find a free port. It has to let go before Start, or the server could
    // not bind to it.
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
  // Counts all failures, while the list keeps the first ten, so a broken server does not flood the
  // report. The list needs the mutex, the counter does not.
  std::atomic<int> wrong{0};
  std::mutex failMu;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    ++wrong;
    std::lock_guard lock(failMu);
    if (failures.size() < 10) failures.push_back(what);
  };
  auto worker = [&](int client) {
    // One client per thread, so the connections are separate and the server sees real concurrency.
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
        // The id shows that the answer belongs to this request: client 3 in round 2 sends 302 and
        // must get 302 back.
        if (out["id"] != n || out["result"]["isError"] != false ||
            out["result"]["content"][0]["text"].get<std::string>().find("hello") == std::string::npos)
          fail(tag + ": files_read " + read->body.substr(0, 200));
      }
      auto status = cl.Post("/mcp", auth, rpcCall(n, "git_status", {{"repoId", id}}), "application/json");
      // The order of the tests matters: the body is parsed only once a response with status 200 is
      // known to exist.
      if (!status || status->status != 200 || json::parse(status->body)["result"]["isError"] != false)
        fail(tag + ": git_status");
      // A malformed body and a wrong token.
      auto bad = cl.Post("/mcp", auth, "{\"jsonrpc\":", "application/json");
      // Compared byte for byte, the final newline included. The id is null because it could not be
      // read from the broken request.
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
        // The tool's answer is JSON inside a JSON string, so it is parsed twice. The inner parse
        // does not throw, and text that is not JSON leaves approval empty.
        json inner = json::parse(json::parse(filed->body)["result"]["content"][0]["text"].get<std::string>(), nullptr,
                                 false);
        if (!inner.is_discarded() && inner.value("approval_required", false)) approval = inner["approvalId"];
      }
      if (approval.empty()) {
        fail(tag + ": index.stage " + (filed ? filed->body.substr(0, 200) : std::string("transport")));
        // Without an approval id there is nothing to withdraw, so the round ends here, already
        // counted as failed.
        continue;
      }
      auto withdrawn =
          cl.Post("/mcp", auth, rpcCall(n, "approval.resolve", {{"approvalId", approval}, {"approve", false}}),
                  "application/json");
      // Compares text, not parsed values, so the server must print compact JSON with the keys in
      // this order.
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
    // i is captured by value because the loop goes on changing it while the threads run.
    clients.emplace_back([&, i] {
      httplib::Client cl("127.0.0.1", port);
      cl.set_read_timeout(10, 0);
      cl.set_connection_timeout(1, 0);
      // Bounded: at most this many requests, fewer once the server is gone.
      for (int n = 0; n < 200; ++n) {
        auto r = cl.Post("/mcp", {{"Authorization", "Bearer " + token}}, rpcCall(i, "git_status", {{"repoId", id}}),
                         "application/json");
        if (r && r->status == 200) ++answered;
        // A failed call ends the loop only after the stop has begun; before that the client keeps
        // trying, so the load stays up.
        if (!r && stopping) break;
      }
    });
  }
  // Waits for sixteen answers in total, so the server is known to be serving before it is stopped.
  ASSERT_TRUE(fq::testing::WaitUntil([&] { return answered.load() >= kClients; }));
  // Set before Stop, so that clients cut off by it see the flag and leave their loops.
  stopping = true;
  auto started = std::chrono::steady_clock::now();
  EXPECT_OK(mcp->Stop(c));
  // Taken before the joins, so the time clients need to wind down is not counted against the
  // server.
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::milliseconds(3500));
  for (auto& t : clients) t.join();
  EXPECT_FALSE(mcp->Status().Running);
  httplib::Client after("127.0.0.1", port);
  after.set_connection_timeout(1, 0);
  // The result is false only when no response came at all. A refusal such as 401 would count as an
  // answer and fail the test.
  EXPECT_FALSE(after.Post("/mcp", {{"Authorization", "Bearer " + token}}, "{}", "application/json"));
}

}  // namespace
}  // namespace fq::service
