// The window's interfaces reach the container's services: the file browser
// through FilesAPI, the commit message suggestion through AIAPI.
#include "app/adapters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "service/assembly/container.h"
#include "store/db.h"
#include "testing/gitrepo.h"
#include "testing/peers.h"
#include "testing/testing.h"

namespace fq::app {
namespace {

// One window's services over a real container, its settings file in `tmp`
// and its database in memory; `win` stays empty when the database fails.
struct windowServices {
  // Builds the services from the bottom up: settings store, database, root container, window
  // container, then the record made from the window container. Each step uses the one before it.
  explicit windowServices(const fq::testing::TempDir& tmp)
      : cfg(std::make_shared<config::Store>((tmp / "settings.json").string(), logging::Logger{})) {
    auto db = store::DB::Open(ctx::Background(), ":memory:", logging::Logger{});
    EXPECT_OK(db);
    // ASSERT_* returns from its function and cannot be used in a constructor, so the failure is
    // recorded above and this return leaves `win` null. Each test checks `win` before it touches
    // `s`.
    if (!db.ok()) return;
    root = service::NewContainer(cfg, *db, nullptr, nullptr, "1.0.0", [] { return "en"; }, [] { return "en-US"; }, {});
    win = service::NewWindowContainer(root);
    s = servicesFor(win);
  }
  // Members are destroyed in reverse order, so the record goes first and the settings store last,
  // after the containers built over it.
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Container> root, win;
  ports::Services s;
};

TEST(Adapters, EditorsReachTheWindowsEditorsService) {
  fq::testing::TempDir tmp, bin;
  // PATH names only an empty directory, so no editor installed on the machine can change the
  // result. `bin` is declared earlier and so outlives this override.
  fq::testing::ScopedEnv path("PATH", bin.str().c_str());
  windowServices w(tmp);
  ASSERT_NE(w.win, nullptr);
  ASSERT_NE(w.s.Editors, nullptr);
  EXPECT_TRUE(w.s.Editors->Detect().empty());
  // The editor was not detected, so opening one must come back as an error with the service's own
  // code rather than start a program.
  Err e = w.s.Editors->Open(ctx::Background(), "vscode", "/f", 0);
  EXPECT_EQ(apperr::CodeOf(e), "editor");
}

TEST(Adapters, FilesReachTheWindowsFilesService) {
  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("src/a.go", "package a\n", "first");
  const ctx::Context c = ctx::Background();
  windowServices w(tmp);
  ASSERT_NE(w.win, nullptr);
  ports::Services& s = w.s;
  ASSERT_NE(s.Files, nullptr);
  ASSERT_NE(s.Repositories, nullptr);

  // The path is a real repository, yet listing fails because it has not been opened; the calls
  // below succeed with the ID that Open returned.
  auto missing = s.Files->List(c, repo.Str(), "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(apperr::CodeOf(missing.error()), "git_not_repo");
  auto opened = s.Repositories->Open(c, repo.Str());
  ASSERT_OK(opened);
  auto l = s.Files->List(c, opened->ID, "src");
  ASSERT_OK(l);
  ASSERT_EQ(l->Entries.size(), 1u);
  EXPECT_EQ(l->Entries[0].Path, "src/a.go");
  auto p = s.Files->RepoPreview(c, opened->ID, "src/a.go", 0);
  ASSERT_OK(p);
  EXPECT_EQ(p->Language, "Go");
  // The preview's lines are passed on as they are. The file holds one line, so one list of spans
  // is expected, and its first span covers the keyword `package`.
  auto [lang, spans] = s.Files->Highlight(c, "src/a.go", p->Lines);
  EXPECT_EQ(lang, "Go");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0][0].Kind, model::SyntaxKind::Keyword);
  auto q = s.Files->QuickFiles(c, opened->ID);
  ASSERT_OK(q);
  EXPECT_EQ(*q, std::vector<std::string>{"src/a.go"});
  std::vector<std::string> made;
  // Copying a file into the folder it is already in picks a new name instead of overwriting:
  // src/a.go becomes "src/a copy.go", reported through `made`.
  Err e = s.Files->Copy(c, opened->ID, {"src/a.go"}, "src", made);
  ASSERT_OK(e);
  EXPECT_EQ(made, std::vector<std::string>{"src/a copy.go"});
  // A move does not pick a new name: the target src/a.go exists, being the source itself, so the
  // call is refused.
  e = s.Files->Move(c, opened->ID, {"src/a.go"}, "src", made);
  EXPECT_EQ(apperr::CodeOf(e), "files_exists");
  // Closed while the repository and the temporary directories still exist; they are removed when
  // the test returns.
  w.win->Git->Close();
}

// Every git area of the record is the container's repository service: a call
// of each area about a repository that was never opened reaches the service
// (its own refusal), never the interface's "not configured" default.
TEST(Adapters, EveryGitAreaReachesTheRepositoryService) {
  fq::testing::TempDir tmp;
  const ctx::Context c = ctx::Background();
  windowServices w(tmp);
  ASSERT_NE(w.win, nullptr);
  ports::Services& s = w.s;
  const std::string id = (tmp / "never-opened").string();
  // Most areas return a Result of differing types; this reduces each to its error. Operations and
  // Rewriting return an Err already and skip it.
  auto errOf = [](const auto& r) -> Err { return r.ok() ? Err() : r.error(); };
  struct areaCall {
    const char* area;
    std::function<Err()> call;
  };
  // The lambdas capture the record, context and id by reference, so the table must not outlive
  // this scope. A new git area needs a row here to be covered.
  const std::vector<areaCall> calls = {
      {"repositories", [&] { return errOf(s.Repositories->Open(c, id)); }},
      {"changes", [&] { return errOf(s.Changes->Status(c, id)); }},
      {"history", [&] { return errOf(s.History->Branches(c, id)); }},
      {"sync", [&] { return errOf(s.Sync->Remotes(c, id)); }},
      {"stashes", [&] { return errOf(s.Stashes->Stashes(c, id)); }},
      {"operations", [&] { return s.Operations->ContinueOperation(c, id); }},
      {"rewriting", [&] { return s.Rewriting->UndoCommit(c, id); }},
      {"repotools", [&] { return errOf(s.RepoTools->RepoStats(c, id)); }},
  };
  for (const areaCall& a : calls) {
    Err err = a.call();
    // An empty Err means success, which would be wrong for a repository that was never opened; the
    // area's name tells which row failed.
    ASSERT_TRUE(err) << a.area;
    EXPECT_NE(apperr::CodeOf(err), "not_configured") << a.area << ": " << err.Text();
  }
  w.win->Git->Close();
}

// The suggestion the commit bar asks for, through the window's interfaces
// against the scripted agent: the cleaned reply and the file count, and the
// same with the agent's updates streamed.
TEST(Adapters, CommitMessageThroughTheWindowsAI) {
  auto peer = fq::testing::ScriptedAgent();
  FQ_REQUIRE_PEER(peer);
  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "one\n", "first");
  // One tracked file is changed and one new file is left untracked, with nothing staged; together
  // they make the two files expected in `out.Files`.
  repo.Write("a.txt", "one\ntwo\n");
  repo.Write("b.txt", "new\n");
  const ctx::Context c = ctx::Background();
  windowServices w(tmp);
  ASSERT_NE(w.win, nullptr);
  ports::Services& s = w.s;
  ASSERT_NE(s.AI, nullptr);
  // The service exists without a profile but reports itself unconfigured. After the update below
  // the same object reports true, so settings changes take effect without rebuilding the
  // container.
  EXPECT_FALSE(s.AI->Configured());
  ASSERT_OK(w.cfg->Update([&](config::Settings& st) {
    st.AI.Enabled = true;
    // The scripted reply is wrapped in a code fence, so the expected message "feat: add two" shows
    // that the fence lines are stripped.
    st.AI.Profiles = {config::AgentProfile{"p1", "Scripted", peer.Node,
                                           {peer.Script, "--reply", "```\nfeat: add two\n```"}, "", {}}};
    return Err();
  }).second);
  EXPECT_TRUE(s.AI->Configured());

  auto opened = s.Repositories->Open(c, repo.Str());
  ASSERT_OK(opened);
  ports::CommitSuggestion out;
  ASSERT_OK(s.AI->GenerateCommitMessage(c, opened->ID, out));
  EXPECT_EQ(out.Message, "feat: add two");
  EXPECT_EQ(out.Files, 2);

  // Streaming is a separate interface that the same service object also implements, so it is
  // reached by a cast and may be null for other implementations.
  auto* stream = dynamic_cast<ports::AIStreamAPI*>(s.AI.get());
  ASSERT_NE(stream, nullptr);
  std::vector<model::AIEventKind> kinds;
  ASSERT_OK(stream->GenerateCommitMessageStream(c, opened->ID, [&](const model::AIEvent& e) { kinds.push_back(e.Kind); },
                                                out));
  EXPECT_EQ(out.Message, "feat: add two");
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), model::AIEventKind::Thought);
  // The AI service is closed before the repository service, the same order the window tests use.
  w.win->AI->Close();
  w.win->Git->Close();
}

}  // namespace
}  // namespace fq::app
