// Blame of the work tree and at a revision, the ignore-revisions file, and the
// tag listing, over a real repository.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/fixture_test.h"

namespace fq::service {
namespace {

using testsupport::ServiceTest;

class BlameTest : public ServiceTest {};

TEST_F(BlameTest, WorkTreeAndRevisionBlameWithTheirRefusals) {
  const std::string first = repo.CommitFile("a.txt", "one\ntwo\n", "first");
  repo.CommitFile("a.txt", "one\nTWO\n", "second");
  repo.Write("a.txt", "one\nTWO\nthree\n");
  const std::string id = open();

  auto now = svc->Blame(c, id, " a.txt ", false, false);
  ASSERT_OK(now);
  ASSERT_EQ(now->size(), 3u);
  EXPECT_EQ((*now)[0].Hash, first);
  EXPECT_EQ((*now)[1].Summary, "second");
  EXPECT_EQ((*now)[2].Text, "three");

  auto then = svc->BlameAt(c, id, "  " + first + " ", "a.txt", false, false);
  ASSERT_OK(then);
  ASSERT_EQ(then->size(), 2u);
  EXPECT_EQ((*then)[1].Text, "two");
  EXPECT_EQ((*then)[1].Summary, "first");

  struct Refusal {
    const char* rev;
    const char* path;
    bool ignoreRevs;
    std::string text;
  };
  const Refusal refusals[] = {
      {" ", "a.txt", false, "git.blame: invalid revision"},
      {"--output=x", "a.txt", false, "git.blame: invalid revision"},
      {"HEAD", "  ", false, "git.blame: missing path"},
      {"HEAD", "a.txt", true, "git.blame: .git-blame-ignore-revs is missing"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.rev);
    auto got = svc->BlameAt(c, id, r.rev, r.path, false, r.ignoreRevs);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(apperr::Is(got.error(), "validation"));
    EXPECT_EQ(got.error().Text(), r.text);
  }
  EXPECT_FALSE(std::filesystem::exists(repo / "x"));

  // A folder of that name is no list of revisions.
  std::filesystem::create_directory(repo / ".git-blame-ignore-revs");
  EXPECT_FALSE(*svc->BlameIgnoreRevs(c, id));
  std::filesystem::remove(repo / ".git-blame-ignore-revs");
  repo.Write(".git-blame-ignore-revs", "\n");
  EXPECT_TRUE(*svc->BlameIgnoreRevs(c, id));
  EXPECT_OK(svc->Blame(c, id, "a.txt", true, true));
}

TEST_F(BlameTest, TagsListBothKindsInGitsOrder) {
  const std::string head = repo.CommitFile("a.txt", "a\n", "tagged subject");
  repo.Git({"tag", "light"});
  repo.Git({"tag", "-a", "-m", "release notes", "v1"});
  const std::string id = open();
  auto tags = svc->Tags(c, id);
  ASSERT_OK(tags);
  ASSERT_EQ(tags->size(), 2u);
  const model::Tag& light = (*tags)[0];
  EXPECT_EQ(light.Name, "light");
  EXPECT_FALSE(light.Annotated);
  EXPECT_EQ(light.Target, head);
  EXPECT_EQ(light.Object, head);
  EXPECT_EQ(light.Message, "tagged subject");
  const model::Tag& v1 = (*tags)[1];
  EXPECT_EQ(v1.Name, "v1");
  EXPECT_TRUE(v1.Annotated);
  EXPECT_EQ(v1.Target, head);
  EXPECT_NE(v1.Object, head);
  EXPECT_EQ(v1.Message, "release notes");
  EXPECT_FALSE(v1.Tagger.empty());
  EXPECT_NE(v1.Time, std::chrono::system_clock::time_point{});
  EXPECT_TRUE(apperr::Is(svc->Tags(c, "/not/open").error(), "git_not_repo"));
}

}  // namespace
}  // namespace fq::service
