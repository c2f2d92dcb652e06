// The quick list and both searches against the real git in throw-away
// repositories, and the ranking rules on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "files/fixture_test.h"
#include "testing/gitrepo.h"

namespace fq::files {
namespace {

// Exercises file lookup by name and by content, first as pure rules and then through a real git
// process. The SearchRules tables call extensionFilter, nameScore and hasUpper directly. The
// GitLists tests start from one small repository with tracked, untracked and ignored files, add
// what they need, and call Root::QuickFiles or Root::Search with a runner for that repository.
// Many expected counts rest on the fixture's contents, so a change to SetUp shifts them across
// several tests.
TEST(SearchRules, ExtensionFilter) {
  struct {
    const char *query, *want;
  } cases[] = {{"ext:md", ".md"},   {"ext: .md", ".md"}, {"  ext:go ", ".go"}, {"*.md", ".md"},  {"ext:", ""},
               {"ext:a/b", ""},     {"*.tar.gz", ""},    {"*.", ""},          {"*.a*", ""},     {"readme", ""},
               {"ext:tar.gz", ".tar.gz"}};
  for (const auto& c : cases) EXPECT_EQ(extensionFilter(c.query), c.want) << c.query;
}

// Lower scores rank higher: 0 is an exact name or a matching extension, 1 a prefix of the name, 2
// text inside it, 3 text in the path, 4 characters in order, -1 no match. "mnf" fits
// "main/config.rs", but in "config/main.rs" no "f" follows the "n". Queries are given in lower
// case because nameScore lowers the path alone.
TEST(SearchRules, NameScore) {
  struct {
    const char *path, *query;
    int want;
  } cases[] = {
      {"README.md", "readme.md", 0},     {"docs/README.md", "readme", 1}, {"docs/readme-old.txt", "readme", 1},
      {"src/my_readme", "readme", 2},    {"readme/x.txt", "readme", 3},   {"main/config.rs", "mnf", 4},
      {"config/main.rs", "mnf", -1},     {"a/b.MD", "ext:md", 0},         {"a/md", "ext:md", -1},
      {"a\\Win.TXT", "win", 1},          {"ÄBC/x", "äbc", 3},             {"x.md/y", "*.md", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(nameScore(c.path, c.query), c.want) << c.path << " " << c.query;
}

// searchContent turns case-sensitive on this answer, so letters beyond ASCII count, while digits
// and scripts without case must not.
TEST(SearchRules, HasUpper) {
  EXPECT_FALSE(hasUpper("todo 1"));
  EXPECT_TRUE(hasUpper("toDo"));
  EXPECT_TRUE(hasUpper("Ärger"));
  EXPECT_FALSE(hasUpper("ärger"));
  EXPECT_FALSE(hasUpper("日本"));
}

class GitLists : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.Init();
    repo_.Write(".gitignore", "*.log\n");
    repo_.Write("b.txt", "nothing\n");
    repo_.Write("a/c.txt", "todo here\nx TODO there\n");
    repo_.Commit("first");
    // Written after the commit, so u.txt stays untracked, and x.log is ignored through the "*.log"
    // rule. Committing later would change what the tests tell apart.
    repo_.Write("u.txt", "untracked todo\n");
    repo_.Write("x.log", "ignored todo\n");
    auto r = Root::Open(repo_.Str());
    // A fatal failure here keeps googletest from running the test body, so root_ is not used while
    // null.
    ASSERT_TRUE(r.ok());
    root_ = std::make_unique<Root>(*r);
  }
  // Content search with defaults; a limit of 0 falls back to the search cap.
  Result<SearchResult> content(const std::string& q, bool regex = false, bool cs = false, int limit = 0) {
    return root_->Search(ctx::Background(), git(), q, true, regex, cs, limit);
  }
  git::Runner git() const { return fq::testing::RunnerFor<git::Runner>(repo_); }
  fq::testing::GitRepo repo_;
  std::unique_ptr<Root> root_;
};

// The ignored x.log must be absent, while the untracked u.txt is listed beside the committed
// files.
TEST_F(GitLists, QuickFilesHoldsTrackedAndUntrackedOnly) {
  auto files = root_->QuickFiles(ctx::Background(), git(), 0);
  ASSERT_TRUE(files.ok()) << files.error().Text();
  EXPECT_EQ(*files, (std::vector<std::string>{".gitignore", "a/c.txt", "b.txt", "u.txt"}));
  // The cut is made in git's order and the sort follows, so the test checks the size and order,
  // not which two paths remain.
  auto cut = root_->QuickFiles(ctx::Background(), git(), 2);
  ASSERT_TRUE(cut.ok()) << cut.error().Text();
  EXPECT_EQ(cut->size(), 2u);
  EXPECT_TRUE(std::is_sorted(cut->begin(), cut->end()));

  git::Runner missing = git();
  // A git that can't be run must give an error, not an empty list.
  missing.Path = "/nonexistent/git";
  EXPECT_FALSE(root_->QuickFiles(ctx::Background(), missing, 0).ok());
  auto stopped = root_->QuickFiles(cancelled(), git(), 0);
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(ctx::IsCanceled(stopped.error()));
}

// Past 20,000 paths the list used to stop, so a file git printed later was
// never offered. It now holds far more, and a cut says that it was cut only
// when git had another path to give.
TEST_F(GitLists, QuickFilesHoldsLargeTreesAndSaysWhenCut) {
  for (int i = 0; i < 20007; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%03d/f%05d.txt", i / 100, i);
    // The first four characters are the folder: 20006 gives "d200/f20006.txt" and the folder
    // "d200".
    std::filesystem::create_directories(repo_ / std::string(name, 4));
    std::ofstream(repo_ / name) << "x";
  }
  repo_.Write("zz/target.txt", "x\n");
  // Four files from the fixture, the 20007 just made and zz/target.txt: 20012 in all.
  const size_t total = 4 + 20007 + 1;
  // Starts as true, so the check for false below shows that the call set it.
  bool capped = true;
  auto all = root_->QuickFiles(ctx::Background(), git(), 0, &capped);
  ASSERT_TRUE(all.ok()) << all.error().Text();
  EXPECT_EQ(all->size(), total);
  EXPECT_FALSE(capped);
  EXPECT_EQ(all->back(), "zz/target.txt");
  // One below the total: the list fills up, and the one path left over is what sets capped.
  auto cut = root_->QuickFiles(ctx::Background(), git(), static_cast<int>(total - 1), &capped);
  ASSERT_TRUE(cut.ok()) << cut.error().Text();
  EXPECT_EQ(cut->size(), total - 1);
  EXPECT_TRUE(capped);
}

// Both branches change b.txt from the same base, so the merge stops in a conflict and the index
// holds the path at several stages. QuickFiles keeps one copy however often git prints it.
TEST_F(GitLists, QuickFilesListsAnUnmergedPathOnce) {
  repo_.Git({"checkout", "-q", "-b", "side"});
  repo_.CommitFile("b.txt", "side\n", "side");
  repo_.Git({"checkout", "-q", "main"});
  repo_.CommitFile("b.txt", "main\n", "main");
  auto merge = repo_.Try({"merge", "side"});
  // Without a real conflict the count below would prove nothing.
  ASSERT_NE(merge.Exit, 0);
  auto files = root_->QuickFiles(ctx::Background(), git(), 0);
  ASSERT_TRUE(files.ok()) << files.error().Text();
  EXPECT_EQ(std::count(files->begin(), files->end(), "b.txt"), 1);
}

// Needs a temporary folder that lies in no repository, since git also looks in the parent folders.
TEST(QuickFilesOutsideGit, ReportsGitsMessage) {
  fq::testing::GitRepo plain;  // never initialised
  auto r = Root::Open(plain.Str());
  ASSERT_TRUE(r.ok());
  const auto git = fq::testing::RunnerFor<git::Runner>(plain);
  auto files = r->QuickFiles(ctx::Background(), git, 0);
  ASSERT_FALSE(files.ok());
  // rfind from position 0 is a test for a prefix. The label comes from judge, followed by what git
  // wrote to its error output.
  EXPECT_EQ(files.error().Text().rfind("git ls-files: fatal: not a git repository", 0), 0u) << files.error().Text();
  auto search = r->Search(ctx::Background(), git, "x", false, false, false, 0);
  ASSERT_FALSE(search.ok());
  EXPECT_EQ(search.error().Text().rfind("git search: ", 0), 0u) << search.error().Text();
}

TEST_F(GitLists, NameSearchRanksAndFilters) {
  for (const char* p : {"README.md", "zz/README.md", "docs/readme-old.txt", "pkg/a.tar.gz", "main/config.rs",
                        "config/main.rs"}) {
    // Left uncommitted, as the name search covers untracked files as well.
    repo_.Write(p, "x\n");
  }
  auto names = [&](const std::string& q, int limit = 0) {
    auto r = root_->Search(ctx::Background(), git(), q, false, false, false, limit);
    EXPECT_TRUE(r.ok()) << r.error().Text();
    std::vector<std::string> out;
    // EXPECT_TRUE doesn't stop the lambda, so it returns before reading a failed result.
    if (!r.ok()) return out;
    for (const auto& m : r->Matches) {
      EXPECT_EQ(m.Text, m.Path);
      EXPECT_EQ(m.Line, 0);
      out.push_back(m.Path);
    }
    EXPECT_EQ(r->Files, static_cast<int>(out.size()));
    return out;
  };
  // The query is lowered first. All three names start with it and score 1, so the shorter path
  // wins: 9, 12 and 19 characters.
  EXPECT_EQ(names("ReadMe"), (std::vector<std::string>{"README.md", "zz/README.md", "docs/readme-old.txt"}));
  EXPECT_EQ(names("ext:MD"), (std::vector<std::string>{"README.md", "zz/README.md"}));
  EXPECT_EQ(names("*.md"), names("ext:md"));
  // A second dot makes this no extension filter, so it is searched as plain text, and no path
  // contains a "*".
  EXPECT_TRUE(names("*.tar.gz").empty());
  EXPECT_EQ(names("mnf"), std::vector<std::string>{"main/config.rs"});
  // A blank query returns an empty result before git is started.
  EXPECT_TRUE(names("   ").empty());
  // Three hits fit the overscan of 8 for a limit of 1; the cut happens after ranking and sets
  // Truncated.
  auto cut = root_->Search(ctx::Background(), git(), "readme", false, false, false, 1);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->Matches.size(), 1u);
  EXPECT_TRUE(cut->Truncated);
}

// A capital letter in the query makes the search case-sensitive by itself; otherwise the flag
// decides.
TEST_F(GitLists, ContentSearchSmartCase) {
  struct {
    const char* query;
    bool caseSensitive;
    size_t matches;
  } cases[] = {{"todo", false, 3}, {"TODO", false, 1}, {"todo", true, 2}, {"there", false, 1}};
  // "todo" case-sensitively still finds the untracked file; the ignored one never.
  for (const auto& c : cases) {
    auto r = content(c.query, false, c.caseSensitive);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->Matches.size(), c.matches) << c.query << " " << c.caseSensitive;
  }
  auto upper = content("TODO");
  ASSERT_TRUE(upper.ok());
  ASSERT_EQ(upper->Matches.size(), 1u);
  const Match& m = upper->Matches[0];
  EXPECT_EQ(m.Path, "a/c.txt");
  EXPECT_EQ(m.Line, 2);
  // Columns count from 1: "x", a space, then the "T" at 3.
  EXPECT_EQ(m.Column, 3);
  EXPECT_EQ(m.Text, "x TODO there");
  auto lower = content("todo");
  ASSERT_TRUE(lower.ok());
  // Three matching lines but two distinct files.
  EXPECT_EQ(lower->Files, 2);
  // Passing false doesn't override the capitals in the query.
  auto insensitive = content("TODO", false, false);
  ASSERT_TRUE(insensitive.ok());
  EXPECT_EQ(insensitive->Matches.size(), 1u);
}

TEST_F(GitLists, ContentSearchEdges) {
  // Two lines with CRLF endings and one longer than the record cap, each containing "-dash".
  repo_.Write("crlf.txt", "-dash\r\nmore -dash\r\n" + std::string(9000, 'q') + " -dash\n");
  // git grep exits with 1 when nothing matches; judge must treat that as an empty result, not a
  // failure.
  auto none = content("no such words");
  ASSERT_TRUE(none.ok()) << none.error().Text();
  EXPECT_TRUE(none->Matches.empty());
  EXPECT_FALSE(none->Truncated);

  // An unclosed group is a real error, and git's own message must follow the prefix.
  auto bad = content("(", true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text().rfind("git search: ", 0), 0u) << bad.error().Text();
  EXPECT_GT(bad.error().Text().size(), std::string("git search: ").size());

  // The leading dash must reach git as part of the pattern, not as an option.
  auto dash = content("-dash");
  ASSERT_TRUE(dash.ok()) << dash.error().Text();
  ASSERT_EQ(dash->Matches.size(), 3u);
  EXPECT_EQ(dash->Matches[0].Text, "-dash");  // the carriage return is gone
  // The line is cut at 8192 bytes and ends in an ellipsis. It is still reported, though its match
  // lies past the cut.
  EXPECT_EQ(dash->Matches[2].Text, std::string(8192, 'q') + "\xE2\x80\xA6");

  // A third record exists, so the result is marked as cut; both matches kept are from crlf.txt,
  // hence one file.
  auto cut = content("dash", false, false, 2);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->Matches.size(), 2u);
  EXPECT_TRUE(cut->Truncated);
  EXPECT_EQ(cut->Files, 1);

  auto re = content("t[oO]d", true);
  ASSERT_TRUE(re.ok());
  EXPECT_EQ(re->Matches.size(), 2u);
}

// A GIT_DIR or GIT_WORK_TREE the program inherited (a terminal inside another
// repository's hook, a wrapper script) named that repository to every list of
// this one: quick open in one repository offered the other's files.
TEST_F(GitLists, ListsTheRootsRepositoryWhateverTheEnvironmentNames) {
  fq::testing::GitRepo other;
  other.Init();
  other.Write("elsewhere.txt", "todo elsewhere\n");
  other.Commit("other");
  // git prefers these variables to the repository it would find from its working folder, so they
  // must not reach the child's lookup.
  fq::testing::ScopedEnv dir("GIT_DIR", (other / ".git").c_str());
  fq::testing::ScopedEnv tree("GIT_WORK_TREE", other.Str().c_str());

  auto files = root_->QuickFiles(ctx::Background(), git(), 0);
  ASSERT_TRUE(files.ok()) << files.error().Text();
  EXPECT_EQ(*files, (std::vector<std::string>{".gitignore", "a/c.txt", "b.txt", "u.txt"}));
  auto names = root_->Search(ctx::Background(), git(), "txt", false, false, false, 0);
  ASSERT_TRUE(names.ok()) << names.error().Text();
  for (const Match& m : names->Matches) EXPECT_NE(m.Path, "elsewhere.txt");
  // a/c.txt, b.txt and u.txt; the expected three would grow if the other repository's file were
  // listed too.
  EXPECT_EQ(names->Matches.size(), 3u);
  auto found = content("todo");
  ASSERT_TRUE(found.ok()) << found.error().Text();
  std::vector<std::string> paths;
  for (const Match& m : found->Matches) paths.push_back(m.Path);
  // Matches keep git's order and one entry per line, so a/c.txt appears twice.
  EXPECT_EQ(paths, (std::vector<std::string>{"a/c.txt", "a/c.txt", "u.txt"}));
}

}  // namespace
}  // namespace fq::files
