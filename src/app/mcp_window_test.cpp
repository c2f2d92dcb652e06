// A mutating call of a real protocol client shows the approval prompt in a
// real window (under Xvfb in the test run): Approve runs the fetch, Deny
// leaves the index alone, and a rotated token locks the client out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/secrets_fake.h"
#include "service/tools/files.h"
#include "service/core/git.h"
#include "service/repositories/repositories.h"
#include "service/automation/mcp.h"
#include "testing/gitrepo.h"
#include "testing/peer.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using json = nlohmann::json;
using views::testing::FindProbe;

// Puts the whole approval path in one process: a repository with a bare origin, the server, and an
// App drawn in a test window. The approver set in SetUp hands each server request to the App,
// while the peer plays the client outside. Requests reach the App through the host's main queue,
// so a test has to drain that queue before a prompt can open.
class MCPWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves app and server null, and TearDown still runs, which is why it checks both.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::string why = fq::testing::NodePeer::Unavailable("mcp-client.mjs"); !why.empty()) GTEST_SKIP() << why;
    origin.InitBare();
    repo.Init();
    repo.CommitFile("a.txt", "a\n", "base");
    repo.Git({"remote", "add", "origin", origin.Str()});
    // Gives origin a main branch to fetch. The push also writes the local tracking ref, which has
    // to go again before the test can tell whether a fetch ran.
    repo.Git({"push", "-q", "origin", "main"});
    // Only the approved fetch may bring the tracking branch back.
    repo.Git({"update-ref", "-d", "refs/remotes/origin/main"});
    // Stays untracked, so that index.stage has a change to work on.
    repo.Write("b.txt", "b\n");
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    git = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    auto opened = service::Repositories(git).Open(ctx::Background(), repo.Str());
    ASSERT_OK(opened);
    id = opened->ID;
    auto binding = std::make_shared<service::mcpSourceBinding>();
    binding->set(service::NewGitAreas(git), std::make_shared<service::Files>(git, logging::Logger{}));
    server = std::make_unique<service::MCP>(cfg, std::make_shared<service::mcpGitSource>(binding),
                                            std::make_shared<platform::FakeSecrets>(), logging::Logger{}, "1.0");

    views::msg::SetLanguage("en");
    ports::Services services;
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    app = views::App::New(host, ports::Meta{"0.1.0", false, true}, services);
    app->probeEnabled = true;
    views::App* window_app = app.get();
    // The approver holds a plain pointer to the App. Members are destroyed in reverse order, the
    // App before the server, so the server has to be stopped in TearDown while the App still
    // exists.
    server->SetApprover([window_app](const ctx::Context&, const model::MCPApprovalRequest& r) {
      return window_app->AskMCPApproval({r.ID, r.Action, r.RepoID, r.Path, r.Remote, r.Summary});
    });
    // The port and the enabled flag have to be in the settings before Start below, whose result
    // supplies the endpoint the client connects to.
    ASSERT_OK(cfg->Update([](config::Settings& s) -> Err {
                   s.MCP.Enabled = true;
                   s.MCP.Port = freePort();
                   return nullptr;
                 }).second);
    auto st = server->Start(ctx::Background());
    ASSERT_OK(st);
    endpoint = st->Endpoint;
    token = *server->Token(ctx::Background());

    auto win = views::TestWindow::Open(1000, 700, "fernquill automation approval");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  void TearDown() override {
    // An open prompt is answered so its asking task ends with the test.
    if (app) {
      // Requests still queued have to reach the App first, or the loop would find nothing waiting
      // and leave their askers blocked.
      host->DrainMain();
      while (app->mcpApprovalWait) app->answerMCPApproval(false);
    }
    if (server) (void)server->Stop(ctx::Background());
  }
  // A port the system just handed out and that nothing listens on.
  static int freePort() {
    // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket
    // is closed before returning so that the server can bind the port; if either call fails the
    // result is 0.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
    ::close(fd);
    return port;
  }
  // Waits for the prompt the server's request posted, then draws it.
  void promptShown(const std::string& shot) {
    // The queue is drained on every poll, because the request may be posted at any moment during
    // the wait.
    ASSERT_TRUE(fq::testing::WaitUntil([&] {
      host->DrainMain();
      return app->mcpApprovalOpen;
    }));
    // ImGui sizes a new window from what an earlier frame laid out, so one frame is not enough for
    // a settled picture.
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  json call(const std::string& tool, json args) {
    return peer->Send({{"op", "call"}, {"name", tool}, {"arguments", std::move(args)}});
  }
  // With --verify -q a missing ref is just a non-zero exit code, so this can be polled.
  bool fetched() { return repo.Try({"rev-parse", "--verify", "-q", "refs/remotes/origin/main"}).Exit == 0; }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo, origin;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> git;
  std::unique_ptr<service::MCP> server;
  std::string id, endpoint, token;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
  std::unique_ptr<fq::testing::NodePeer> peer;
};

TEST_F(MCPWindow, ApproveRunsTheFetchDenyStagesNothingRotationLocksOut) {
  peer = std::make_unique<fq::testing::NodePeer>("mcp-client.mjs");
  // The default of false makes a reply without "ok" count as a failed connection.
  ASSERT_TRUE(peer->Send({{"op", "connect"}, {"endpoint", endpoint}, {"token", token}}).value("ok", false));

  json fetch = call("git.fetch", {{"repoId", id}, {"remote", "origin"}});
  // The call returns while the prompt is still unanswered: no error here means the request was
  // accepted, not that the fetch ran.
  ASSERT_FALSE(fetch["isError"].get<bool>()) << fetch.dump();
  promptShown("mcp-approval-fetch.png");
  EXPECT_EQ(app->mcpApprovalReq.Action, "git.fetch");
  EXPECT_TRUE(FindProbe(*app, views::msg::T("settingsMCPApprovalActionFetch")));
  EXPECT_TRUE(FindProbe(*app, views::msg::T("settingsMCPApprovalRemote")));
  EXPECT_TRUE(FindProbe(*app, views::msg::T("settingsMCPApprovalApprove")));
  EXPECT_FALSE(fetched());
  app->answerMCPApproval(true);
  // The answer only releases the waiting task, and the fetch finishes some time later, hence the
  // poll.
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return fetched(); }));

  json stage = call("index.stage", {{"repoId", id}, {"path", "b.txt"}});
  ASSERT_FALSE(stage["isError"].get<bool>()) << stage.dump();
  // The tool's text is itself a JSON document, so it is parsed a second time to get the id.
  const std::string approval = json::parse(stage["text"].get<std::string>())["approvalId"];
  promptShown("mcp-approval-stage.png");
  EXPECT_TRUE(FindProbe(*app, views::msg::T("settingsMCPApprovalPath")));
  EXPECT_FALSE(FindProbe(*app, views::msg::T("settingsMCPApprovalRemote")));
  app->answerMCPApproval(false);
  // The denial is also processed in the background. Asking again with approve set to false cannot
  // stage anything, and the "already resolved" reply shows that the denial has landed, so the
  // index check below does not run too early.
  EXPECT_TRUE(fq::testing::WaitUntil([&] {
    json r = call("approval.resolve", {{"approvalId", approval}, {"approve", false}});
    return r["text"] == "mcp_approval: mcp.approval: approval already resolved";
  }));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");

  ASSERT_OK(server->RotateToken(ctx::Background()));
  // Here the default is true, so a reply without "ok" fails the test instead of passing for a
  // lockout.
  EXPECT_FALSE(peer->Send({{"op", "list"}}).value("ok", true));
}

}  // namespace
}  // namespace fq::app
