// The automation server service over loopback: token life, start and stop,
// and the repository source over a real repository.
#include "service/automation/mcp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>

#include "service/automation/mcp_fixture_test.h"

namespace fq::service {
namespace {

using testsupport::MCPTest;
using testsupport::PortHolder;

TEST_F(MCPTest, TokenIsMadeOnceStoredTrimmedAndRotated) {
  EXPECT_FALSE(mcp->Status().HasToken);
  ASSERT_OK(secrets->Set(kMCPTokenKey, "  " + std::string(48, 'k') + " "));
  auto t = mcp->Token(c);
  ASSERT_OK(t);
  EXPECT_EQ(*t, std::string(48, 'k'));
  EXPECT_TRUE(mcp->Status().HasToken);

  MCP fresh(cfg, std::make_shared<mcpGitSource>(binding), secrets, logging::Logger{}, "");
  ASSERT_OK(secrets->Set(kMCPTokenKey, std::string(47, 'k')));
  auto made = fresh.Token(c);
  ASSERT_OK(made);
  EXPECT_EQ(made->size(), 64u);
  EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*secrets->Get(kMCPTokenKey), *made);
  auto rotated = fresh.RotateToken(c);
  ASSERT_OK(rotated);
  EXPECT_NE(*rotated, *made);
  EXPECT_EQ(*fresh.Token(c), *rotated);

  MCP none(cfg, std::make_shared<mcpGitSource>(binding), nullptr, logging::Logger{}, "");
  EXPECT_EQ(none.Token(c).error().Text(), "mcp.token: credential store unavailable");
  auto cancelled = ctx::WithCancel(c);
  cancelled.Cancel();
  EXPECT_TRUE(apperr::Is(none.RotateToken(cancelled).error(), apperr::Kind::Cancelled));
}

TEST_F(MCPTest, StartServesOnLoopbackAndStopEndsIt) {
  PortHolder free;
  free.release();
  setPort(free.port);
  auto st = mcp->Start(c);
  ASSERT_OK(st);
  EXPECT_TRUE(st->Running);
  EXPECT_EQ(st->Endpoint, "http://127.0.0.1:" + std::to_string(free.port) + "/mcp");
  EXPECT_TRUE(mcp->Start(c)->Running);  // a second start starts nothing

  auto token = mcp->Token(c);
  ASSERT_OK(token);
  auto ok = post(free.port, *token, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // The old token fails from the very next request on.
  auto rotated = mcp->RotateToken(c);
  ASSERT_OK(rotated);
  EXPECT_EQ(post(free.port, *token, R"({"jsonrpc":"2.0","id":1,"method":"ping"})")->status, 401);
  EXPECT_EQ(post(free.port, *rotated, R"({"jsonrpc":"2.0","id":1,"method":"ping"})")->status, 200);

  // Bound to the loopback address only.
  std::ifstream tcp("/proc/net/tcp");
  std::string all((std::istreambuf_iterator<char>(tcp)), std::istreambuf_iterator<char>());
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", free.port);
  char any[32];
  std::snprintf(any, sizeof any, "00000000:%04X", free.port);
  EXPECT_NE(all.find(local), std::string::npos);
  EXPECT_EQ(all.find(any), std::string::npos);

  auto started = std::chrono::steady_clock::now();
  EXPECT_OK(mcp->Stop(c));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(mcp->Status().Running);
  EXPECT_FALSE(post(free.port, *rotated, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
}

TEST_F(MCPTest, StopEndsAPromptInWaitAndNothingRuns) {
  // A prompt nobody answers: Stop ends it at once, and the approval it was
  // for runs neither then nor when the prompt's answer comes late.
  std::atomic<int> asked{0}, ended{0};
  mcp->SetApprover([&](const ctx::Context& pc, const model::MCPApprovalRequest&) -> Result<bool> {
    ++asked;
    (void)pc.Sleep(std::chrono::minutes(5));
    ++ended;
    return true;
  });
  PortHolder free;
  free.release();
  setPort(free.port);
  ASSERT_OK(mcp->Start(c));
  repo.CommitFile("a.txt", "a\n", "one");
  repo.Write("a.txt", "changed\n");
  auto opened = Repositories(git).Open(c, repo.Str());
  ASSERT_OK(opened);
  auto token = mcp->Token(c);
  ASSERT_OK(token);
  auto filed = call(free.port, *token, "index.stage", R"({"repoId":")" + opened->ID + R"(","path":"a.txt"})");
  EXPECT_FALSE(filed["isError"].get<bool>()) << filed.dump();
  ASSERT_TRUE(fq::testing::WaitUntil([&] { return asked.load() == 1; }));
  auto started = std::chrono::steady_clock::now();
  EXPECT_OK(mcp->Stop(c));
  // Only a stop that waited out the five-minute prompt would reach this.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
  EXPECT_EQ(ended.load(), 1);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
}

TEST_F(MCPTest, StartFailuresAreKeptAsLastError) {
  PortHolder taken;
  setPort(taken.port);
  auto st = mcp->Start(c);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(apperr::Is(st.error(), apperr::Kind::MCPPort));
  EXPECT_EQ(mcp->Status().LastError.rfind("mcp.start: listen tcp 127.0.0.1:", 0), 0u) << mcp->Status().LastError;
  EXPECT_FALSE(mcp->Status().Running);
  EXPECT_OK(mcp->Stop(c));
  EXPECT_EQ(mcp->Status().LastError, "");

  MCP none(cfg, std::make_shared<mcpGitSource>(binding), nullptr, logging::Logger{}, "");
  EXPECT_EQ(none.Start(c).error().Text(), "mcp.token: credential store unavailable");
  EXPECT_FALSE(none.Status().Running);
}

TEST_F(MCPTest, SourceConfinesPathsAndStripsCredentials) {
  repo.CommitFile("dir/a.txt", "hello needle\n", "one");
  repo.Git({"remote", "add", "origin", "https://user:s3cret@example.com/x.git"});
  auto opened = Repositories(git).Open(c, repo.Str());
  ASSERT_OK(opened);
  const std::string id = opened->ID;
  mcpGitSource src(binding);

  auto remotes = src.Remotes(c, id);
  ASSERT_OK(remotes);
  ASSERT_EQ(remotes->size(), 1u);
  EXPECT_EQ((*remotes)[0].FetchURL, "https://example.com/x.git");

  for (std::string bad : {"../outside", "/etc/passwd", ".git/config"}) {
    auto d = src.Diff(c, model::DiffRequest{id, bad, false, -1, "", "", false, false});
    ASSERT_FALSE(d.ok()) << bad;
    EXPECT_TRUE(apperr::Is(d.error(), apperr::Kind::FilesOutside)) << d.error().Text();
    EXPECT_EQ(apperr::AsError(d.error())->Op, "mcp.diff");
    EXPECT_TRUE(apperr::Is(src.Stage(c, id, bad, false), apperr::Kind::FilesOutside));
  }
  // A deleted file can still be diffed.
  repo.Git({"rm", "-q", "--cached", "dir/a.txt"});
  EXPECT_OK(src.Diff(c, model::DiffRequest{id, "dir/a.txt", true, -1, "", "", false, false}));

  // A glob is a literal name: nothing is staged for "*".
  repo.Write("b.txt", "b\n");
  (void)src.Stage(c, id, "*", false);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only", "--", "b.txt"}), "");

  binding->set({}, nullptr);
  EXPECT_EQ(src.Status(c, id).error().Text(), "mcp.status: git service unavailable");
  EXPECT_EQ(src.ReadFile(c, id, "a", 0).error().Text(), "mcp.read: files service unavailable");
}

TEST_F(MCPTest, SearchHitsOfASubfolderAreTopLevelPaths) {
  repo.CommitFile("dir/a.txt", "hello needle\n", "one");
  auto opened = Repositories(git).Open(c, (repo.Root() / "dir").string());
  ASSERT_OK(opened);
  mcpGitSource src(binding);
  model::FileSearchRequest req;
  req.RepoID = opened->ID;
  req.Query = "needle";
  req.Content = true;
  auto res = src.SearchFiles(c, req);
  ASSERT_OK(res);
  ASSERT_EQ(res->Matches.size(), 1u);
  EXPECT_EQ(res->Matches[0].Path, "dir/a.txt");
  auto read = src.ReadFile(c, opened->ID, res->Matches[0].Path, 0);
  ASSERT_OK(read);
  EXPECT_EQ(read->Lines.at(0), "hello needle");
}

// What the tools say of a real repository is what is on disk: a file's last
// line end, and the lines a change adds and removes, staged or not.
TEST_F(MCPTest, ToolsReportTheFilesAsTheyAre) {
  repo.CommitFile("a.txt", "one\ntwo\n", "one");
  repo.CommitFile("s.txt", "x\ny\n", "two");
  repo.Write("a.txt", "one\nTWO\nthree\n");
  repo.Write("s.txt", "x\n");
  repo.Git({"add", "s.txt"});
  repo.Write("bare.txt", "no end");
  repo.Write("crlf.txt", "a\r\nb\r\n");
  auto opened = Repositories(git).Open(c, repo.Str());
  ASSERT_OK(opened);
  const std::string id = opened->ID;
  PortHolder free;
  free.release();
  setPort(free.port);
  ASSERT_OK(mcp->Start(c));
  const std::string token = *mcp->Token(c);

  struct Read {
    const char* path;
    const char* content;
  };
  for (const Read& r : {Read{"a.txt", "one\nTWO\nthree\n"}, Read{"bare.txt", "no end"}, Read{"crlf.txt", "a\nb\n"}}) {
    SCOPED_TRACE(r.path);
    nlohmann::json out = call(free.port, token, "files_read", nlohmann::json{{"repoId", id}, {"path", r.path}}.dump());
    ASSERT_EQ(out["isError"], false) << out.dump();
    EXPECT_EQ(nlohmann::json::parse(out["text"].get<std::string>())["content"], r.content);
  }

  nlohmann::json st = call(free.port, token, "git_status", nlohmann::json{{"repoId", id}}.dump());
  ASSERT_EQ(st["isError"], false) << st.dump();
  std::map<std::string, std::pair<int, int>> counts;
  const nlohmann::json status = nlohmann::json::parse(st["text"].get<std::string>());
  for (const auto& ch : status["changes"]) counts[ch["path"]] = {ch["additions"], ch["deletions"]};
  EXPECT_EQ(counts["a.txt"], std::make_pair(2, 1));
  EXPECT_EQ(counts["s.txt"], std::make_pair(0, 1));
  EXPECT_EQ(counts["bare.txt"], std::make_pair(0, 0));
}

}  // namespace
}  // namespace fq::service
