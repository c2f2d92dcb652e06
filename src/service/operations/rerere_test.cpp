// Recorded conflict resolutions on real repositories: the gate, the local
// settings, a conflict repeated on two branches and replayed, forgetting one
// path literally, and a git without the rerere command.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/assembly/fixture_test.h"

namespace fq::service::rerere_test {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::opOf;

class rerereLog final : public logging::Handler {
 public:
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lock(mu);
    std::string line = r.msg;
    for (const auto& a : r.attrs) {
      line += " " + a.key + "=";
      if (const auto* s = std::get_if<std::string>(&a.value)) line += *s;
      if (const auto* b = std::get_if<bool>(&a.value)) line += *b ? "true" : "false";
    }
    lines.push_back(line);
    return nullptr;
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return lines;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// Three files whose conflict between main and "one" comes back, the same, when
// "two" is merged: both branches made the same change. One name holds a glob
// character that matches another file's name.
const char* const kConflictFiles[] = {"a.txt", "x*.txt", "xy.txt"};

class RerereTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    use(std::make_shared<Git>(cfg, GitDeps{}, logging::Logger(logs)));
    writeAll("base");
    repo.Commit("base");
    repo.Git({"switch", "-q", "-c", "one"});
    writeAll("one");
    repo.Commit("one");
    repo.Git({"switch", "-q", "-c", "two", "main"});
    writeAll("one");
    repo.Commit("two");
    repo.Git({"switch", "-q", "main"});
    writeAll("main");
    base = repo.Commit("main");
    id = open();
  }
  void writeAll(const std::string& side) {
    for (const char* f : kConflictFiles) repo.Write(f, side + " " + f + "\n");
  }
  // Merges a branch that conflicts, with git's own rerere off so nothing is
  // replayed before the test asks.
  void conflictWith(const std::string& branch) {
    EXPECT_NE(repo.Try({"-c", "rerere.enabled=false", "merge", branch}).Exit, 0);
  }
  // Resolutions git keeps.
  size_t recorded() const {
    size_t n = 0;
    if (!fs::exists(repo / ".git/rr-cache")) return 0;
    for (const auto& e : fs::recursive_directory_iterator(repo / ".git/rr-cache"))
      n += e.path().filename() == "postimage";
    return n;
  }
  // Merges "one" with rerere on, resolves and commits, so each path has a
  // recorded resolution; then goes back to before the merge.
  void recordResolutions() {
    ASSERT_OK(repoTools->SetRerereEnabled(c, id, true, false));
    EXPECT_NE(repo.Try({"merge", "one"}).Exit, 0);
    writeAll("resolved");
    repo.Git({"add", "-A"});
    repo.Git({"commit", "-q", "--no-edit"});
    repo.Git({"reset", "-q", "--hard", base});
    ASSERT_EQ(recorded(), 3u);
  }

  std::shared_ptr<rerereLog> logs = std::make_shared<rerereLog>();
  std::string base, id;
};

TEST(RererePathClean, SlashIsTheOnlySeparator) {
  struct pathCase {
    const char* in;
    const char* want;  // empty: refused with `msg`
    const char* msg;
  };
  const pathCase cases[] = {
      {" a.txt\t", "a.txt", ""},
      {"dir/../a.txt", "a.txt", ""},
      {"./dir//b.txt", "dir/b.txt", ""},
      {"dir/sub/../../c.txt", "c.txt", ""},
      // A backslash and a drive-like prefix are parts of names here.
      {"dir\\b.txt", "dir\\b.txt", ""},
      {"..\\x", "..\\x", ""},
      {"C:\\x", "C:\\x", ""},
      {"-x", "-x", ""},  // it follows "--"
      {"", "", "missing path"},
      {"   ", "", "missing path"},
      {".", "", "path escapes the repository"},
      {"a/..", "", "path escapes the repository"},
      {"..", "", "path escapes the repository"},
      {"../a", "", "path escapes the repository"},
      {"a/../../b", "", "path escapes the repository"},
      {"/etc/passwd", "", "path escapes the repository"},
  };
  for (const pathCase& t : cases) {
    auto got = cleanRererePath(t.in);
    if (*t.want) {
      ASSERT_OK(got);
      EXPECT_EQ(*got, t.want) << t.in;
      continue;
    }
    ASSERT_FALSE(got.ok()) << t.in;
    EXPECT_EQ(apperr::CodeOf(got.error()), "validation") << t.in;
    EXPECT_EQ(opOf(got.error()), "git.rerere.forget") << t.in;
    EXPECT_EQ(msgOf(got.error()), t.msg) << t.in;
  }
}

TEST_F(RerereTest, EveryOperationNeedsAWorkTree) {
  fq::testing::GitRepo bare;
  bare.InitBare();
  fq::testing::TempDir plain;
  fq::testing::WriteFile(plain / "notes.md", "notes\n");
  struct gateCase {
    std::string id, code, op, msg;
  };
  const gateCase cases[] = {
      {open(bare.Str()), "git_bare", "git.rerere", "rerere needs a working tree"},
      {open(plain.str()), "git_not_repo", "git.rerere", "repository is not open"},
      {"/never/opened", "git_not_repo", "git.repo", "repository is not open"},
  };
  for (const gateCase& g : cases) {
    const Err errs[] = {repoTools->RerereStatus(c, g.id).error(), repoTools->SetRerereEnabled(c, g.id, true, true),
                        repoTools->ApplyRerere(c, g.id), repoTools->ForgetRererePath(c, g.id, "a.txt").error(),
                        repoTools->RerereDiff(c, g.id).error()};
    for (const Err& e : errs) {
      EXPECT_EQ(apperr::CodeOf(e), g.code) << g.id << ": " << e.Text();
      EXPECT_EQ(opOf(e), g.op) << g.id;
      EXPECT_EQ(msgOf(e), g.msg) << g.id;
    }
  }
  // The gate comes before the path check: a bare repository is refused as one.
  EXPECT_EQ(apperr::CodeOf(repoTools->ForgetRererePath(c, cases[0].id, "..").error()), "git_bare");
  EXPECT_FALSE(fs::exists(bare.Root() / "rr-cache"));
}

TEST_F(RerereTest, OnlyTheRepositorysOwnSettingsCount) {
  // Git itself would record with the global setting; the dialog's switch is the local one.
  repo.Git({"config", "--global", "rerere.enabled", "true"});
  conflictWith("one");
  auto st = repoTools->RerereStatus(c, id);
  ASSERT_OK(st);
  EXPECT_FALSE(st->Enabled);
  EXPECT_FALSE(st->AutoUpdate);
  EXPECT_TRUE(st->HasConflict);
  // Off, the remaining paths are the status's conflicted ones.
  EXPECT_EQ(st->Remaining, (std::vector<std::string>{"a.txt", "x*.txt", "xy.txt"}));
  EXPECT_TRUE(st->Recorded.empty());

  // Both values are always written, whatever they were.
  ASSERT_OK(repoTools->SetRerereEnabled(c, id, false, true));
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.enabled"}), "false\n");
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.autoupdate"}), "true\n");
  ASSERT_OK(repoTools->SetRerereEnabled(c, id, true, false));
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.enabled"}), "true\n");
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.autoupdate"}), "false\n");
  st = repoTools->RerereStatus(c, id);
  ASSERT_OK(st);
  EXPECT_TRUE(st->Enabled);
  EXPECT_FALSE(st->AutoUpdate);
  EXPECT_EQ(logs->all().back(), "rerere configuration updated enabled=true autoupdate=false repo=" + id);

  // A value git cannot read as a boolean is git's failure, not "unset".
  repo.Git({"config", "--local", "rerere.autoupdate", "maybe"});
  auto bad = repoTools->RerereStatus(c, id);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(opOf(bad.error()), "git.rerere.status");
}

TEST_F(RerereTest, AResolutionRecordedOnOneBranchIsReusedOnTheOther) {
  // On, rerere's own lists: what it waits to see resolved.
  ASSERT_OK(repoTools->SetRerereEnabled(c, id, true, false));
  EXPECT_NE(repo.Try({"merge", "one"}).Exit, 0);
  auto st = repoTools->RerereStatus(c, id);
  ASSERT_OK(st);
  EXPECT_TRUE(st->HasConflict);
  EXPECT_EQ(st->Remaining, (std::vector<std::string>{"a.txt", "x*.txt", "xy.txt"}));
  EXPECT_EQ(st->Recorded, (std::vector<std::string>{"a.txt", "x*.txt", "xy.txt"}));
  auto diff = repoTools->RerereDiff(c, id);
  ASSERT_OK(diff);
  EXPECT_NE(diff->find("+<<<<<<< HEAD"), std::string::npos) << *diff;
  writeAll("resolved");
  repo.Git({"add", "-A"});
  repo.Git({"commit", "-q", "--no-edit"});
  repo.Git({"reset", "-q", "--hard", base});
  ASSERT_EQ(recorded(), 3u);

  conflictWith("two");
  // Without autoupdate the replayed files stay unmerged in the index.
  ASSERT_OK(repoTools->ApplyRerere(c, id));
  EXPECT_EQ(repo.Read("a.txt"), "resolved a.txt\n");
  EXPECT_EQ(repo.Git({"diff", "--name-only", "--diff-filter=U"}), "a.txt\nx*.txt\nxy.txt\n");

  // With it they are staged.
  repo.Git({"merge", "--abort"});
  conflictWith("two");
  ASSERT_OK(repoTools->SetRerereEnabled(c, id, true, true));
  ASSERT_OK(repoTools->ApplyRerere(c, id));
  EXPECT_EQ(repo.Git({"diff", "--name-only", "--diff-filter=U"}), "");
  EXPECT_EQ(repo.Git({"show", ":xy.txt"}), "resolved xy.txt\n");
  st = repoTools->RerereStatus(c, id);
  ASSERT_OK(st);
  EXPECT_FALSE(st->HasConflict);
  EXPECT_TRUE(st->Remaining.empty());
}

TEST_F(RerereTest, ForgettingAGlobNameForgetsOnlyThatPath) {
  recordResolutions();
  conflictWith("two");
  const size_t logged = logs->all().size();

  auto forgot = repoTools->ForgetRererePath(c, id, " ./x*.txt ");
  ASSERT_OK(forgot);
  EXPECT_TRUE(*forgot);
  EXPECT_EQ(recorded(), 2u) << "\"xy.txt\" matches the pattern and keeps its resolution";
  ASSERT_EQ(logs->all().size(), logged + 1);
  EXPECT_EQ(logs->all().back(), "rerere resolution forgotten path=x*.txt repo=" + id);

  // Nothing left to forget there, and nothing ever recorded for another path.
  for (const char* path : {"x*.txt", "missing.txt"}) {
    forgot = repoTools->ForgetRererePath(c, id, path);
    ASSERT_OK(forgot);
    EXPECT_FALSE(*forgot) << path;
  }
  EXPECT_EQ(logs->all().size(), logged + 1);

  // The forgotten path is no longer reused; the others still are.
  ASSERT_OK(repoTools->ApplyRerere(c, id));
  EXPECT_EQ(repo.Read("xy.txt"), "resolved xy.txt\n");
  EXPECT_NE(repo.Read("x*.txt").find("<<<<<<<"), std::string::npos);

  Err escape = repoTools->ForgetRererePath(c, id, "../x*.txt").error();
  EXPECT_EQ(apperr::CodeOf(escape), "validation");
  EXPECT_EQ(msgOf(escape), "path escapes the repository");
}

TEST_F(RerereTest, AGitWithoutRerereGetsItsOwnCode) {
  conflictWith("one");
  // Answers as a git built without the command does; its configuration still works.
  wrapGit("for a; do [ \"$a\" = rerere ] && { echo \"git: 'rerere' is not a git command. See 'git --help'.\" >&2; "
          "exit 1; }; done");
  id = open();
  ASSERT_OK(repoTools->SetRerereEnabled(c, id, true, true));
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.enabled"}), "true\n");
  const std::pair<Err, const char*> errs[] = {
      {repoTools->RerereStatus(c, id).error(), "git.rerere.status"},
      {repoTools->ApplyRerere(c, id), "git.rerere.apply"},
      {repoTools->ForgetRererePath(c, id, "a.txt").error(), "git.rerere.forget"},
      {repoTools->RerereDiff(c, id).error(), "git.rerere.diff"},
  };
  for (const auto& [e, op] : errs) {
    EXPECT_EQ(apperr::CodeOf(e), "git_rerere") << op << ": " << e.Text();
    EXPECT_EQ(opOf(e), op);
  }
}

}  // namespace
}  // namespace fq::service::rerere_test
