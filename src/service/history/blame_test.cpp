// Tests of blame of the work tree and at a revision.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::ServiceTest;

class BlameTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    first = repo.CommitFile("f.txt", "one\ntwo\n", "first subject");
    reformat = repo.CommitFile("f.txt", "one \ntwo\nthree\n", "reformat");
    id = open();
  }
  std::vector<std::string> hashes(const std::vector<model::BlameLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.Hash);
    return out;
  }
  std::string first, reformat, id;
};

TEST_F(BlameTest, WorkTreeAndRevisionBlames) {
  // Adds a fourth line without committing it, so the work tree differs from HEAD.
  repo.Write("f.txt", "one \ntwo\nthree\nfour\n");
  auto now = repoTools->Blame(c, id, " f.txt ", false, false);
  ASSERT_OK(now);
  ASSERT_EQ(now->size(), 4u);
  EXPECT_EQ(hashes(*now)[1], first);
  EXPECT_EQ((*now)[1].Line, 2);
  EXPECT_EQ((*now)[1].Summary, "first subject");
  EXPECT_EQ((*now)[1].Email, "author@example.com");
  EXPECT_EQ((*now)[2].Summary, "reformat");
  EXPECT_EQ((*now)[3].Text, "four");
  // git marks lines that are not yet committed with a hash of zeros.
  EXPECT_EQ((*now)[3].Hash, std::string(40, '0'));

  // The spaces around the revision must be trimmed away. The file had two lines then, both from
  // the first commit.
  auto atFirst = repoTools->BlameAt(c, id, "  " + first + " ", "f.txt", false, false);
  ASSERT_OK(atFirst);
  EXPECT_EQ(hashes(*atFirst), (std::vector<std::string>{first, first}));
  // White space ignored, the reformatted line still belongs to the first commit.
  auto noSpace = repoTools->BlameAt(c, id, "HEAD", "f.txt", true, false);
  ASSERT_OK(noSpace);
  EXPECT_EQ(hashes(*noSpace), (std::vector<std::string>{first, first, reformat}));

  // Blank revision, option behind a space, and blank path: each is refused with its own message.
  struct Case {
    std::string rev, path, msg;
  } refusals[] = {{"  ", "f.txt", "invalid revision"}, {" -p", "f.txt", "invalid revision"}, {"HEAD", " ", "missing path"}};
  for (const auto& k : refusals) {
    EXPECT_EQ(msgOf(repoTools->BlameAt(c, id, k.rev, k.path, false, false).error()), k.msg) << k.rev;
  }
  EXPECT_EQ(msgOf(repoTools->Blame(c, id, "", false, false).error()), "missing path");
  // Here the input is well formed and git itself fails; the error must still name the operation.
  EXPECT_EQ(apperr::AsError(repoTools->BlameAt(c, id, "HEAD", "nope.txt", false, false).error())->Op, "git.blame");
}

TEST_F(BlameTest, IgnoreRevsFileOnlyAsARegularFileAndOnlyWhenAsked) {
  // A folder with the right name must count as absent, and must not disturb a blame that does not
  // ask for the file.
  fs::create_directories(repo / ".git-blame-ignore-revs");
  EXPECT_FALSE(*repoTools->BlameIgnoreRevs(c, id));
  EXPECT_EQ(msgOf(repoTools->Blame(c, id, "f.txt", false, true).error()), ".git-blame-ignore-revs is missing");
  EXPECT_OK(repoTools->Blame(c, id, "f.txt", false, false));

  fs::remove(repo / ".git-blame-ignore-revs");
  repo.Write(".git-blame-ignore-revs", reformat + "\n");
  EXPECT_TRUE(*repoTools->BlameIgnoreRevs(c, id));
  auto ignoring = repoTools->BlameAt(c, id, "HEAD", "f.txt", false, true);
  ASSERT_OK(ignoring);
  EXPECT_EQ(hashes(*ignoring)[0], first);
  EXPECT_EQ(apperr::CodeOf(repoTools->BlameIgnoreRevs(c, "/not/open").error()), "git_not_repo");
}

}  // namespace
}  // namespace fq::service
