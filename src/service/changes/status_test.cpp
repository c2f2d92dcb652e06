// Tests of status and diff reading against real repositories.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <unordered_map>
#include <thread>

#include "git/diff.h"
#include "git/index.h"
#include "service/assembly/fixture_test.h"
#include "service/recovery/snapfs.h"
#include "service/changes/status.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::ServiceTest;

// Adds nothing to ServiceTest; the empty subclass only gives these tests a suite name of their
// own. The repository, context and services they use come from the shared fixture.
class StatusTest : public ServiceTest {};

// Fills in just the repository and path and leaves the other fields at their defaults. Tests that
// need a context, the staged side, revisions or an uncut diff set those on the returned copy.
model::DiffRequest dreq(const std::string& id, const std::string& path) {
  model::DiffRequest r;
  r.RepoID = id;
  r.Path = path;
  return r;
}

// The pointer leads into `w.Changes`, so it holds only while that worktree lives and its list is
// unchanged. A path without a row gives null, and the callers dereference the result directly, so
// they must name paths the status is bound to list.
const model::Change* find(const model::Worktree& w, const std::string& path) {
  for (const auto& ch : w.Changes) {
    if (ch.Path == path) return &ch;
  }
  return nullptr;
}

// Puts one row of each sort into a single tree: partly staged, modified, untracked, an LFS pointer
// and a conflict. The status must classify them first; the line counts, LFS flag and file times
// are checked after the separate enrichment call.
TEST_F(StatusTest, CountsLettersAndEnrichment) {
  repo.Write("both.txt", "1\n2\n3\n");
  repo.Write("wt.txt", "a\n");
  repo.Write("conf.txt", "base\n");
  repo.Commit("base");
  repo.Git({"switch", "-q", "-c", "other"});
  repo.CommitFile("conf.txt", "theirs\n", "theirs");
  repo.Git({"switch", "-q", "main"});
  // Both branches rewrite the one line of conf.txt, so the merge below stops with that file
  // unmerged and the merge still in progress. The status needs that state to report an operation
  // and a conflict.
  repo.CommitFile("conf.txt", "ours\n", "ours");
  (void)repo.Try({"merge", "other"});

  // Staged with one line more than HEAD, then given two more in the work tree only. The two sides
  // therefore count 1 and 2 additions, and the check after enrichment can tell which one was used.
  repo.Write("both.txt", "1\n2\n3\n4\n");
  repo.Git({"add", "both.txt"});
  repo.Write("both.txt", "1\n2\n3\n4\n5\n6\n");
  repo.Write("wt.txt", "b\n");
  repo.Write("new.txt", "n\n");
  // The file holds nothing but pointer text and stays untracked, and no attribute is set for it
  // here, so the LFS flag has to come from the file's content.
  repo.Write("ptr.bin",
             "version https://git-lfs.github.com/spec/v1\noid sha256:" + std::string(64, 'a') + "\nsize 12\n");

  const std::string id = open();
  auto w = changes->Status(c, id);
  ASSERT_OK(w);
  EXPECT_EQ(w->Branch, "main");
  EXPECT_EQ(w->Operation.Kind, "merge");
  EXPECT_EQ(w->Conflicts, 1);
  EXPECT_EQ(w->Operation.Conflicts, 1);
  // both.txt counts on the staged and the unstaged side alike, while the unmerged conf.txt counts
  // on neither and shows up only under Conflicts.
  EXPECT_EQ(w->Staged, 1);
  EXPECT_EQ(w->Unstaged, 4);  // both, wt, new, ptr
  std::vector<std::string> order;
  for (const auto& ch : w->Changes) order.push_back(ch.Path);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

  EXPECT_EQ(find(*w, "conf.txt")->StatusLetter, "U");
  EXPECT_EQ(find(*w, "new.txt")->StatusLetter, "?");
  EXPECT_EQ(find(*w, "wt.txt")->StatusLetter, "M");
  // A dot means the index side is unchanged, as in git's porcelain v2 status; the M of this row
  // comes from the work tree alone.
  EXPECT_EQ(find(*w, "wt.txt")->Index, ".");
  const auto* both = find(*w, "both.txt");
  EXPECT_TRUE(both->Staged && both->Unstaged);

  auto enriched = changes->EnrichChangeStats(c, id, w->Changes);
  ASSERT_OK(enriched);
  // Enrichment returns a new list of rows and `find` takes a worktree, so the rows are put into a
  // copy. `both` still points into the untouched `w`.
  model::Worktree e = *w;
  e.Changes = *enriched;
  EXPECT_EQ(find(e, "both.txt")->Additions, 1);  // index counts for a staged entry
  EXPECT_EQ(find(e, "wt.txt")->Additions, 1);
  EXPECT_EQ(find(e, "wt.txt")->Deletions, 1);
  EXPECT_EQ(find(e, "conf.txt")->Additions, 0);
  // new.txt has a line, yet its count stays 0: git's numstat does not cover untracked files, and
  // enrichment does not count them by itself.
  EXPECT_EQ(find(e, "new.txt")->Additions, 0);
  EXPECT_TRUE(find(e, "ptr.bin")->LFS);
  EXPECT_NE(find(e, "wt.txt")->ModTime, std::chrono::system_clock::time_point{});
}

TEST(NumStatPathspecs, FoldersNameTheirPathsWhereTheyHoldFewOthers) {
  // Each number covers the folder at any depth, so the 4 of "a" includes the 2 of "a/b". A folder
  // stands in for its paths when its number is at most twice the paths named: "d" passes with 3
  // against 2 * 2 = 4, "big" fails with 9 against 2 * 3 = 6.
  const std::unordered_map<std::string, size_t> held = {{"d", 3}, {"big", 9}, {"a", 4}, {"a/b", 2}, {"one", 1}};
  struct tc {
    std::vector<std::string> paths;
    std::vector<std::string> want;
  } cases[] = {
      {{"d/1", "d/2"}, {"d/"}},                                // three changes held for two named
      {{"big/1", "big/2", "big/3"}, {"big/1", "big/2", "big/3"}},  // nine for three: the names cost less
      {{"one/1"}, {"one/1"}},                                  // one name is one pathspec either way
      {{"r1", "r2"}, {"r1", "r2"}},                            // the top folder is the whole tree
      {{"new/1", "new/2"}, {"new/1", "new/2"}},                // a folder the last status did not hold
      {{"a/b/x", "d/1", "a/b/y", "d/2"}, {"a/b/", "d/"}},      // the innermost folder, in first-seen order
      {{"r1", "big/1", "d/1", "d/2"}, {"r1", "big/1", "d/"}},
      {{"a/1", "a/b/x", "a/b/y"}, {"a/1", "a/b/"}},
      {{"a/1", "a/2", "a/b/x"}, {"a/"}},                       // what a named folder holds is not named again
      {{"a/b/x", "a/b/y", "a/1", "a/2"}, {"a/"}},
  };
  for (const tc& k : cases) {
    SCOPED_TRACE(k.paths.front());
    EXPECT_EQ(numStatPathspecs(k.paths, &held), k.want);
  }
  EXPECT_EQ(numStatPathspecs({"d/1", "d/2"}, nullptr), (std::vector<std::string>{"d/1", "d/2"})) << "no status read yet";
}

// The rows in view are counted through their folder where that is cheaper,
// each with its own counts; a rename is named by its old path too.
TEST_F(StatusTest, NamedCountsGoThroughFoldersThatHoldFewOthers) {
  for (const char* p : {"d/a.txt", "d/b.txt", "d/sub/c.txt", "e/x.txt", "e/y.txt", "e/z.txt", "e/w.txt", "e/v.txt",
                        "old/moved.txt", "top.txt"})
    repo.Write(p, "1\n2\n");
  repo.Commit("base");
  for (const char* p :
       {"d/a.txt", "d/b.txt", "d/sub/c.txt", "e/x.txt", "e/y.txt", "e/z.txt", "e/w.txt", "e/v.txt", "top.txt"})
    repo.Write(p, std::string("1\n2\n") + p + "\n");
  repo.Git({"mv", "old/moved.txt", "d/moved.txt"});
  // The third line leaves 4 of 6 bytes in common, about 66%, which is above git's default rename
  // threshold of 50%. Once staged, the pair is one renamed row and not a deletion beside a new
  // file.
  repo.Write("d/moved.txt", "1\n2\n3\n");
  repo.Git({"add", "d/moved.txt"});
  const std::string id = open();
  auto w = changes->Status(c, id);
  ASSERT_OK(w);
  std::vector<model::Change> inView;
  for (const model::Change& ch : w->Changes)
    if (ch.Path.starts_with("d/") || ch.Path == "e/x.txt" || ch.Path == "e/y.txt" || ch.Path == "top.txt")
      inView.push_back(ch);
  // Four rows lie under d/ (a.txt, b.txt, moved.txt and sub/c.txt), then come e/x.txt, e/y.txt and
  // top.txt. The other three changes in e/ stay out of view but still weigh against naming that
  // folder.
  ASSERT_EQ(inView.size(), 7u);
  auto named = changes->EnrichChangeStats(c, id, inView);
  ASSERT_OK(named);
  std::vector<std::vector<std::string>> numstats;
  auto records = repositories->Output(c, id, 0);
  ASSERT_OK(records);
  // Reads the pathspecs back from the recorded git commands: in a numstat call, all that follows
  // "--" is a pathspec. Comparing the whole list also proves that just two such calls ran.
  for (const model::CommandRecord& r : *records) {
    auto dash = std::find(r.Args.begin(), r.Args.end(), "--");
    if (std::find(r.Args.begin(), r.Args.end(), "--numstat") != r.Args.end() && dash != r.Args.end())
      numstats.emplace_back(dash + 1, r.Args.end());
  }
  // d/ holds four changes for three names (d/sub/c.txt is inside it), e/
  // holds five for two; the index and the work tree are asked the same.
  const std::vector<std::string> want = {":(literal)d/", ":(literal)old/moved.txt", ":(literal)e/x.txt",
                                         ":(literal)e/y.txt", ":(literal)top.txt"};
  EXPECT_EQ(numstats, (std::vector<std::vector<std::string>>{want, want}));

  // Every file gained one line; the rename counts against its old name, not as a new file of three.
  for (const model::Change& ch : *named) {
    SCOPED_TRACE(ch.Path);
    EXPECT_EQ(std::tie(ch.Additions, ch.Deletions), std::make_tuple(1, 0));
  }
}

// A folder that is no repository is no error: it yields a worktree with its ID and no rows. The
// empty command log shows that git was not started to find that out.
TEST_F(StatusTest, PlainFolderRunsNoGit) {
  fq::testing::TempDir plain;
  const std::string id = open(plain.str());
  auto w = changes->Status(c, id);
  ASSERT_OK(w);
  EXPECT_EQ(w->RepoID, id);
  EXPECT_TRUE(w->Changes.empty());
  EXPECT_TRUE(repositories->Output(c, id, 0)->empty());
}

// The cap counts lines across hunks. With 3000 + 3000 the second hunk keeps 5000 - 3000 = 2000;
// with 5000 + 1 the second hunk is removed and not left empty, and the diff still counts as
// truncated. Exactly 5000 lines are not a cut.
TEST(StatusLineCap, Table) {
  auto diffOf = [](std::vector<int> sizes) {
    model::Diff d;
    for (int n : sizes) {
      model::Hunk h;
      for (int i = 0; i < n; ++i) h.Lines.push_back({});
      d.Hunks.push_back(h);
    }
    return d;
  };
  struct Case {
    std::vector<int> in;
    std::vector<int> want;
    bool truncated;
  } cases[] = {
      {{5000}, {5000}, false},
      {{5001}, {5000}, true},
      {{3000, 3000}, {3000, 2000}, true},
      {{5000, 1}, {5000}, true},
      {{2000, 2000}, {2000, 2000}, false},
  };
  for (const auto& k : cases) {
    auto d = diffOf(k.in);
    capDiffLines(d, 5000);
    std::vector<int> got;
    for (const auto& h : d.Hunks) got.push_back(static_cast<int>(h.Lines.size()));
    EXPECT_EQ(got, k.want);
    EXPECT_EQ(d.Truncated, k.truncated);
  }
}

TEST_F(StatusTest, DiffFallbacksAndFingerprint) {
  repo.CommitFile("a.txt", "one\ntwo\n", "first");
  repo.Write("a.txt", "one\nTWO\n");
  repo.Write("new.txt", "x\ny\n");
  // The explicit length keeps the NUL bytes; built from the bare literal, the string would end at
  // the first one and the file would lose the bytes that make it binary. The same holds for
  // blob.dat.
  repo.Write("pic.png", std::string("\x89PNG\0\0", 6));
  repo.Write("blob.dat", std::string("\0\1\2", 3));
  const std::string id = open();

  model::DiffRequest req = dreq(id, "a.txt");
  auto d = changes->Diff(c, req);
  ASSERT_OK(d);
  ASSERT_EQ(d->Hunks.size(), 1u);
  EXPECT_EQ(d->Fingerprint.size(), 64u);
  auto again = changes->Diff(c, req);
  EXPECT_EQ(again->Fingerprint, d->Fingerprint);
  // The fingerprint takes in the file's modification time. Without the pause the rewrite could
  // land on the same timestamp on a file system with coarse times, and the two fingerprints would
  // be equal.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  repo.Write("a.txt", "one\nTWO\n");  // same bytes, new time
  EXPECT_NE(changes->Diff(c, req)->Fingerprint, d->Fingerprint);

  // Zero is a real request for no context and must not be taken as "not set", which a negative
  // value stands for. A line of kind ' ' is an unchanged one, so none may appear.
  req.Context = 0;
  auto zero = changes->Diff(c, req);
  ASSERT_OK(zero);
  for (const auto& l : zero->Hunks[0].Lines) EXPECT_NE(l.Kind, ' ');

  // git's own diff prints nothing for an untracked file, so the service builds one from the
  // content. Both lines are additions against an empty old side, hence "-0,0 +1,2".
  auto untracked = changes->Diff(c, dreq(id, "new.txt"));
  ASSERT_OK(untracked);
  EXPECT_TRUE(untracked->NewFile);
  ASSERT_EQ(untracked->Hunks.size(), 1u);
  EXPECT_EQ(untracked->Hunks[0].Header, "@@ -0,0 +1,2 @@");

  // Two untracked binary files end differently: the image is reported as a new binary file without
  // hunks, while the other one gives an empty diff.
  auto image = changes->Diff(c, dreq(id, "pic.png"));
  EXPECT_TRUE(image->Binary && image->NewFile && image->Hunks.empty());
  auto binary = changes->Diff(c, dreq(id, "blob.dat"));
  EXPECT_TRUE(binary->Empty());

  model::DiffRequest revs = dreq(id, "a.txt");
  // A diff between two revisions carries no fingerprint, even for a path that has one in its
  // work-tree diff.
  revs.OldRev = "HEAD";
  revs.NewRev = "HEAD";
  EXPECT_TRUE(changes->Diff(c, revs)->Fingerprint.empty());
  EXPECT_TRUE(apperr::Is(changes->Diff(c, dreq(id, "  ")).error(), apperr::Kind::Git));
  // One revision alone is refused, not answered with the work-tree diff.
  revs.NewRev = " ";
  // NewRev holds only a space here, which counts as not given, so HEAD stands alone.
  auto lone = changes->Diff(c, revs);
  ASSERT_FALSE(lone.ok());
  EXPECT_TRUE(apperr::Is(lone.error(), apperr::Kind::Validation));
  EXPECT_EQ(lone.error().Text(), "git.diff: a diff between revisions needs both revisions");
}

// The diff as it was computed before the shown text was reused: the parsed
// diff counted whole and then cut, and a fingerprint over two diffs of its own.
model::Diff referenceDiff(const ctx::Context& c, repoState& st, const model::DiffRequest& req, int context) {
  git::DiffOptions opts;
  opts.Staged = req.Staged;
  opts.Context = context;
  opts.Path = req.Path;
  opts.IgnoreWhitespace = req.IgnoreWhitespace;
  auto parsed = git::ReadDiff(c, st.runner, opts);
  EXPECT_OK(parsed);
  model::Diff d = std::move(*parsed);
  // An untracked file gives an empty diff, so one is made from its content. The untracked check
  // asks git and therefore comes last, after the cheap tests. If the content cannot be turned into
  // a diff, the empty one stays.
  if (!d.Binary && !d.Submodule && d.Hunks.empty() && !req.Staged && git::IsUntracked(c, st.runner, req.Path)) {
    auto [synthetic, ok] = git::UntrackedDiff(st.repo.Root, req.Path);
    if (ok) d = std::move(synthetic);
  }
  // Has to run before the cut. For 6000 lines all replaced, the cut keeps the first 5000 lines,
  // all deletions, and counting after it would give 0 additions and 5000 deletions instead of 6000
  // of each.
  std::tie(d.Additions, d.Deletions) = d.ChangedLineCount();
  if (!req.NoTruncate) capDiffLines(d, 5000);
  // Neither command takes the request's context or whitespace option, so the fingerprint does not
  // change with the way a diff is shown. A diff.context in the repository's config still shapes
  // the text diff.
  std::vector<std::string> text = {"diff", "--no-ext-diff", "--no-color"};
  std::vector<std::string> raw = {"diff", "--raw", "-z", "--no-ext-diff", "--no-color"};
  for (auto* a : {&text, &raw}) {
    if (req.Staged) {
      a->push_back("--cached");
    } else {
      // "-c" is an option of git itself and must stand before the subcommand, hence the insert at
      // the front. "--cached" belongs to diff and can go at the end, as long as "--" is not there
      // yet.
      a->insert(a->begin(), {"-c", git::kNoIndexRefresh});
    }
  }
  for (auto* a : {&text, &raw}) {
    a->push_back("--");
    a->push_back(req.Path);
  }
  // The order of the parts and the NUL between them belong to the hash input. Any change here
  // gives a digest that no longer equals the service's, even for the same file.
  std::string input = req.Path + '\0' + (req.Staged ? "true" : "false") + '\0' + *st.runner.Output(c, raw) + '\0' +
                      *st.runner.Output(c, text);
  struct stat sb {};
  // Size and time enter the hash only for the work-tree side, and only if the file exists; a
  // deleted file simply leaves this part out. Time is in nanoseconds: 2 s and 5 ns become
  // 2000000005.
  if (!req.Staged && ::stat((st.repo.Root + "/" + req.Path).c_str(), &sb) == 0) {
    input += '\0' + std::to_string(static_cast<int64_t>(sb.st_size)) + '\0' +
             std::to_string(static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec);
  }
  d.Fingerprint = snapfs::sha256Hex(input);
  return d;
}

void expectSameDiff(const model::Diff& got, const model::Diff& want, const std::string& label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(got.Path, want.Path);
  EXPECT_EQ(got.OldPath, want.OldPath);
  EXPECT_EQ(got.NewPath, want.NewPath);
  EXPECT_EQ(got.OldMode, want.OldMode);
  EXPECT_EQ(got.NewMode, want.NewMode);
  EXPECT_EQ(got.OldOID, want.OldOID);
  EXPECT_EQ(got.NewOID, want.NewOID);
  EXPECT_EQ(got.Binary, want.Binary);
  EXPECT_EQ(got.CRLF, want.CRLF);
  EXPECT_EQ(got.NewFile, want.NewFile);
  EXPECT_EQ(got.Submodule, want.Submodule);
  EXPECT_EQ(got.Truncated, want.Truncated);
  EXPECT_EQ(std::tie(got.Additions, got.Deletions), std::tie(want.Additions, want.Deletions));
  EXPECT_EQ(got.Fingerprint, want.Fingerprint);
  // A mismatch in size leaves this helper at once, so the loops never index past the shorter list.
  // The calling test goes on with its next case.
  ASSERT_EQ(got.Hunks.size(), want.Hunks.size());
  for (size_t i = 0; i < got.Hunks.size(); ++i) {
    const auto &g = got.Hunks[i], &w = want.Hunks[i];
    EXPECT_EQ(g.Header, w.Header);
    EXPECT_EQ(std::tie(g.OldStart, g.OldLines, g.NewStart, g.NewLines),
              std::tie(w.OldStart, w.OldLines, w.NewStart, w.NewLines));
    ASSERT_EQ(g.Lines.size(), w.Lines.size()) << "hunk " << i;
    for (size_t j = 0; j < g.Lines.size(); ++j) {
      const model::DiffLine gl = g.Lines[j], wl = w.Lines[j];
      EXPECT_EQ(std::tie(gl.Kind, gl.Text, gl.OldNo, gl.NewNo), std::tie(wl.Kind, wl.Text, wl.OldNo, wl.NewNo));
    }
  }
}

TEST_F(StatusTest, DiffEqualsTheWholeConversionAndTheTwoDiffFingerprint) {
  std::string big, bigChanged;
  // Every 40th line changes, 300 in all, far enough apart that each gets its own hunk. At context
  // 3 that makes 299 * 8 + 5 = 2397 lines, below the cap, so this file checks many small hunks and
  // not the cut.
  for (int i = 0; i < 12000; ++i) {
    big += "line " + std::to_string(i) + "\n";
    bigChanged += (i % 40 == 0 ? "changed " : "line ") + std::to_string(i) + (i % 40 == 0 ? "  \n" : "\n");
  }
  std::string dense;
  for (int i = 0; i < 6000; ++i) dense += "dense " + std::to_string(i) + "\n";
  repo.Write("big.txt", big);
  repo.Write("dense.txt", dense);
  // Square brackets are glob characters in a git pathspec, so this name checks that the path is
  // still found as itself.
  repo.Write("a[1].txt", "one\ntwo\n");
  repo.Write("ab.txt", "x\n");
  repo.Write("crlf.txt", "a\r\nb\r\n");
  // All 6000 lines are rewritten, giving 12000 diff lines, and only the last ten additions end in
  // CRLF. They lie beyond the 5000 that are kept, so the CRLF flag is right only if it is taken
  // from the whole diff.
  std::string late, lateChanged;
  for (int i = 0; i < 6000; ++i) {
    late += "l " + std::to_string(i) + "\n";
    lateChanged += "m " + std::to_string(i) + (i >= 5990 ? "\r\n" : "\n");
  }
  repo.Write("late-crlf.txt", late);
  repo.Write("swap/inner.txt", "inner\n");
  repo.Write(".gitignore", "*.log\n");
  repo.Commit("base");
  repo.Write("late-crlf.txt", lateChanged);
  // A file where the index holds a folder: untracked itself, yet its diff
  // shows the folder's deletion.
  std::filesystem::remove_all(repo.Root() / "swap");
  repo.Write("swap", "now a file\n");
  repo.Write("ignored.log", "noise\n");
  repo.Write("later.txt", "added after the status\n");
  repo.Write("big.txt", bigChanged);
  // Emptying the file gives 6000 deletions in one hunk, which the cap cuts to 5000.
  repo.Write("dense.txt", "");
  repo.Write("a[1].txt", "one\nTWO\n");
  repo.Write("ab.txt", "y\n");
  repo.Write("crlf.txt", "a\r\nB\r\n");
  repo.Write("staged.txt", "s\n");
  repo.Git({"add", "staged.txt"});
  repo.Write("new.txt", "x\ny\n");
  const std::string id = open();
  StatePtr st = stateOf(id);
  // The status the changes list stands on: its untracked rows decide which
  // check an untracked path's diff runs first, and one of them goes stale.
  ASSERT_OK(changes->Status(c, id));
  // Staged after the status was read, so the last status still lists the path as untracked
  // although the index now holds it. The reference finds no difference and makes no new-file diff;
  // trusting the old row would give one.
  repo.Git({"add", "later.txt"});

  struct Case {
    std::string path;
    int context;  // -1: the setting's
    bool staged, ignoreWhitespace, noTruncate;
  };
  const std::vector<Case> cases = {
      {"big.txt", -1, false, false, false}, {"big.txt", 3, false, false, false}, {"big.txt", 0, false, false, false},
      {"big.txt", 5, false, false, false},  {"big.txt", 3, false, true, false},  {"big.txt", 3, false, false, true},
      {"dense.txt", 3, false, false, false}, {"a[1].txt", 3, false, false, false}, {"crlf.txt", 3, false, false, false},
      {"staged.txt", 3, true, false, false}, {"new.txt", 3, false, false, false},  {"missing.txt", 3, false, false, false},
      {"late-crlf.txt", 3, false, false, false}, {"swap", 3, false, false, false}, {"ignored.log", 3, false, false, false},
      {"later.txt", 3, false, false, false}, {"new.txt", 3, true, false, false}, {"new.txt", 3, false, true, false},
  };
  // git reads diff.context itself for the fingerprint's text diff, so 5 and 0 change what is
  // hashed. The empty value sets nothing and has to come first, because the setting stays in the
  // repository for later rounds.
  for (const std::string contextConfig : {"", "5", "0"}) {
    if (!contextConfig.empty()) repo.Git({"config", "diff.context", contextConfig});
    for (const Case& k : cases) {
      model::DiffRequest req = dreq(id, k.path);
      req.Context = k.context;
      req.Staged = k.staged;
      req.IgnoreWhitespace = k.ignoreWhitespace;
      req.NoTruncate = k.noTruncate;
      auto got = changes->Diff(c, req);
      ASSERT_OK(got);
      // A negative context is resolved from the application's settings, not from the repository's
      // diff.context. The reference needs the resolved number, while the request keeps the -1.
      const int context = k.context < 0 ? static_cast<int>(cfg->Snapshot().Git.DiffContext) : k.context;
      expectSameDiff(*got, referenceDiff(c, *st, req, context),
                     k.path + " context " + std::to_string(k.context) + " config " + contextConfig);
    }
  }
}

TEST_F(StatusTest, ACutDiffKeepsTheWholeFilesLineCounts) {
  std::string before, after, fresh;
  // Replacing every line of all.txt gives 6000 deletions and 6000 additions, 12000 lines against a
  // cap of 5000. fresh.txt stays untracked, so the same rule is checked on a diff built from the
  // file's content.
  for (int i = 0; i < 6000; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
    fresh += "fresh " + std::to_string(i) + "\n";
  }
  repo.CommitFile("all.txt", before, "base");
  repo.Write("all.txt", after);
  repo.Write("fresh.txt", fresh);
  repo.Write("small.txt", "one\n");
  const std::string id = open();
  struct Case {
    std::string path;
    bool noTruncate;
    bool truncated;
    int additions, deletions;
  };
  const Case cases[] = {
      {"all.txt", false, true, 6000, 6000},
      {"all.txt", true, false, 6000, 6000},
      {"fresh.txt", false, true, 6000, 0},
      {"small.txt", false, false, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path + (k.noTruncate ? " whole" : ""));
    model::DiffRequest req = dreq(id, k.path);
    req.NoTruncate = k.noTruncate;
    auto got = changes->Diff(c, req);
    ASSERT_OK(got);
    EXPECT_EQ(got->Truncated, k.truncated);
    EXPECT_EQ(got->Additions, k.additions);
    EXPECT_EQ(got->Deletions, k.deletions);
    // The cap applies to the file as a whole, so the lines of all hunks are added up before the
    // comparison.
    size_t loaded = 0;
    for (const auto& h : got->Hunks) loaded += h.Lines.size();
    if (k.truncated) {
      EXPECT_EQ(loaded, static_cast<size_t>(kDiffLineCap));
    }
  }
}

// The diff of a row the status listed as untracked costs one git process
// that reads the index, not a diff and a status of the path.
// The open starts git on the work tree's status while it arms the watch; the
// window's first status takes that run instead of starting a second, and a
// later status reads the tree anew.
TEST_F(StatusTest, TheOpenStartsTheFirstStatusAndItRunsOnce) {
  repo.CommitFile("a.txt", "a\n", "base");
  repo.Write("a.txt", "b\n");
  auto opened = repositories->Open(c, repo.Str());
  ASSERT_OK(opened);
  const std::string id = opened->ID;
  // Counts the recorded commands that have "status" among their arguments. The open's run goes on
  // in the background, so the loop below polls this count, at most 3000 times 10 ms, or 30
  // seconds.
  auto statuses = [&] {
    size_t n = 0;
    for (const auto& r : stateOf(id)->recentOutput(0))
      n += std::find(r.Args.begin(), r.Args.end(), "status") != r.Args.end();
    return n;
  };
  // Not a time limit: the open's status ends long before this ceiling.
  for (int i = 0; i < 3000 && statuses() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(statuses(), 1u) << "the open started the status";
  // OpenedStatus, unlike Status, may answer with the run the open began, which is why the count
  // stays at 1.
  auto first = changes->OpenedStatus(c, id);
  ASSERT_OK(first);
  EXPECT_EQ(first->Changes.size(), 1u);
  EXPECT_EQ(statuses(), 1u) << "the first status is the open's";

  repo.Write("b.txt", "new\n");
  auto second = changes->Status(c, id);
  ASSERT_OK(second);
  EXPECT_EQ(second->Changes.size(), 2u);
  EXPECT_EQ(statuses(), 2u);

  // A plain status after an open never answers with the open's run: the
  // tree may have changed since.
  auto reopened = repositories->Open(c, repo.Str());
  ASSERT_OK(reopened);
  const std::string again = reopened->ID;
  // Written after the reopen, so the run that open started may have missed it. Three rows, the
  // modified a.txt and the untracked b.txt and c.txt, show that the tree was read again.
  repo.Write("c.txt", "new\n");
  auto fresh = changes->Status(c, again);
  ASSERT_OK(fresh);
  EXPECT_EQ(fresh->Changes.size(), 3u);
}

TEST_F(StatusTest, AnUntrackedRowsDiffAsksGitOnce) {
  repo.CommitFile("a.txt", "a\n", "base");
  repo.Write("new.txt", "x\n");
  const std::string id = open();
  // The diff takes the shorter way because this status has listed new.txt as untracked, so the
  // call must come first.
  ASSERT_OK(changes->Status(c, id));
  // Marks the end of the log so far; the commands of the open and of the status lie before it and
  // are not counted against the diff.
  const size_t before = stateOf(id)->recentOutput(0).size();
  auto d = changes->Diff(c, dreq(id, "new.txt"));
  ASSERT_OK(d);
  EXPECT_TRUE(d->NewFile);
  EXPECT_EQ(d->Fingerprint.size(), 64u);
  const auto records = stateOf(id)->recentOutput(0);
  std::vector<std::string> ran;
  for (size_t i = before; i < records.size(); ++i) {
    for (const char* sub : {"ls-files", "diff", "status", "config"})
      if (std::find(records[i].Args.begin(), records[i].Args.end(), sub) != records[i].Args.end()) ran.push_back(sub);
  }
  EXPECT_EQ(ran, std::vector<std::string>{"ls-files"});
}

TEST(SplitRawAndPatch, Table) {
  using namespace std::string_literals;
  struct Case {
    std::string out, raw, patch;
    bool ok;
  };
  // With -z each raw record ends in NUL, and one more NUL parts the records from the patch; that
  // one goes to neither side. A rename record carries two paths, so a record cannot be taken to
  // end at its first path. A missing final NUL or a patch without records is refused.
  const std::vector<Case> cases = {
      {"", "", "", true},
      {":100644 100644 abc def M\0a.txt\0"s, ":100644 100644 abc def M\0a.txt\0"s, "", true},
      {":100644 100644 abc def M\0a b\0\0diff --git a/a b b/a b\n"s, ":100644 100644 abc def M\0a b\0"s,
       "diff --git a/a b b/a b\n", true},
      {":100644 100644 abc def R100\0old\0new\0\0diff\n"s, ":100644 100644 abc def R100\0old\0new\0"s, "diff\n", true},
      {"diff --git a/x b/x\n", "", "diff --git a/x b/x\n", false},
      {":100644 100644 abc def M\0a.txt"s, "", "", false},
  };
  for (const auto& k : cases) {
    std::string_view raw, patch;
    EXPECT_EQ(splitRawAndPatch(k.out, raw, patch), k.ok) << k.out;
    // After a refusal only the return value counts; the two views are not compared.
    if (!k.ok) continue;
    EXPECT_EQ(raw, k.raw);
    EXPECT_EQ(patch, k.patch);
  }
}

TEST_F(StatusTest, ImagesAndComparisons) {
  repo.CommitFile("pic.png", "old-bytes", "first");
  const std::string first = repo.Head();
  repo.CommitFile("b.txt", "b\n", "second");
  repo.Write("pic.png", "new-bytes");
  const std::string id = open();

  // The spaces around the path are trimmed. The stored bytes are no real image, so the name
  // decides what is treated as one; b.txt below gets both sides marked missing and no error.
  auto img = changes->ImageDiff(c, dreq(id, " pic.png "));
  ASSERT_OK(img);
  EXPECT_EQ(std::string(img->Old.begin(), img->Old.end()), "old-bytes");
  EXPECT_EQ(std::string(img->New.begin(), img->New.end()), "new-bytes");
  auto notImage = changes->ImageDiff(c, dreq(id, "b.txt"));
  EXPECT_TRUE(notImage->OldMissing && notImage->NewMissing);

  auto refDiff = svc->RefDiff(c, id, first, "HEAD");
  ASSERT_OK(refDiff);
  EXPECT_NE(refDiff->find("b.txt"), std::string::npos);
  // git would read a revision that begins with a dash as an option, so it is refused before it can
  // be used as one.
  auto bad = svc->RefDiff(c, id, "-p", "HEAD");
  EXPECT_EQ(apperr::AsError(bad.error())->Msg, "invalid revision");
  EXPECT_EQ(apperr::AsError(svc->RefDiff(c, id, " ", "HEAD").error())->Msg, "two revisions are required");

  auto files = history->CompareCommits(c, id, first, "HEAD");
  ASSERT_OK(files);
  // Only b.txt differs between the two commits; the edited pic.png exists just in the work tree
  // and stays out of the comparison.
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Status, "A");
  auto stats = history->CompareStats(c, id, first, "HEAD");
  ASSERT_OK(stats);
  // `first` is the parent of HEAD, so it has no commit of its own, and HEAD has one.
  EXPECT_EQ(stats->OldOnly, 0);
  EXPECT_EQ(stats->NewOnly, 1);
  auto parsed = parseCompareCounts("3\t5\n");
  ASSERT_OK(parsed);
  EXPECT_EQ(parsed->OldOnly, 3);
  EXPECT_EQ(parsed->NewOnly, 5);
  // A single number is an error and is not filled up with a zero for the other side.
  EXPECT_FALSE(parseCompareCounts("3").ok());
}

}  // namespace
}  // namespace fq::service
