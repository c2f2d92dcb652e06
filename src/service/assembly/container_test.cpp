// Tests of the service container: what windows share and what each has of its own.
#include "service/assembly/container.h"

#include <gtest/gtest.h>

#include "store/db.h"
#include "service/tools/files.h"
#include "service/assembly/fixture_test.h"
#include "service/sync/forge.h"
#include "service/recovery/snapshots.h"

namespace fq::service {
namespace {

// Exercises a process-wide container built over an in-memory database, and window containers made
// from it. The base fixture supplies the configuration, the context and a throw-away repository,
// and SetUp must run it first because NewContainer takes that configuration. The tests compare
// pointers to see what is shared, then open repositories through one window and look at the effect
// through another. The scan-root test instead uses the fixture's own key/value store, where it can
// plant a recent list and make reads fail.
class ContainerTest : public testsupport::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    auto db = store::DB::Open(c, ":memory:", logging::Logger{});
    ASSERT_OK(db);
    root = NewContainer(cfg, *db, nullptr, nullptr, "1.0.0", [] { return "en"; }, [] { return "en-US"; }, {});
  }
  std::shared_ptr<Container> root;
};

TEST_F(ContainerTest, WindowsShareProcessServicesButNotRepositories) {
  EXPECT_EQ(NewWindowContainer(nullptr), nullptr);
  auto a = NewWindowContainer(root);
  auto b = NewWindowContainer(root);
  EXPECT_NE(a->Git, b->Git);
  EXPECT_NE(a->Files, b->Files);
  EXPECT_NE(a->AI, b->AI);
  EXPECT_NE(a->Forge, b->Forge);
  EXPECT_NE(a->Git, root->Git);
  EXPECT_EQ(a->MCP, b->MCP);
  ASSERT_NE(a->Settings, nullptr);
  ASSERT_NE(a->Projects, nullptr);
  EXPECT_EQ(a->Settings, b->Settings);
  EXPECT_EQ(a->Projects, b->Projects);
  EXPECT_EQ(a->Diagnostics, root->Diagnostics);
  EXPECT_EQ(a->Notes, b->Notes);
  ASSERT_NE(a->Editors, nullptr);
  EXPECT_EQ(a->Editors, b->Editors);
  EXPECT_EQ(a->cfg, root->cfg);
  EXPECT_EQ(a->db, root->db);
  EXPECT_EQ(a->mcpBinding, root->mcpBinding);

  auto opened = a->Repositories->Open(c, repo.Str());
  ASSERT_OK(opened);
  // The open repository is known to the Git object of the window that opened it; the same id means
  // nothing to the other window.
  EXPECT_OK(a->Git->state(opened->ID));
  EXPECT_FALSE(b->Git->state(opened->ID).ok());
  // The recent list lives in the shared database.
  EXPECT_EQ(b->Repositories->Recent(c)->size(), 1u);

  // Before any window is routed, the binding still leads to the root's own Git, as NewContainer
  // left it.
  auto src = root->MCP->source()->acquire("status");
  ASSERT_OK(src);
  EXPECT_EQ(src->first, root->Git);
  // Routing through the window's copy must show in the root's server, since both hold one binding.
  a->RouteMCP(a->gitAreas(), a->Files);
  EXPECT_EQ(root->MCP->source()->acquire("status")->first, a->Git);
  root->mcpBinding->set({}, nullptr);
  auto none = root->MCP->source()->acquire("status");
  // The operation is "mcp." followed by the kind asked for, here "status".
  EXPECT_EQ(apperr::AsError(none.error())->Op, "mcp.status");

  EXPECT_FALSE(a->AI->Configured());
  EXPECT_OK(a->Forge->Available());
  EXPECT_OK(a->Files->Available());
  a->AI->Close();
  // The second call checks that closing twice is harmless.
  a->AI->Close();
  EXPECT_TRUE(a->AI->lifetime().IsDone());
}

TEST_F(ContainerTest, WindowsTakeRealSnapshotsFromOneStore) {
  auto a = NewWindowContainer(root);
  auto b = NewWindowContainer(root);
  // The type check shows that a real snapshot store was made although the database lives in
  // memory, so the restore below does not run against a stub.
  ASSERT_NE(dynamic_cast<Recovery*>(root->recovery.get()), nullptr);
  EXPECT_EQ(a->recovery, root->recovery);
  EXPECT_EQ(b->recovery, root->recovery);

  repo.CommitFile("keep.txt", "committed\n", "base");
  auto opened = a->Repositories->Open(c, repo.Str());
  ASSERT_OK(opened);
  // This uncommitted edit is what the hard reset discards and the snapshot has to bring back.
  repo.Write("keep.txt", "unsaved work\n");
  auto snap = a->Rewriting->ResetHard(c, opened->ID, "HEAD");
  ASSERT_OK(snap);
  ASSERT_FALSE(snap->ID.empty());
  EXPECT_EQ(repo.Read("keep.txt"), "committed\n");
  ASSERT_OK(a->Changes->RestoreSnapshot(c, opened->ID, snap->ID));
  EXPECT_EQ(repo.Read("keep.txt"), "unsaved work\n");
}

TEST_F(ContainerTest, ForgeProvidersAreReadOnEveryCall) {
  EXPECT_TRUE(root->Forge->providers().empty());
  auto [s, err] = cfg->Update([](config::Settings& st) {
    st.Git.ForgeProviders["git.example.org"] = "gitea";
    return Err();
  });
  (void)s;
  // A settings file that cannot be written says nothing about the container, so the test is
  // skipped and not failed.
  if (err) GTEST_SKIP() << "settings cannot be written here: " << err.Text();
  // The Forge object is the one made before the update, so the new entry can only come from a
  // fresh read of the configuration.
  EXPECT_EQ(root->Forge->providers()["git.example.org"], "gitea");
}

TEST_F(ContainerTest, ExtraScanRoots) {
  kv->values["git.recent"] =
      R"([{"path":"/w/one/a","name":"a","openedAt":"2024-01-03T00:00:00Z"},)"
      R"({"path":"/w/one/b","name":"b","openedAt":"2024-01-02T00:00:00Z"},)"
      R"({"path":"/top","name":"top","openedAt":"2024-01-01T00:00:00Z"},)"
      R"({"path":"/w/two/c","name":"c","openedAt":"2023-12-01T00:00:00Z"}])";
  // Four repositories give two roots: /w/one appears once for a and b, and /top is dropped because
  // its parent is the root folder.
  EXPECT_EQ(extraScanRoots(*repositories), (std::vector<std::string>{"/w/one", "/w/two"}));
  kv->failGet = true;
  EXPECT_TRUE(extraScanRoots(*repositories).empty());
}

TEST_F(ContainerTest, EveryWindowLogsRewritesInTheSharedDatabase) {
  repo.CommitFile("a.txt", "a\n", "one");
  repo.CommitFile("b.txt", "b\n", "two");
  auto a = NewWindowContainer(root);
  auto b = NewWindowContainer(root);
  auto opened = a->Repositories->Open(c, repo.Str());
  ASSERT_OK(opened);
  model::CommitRequest amend;
  amend.RepoID = opened->ID;
  amend.Message = "two, amended";
  amend.Amend = true;
  ASSERT_OK(a->Changes->Commit(c, amend));
  // The second window must open the repository too, because its Git keeps its own state. The query
  // then uses the id from the first window, so the same folder has to get the same id in both.
  ASSERT_OK(b->Repositories->Open(c, repo.Str()));
  auto rows = b->Rewriting->Rewrites(c, opened->ID);
  ASSERT_OK(rows);
  // The row was written by the first window's amend and is read through the second, which proves
  // the log is in the common database.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Kind, "amend");
}

}  // namespace
}  // namespace fq::service
