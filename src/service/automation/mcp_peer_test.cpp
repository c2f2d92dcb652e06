// The automation server against a real client of the protocol's npm SDK, over
// loopback, on a real repository with a bare origin.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "service/automation/mcp_fixture_test.h"
#include "testing/peer.h"

namespace fq::service {
namespace {

using json = nlohmann::json;
using testsupport::PortHolder;

// The user in front of the approval prompt: each request waits until the
// test answers it (or the test ends, which denies it).
struct FakeUser {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> asked;
  std::map<std::string, bool> answers;
  bool leaving = false;

  static mcp::Approver approver(const std::shared_ptr<FakeUser>& u) {
    return [u](const ctx::Context&, const model::MCPApprovalRequest& r) -> Result<bool> {
      std::unique_lock lock(u->mu);
      u->asked.push_back(r.ID);
      u->cv.notify_all();
      u->cv.wait_for(lock, std::chrono::seconds(20), [&] { return u->leaving || u->answers.count(r.ID) > 0; });
      auto it = u->answers.find(r.ID);
      return it != u->answers.end() && it->second;
    };
  }
  bool waitAsked(const std::string& id) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10),
                       [&] { return std::find(asked.begin(), asked.end(), id) != asked.end(); });
  }
  void answer(const std::string& id, bool approve) {
    std::lock_guard lock(mu);
    answers[id] = approve;
    cv.notify_all();
  }
  void leave() {
    std::lock_guard lock(mu);
    leaving = true;
    cv.notify_all();
  }
};

class MCPPeerTest : public testsupport::MCPTest {
 protected:
  void SetUp() override {
    MCPTest::SetUp();
    if (std::string why = fq::testing::NodePeer::Unavailable("mcp-client.mjs"); !why.empty()) GTEST_SKIP() << why;
    origin.InitBare();
    repo.CommitFile("a.txt", "hello needle\n", "first subject");
    repo.Git({"remote", "add", "origin", origin.Str()});
    repo.Git({"push", "-q", "origin", "main"});
    // The origin moves on, so a fetch has something to bring.
    fq::testing::GitRepo other;
    other.Init();
    other.Git({"pull", "-q", origin.Str(), "main"});
    other.CommitFile("b.txt", "b\n", "origin only");
    other.Git({"push", "-q", origin.Str(), "main"});
    originTip = std::string(base::TrimSpace(other.Head()));
    repo.Write("a.txt", "hello needle\nchanged line\n");
    repo.Write("new.txt", "untracked\n");

    auto opened = Repositories(git).Open(c, repo.Str());
    ASSERT_OK(opened);
    id = opened->ID;
    mcp->SetApprover(FakeUser::approver(user));
    PortHolder free;
    free.release();
    setPort(free.port);
    auto st = mcp->Start(c);
    ASSERT_OK(st);
    endpoint = st->Endpoint;
    auto tok = mcp->Token(c);
    ASSERT_OK(tok);
    token = *tok;
  }
  void TearDown() override {
    user->leave();
    MCPTest::TearDown();
  }
  json call(fq::testing::NodePeer& peer, const std::string& tool, json args) {
    return peer.Send({{"op", "call"}, {"name", tool}, {"arguments", std::move(args)}});
  }
  int fetchesRun() {
    int n = 0;
    for (const auto& r : (*git->state(id))->recentOutput(0))
      if (!r.Args.empty() && std::find(r.Args.begin(), r.Args.end(), "fetch") != r.Args.end()) ++n;
    return n;
  }
  bool fetched() {
    return base::TrimSpace(repo.Try({"rev-parse", "--verify", "-q", "refs/remotes/origin/main"}).Stdout) == originTip;
  }

  fq::testing::GitRepo origin;
  std::shared_ptr<FakeUser> user = std::make_shared<FakeUser>();
  std::string id, endpoint, token, originTip;
};

TEST_F(MCPPeerTest, ConnectsListsAndReadsARealRepository) {
  fq::testing::NodePeer peer("mcp-client.mjs");
  json conn = peer.Send({{"op", "connect"}, {"endpoint", endpoint}, {"token", token}});
  ASSERT_TRUE(conn.value("ok", false)) << conn.dump();
  EXPECT_EQ(conn["protocolVersion"], "2024-11-05");
  EXPECT_EQ(conn["server"]["name"], "fernquill");
  EXPECT_EQ(conn["server"]["version"], "9.9");
  EXPECT_NE(conn["instructions"].get<std::string>().find("approve false withdraws"), std::string::npos);

  // The client's own exchanges: initialise, the notification, its optional stream.
  json http = peer.Send({{"op", "http"}, {"waitFor", "GET"}});
  json expected = json::array({{{"method", "POST"}, {"rpc", "initialize"}, {"status", 200}},
                               {{"method", "POST"}, {"rpc", "notifications/initialized"}, {"status", 202}},
                               {{"method", "GET"}, {"rpc", ""}, {"status", 405}}});
  EXPECT_EQ(http["log"], expected);

  json tools = peer.Send({{"op", "list"}});
  EXPECT_EQ(tools["tools"], json::array({"git_status", "git_diff", "git_log", "git_branches", "git_remotes",
                                         "git_stashes", "files_search", "files_read", "git.blame", "git.tags",
                                         "git.commit", "git.diffRefs", "git.fetch", "index.stage", "index.unstage",
                                         "approval.resolve"}));

  struct Read {
    const char* tool;
    json args;
    std::string contains;
  };
  const std::vector<Read> reads = {
      {"git_status", {{"repoId", id}}, "\"new.txt\""},
      {"git_diff", {{"repoId", id}, {"path", "a.txt"}}, "+changed line"},
      {"git_log", {{"repoId", id}, {"limit", 5}}, "first subject"},
      {"files_search", {{"repoId", id}, {"query", "needle"}, {"content", true}}, "hello needle"},
      {"files_read", {{"repoId", id}, {"path", "a.txt"}}, "changed line"},
      {"git_remotes", {{"repoId", id}}, origin.Str()},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.tool);
    json out = call(peer, r.tool, r.args);
    ASSERT_TRUE(out.value("ok", false)) << out.dump();
    EXPECT_FALSE(out["isError"].get<bool>()) << out["text"];
    EXPECT_NE(out["text"].get<std::string>().find(r.contains), std::string::npos) << out["text"];
  }
}

TEST_F(MCPPeerTest, OnlyTheUserApprovesAndTheActionRunsOnce) {
  fq::testing::NodePeer peer("mcp-client.mjs");
  ASSERT_TRUE(peer.Send({{"op", "connect"}, {"endpoint", endpoint}, {"token", token}}).value("ok", false));

  json filed = call(peer, "git.fetch", {{"repoId", id}, {"remote", "origin"}});
  ASSERT_FALSE(filed["isError"].get<bool>()) << filed.dump();
  json first = json::parse(filed["text"].get<std::string>());
  EXPECT_EQ(first["approval_required"], true);
  EXPECT_EQ(first["action"], "git.fetch");
  EXPECT_EQ(first["expiresInSeconds"], 120);
  const std::string firstID = first["approvalId"];
  ASSERT_TRUE(user->waitAsked(firstID));

  // A withdrawal ends it; the user's late approval runs nothing.
  json denied = call(peer, "approval.resolve", {{"approvalId", firstID}, {"approve", false}});
  EXPECT_EQ(json::parse(denied["text"].get<std::string>())["status"], "denied");
  user->answer(firstID, true);

  json again = call(peer, "git.fetch", {{"repoId", id}, {"remote", "origin"}});
  const std::string secondID = json::parse(again["text"].get<std::string>())["approvalId"];
  ASSERT_TRUE(user->waitAsked(secondID));
  EXPECT_EQ(fetchesRun(), 0);
  EXPECT_FALSE(fetched());
  // The client asks what became of it and is held until the user answers.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    user->answer(secondID, true);
  });
  json waited = call(peer, "approval.resolve", {{"approvalId", secondID}, {"approve", true}});
  later.join();
  EXPECT_FALSE(waited["isError"].get<bool>()) << waited.dump();
  EXPECT_EQ(json::parse(waited["text"].get<std::string>()), json({{"approvalId", secondID}, {"status", "executed"}}));
  EXPECT_TRUE(fetched());
  EXPECT_EQ(fetchesRun(), 1);
  json late = call(peer, "approval.resolve", {{"approvalId", secondID}, {"approve", false}});
  EXPECT_TRUE(late["isError"].get<bool>());
  EXPECT_EQ(late["text"], "mcp_approval: mcp.approval: approval already resolved");
  EXPECT_EQ(fetchesRun(), 1);
}

TEST_F(MCPPeerTest, OptionsAndGlobsInArgumentsChangeNothing) {
  fq::testing::NodePeer peer("mcp-client.mjs");
  ASSERT_TRUE(peer.Send({{"op", "connect"}, {"endpoint", endpoint}, {"token", token}}).value("ok", false));
  const std::string written = (tmp.path() / "written").string();

  struct Attempt {
    const char* tool;
    json args;
    std::string text;
  };
  const std::vector<Attempt> refused = {
      {"git_log", {{"repoId", id}, {"branch", "--output=" + written}}, "validation: mcp.log: invalid revision"},
      {"git_diff", {{"repoId", id}, {"path", "a.txt"}, {"oldRev", " --output=" + written}, {"newRev", "HEAD"}},
       "validation: mcp.diff: invalid revision"},
      {"git_diff", {{"repoId", id}, {"path", "a.txt"}, {"oldRev", "HEAD"}, {"newRev", "-R"}}, "validation: mcp.diff: invalid revision"},
      {"git.fetch", {{"repoId", id}, {"remote", "-x"}}, "validation: mcp.fetch: invalid remote"},
      {"git.fetch", {{"repoId", id}, {"remote", "--upload-pack=touch " + written}},
       "validation: mcp.fetch: invalid remote"},
      {"git.diffRefs", {{"repoId", id}, {"oldRev", "--output=" + written}, {"newRev", "HEAD"}},
       "validation: mcp.diffRefs: invalid revision"},
      {"git.blame", {{"repoId", id}, {"path", "a.txt"}, {"rev", "--output=" + written}},
       "validation: mcp.blame: invalid revision"},
      {"git_diff", {{"repoId", id}, {"path", "../outside"}}, "files_outside: mcp.diff: "},
  };
  for (const Attempt& a : refused) {
    SCOPED_TRACE(a.args.dump());
    json out = call(peer, a.tool, a.args);
    EXPECT_TRUE(out["isError"].get<bool>()) << out.dump();
    EXPECT_EQ(out["text"].get<std::string>().rfind(a.text, 0), 0u) << out["text"];
  }
  EXPECT_FALSE(std::filesystem::exists(written));

  // A glob names a file of that name only: approved by the user, staging "*"
  // or ":(glob)*" stages nothing else.
  for (std::string glob : {"*", ":(glob)*"}) {
    json filed = call(peer, "index.stage", {{"repoId", id}, {"path", glob}});
    ASSERT_FALSE(filed["isError"].get<bool>()) << filed.dump();
    const std::string approval = json::parse(filed["text"].get<std::string>())["approvalId"];
    ASSERT_TRUE(user->waitAsked(approval));
    user->answer(approval, true);
    ASSERT_TRUE(fq::testing::WaitUntil([&] {
      json r = call(peer, "approval.resolve", {{"approvalId", approval}, {"approve", false}});
      return r["text"] == "mcp_approval: mcp.approval: approval already resolved";
    }));
  }
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
  json diff = call(peer, "git_diff", {{"repoId", id}, {"path", "*"}});
  EXPECT_EQ(diff["text"].get<std::string>().find("changed line"), std::string::npos) << diff["text"];
}

TEST_F(MCPPeerTest, WrongTokensForeignHostsAndForeignOriginsAreRefused) {
  fq::testing::NodePeer peer("mcp-client.mjs");
  struct Case {
    const char* name;
    json connect;
    int status;
  };
  std::string wrong = token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const std::vector<Case> cases = {
      {"no token", {{"op", "connect"}, {"endpoint", endpoint}}, 401},
      {"wrong token", {{"op", "connect"}, {"endpoint", endpoint}, {"token", wrong}}, 401},
      {"foreign host", {{"op", "connect"}, {"endpoint", endpoint}, {"token", token}, {"host", "example.com"}}, 403},
      {"foreign origin", {{"op", "connect"}, {"endpoint", endpoint}, {"token", token}, {"origin", "http://evil.example"}},
       403},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    json out = peer.Send(k.connect);
    EXPECT_FALSE(out.value("ok", true)) << out.dump();
    json http = peer.Send({{"op", "http"}});
    ASSERT_FALSE(http["log"].empty());
    EXPECT_EQ(http["log"][0]["status"], k.status) << http.dump();
  }
  // A page of the server's own origin is one of its clients.
  json own = peer.Send({{"op", "connect"}, {"endpoint", endpoint}, {"token", token},
                        {"origin", endpoint.substr(0, endpoint.find('/', 7))}});
  EXPECT_TRUE(own.value("ok", false)) << own.dump();
  // A rotated token locks the connected client out at once.
  ASSERT_TRUE(peer.Send({{"op", "connect"}, {"endpoint", endpoint}, {"token", token}}).value("ok", false));
  ASSERT_OK(mcp->RotateToken(c));
  json after = peer.Send({{"op", "list"}});
  EXPECT_FALSE(after.value("ok", true)) << after.dump();
}

}  // namespace
}  // namespace fq::service
