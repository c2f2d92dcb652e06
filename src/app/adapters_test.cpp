// The window's interfaces reach the container's services: the file browser
// through FilesAPI.
#include "app/adapters.h"

#include <gtest/gtest.h>

#include "service/container.h"
#include "store/db.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::app {
namespace {

TEST(Adapters, FilesReachTheWindowsFilesService) {
  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("src/a.go", "package a\n", "first");
  auto cfg = std::make_shared<config::Store>((tmp / "settings.json").string(), logging::Logger{});
  const ctx::Context c = ctx::Background();
  auto db = store::DB::Open(c, ":memory:", logging::Logger{});
  ASSERT_OK(db);
  auto root = service::NewContainer(cfg, *db, nullptr, nullptr, "1.0.0", [] { return "en"; },
                                    [] { return "en-US"; }, {});
  auto win = service::NewWindowContainer(root);
  views::Services s = servicesFor(win);
  ASSERT_NE(s.Files, nullptr);
  ASSERT_NE(s.Git, nullptr);

  auto missing = s.Files->List(c, repo.Str(), "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(apperr::CodeOf(missing.error()), "git_not_repo");
  auto opened = s.Git->Open(c, repo.Str());
  ASSERT_OK(opened);
  auto l = s.Files->List(c, opened->ID, "src");
  ASSERT_OK(l);
  ASSERT_EQ(l->Entries.size(), 1u);
  EXPECT_EQ(l->Entries[0].Path, "src/a.go");
  auto p = s.Files->RepoPreview(c, opened->ID, "src/a.go", 0);
  ASSERT_OK(p);
  EXPECT_EQ(p->Language, "Go");
  auto [lang, spans] = s.Files->Highlight(c, "src/a.go", p->Lines);
  EXPECT_EQ(lang, "Go");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0][0].Kind, model::SyntaxKind::Keyword);
  auto q = s.Files->QuickFiles(c, opened->ID);
  ASSERT_OK(q);
  EXPECT_EQ(*q, std::vector<std::string>{"src/a.go"});
  std::vector<std::string> made;
  Err e = s.Files->Copy(c, opened->ID, {"src/a.go"}, "src", made);
  ASSERT_OK(e);
  EXPECT_EQ(made, std::vector<std::string>{"src/a copy.go"});
  e = s.Files->Move(c, opened->ID, {"src/a.go"}, "src", made);
  EXPECT_EQ(apperr::CodeOf(e), "files_exists");
  win->Git->Close();
}

}  // namespace
}  // namespace fq::app
