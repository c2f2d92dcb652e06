// Headless tests of the history and branches tabs: the filter language, lane
// graph pieces, selection lists, upstream names and worktrees, paging with its
// sequence rules and memory parking, the menus' presence rules and the
// branch commands' bookkeeping over a fake repository service.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/format.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/ui/glyphs.h"

namespace fq::views::history_test {
namespace {

// [SECTION] Pure rules

TEST(HistoryFilter, WordsDatesAndPrefixes) {
  // The five strings of `want` are Grep, Author, Content, Since and Until in that order: "author:
  // build bot" fills the second, "until:yesterday" the last.
  struct Case {
    const char* text;
    historyFilter want;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"fix crash since:2024-01-01", {"fix crash", "", "", "2024-01-01", ""}},
      {"since:2024-01-01", {"", "", "", "2024-01-01", ""}},
      {"author: build bot", {"", "build bot", "", "", ""}},
      {"author:", {"", "", "", "", ""}},
      {"A:Ann", {"", "Ann", "", "", ""}},
      {"C:parseHeader until:yesterday", {"", "", "parseHeader", "", "yesterday"}},
      {"content:Foo Bar", {"", "", "Foo Bar", "", ""}},
      {"fix author:bot", {"fix author:bot", "", "", "", ""}},
      {"after:2024-01-01 before:2024-02-01 before:2024-03-01", {"", "", "", "2024-01-01", "2024-03-01"}},
      {"UNTIL:Monday  Keep   Case", {"Keep Case", "", "", "", "Monday"}},
  };
  // The search text is streamed with the check because a failure in the loop would otherwise
  // report the same source line for each case.
  for (const Case& c : cases) EXPECT_EQ(splitHistoryFilter(c.text), c.want) << c.text;
}

TEST(HistoryGraph, BranchGlyphsSpansAndColours) {
  EXPECT_EQ(historyBranchFor(" v1.0 ", "topic"), "v1.0");
  EXPECT_EQ(historyBranchFor("  ", " topic "), "topic");
  // The lowercase "x" passes through unchanged while the capital "X" is a crossing glyph, so the
  // mapping depends on case.
  EXPECT_EQ(graphGlyph("* | / \\ x"), "\u25CF \u2502 \u2571 \u2572 x");

  // An empty lane between two occupied ones: "*", three blanks, "|".
  const std::vector<graphSpan> gap = historyGraphSpans("*   |");
  // ASSERT rather than EXPECT, since the three lines after it index the vector and would read past
  // its end if a span were lost.
  ASSERT_EQ(gap.size(), 3u);
  EXPECT_EQ(gap[0], (graphSpan{"\u25CF", 0}));
  EXPECT_EQ(gap[1], (graphSpan{" ", -1}));
  EXPECT_EQ(gap[2], (graphSpan{"\u2502", 3}));
  // The commit stands at byte 2 but in lane 1, because the blank between two lanes is a separator
  // and not a lane.
  EXPECT_EQ(historyGraphSpans("| *").back(), (graphSpan{"\u25CF", 1}));
  EXPECT_TRUE(historyGraphSpans("").empty());
  EXPECT_TRUE(historyGraphSpans("   ").empty());

  EXPECT_EQ(historyLaneColor(0, false), ParseHex("#0f766e"));
  EXPECT_EQ(historyLaneColor(3, true), ParseHex("#fb7185"));
  // Past the sixth colour the palette starts again, 7 % 6 = 1, and the negative position below is
  // raised to 0 before the remainder is taken.
  EXPECT_EQ(historyLaneColor(7, false), ParseHex("#b45309"));
  EXPECT_EQ(historyLaneColor(-4, true), ParseHex("#5eead4"));
}

TEST(HistoryGraph, Elision) {
  // A 360 px row leaves 120 px, ten lanes, and a 1440 px row leaves 480 px, forty lanes. One lane
  // past the limit costs two, as 11 becomes 9 and 41 becomes 39. A third of a 20 px row is less
  // than one lane, so the width is raised to one: a single lane fits, and five lanes come back as
  // 0.
  struct Case {
    size_t lanes;
    float row;
    graphFit want;
  };
  // Lanes of 12 px in a third of the row.
  const Case cases[] = {
      {3, 360, {3, false}},   {10, 360, {10, false}}, {11, 360, {9, true}},
      {122, 360, {9, true}},  {5, 20, {0, true}},     {1, 20, {1, false}},
      {40, 1440, {40, false}}, {41, 1440, {39, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(historyGraphFit(c.lanes, c.row, 12), c.want) << c.lanes << " lanes in " << c.row;
  EXPECT_EQ(graphGlyph("v ^ o + X"), "\u25CF \u25CF \u25CF \u2502 \u2573");
}

TEST(HistoryRules, RefsMovedBetweenStatuses) {
  model::Worktree before = testing::CleanStatus("/r");
  before.Head = "aaa";
  before.Upstream = "origin/main";
  struct Case {
    const char* name;
    std::function<void(model::Worktree&)> change;
    bool moved;
  };
  // The last case changes the head as well as the repository, with a comma expression inside the
  // lambda. The head alone would count as a move, so it proves that the repository check comes
  // first.
  const std::vector<Case> cases = {
      {"nothing", [](model::Worktree&) {}, false},
      {"files only", [](model::Worktree& w) { w.Staged = 3; }, false},
      {"amend", [](model::Worktree& w) { w.Head = "bbb"; }, true},
      {"checkout", [](model::Worktree& w) { w.Branch = "topic"; }, true},
      {"fetch", [](model::Worktree& w) { w.Behind = 2; }, true},
      {"another repository", [](model::Worktree& w) { w.RepoID = "/s", w.Head = "bbb"; }, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of `before`, so one change cannot leak into the next
    // case.
    model::Worktree after = before;
    c.change(after);
    EXPECT_EQ(refsMovedBetween(before, after), c.moved) << c.name;
  }
  // A default status has an empty RepoID, which counts as having no earlier status rather than as
  // a change from one.
  EXPECT_FALSE(refsMovedBetween(model::Worktree{}, before)) << "no status before";
}

// Builds a commit from its hash alone. The single default parent makes it an ordinary commit;
// callers pass two parents for a merge and an empty list for a root, which the menu tests tell
// apart.
model::CommitInfo commit(const std::string& hash, std::vector<std::string> parents = {"p"}) {
  model::CommitInfo c;
  c.Hash = hash;
  c.Short = hash.substr(0, 7);
  c.Subject = "subject " + hash;
  c.Parents = std::move(parents);
  return c;
}

TEST(HistorySelection, ListOrderAndContiguity) {
  // Newest first, as the history list holds its rows, so the expected lists below run from the
  // higher number to the lower whatever order the set sorts them in.
  const std::vector<model::CommitInfo> rows = {commit("c5"), commit("c4"), commit("c3"), commit("c2"), commit("c1")};
  EXPECT_TRUE(selectedHashesIn(rows, {}).empty());
  EXPECT_EQ(selectedHashesIn(rows, {"c1", "c4", "gone"}), (std::vector<std::string>{"c4", "c1"}));
  EXPECT_EQ(contiguousHashesIn(rows, {"c2", "c3", "c4"}), (std::vector<std::string>{"c4", "c3", "c2"}));
  // The two commits are rows 0 and 2. The gap at "c4" is what breaks the range, even though both
  // hashes are loaded.
  EXPECT_FALSE(contiguousHashesIn(rows, {"c5", "c3"}));
  EXPECT_FALSE(contiguousHashesIn(rows, {"c3"}));
  EXPECT_FALSE(contiguousHashesIn(rows, {"c3", "gone"})) << "one loaded hash is too few";
}

TEST(HistoryRules, SameRevAndUndoableHead) {
  struct Rev {
    const char* a;
    const char* b;
    bool same;
  };
  // The first two pairs sit on either side of the seven-character limit for abbreviations. "HEAD"
  // and "HEADS" share a prefix but are too short for prefix matching, and two empty names are not
  // the same revision.
  const Rev revs[] = {
      {"0a1b2c3d4e5f6a7b", "0a1b2c3", true}, {"0a1b2c3d4e5f6a7b", "0a1b2c", false}, {"HEAD", " head ", true},
      {"HEAD", "HEADS", false},              {"", "", false},                       {"ABCDEF0123", "abcdef0", true},
  };
  for (const Rev& r : revs) EXPECT_EQ(sameGitRev(r.a, r.b), r.same) << r.a << " " << r.b;

  // The accepted case differs from the head in blanks and letter case. Each refusal below then
  // spoils one condition: the hash, a bare repository, a running operation, no open repository and
  // an empty commit.
  EXPECT_TRUE(undoableHead(" ABC123 ", "abc123", true, false, ""));
  EXPECT_FALSE(undoableHead("abc123", "abc124", true, false, ""));
  EXPECT_FALSE(undoableHead("abc123", "abc123", true, true, "")) << "bare";
  EXPECT_FALSE(undoableHead("abc123", "abc123", true, false, "rebase"));
  EXPECT_FALSE(undoableHead("abc123", "abc123", false, false, "")) << "no repository";
  EXPECT_FALSE(undoableHead("", "", true, false, "")) << "unborn";
  EXPECT_EQ(revPrefix("  0123456789abcdef  ", 12), "0123456789ab");
  EXPECT_EQ(revPrefix("abc", 12), "abc");
}

TEST(BranchRules, SplitUpstreamAndHoldingWorktree) {
  // "team" is a prefix of "team/origin" and stands before it, which fixes the answer for
  // "team/origin/x": the search takes the first fit in list order.
  const std::vector<model::Remote> remotes = {{"team", "", ""}, {"team/origin", "", ""}, {"origin", "", ""}};
  struct Case {
    const char* name;
    const char* remote;
    const char* branch;
    bool ok;
  };
  const Case cases[] = {
      {"origin/feature/x", "origin", "feature/x", true}, {"team/origin/x", "team", "origin/x", true},
      {"main", "", "", false},                           {"origin/", "", "", false},
      {"  ", "", "", false},                             {"other/topic", "other", "topic", true},
      {"/topic", "", "", false},
  };
  for (const Case& c : cases) {
    const upstreamParts p = splitUpstreamWith(remotes, c.name);
    EXPECT_EQ(p.ok, c.ok) << c.name;
    EXPECT_EQ(p.remote, c.remote) << c.name;
    EXPECT_EQ(p.branch, c.branch) << c.name;
  }
  // Without a remote list the split falls at the first slash, so the branch keeps its own slash.
  EXPECT_EQ(splitUpstreamWith({}, "origin/feature/x").branch, "feature/x");

  // Four worktrees for four rules: the current one is passed over, a stale one is passed over, a
  // trailing slash is stripped from the reported name, and the branch name compares with its case.
  // The stale entry precedes the live one on the same branch, so the search has to go on past it.
  std::vector<model::WorktreeInfo> wts(4);
  wts[0].Path = "/w/main";
  wts[0].Branch = "main";
  wts[0].Current = true;
  wts[1].Path = "/w/gone";
  wts[1].Branch = "topic";
  wts[1].Stale = true;
  wts[2].Path = "/w/side/";
  wts[2].Branch = "topic";
  wts[3].Path = "/w/case";
  wts[3].Branch = "Fix";
  EXPECT_EQ(worktreeHoldingBranchIn(wts, "main"), "") << "this window's own worktree";
  EXPECT_EQ(worktreeHoldingBranchIn(wts, " topic "), "side");
  EXPECT_EQ(worktreeHoldingBranchIn(wts, "fix"), "") << "names compare exactly";
}

// Defaults to a plain local branch with no upstream; the flags follow in the order remote,
// current.
model::Branch branch(const std::string& name, bool remote = false, bool current = false,
                     const std::string& upstream = "") {
  model::Branch b;
  b.Name = name;
  b.Remote = remote;
  b.Current = current;
  b.Upstream = upstream;
  return b;
}

TEST(BranchRules, RowsGroupAndFilter) {
  const std::vector<model::Branch> list = {branch("main", false, true), branch("topic"), branch("origin/main", true),
                                           branch("origin/feature", true)};
  // Flattens the rows to their keys so that order and grouping compare in one step. A header's key
  // carries the "hdr:" prefix, which keeps it apart from a branch with the same name as the label.
  auto keys = [](const std::vector<branchListRow>& rows) {
    std::vector<std::string> out;
    for (const branchListRow& r : rows) out.push_back(r.key());
    return out;
  };
  const auto all = buildBranchRows(list, "", "Local", "Remote");
  EXPECT_EQ(keys(all), (std::vector<std::string>{"hdr:Local", "main", "topic", "hdr:Remote", "origin/main",
                                                  "origin/feature"}));
  EXPECT_EQ(all[0].Count, 2);
  // Row 4 is "origin/main", third in the input list and so index 2; the two headers and the
  // grouping account for the difference.
  EXPECT_EQ(all[4].Src, 2);
  EXPECT_EQ(keys(buildBranchRows(list, "  MAIN ", "Local", "Remote")),
            (std::vector<std::string>{"hdr:Local", "main", "hdr:Remote", "origin/main"}));
  // No local branch matches, so the local header is left out along with its rows instead of
  // standing over an empty group.
  EXPECT_EQ(keys(buildBranchRows(list, "feat", "Local", "Remote")),
            (std::vector<std::string>{"hdr:Remote", "origin/feature"}));
  EXPECT_TRUE(buildBranchRows(list, "nothing", "Local", "Remote").empty());
}

// [SECTION] A window over a fake repository service

class FakeGit : public testing::OpeningGit, public ports::HistoryAPI, public ports::SyncAPI {
 public:
  // Reports the same `head` for whichever repository is asked; a test changes that field and
  // refreshes the status to imitate a commit or an amend made elsewhere.
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    w.Head = head;
    return w;
  }
  // Records the request, then cuts a page out of the repository's list by Skip and Limit. With 120
  // commits and a limit of 50, Skip 50 gives 50 rows and more to come, Skip 100 gives the last 20
  // and HasMore false. The text filters are recorded but not applied, so a filtered request
  // returns the same rows.
  Result<model::HistoryPage> History(const ctx::Context&, const model::HistoryRequest& req) override {
    requests.push_back(req);
    if (historyErr) return historyErr;
    model::HistoryPage page;
    const auto& list = commits[req.RepoID];
    for (int i = req.Skip; i < static_cast<int>(list.size()) && i < req.Skip + req.Limit; ++i)
      page.Commits.push_back(list[static_cast<size_t>(i)]);
    page.HasMore = req.Skip + req.Limit < static_cast<int>(list.size());
    return page;
  }
  // Keeps the revision asked for, so a test can check what was counted as well as the total.
  Result<int64_t> BranchCount(const ctx::Context&, const std::string& id, const std::string& rev) override {
    counted.push_back(rev);
    return static_cast<int64_t>(commits[id].size());
  }
  // Goes through CommitDetail so that both ways of reading a commit leave their mark in the one
  // `details` list.
  Result<model::CommitDetail> CommitDetailWhitespace(const ctx::Context& c, const std::string& id,
                                                     const std::string& rev, bool) override {
    return CommitDetail(c, id, rev);
  }
  Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string&, const std::string& rev) override {
    details.push_back(rev);
    model::CommitDetail d;
    d.Hash = rev;
    return d;
  }
  Result<std::vector<model::Branch>> Branches(const ctx::Context&, const std::string& id) override {
    return branchLists[id];
  }
  // Creating and deleting both arrive here, told apart by the request's Delete flag. The call is
  // recorded before the error is looked up, so a refused branch counts among `branchCalls` too.
  Err Branch(const ctx::Context&, const model::BranchRequest& req) override {
    branchCalls.push_back(req);
    if (auto it = branchErr.find(req.Name); it != branchErr.end()) return it->second;
    return nullptr;
  }
  // A name with no entry in `merged` answers with an error, which is how a test gets a merged
  // check that fails.
  Result<model::BranchMergeState> BranchMerged(const ctx::Context&, const std::string&,
                                               const std::string& name) override {
    if (auto it = merged.find(name); it != merged.end()) return it->second;
    return apperr::New(apperr::Kind::Git, "git.branch.merged", "no such branch");
  }
  Err DeleteRemoteBranch(const ctx::Context&, const std::string&, const std::string& remote,
                         const std::string& name) override {
    remoteDeletes.push_back(remote + "/" + name);
    return nullptr;
  }
  Result<std::vector<std::string>> ContainingBranches(const ctx::Context&, const std::string&,
                                                      const std::string& commit) override {
    containingAsked.push_back(commit);
    return containing[commit];
  }

  // The commits and branch lists are keyed by repository id. `branchErr` and `merged` below are
  // keyed by branch name and `containing` by commit hash, so those three answer alike for any
  // repository.
  std::map<std::string, std::vector<model::CommitInfo>> commits;
  std::map<std::string, std::vector<model::Branch>> branchLists;
  std::map<std::string, Err> branchErr;
  std::map<std::string, model::BranchMergeState> merged;
  std::vector<model::HistoryRequest> requests;
  std::vector<std::string> details, remoteDeletes, containingAsked, counted;
  std::map<std::string, std::vector<std::string>> containing;
  std::vector<model::BranchRequest> branchCalls;
  Err historyErr;
  std::string head;
};

// Makes a chain, newest first, in which each commit's parent is the next row and the last has
// none. Row 0 is "c100000000000" and row 1 "c100100000000"; the number sits within the first seven
// characters, so the short hashes differ too and can serve as row labels.
std::vector<model::CommitInfo> makeCommits(int n) {
  std::vector<model::CommitInfo> out;
  for (int i = 0; i < n; ++i) {
    const std::string h = "c" + std::to_string(1000 + i) + "00000000";
    out.push_back(commit(h, i + 1 < n ? std::vector<std::string>{"c" + std::to_string(1001 + i) + "00000000"}
                                      : std::vector<std::string>{}));
  }
  return out;
}

struct Bench : testing::AppBench<FakeGit> {
  HistoryPane& h() { return app->history; }

  // Finishes the recent-repositories read that starts with the app, so each test begins without
  // that task waiting.
  Bench() { finishAll("git.recent"); }
};

// [SECTION] Paging

TEST(HistoryPaging, FirstPageNextPageAndHeldFailure) {
  Bench b;
  b.git->commits["/r"] = makeCommits(120);
  b.show("/r");
  ASSERT_TRUE(b.finish("git.history"));
  // One page is 50 rows; the fake holds 120, so the list ends in the middle of the history and
  // paging has two more steps to take, 50 and then 20.
  EXPECT_EQ(b.h().gitHistory.size(), 50u);
  EXPECT_TRUE(b.h().gitHistoryHasMore);
  EXPECT_EQ(b.h().gitCommitSelected, 0);
  EXPECT_FALSE(b.h().gitHistory[0].Graph.empty()) << "the list is annotated";
  EXPECT_FALSE(b.started("git.commit-detail")) << "no pane shows the detail yet";
  // Calls by hand what the detail pane would ask for, because this test draws no frame. The
  // selection alone must not start the read.
  b.app->commitDetail.loadWantedCommitDetail();
  ASSERT_TRUE(b.finish("git.commit-detail"));
  EXPECT_EQ(b.app->commitDetail.gitCommitDetail->Hash, b.h().gitHistory[0].Hash);
  b.app->commitDetail.loadWantedCommitDetail();
  EXPECT_FALSE(b.started("git.commit-detail")) << "read once";

  b.app->history.maybeLoadMoreHistory(false);
  EXPECT_EQ(b.count("git.history.more"), 0) << "the end is not in view";
  b.app->history.maybeLoadMoreHistory(true);
  // The second call comes while the first page request still waits; the loading state has to
  // swallow it, or the same fifty rows would be asked for twice.
  b.app->history.maybeLoadMoreHistory(true);
  ASSERT_EQ(b.count("git.history.more"), 1) << "one next page at a time";
  // Still one request: a started task does not reach the service until `finish` names it, which
  // lets a test change things while the task is under way.
  EXPECT_EQ(b.git->requests.size(), 1u);
  ASSERT_TRUE(b.finish("git.history.more"));
  EXPECT_EQ(b.git->requests.back().Skip, 50);
  EXPECT_EQ(b.h().gitHistory.size(), 100u);

  // A failed next page waits until the end leaves the view.
  b.app->history.maybeLoadMoreHistory(true);
  ASSERT_TRUE(b.finish("git.history.more", apperr::New(apperr::Kind::Git, "git.history", "boom")));
  EXPECT_TRUE(b.h().gitHistoryLoadMoreFailed);
  EXPECT_EQ(b.h().gitHistory.size(), 100u);
  // The failure is still held and the end still in view, so a frame drawn now must not retry.
  // Without this a failing page would be asked for again on each frame.
  b.app->history.maybeLoadMoreHistory(true);
  EXPECT_EQ(b.count("git.history.more"), 0);
  // Passing false says the end has left the view. That clears the held failure, and the next true
  // may ask again.
  b.app->history.maybeLoadMoreHistory(false);
  EXPECT_FALSE(b.h().gitHistoryLoadMoreFailed);
  b.app->history.maybeLoadMoreHistory(true);
  ASSERT_TRUE(b.finish("git.history.more"));
  EXPECT_EQ(b.h().gitHistory.size(), 120u);
  EXPECT_FALSE(b.h().gitHistoryHasMore);
  b.app->history.maybeLoadMoreHistory(true);
  EXPECT_EQ(b.count("git.history.more"), 0);
}

// The tab says how many rows are loaded, not how many commits there are: a
// long history reads "50+" and its tooltip names the total once counted.
TEST(HistoryPaging, TheTabCountsLoadedRowsAndTheTotalComesFromABackgroundCount) {
  // `want` is the tab's count followed by its tooltip text. The tooltip names the total when it is
  // known and above the loaded rows, as for 100 of 5000; with 50 loaded, more to come and a total
  // of 50 it falls back to "50+".
  const struct {
    size_t loaded;
    bool more;
    int64_t total;
    tabCount want;
  } rules[] = {
      {0, false, -1, {"0", ""}},
      {7, false, -1, {"7", "7"}},
      {50, true, -1, {"50+", "50+"}},
      {100, true, 5000, {"100+", locales::WorkbenchHistoryLoadedOf("100", "5000")}},
      {50, true, 50, {"50+", "50+"}},  // a count older than the rows
  };
  for (const auto& r : rules) EXPECT_EQ(historyTabCount(r.loaded, r.more, r.total), r.want) << r.loaded;

  Bench b;
  b.git->commits["/r"] = makeCommits(120);
  b.show("/r");
  ASSERT_TRUE(b.finish("git.history"));
  EXPECT_EQ(b.app->history.historyTotal(), -1);
  // The count is a task of its own beside the first page, so the rows can be shown while the total
  // still reads -1.
  ASSERT_TRUE(b.finish("git.history.count"));
  EXPECT_EQ(b.git->counted, std::vector<std::string>{"HEAD"});
  EXPECT_EQ(b.app->history.historyTotal(), 120);
  b.app->history.maybeLoadMoreHistory(true);
  ASSERT_TRUE(b.finish("git.history.more"));
  // Paging on keeps the total already counted: the loaded number moves from 50 to 100 while 120
  // stays.
  EXPECT_EQ(historyTabCount(b.h().gitHistory.size(), b.h().gitHistoryHasMore, b.app->history.historyTotal()).detail,
            locales::WorkbenchHistoryLoadedOf("100", "120"));

  // A count that lands after a newer first page is dropped; a filtered list
  // or one that is whole is not counted.
  b.app->history.reloadHistory();
  ASSERT_TRUE(b.finish("git.history"));
  b.app->history.reloadHistory();
  ASSERT_TRUE(b.finish("git.history.count"));
  // The count finished here belongs to the reload before the last one. Taking it would show a
  // total for a list that is being replaced, so the value stays at -1 until the new page has its
  // own count.
  EXPECT_EQ(b.app->history.historyTotal(), -1);
  ASSERT_TRUE(b.finish("git.history"));
  ASSERT_TRUE(b.finish("git.history.count"));
  b.app->history.gitHistorySearch = "author:ann";
  b.app->history.historySearchChanged();
  ASSERT_TRUE(b.finish("git.history"));
  EXPECT_FALSE(b.started("git.history.count"));
  EXPECT_EQ(b.app->history.historyTotal(), -1);
  // Thirty commits fit into one page, so the loaded rows are already the total and a count would
  // add nothing.
  b.git->commits["/s"] = makeCommits(30);
  b.show("/s");
  b.finishAll("git.history");
  EXPECT_FALSE(b.started("git.history.count"));
}

// Opening selects the top commit on every tab; its detail (a whole patch, for
// a large import commit) is read only by the pane that shows it.
TEST(HistoryPaging, TopCommitDetailWaitsForTheHistoryTab) {
  testing::Windowed<Bench> w;
  w.git->commits["/r"] = makeCommits(3);
  w.show("/r");
  ASSERT_TRUE(w.finish("git.history"));
  ASSERT_NE(w.app->workbench.workbenchTab, WorkbenchTab::History);
  // Draws real frames on another tab: the top commit is selected by now, and the check is that
  // drawing does not read its detail.
  w.frames();
  EXPECT_EQ(w.app->history.gitCommitSelected, 0);
  EXPECT_FALSE(w.started("git.commit-detail"));
  EXPECT_TRUE(w.git->details.empty());

  w.app->showWorkbenchTab(WorkbenchTab::History);
  // Showing the tab reads the history again, so that page has to land before the frames that ask
  // for the selected commit's detail.
  w.finishAll("git.history");
  w.frames();
  EXPECT_EQ(w.count("git.commit-detail"), 1);
  w.finishAll("git.commit-detail");
  w.frames();
  // One entry after further frames, so the pane does not read the same detail again each time it
  // is drawn.
  EXPECT_EQ(w.git->details, (std::vector<std::string>{w.app->history.gitHistory[0].Hash}));
  EXPECT_EQ(w.app->commitDetail.gitCommitDetail->Hash, w.app->history.gitHistory[0].Hash);
}

TEST(HistoryPaging, HistoryTabShownWhileTheFirstPageLoadsAsksNoSecond) {
  Bench b;
  b.git->commits["/r"] = makeCommits(3);
  b.show("/r");
  // The first page is waiting and not yet run, which is the state the tab switch below must
  // recognise. A second read here would fetch the same rows twice.
  ASSERT_EQ(b.count("git.history"), 1);
  b.app->showWorkbenchTab(WorkbenchTab::History);
  EXPECT_EQ(b.count("git.history"), 1);
  ASSERT_TRUE(b.finish("git.history"));
  EXPECT_EQ(b.git->requests.size(), 1u);
  // Shown again once the page is in, the tab reads the history anew.
  b.app->showWorkbenchTab(WorkbenchTab::Changes);
  b.app->showWorkbenchTab(WorkbenchTab::History);
  EXPECT_EQ(b.count("git.history"), 1);
}

TEST(HistoryPaging, SequenceDropsAndFilterReachesTheRequest) {
  Bench b;
  b.git->commits["/r"] = makeCommits(80);
  b.show("/r");
  b.finishAll("git.history");
  b.app->history.maybeLoadMoreHistory(true);
  ASSERT_EQ(b.count("git.history.more"), 1);
  // Typing starts a reload per edit; only the last one counts.
  b.app->history.gitHistorySearch = "author:Ann since:monday";
  b.app->history.reloadHistory();
  b.app->history.gitHistorySearch = "fix";
  b.app->history.reloadHistory();
  EXPECT_FALSE(b.h().gitHistoryLoadingMore) << "a reload clears the paging flags";
  // Finishes the next page that was started before the two reloads. Its rows continue a list that
  // is on its way out, so appending them would mix two filters.
  ASSERT_TRUE(b.finish("git.history.more"));
  EXPECT_EQ(b.h().gitHistory.size(), 50u) << "the old next page is dropped";
  // Shortens the history before either reload runs. If the superseded page were applied by mistake
  // the list would drop to 3 rows at once, so the 50 checked below shows that it was dropped.
  b.git->commits["/r"].resize(3);
  ASSERT_TRUE(b.finish("git.history"));
  EXPECT_EQ(b.h().gitHistory.size(), 50u) << "a superseded first page is dropped";
  // The dropped page must not end the loading state either, because the newer one is still to
  // come.
  EXPECT_TRUE(b.h().gitHistoryReloading);
  ASSERT_TRUE(b.finish("git.history"));
  EXPECT_EQ(b.h().gitHistory.size(), 3u);
  // Requests are recorded as they run, so the last belongs to "fix" and the one before it to the
  // superseded filter, whose author and date were split out of the typed text.
  const model::HistoryRequest& typed = b.git->requests[b.git->requests.size() - 2];
  EXPECT_EQ(typed.Author, "Ann");
  EXPECT_EQ(typed.Since, "monday");
  EXPECT_EQ(b.git->requests.back().Grep, "fix");
  EXPECT_EQ(b.git->requests.back().Limit, 50);
}

TEST(HistoryPaging, FailureKeepsRowsAndRewritesTheBanner) {
  struct Case {
    apperr::Kind code;
    const char* bannerCode;
  };
  // A network failure gets the general code and a text about the stale list, while a locked
  // repository keeps a code of its own. The text is checked for the general case alone.
  for (const Case& c : {Case{apperr::Kind::GitNetwork, "git"}, Case{apperr::Kind::GitLocked, "git_locked"}}) {
    Bench b;
    b.git->commits["/r"] = makeCommits(5);
    b.show("/r");
    b.finishAll("git.history");
    b.app->history.reloadHistory();
    ASSERT_TRUE(b.finish("git.history", apperr::New(c.code, "git.history", "x")));
    EXPECT_TRUE(b.h().gitHistoryStale);
    EXPECT_EQ(b.h().gitHistory.size(), 5u);
    EXPECT_EQ(b.app->errorCode, c.bannerCode);
    if (std::string(c.bannerCode) == "git") {
      EXPECT_EQ(b.app->errorMsg, locales::WorkbenchHistoryStale());
    }
    b.app->history.maybeLoadMoreHistory(true);
    EXPECT_EQ(b.count("git.history.more"), 0) << "no paging while stale";
  }
}

TEST(HistoryPaging, PageOfALeftRepositoryIsParkedAndShownOnReturn) {
  Bench b;
  b.git->commits["/a"] = makeCommits(60);
  b.git->commits["/b"] = makeCommits(2);
  b.show("/a");
  b.finishAll("git.history");
  // Leaves a reload of /a waiting while /b opens, so that its page lands when another repository
  // is on screen.
  b.app->history.reloadHistory();
  b.show("/b");
  // The first page of /a lands in its memory; /b's own pages wait.
  ASSERT_TRUE(b.finish("git.history"));
  // Depending on whether /b has rows yet the list is empty or has its two commits; what it must
  // not show is the fifty rows of /a.
  EXPECT_TRUE(b.h().gitHistory.empty() || b.h().gitHistory.size() == 2u);
  b.finishAll("git.history");
  EXPECT_EQ(b.h().gitHistory.size(), 2u);
  // The late page went into the memory kept for /a, complete with its selection and its paging
  // state, ready to be put back on return.
  const repoSessionMemory& m = b.app->workbench.repoMemory.at("/a");
  EXPECT_EQ(m.History.size(), 50u);
  EXPECT_EQ(m.CommitSelected, 0);
  EXPECT_TRUE(m.HistoryHasMore);
  // Throws away reads that are still waiting, so the count of 0 further down speaks for the return
  // to /a alone.
  b.drop("git.history");
  b.app->activateGitRepo("/a");
  ASSERT_TRUE(b.app->showCachedRepo("/a"));
  EXPECT_EQ(b.h().gitHistory.size(), 50u);
  EXPECT_EQ(b.count("git.history"), 0) << "a parked page is shown without a reload";
}

// A reload that fails while its repository is not shown leaves that tab
// waiting for nothing unless its memory hears of the failure.
TEST(HistoryPaging, FailureOfALeftRepositoryLeavesNoSpinnerOnReturn) {
  // The two runs need different endings: with rows already shown the tab keeps them and marks them
  // stale, while an empty tab has nothing to keep and must read again.
  for (bool hadRows : {false, true}) {
    SCOPED_TRACE(hadRows ? "a reload over shown rows" : "the first page");
    Bench b;
    b.git->commits["/a"] = makeCommits(5);
    b.git->commits["/b"] = makeCommits(2);
    b.show("/a");
    if (hadRows) {
      b.finishAll("git.history");
      b.app->history.reloadHistory();
    }
    ASSERT_TRUE(b.h().gitHistoryReloading);
    b.show("/b");
    // The oldest waiting read is the one for /a, so that is where the error goes; /b's own read is
    // finished on the next line.
    ASSERT_TRUE(b.finish("git.history", apperr::New(apperr::Kind::Git, "git.history", "boom")));
    b.finishAll("git.history");
    ASSERT_EQ(b.h().gitHistory.size(), 2u);

    b.app->openRepo("/a");
    // Loading may be on only if a read is really waiting. Either half alone is fine; together they
    // would leave the tab turning for good.
    EXPECT_FALSE(b.h().gitHistoryReloading && b.count("git.history") == 0) << "a spinner nothing will end";
    if (hadRows) {
      EXPECT_FALSE(b.h().gitHistoryReloading);
      EXPECT_EQ(b.h().gitHistory.size(), 5u);
      EXPECT_TRUE(b.h().gitHistoryStale) << "the kept rows offer a refresh";
      continue;
    }
    ASSERT_EQ(b.count("git.history"), 1) << "an empty tab reads its history again";
    ASSERT_TRUE(b.finish("git.history"));
    EXPECT_FALSE(b.h().gitHistoryReloading);
    EXPECT_EQ(b.h().gitHistory.size(), 5u);
  }
}

TEST(HistoryPaging, FileHistoryToastsEveryReload) {
  Bench b;
  b.git->commits["/r"] = makeCommits(120);
  b.show("/r");
  b.finishAll("git.history");
  b.h().gitHistoryPath = "src/a.cpp";
  // A revision and a branch filter are both set on purpose: the request below carries "v1", so the
  // file history's own revision comes before the branch filter.
  b.h().gitHistoryRef = "v1";
  b.h().gitHistoryBranch = "topic";
  b.app->history.reloadHistory();
  ASSERT_TRUE(b.finish("git.history"));
  EXPECT_EQ(b.git->requests.back().Branch, "v1");
  EXPECT_EQ(b.git->requests.back().Path, "src/a.cpp");
  // The toast gives the rows loaded, 50, and not the 120 commits the fake holds.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchFileHistoryToast("50"));
}

TEST(HistoryPaging, BranchFilterFollowsTheBranchList) {
  Bench b;
  b.git->branchLists["/r"] = {branch("main", false, true), branch("topic"), branch("origin/x", true)};
  b.show("/r");
  b.finishAll("git.branches");
  // The first label stands for whichever branch is current; the local branches follow by name, and
  // the remote "origin/x" is not offered.
  EXPECT_EQ(b.app->history.historyBranchLabels(),
            (std::vector<std::string>{locales::WorkbenchHistoryCurrentBranch(), "main", "topic"}));
  b.h().gitHistoryBranch = "topic";
  b.h().gitHistoryBranchLabel = "topic";
  // Clears any waiting history read, so the one counted at the end is the reload caused by the
  // vanished branch.
  b.drop("git.history");
  b.git->branchLists["/r"].erase(b.git->branchLists["/r"].begin() + 1);
  b.app->branches.reloadBranches();
  ASSERT_TRUE(b.finish("git.branches"));
  EXPECT_TRUE(b.h().gitHistoryBranch.empty());
  EXPECT_TRUE(b.h().gitHistoryBranchLabel.empty());
  EXPECT_EQ(b.count("git.history"), 1) << "the deleted branch's filter reloads once";
}

// [SECTION] Menus

std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries)
    if (!e.Label.empty()) out.push_back(e.Label);
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(HistoryMenu, EntriesFollowSelectionHeadAndParents) {
  Bench b;
  b.show("/r");
  HistoryPane& h = b.h();
  // Sets the rows by hand: an ordinary commit, a merge, another ordinary commit and a root. The
  // history read started by opening the repository is not finished in this test, so it cannot
  // replace them.
  h.gitHistory = {commit("aaaaaaaaaaaaaaaa1"), commit("bbbbbbbbbbbbbbbb2", {"p1p1p1p1p1p1p1p1", "p2p2p2p2p2p2p2p2"}),
                  commit("cccccccccccccccc3"), commit("dddddddddddddddd4", {})};
  // The undo entry depends on the head in the status, so the new head has to arrive through a
  // status read before the menus are built. It is in capitals to exercise the case-blind
  // comparison.
  b.git->head = "AAAAAAAAAAAAAAAA1";
  b.app->workbench.refreshGit();
  b.finishAll("git.status");

  auto head = labels(b.app->history.historyRowMenuEntries(0));
  EXPECT_TRUE(has(head, locales::WorkbenchUndoCommitMenu())) << "HEAD's row, compared without case";
  EXPECT_TRUE(has(head, locales::WorkbenchCherryPick()));
  EXPECT_TRUE(has(head, locales::WorkbenchRevertCommit()));
  EXPECT_FALSE(has(head, locales::WorkbenchRestoreCommitFile()));

  auto merge = labels(b.app->history.historyRowMenuEntries(1));
  EXPECT_FALSE(has(merge, locales::WorkbenchUndoCommitMenu()));
  // A merge can be reverted against either parent, so it gets one numbered entry for each, with
  // the parent's hash cut to twelve characters, and not the plain revert.
  EXPECT_TRUE(has(merge, locales::WorkbenchRevertMergeParent("1", "p1p1p1p1p1p1")));
  EXPECT_TRUE(has(merge, locales::WorkbenchRevertMergeParent("2", "p2p2p2p2p2p2")));
  EXPECT_FALSE(has(merge, locales::WorkbenchRevertCommit()));
  EXPECT_TRUE(has(labels(b.app->history.historyRowMenuEntries(3)), locales::WorkbenchRevertCommit())) << "root commit";

  // Three selected, not adjacent: no range patch; the menu of another row acts on them.
  h.gitCommitSelection = {"aaaaaaaaaaaaaaaa1", "cccccccccccccccc3", "dddddddddddddddd4", "gone"};
  // Row 1 is not among the chosen rows, yet its menu acts on the selection. "gone" has no loaded
  // row, so the entries say 3 and not 4, and the merge between rows 0 and 2 breaks the range.
  auto three = labels(b.app->history.historyRowMenuEntries(1));
  EXPECT_TRUE(has(three, locales::WorkbenchSquashSelected("3")));
  EXPECT_TRUE(has(three, locales::WorkbenchCherryPickSelected("3")));
  EXPECT_TRUE(has(three, locales::WorkbenchRevertSelected("3")));
  EXPECT_FALSE(has(three, locales::WorkbenchCompareSelected()));
  EXPECT_FALSE(has(three, locales::WorkbenchCopyRangePatch("3")));
  EXPECT_FALSE(has(three, locales::WorkbenchCherryPick()));
  // Rows 2 and 3 are neighbours and exactly two, which brings in both the comparison and the range
  // patch that were absent for three scattered rows.
  h.gitCommitSelection = {"cccccccccccccccc3", "dddddddddddddddd4"};
  auto two = labels(b.app->history.historyRowMenuEntries(0));
  EXPECT_TRUE(has(two, locales::WorkbenchCompareSelected()));
  EXPECT_TRUE(has(two, locales::WorkbenchCopyRangePatch("2")));
  // The restore entry needs a file, so it appears once the history is limited to a path; blanks
  // around the path do not prevent it.
  h.gitHistoryPath = " a.txt ";
  EXPECT_TRUE(has(labels(b.app->history.historyRowMenuEntries(0)), locales::WorkbenchRestoreCommitFile()));

  // Squash parks the hashes oldest first; cherry-pick runs oldest first, revert newest first.
  b.app->history.requestSquashCommits(b.app->history.selectedCommitHashes());
  EXPECT_EQ(b.app->confirmKindName(), "squash-commits");
  // The list holds these two newest first, so the parked order is the reverse of what
  // selectedCommitHashes returned.
  EXPECT_EQ(std::get<SquashCommitsConfirm>(b.app->confirmPayload).Hashes,
            (std::vector<std::string>{"dddddddddddddddd4", "cccccccccccccccc3"}));
  b.app->history.compareSelectedCommits();
  EXPECT_EQ(h.gitCompareBase, "dddddddddddddddd4") << "the older row is the base";
  EXPECT_TRUE(h.gitCommitSelection.empty());
  EXPECT_TRUE(b.app->compare.compareOpen);
  EXPECT_EQ(b.app->compare.compareNew, "cccccccccccccccc3");
}

TEST(HistoryMenu, CompareMarkRules) {
  Bench b;
  b.show("/r");
  b.app->history.openCompareWith("abc", "");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchCompareNeedMark());
  b.app->history.markCompareBase("0a1b2c3d4e5f6a7b", "");
  // An empty label falls back to the first seven characters of the hash.
  EXPECT_EQ(b.h().gitCompareBaseShort, "0a1b2c3");
  b.app->history.openCompareWith("0a1b2c3", "");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchCompareSame());
  EXPECT_FALSE(b.app->compare.compareOpen);
  // Six characters are too few to count as an abbreviation of the marked hash, so unlike the seven
  // above they are taken for another revision and the comparison goes ahead.
  b.app->history.openCompareWith("0a1b2c", "");
  EXPECT_TRUE(b.app->compare.compareOpen);
  EXPECT_EQ(b.h().gitCompareBase, "0a1b2c3d4e5f6a7b") << "the mark stays";
  b.app->history.compareBranchWithCurrent("HEAD");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchCompareSame());
  EXPECT_EQ(b.h().gitCompareBase, "HEAD");
  // A second comparison wins over the first.
  b.app->history.compareBranchWithCurrent("topic");
  // The two are "0a1b2c" against the mark and "topic" against the current branch. Comparing HEAD
  // with itself ended in a toast and started nothing.
  EXPECT_EQ(b.count("git.compare"), 2);
  b.finish("git.compare");
  EXPECT_TRUE(b.app->compare.compareLoading) << "the older comparison is dropped";
  b.finish("git.compare");
  EXPECT_FALSE(b.app->compare.compareOpen) << "a failed file list closes the dialog";
}

TEST(BranchMenu, CurrentRemoteAndHeldBranches) {
  Bench b;
  b.show("/r");
  b.app->remotes.gitRemotes = {{"origin", "", ""}, {"backup", "", ""}};
  model::WorktreeInfo other;
  other.Path = "/w/side";
  other.Branch = "held";
  b.app->worktrees.gitWorktrees = {other};
  b.app->branches.gitBranches = {branch("main", false, true, "origin/main"), branch("held"),
                                 branch("topic", false, false, "origin/topic"), branch("origin/main", true)};
  // The menus work on the built rows, so the rows have to be rebuilt after the branch list is
  // replaced by hand.
  b.app->branches.rebuildBranchRows();
  // Looks a branch up by name because headers shift the indexes; -1 means the branch has no row.
  auto rowOf = [&](const std::string& name) {
    const auto& rows = b.app->branches.gitBranchRows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].isHeader() && rows[i].Branch.Name == name) return static_cast<int>(i);
    return -1;
  };
  auto current = labels(b.app->branches.branchRowMenuEntries(rowOf("main")));
  EXPECT_TRUE(has(current, locales::WorkbenchPush()));
  EXPECT_TRUE(has(current, locales::WorkbenchUnsetUpstream()));
  EXPECT_TRUE(has(current, locales::WorkbenchPushToRemote("origin")));
  EXPECT_TRUE(has(current, locales::WorkbenchPushToRemote("backup")));
  // The current branch cannot be deleted itself, but its upstream "origin/main" can, so this entry
  // is present while the local delete is not.
  EXPECT_TRUE(has(current, locales::WorkbenchDeleteRemoteBranch()));
  EXPECT_FALSE(has(current, locales::WorkbenchMergeIntoCurrent()));
  EXPECT_FALSE(has(current, locales::WorkbenchCompareWithCurrent()));
  EXPECT_FALSE(has(current, locales::WorkbenchDeleteBranch()));

  const auto heldEntries = b.app->branches.branchRowMenuEntries(rowOf("held"));
  EXPECT_FALSE(has(labels(heldEntries), locales::WorkbenchDeleteBranch()));
  // An entry without an action is drawn but does nothing. Keeping it in the delete's place lets
  // the menu say which worktree holds the branch.
  EXPECT_FALSE(heldEntries.back().Action) << "the in-use entry is disabled";
  EXPECT_EQ(heldEntries.back().Label, locales::WorkbenchDeleteBranchBusy("side"));

  auto topic = labels(b.app->branches.branchRowMenuEntries(rowOf("topic")));
  EXPECT_TRUE(has(topic, locales::WorkbenchDeleteBranchAndRemote()));
  EXPECT_TRUE(has(topic, locales::WorkbenchMergeIntoCurrent()));
  EXPECT_TRUE(has(topic, locales::WorkbenchDeleteBranch()));

  // Four keys but a count of 2: the current branch and the header key are not counted. "held" is,
  // and the bulk delete leaves it out later when it runs.
  b.app->branches.gitBranchSelection = {"main", "held", "topic", "hdr:Local"};
  EXPECT_TRUE(
      has(labels(b.app->branches.branchRowMenuEntries(rowOf("topic"))), locales::WorkbenchDeleteBranches("2")));
  b.app->branches.gitBranchSelection = {"origin/main"};
  auto remote = labels(b.app->branches.branchRowMenuEntries(rowOf("origin/main")));
  EXPECT_TRUE(has(remote, locales::WorkbenchCheckoutTracking()));
  // One chosen remote branch is no bulk delete; the plural entry needs at least two.
  EXPECT_FALSE(has(remote, locales::WorkbenchDeleteRemoteBranches("1")));
  EXPECT_EQ(b.app->branches.branchRowMenuEntries(0).size(), 0u) << "a header row has no menu";
}

// The entries whose services are not wired answer in their own words which
// operation is missing, never in another screen's text; the banner's recovery
// link opens its panel.
TEST(BranchMenu, StandInsNameTheMissingOperation) {
  Bench b;
  b.show("/r");
  b.app->branches.gitBranches = {branch("main", false, true), branch("topic")};
  b.app->branches.rebuildBranchRows();
  int topic = -1;
  for (size_t i = 0; i < b.app->branches.gitBranchRows.size(); ++i)
    if (!b.app->branches.gitBranchRows[i].isHeader() && b.app->branches.gitBranchRows[i].Branch.Name == "topic")
      topic = static_cast<int>(i);
  ASSERT_GE(topic, 0);
  const std::vector<MenuEntry> entries = b.app->branches.branchRowMenuEntries(topic);
  for (const std::string& label :
       {locales::WorkbenchPreviewMergeInto(b.app->branches.mergePreviewTarget()), locales::WorkbenchMergeIntoCurrent(),
        locales::WorkbenchSquashMerge(), locales::WorkbenchMergeNoFF(), locales::WorkbenchRebaseOnto()}) {
    SCOPED_TRACE(label);
    // The menu is searched by label and not by position, so a new entry between the others does
    // not disturb the loop.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.Label == label; });
    ASSERT_NE(it, entries.end());
    ASSERT_TRUE(it->Action);
    // Clears the banner before each entry, otherwise the message left by the one before could
    // satisfy the checks for an entry that reported nothing.
    b.app->clearError();
    it->Action();
    // The merges are built: they say so once their task has asked the service.
    for (const char* task : {"git.merge.preview", "git.merge", "git.branch.count"}) b.finishAll(task);
    // The rebase asks first; its answer runs it.
    if (b.app->confirmOpen()) {
      // Presses the confirmation the way the dialog would, since the rebase does not start until
      // its question is answered.
      std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
      ASSERT_TRUE(e);
      b.app->confirmPress(*e);
    }
    b.finishAll("git.rebase");
    // rfind with position 0 tests for a prefix: the message has to open with the general
    // internal-error text and a blank, followed further on by "not configured".
    EXPECT_EQ(b.app->errorMsg.rfind(locales::ErrorsInternal() + " ", 0), 0u) << b.app->errorMsg;
    EXPECT_NE(b.app->errorMsg.find("not configured"), std::string::npos) << b.app->errorMsg;
    EXPECT_EQ(b.app->errorCode, "not_configured");
  }
  auto rename = std::find_if(entries.begin(), entries.end(),
                             [](const MenuEntry& e) { return e.Label == locales::WorkbenchRenameBranch(); });
  ASSERT_NE(rename, entries.end());
  // Rename differs from the entries in the loop: it opens a dialog with the old name filled in and
  // starts no task by itself.
  rename->Action();
  EXPECT_TRUE(b.app->branchDetail.branchRenameOpen) << "the rename is built: its dialog opens";
  EXPECT_EQ(b.app->branchDetail.branchRenameFrom, "topic");

  // A failed recovery snapshot is the error whose banner offers the recovery button, so reporting
  // one by hand is enough to get it.
  b.app->reportError(apperr::New(apperr::Kind::GitSnapshot, "git.reset.hard"));
  // Remembers that the button was there; without this flag a banner lacking it would let the loop
  // pass without checking anything.
  bool linked = false;
  for (const BannerButton& button : b.app->bannerButtons()) {
    if (button.Key != "workbenchRecovery") continue;
    linked = true;
    button.OnClick();
  }
  ASSERT_TRUE(linked);
  EXPECT_EQ(b.app->errorMsg, "") << "the recovery panel is built: the button opens it";
  EXPECT_TRUE(b.app->recoveryPanel.recoveryOpen);
}

// [SECTION] Branch commands

TEST(BranchCommands, BulkDeleteSkipsHeldAndReportsTheFirstFailure) {
  Bench b;
  b.show("/r");
  model::WorktreeInfo other;
  other.Path = "/w/side";
  other.Branch = "held";
  b.app->worktrees.gitWorktrees = {other};
  b.git->branchErr["unmerged"] = apperr::New(apperr::Kind::Git, "git.branch", "not fully merged");
  // One name of each kind: held by another worktree, refused by git, and deletable. Two calls
  // reach the service, so the refusal of "unmerged" does not stop "done" from being deleted.
  b.app->branches.deleteBranches({"held", "unmerged", "done"});
  ASSERT_TRUE(b.finish("git.branch.delete-many"));
  ASSERT_EQ(b.git->branchCalls.size(), 2u);
  EXPECT_TRUE(b.git->branchCalls[0].Delete);
  EXPECT_FALSE(b.git->branchCalls[0].Force);
  // The toast and the banner report side by side: one branch was deleted, and the refused one
  // still shows as an error.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchDeleteBranchesDone("1"));
  EXPECT_EQ(b.app->errorCode, "git");

  b.git->branchCalls.clear();
  b.app->branches.deleteBranches({"held"});
  ASSERT_TRUE(b.finish("git.branch.delete-many")) << "the task runs also when every name was skipped";
  EXPECT_TRUE(b.git->branchCalls.empty());
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchDeleteBranchesSkipped("1"));

  b.app->branches.deleteBranch("held");
  // A single delete of a held branch is turned down before any task starts, with the worktree's
  // name as the reason.
  EXPECT_EQ(b.count("git.branch.delete"), 0);
  EXPECT_EQ(b.app->errorMsg, locales::WorkbenchDeleteBranchBusy("side"));
  EXPECT_EQ(b.app->errorCode, "");

  // A failed local delete leaves the remote branch alone.
  b.app->branches.deleteBranchAndRemote("unmerged", "origin", "unmerged");
  ASSERT_TRUE(b.finish("git.branch.delete-with-remote"));
  // The local delete goes first. Had the order been the other way round, the refusal would have
  // left the branch gone from the remote but still present here.
  EXPECT_TRUE(b.git->remoteDeletes.empty());
  b.app->branches.deleteBranchAndRemote("done", "origin", "done");
  ASSERT_TRUE(b.finish("git.branch.delete-with-remote"));
  EXPECT_EQ(b.git->remoteDeletes, (std::vector<std::string>{"origin/done"}));
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchDeleteBranchAndRemoteDone("done", "origin/done"));
}

// The delete asks only once git's merged check has answered, and says what
// the delete loses: an unmerged branch is named so and offered the forced delete.
TEST(BranchCommands, DeleteSaysWhatIsLostAndOffersTheForceWhenUnmerged) {
  Bench b;
  b.show("/r");
  const std::string tip = "0123456789abcdef0123456789abcdef01234567";
  // The entries hold the tip, the branch it was compared with and whether it is merged. "race" is
  // recorded as merged here, and git contradicts that later on.
  b.git->merged["done"] = {tip, "main", true};
  b.git->merged["wip"] = {tip, "origin/wip", false};
  b.git->merged["race"] = {tip, "main", true};
  // Runs the question up to the open dialog and returns its entry. It uses EXPECT throughout
  // because gtest's ASSERT macros return without a value, which a lambda returning an entry does
  // not allow.
  auto ask = [&](const std::string& name) -> ConfirmEntry {
    b.app->branches.requestDeleteBranch(name);
    EXPECT_FALSE(b.app->confirmOpen()) << name << ": asked before the check answered";
    EXPECT_TRUE(b.finish("git.branch.merged")) << name;
    EXPECT_EQ(b.app->confirmKindName(), "delete-branch") << name;
    return *b.app->confirmEntry(b.app->confirmPayload);
  };

  ConfirmEntry e = ask("done");
  EXPECT_EQ(e.Message, locales::WorkbenchDeleteBranchMessage("done"));
  // The note carries the first twelve characters of the tip, so the commit can still be found
  // after the branch name is gone.
  EXPECT_EQ(e.Note, locales::WorkbenchDeleteBranchTip("0123456789ab") + " " + locales::ModalBranchNote());
  EXPECT_EQ(e.Note.find("90"), std::string::npos) << "a deleted branch's reflog is not kept: " << e.Note;
  EXPECT_EQ(e.Label, locales::ActionDelete());
  b.app->confirmPress(e);
  ASSERT_TRUE(b.finish("git.branch.delete"));
  EXPECT_FALSE(b.git->branchCalls.back().Force);

  e = ask("wip");
  EXPECT_EQ(e.Title, locales::WorkbenchDeleteUnmergedBranchTitle());
  EXPECT_EQ(e.Message, locales::WorkbenchDeleteUnmergedBranchMessage("wip", "origin/wip"));
  EXPECT_EQ(e.Label, locales::WorkbenchForceDeleteBranch());
  EXPECT_FALSE(confirmDangerous(e.Undo)) << "the tip is kept under a recovery record";
  b.app->confirmPress(e);
  ASSERT_TRUE(b.finish("git.branch.delete"));
  EXPECT_EQ(b.git->branchCalls.back().Name, "wip");
  // Pressing the differently worded button is what sets Force; the plain delete above sent it as
  // false.
  EXPECT_TRUE(b.git->branchCalls.back().Force);

  // Moved on since the check: git's refusal comes back as the forced delete's question, not a banner.
  e = ask("race");
  EXPECT_EQ(e.Label, locales::ActionDelete());
  // Set after the check has answered and before the button is pressed, which imitates a branch
  // that gained commits while the dialog was open.
  b.git->branchErr["race"] = apperr::New(apperr::Kind::GitUnmergedBranch, "git.branch.delete");
  b.app->confirmPress(e);
  ASSERT_TRUE(b.finish("git.branch.delete"));
  // The refusal starts the merged check a second time. The fake still answers that the branch is
  // merged, yet the forced delete is offered, so git's refusal outweighs the check.
  ASSERT_TRUE(b.finish("git.branch.merged"));
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_EQ(b.app->confirmEntry(b.app->confirmPayload)->Label, locales::WorkbenchForceDeleteBranch());

  // Without an answer the plain delete is asked, with the tip the list shows.
  b.app->closeConfirm();
  model::Branch gone;
  gone.Name = "gone";
  gone.Hash = tip;
  // "gone" is missing from the fake's merged answers, so the check fails. The hash in this list
  // row is then the one source left for the tip in the note.
  b.app->branches.gitBranches = {gone};
  e = ask("gone");
  EXPECT_EQ(e.Label, locales::ActionDelete());
  EXPECT_EQ(e.Note, locales::WorkbenchDeleteBranchTip("0123456789ab") + " " + locales::ModalBranchNote());
}

// A name git would refuse keeps the dialog open with the name and says why
// under it, in git's terms; the banner behind the dialog stays empty.
TEST(BranchCommands, ARefusedNameIsExplainedInTheDialog) {
  testing::Windowed<Bench> b;
  b.show("/r");
  model::Branch main, remote;
  main.Name = "main";
  remote.Name = "origin/feature";
  remote.Remote = true;
  b.app->branches.gitBranches = {main, remote};
  const std::string branch = locales::WorkbenchRefKindBranch();
  // Each name breaks one rule and is paired with the text expected under the field. The last is
  // valid once trimmed but clashes with the existing local "main".
  const std::pair<std::string, std::string> cases[] = {
      {"-x", locales::WorkbenchRefNameOption(branch)},   {"a..b", locales::WorkbenchRefNameText(branch, "..")},
      {"HEAD", locales::WorkbenchRefNameHead(branch)},   {"with space", locales::WorkbenchRefNameSpace(branch)},
      {"x.lock", locales::WorkbenchRefNameLock(branch)}, {" main ", locales::WorkbenchRefNameExists(branch, "main")},
  };
  // Opened once for all the names, so the loop also shows that a refusal does not close the dialog
  // for the next attempt.
  b.app->branches.openCreateBranchFrom("");
  for (const auto& [name, why] : cases) {
    b.app->branches.gitNewBranch = name;
    b.app->branches.createBranch();
    EXPECT_EQ(b.count("git.branch.create"), 0) << name;
    EXPECT_TRUE(b.app->branches.branchCreateOpen) << name;
    EXPECT_EQ(b.app->branches.gitNewBranch, name) << "the input is kept for correcting";
    EXPECT_EQ(b.app->branches.branchCreateError, why) << name;
    EXPECT_EQ(b.app->errorMsg, "") << name;
  }
  // Draws the dialog as the last refusal left it; the probe then confirms that the text reaches
  // the screen and is not just kept in the field.
  b.frames();
  EXPECT_TRUE(b.probe("fieldError:" + locales::WorkbenchRefNameExists(branch, "main")));

  // A remote-tracking branch of that name is no clash; git's own refusal shows in the dialog too.
  b.app->branches.gitNewBranch = "feature";
  // "feature" passes the checks made beforehand, so this time the refusal comes from the service
  // after the task has run and has to find its way back into the dialog.
  b.git->branchErr["feature"] = apperr::New(apperr::Kind::Git, "git.branch.create");
  b.app->branches.createBranch();
  ASSERT_TRUE(b.finish("git.branch.create"));
  EXPECT_TRUE(b.app->branches.branchCreateOpen);
  EXPECT_EQ(b.app->branches.branchCreateError, errorText(apperr::New(apperr::Kind::Git, "git.branch.create")));
  EXPECT_EQ(b.app->errorMsg, "");
}

TEST(BranchCommands, CreateValidatesAndDetachCutsTheHash) {
  Bench b;
  b.show("/r");
  // The start point is given with blanks around it and reaches the request trimmed but in full
  // length; shortening to twelve characters is for the confirmations further down.
  b.app->branches.openCreateBranchFrom(" 0123456789abcdef0123 ");
  EXPECT_TRUE(b.app->branches.branchCreateOpen);
  b.app->branches.gitNewBranch = "  ";
  b.app->branches.createBranch();
  EXPECT_EQ(b.count("git.branch.create"), 0);
  EXPECT_EQ(b.app->errorCode, "") << "a blank name leaves the button disabled; no banner";
  EXPECT_TRUE(b.app->branches.branchCreateOpen);
  b.app->branches.gitNewBranch = " topic ";
  b.app->branches.createBranch();
  b.app->branches.createBranch();
  EXPECT_EQ(b.count("git.branch.create"), 1) << "a second create waits for the first";
  ASSERT_TRUE(b.finish("git.branch.create"));
  EXPECT_EQ(b.git->branchCalls.back().Name, "topic");
  EXPECT_EQ(b.git->branchCalls.back().Start, "0123456789abcdef0123");
  EXPECT_FALSE(b.app->branches.branchCreateOpen);
  // The start is cleared after success, so a later branch does not begin at this old commit.
  EXPECT_TRUE(b.app->branches.gitNewBranchStart.empty());

  b.app->branches.requestCheckoutDetach("0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(b.app->confirmKindName(), "checkout-detach");
  EXPECT_EQ(std::get<CheckoutDetachConfirm>(b.app->confirmPayload).Hash, "0123456789ab");
  b.app->history.requestHardReset(" 0123456789abcdef ");
  EXPECT_EQ(b.app->confirmKindName(), "history-hard-reset");
  EXPECT_EQ(std::get<HistoryHardResetConfirm>(b.app->confirmPayload).Hash, "0123456789ab");

  b.app->branches.switchBranch("topic");
  ASSERT_TRUE(b.finish("git.branch.switch", apperr::New(apperr::Kind::GitDirty, "git.branch", "x")));
  // Uncommitted changes in the way of a switch set this flag, so the failure has an answer of its
  // own.
  EXPECT_TRUE(b.app->branchDirtyBlock);
}

// A reload after a cherry-pick, a revert or a new branch selects the top row;
// the row chosen before must not stay chosen beside it.
TEST(HistoryPaging, AReloadLeavesOneRowSelected) {
  Bench b;
  b.git->commits["/r"] = makeCommits(5);
  b.show("/r");
  b.finishAll("git.history");
  const std::string picked = b.h().gitHistory[2].Hash, top = b.h().gitHistory[0].Hash;
  // Sets the state a click on the third row would leave: the selected row, the anchor and the
  // one-element set. The reload has to move all three, or the old hash would stay chosen beside
  // the new top row.
  b.h().gitCommitSelected = b.h().gitCommitAnchor = 2;
  b.h().gitCommitSelection = {picked};
  b.app->history.reloadHistory();
  ASSERT_TRUE(b.finish("git.history"));
  EXPECT_EQ(b.h().gitCommitSelected, 0);
  EXPECT_EQ(b.h().gitCommitSelection, std::set<std::string>{top});
  EXPECT_EQ(b.h().gitCommitAnchor, 0);
  // This is the list the commit commands work from, so a leftover hash would show here as a second
  // entry.
  EXPECT_EQ(b.app->history.selectedCommitHashes(), std::vector<std::string>{top});
}

// A branch made from a stash switches to it: the worktree list, which names
// this worktree's branch, is read again with the other ref views.
TEST(HistoryPaging, MovedRefsReadTheWorktreeListAgain) {
  Bench b;
  b.git->commits["/r"] = makeCommits(3);
  b.show("/r");
  b.finishAll("git.history");
  b.finishAll("git.worktrees");
  model::WorktreeInfo wt;
  wt.Path = "/r";
  wt.Branch = "main";
  b.app->worktrees.gitWorktrees = {wt};
  // The first refresh brings a status with the same refs, the second a new head. The pair shows
  // that the worktree list is read because refs moved and not on each status.
  b.app->workbench.refreshGit();
  ASSERT_TRUE(b.finish("git.status"));
  EXPECT_FALSE(b.started("git.worktrees")) << "nothing moved";
  b.git->head = "f00dfeedf00dfeed";
  b.app->workbench.refreshGit();
  ASSERT_TRUE(b.finish("git.status"));
  EXPECT_TRUE(b.started("git.worktrees"));
  EXPECT_TRUE(b.started("git.history"));
}

TEST(HistoryMenu, ActsOnTheCommitItOpenedForAndChecksItFirst) {
  using Win = testing::Windowed<Bench>;
  Win w;
  w.git->commits["/r"] = makeCommits(5);
  w.git->head = w.git->commits["/r"][0].Hash;
  w.show("/r");
  w.app->showWorkbenchTab(WorkbenchTab::History);
  w.finishAll("git.history");
  w.app->workbench.refreshGit();
  w.finishAll("git.status");
  // A copy and not a reference, because the reload below replaces the rows while the old commit's
  // hash is still needed.
  const model::CommitInfo old = w.h().gitHistory[0];
  // The last argument is the mouse button, 1 being the right one in ImGui, so this opens the row's
  // menu and records the commit it was opened for.
  ASSERT_TRUE(w.click("history:" + old.Short + " " + old.Subject, 1));
  EXPECT_EQ(w.h().menuCommit.Hash, old.Hash);

  // An amend in a terminal: the status shows a new head and the history reloads.
  auto amended = makeCommits(5);
  // The amended commit has a new hash on the same parent; the old one drops out of the list while
  // the rows beneath it stay.
  amended[0] = commit("f00dfeedf00dfeed", {amended[1].Hash});
  w.git->commits["/r"] = amended;
  w.git->head = amended[0].Hash;
  w.app->workbench.refreshGit();
  ASSERT_TRUE(w.finish("git.status"));
  EXPECT_EQ(w.count("git.history"), 1) << "moved refs reload the history";
  w.finishAll("git.history");
  EXPECT_EQ(w.h().gitHistory[0].Hash, amended[0].Hash);

  // The open menu still names the commit it was opened for.
  const std::vector<MenuEntry> entries = w.app->history.historyMenuEntriesFor(w.h().menuCommit);
  // Built from the remembered commit and not from a row number, since row 0 is a different commit
  // by now.
  auto soft = std::find_if(entries.begin(), entries.end(),
                           [](const MenuEntry& e) { return e.Label == locales::WorkbenchReflogSoftReset(); });
  ASSERT_NE(soft, entries.end());
  soft->Action();
  EXPECT_FALSE(w.app->confirmOpen()) << "nothing is confirmed before the repository answers";
  ASSERT_TRUE(w.finish("git.history.check"));
  // The question goes out for the hash the menu was opened on. The fake lists no branch for it, so
  // the step ends in the not-found text.
  EXPECT_EQ(w.git->containingAsked, (std::vector<std::string>{old.Hash}));
  EXPECT_FALSE(w.app->confirmOpen()) << "the amended commit is no longer on main";
  EXPECT_EQ(w.app->errorMsg, locales::ErrorsNotFound());

  // A commit still on the branch goes on to the confirmation, for that commit.
  const model::CommitInfo kept = w.h().gitHistory[2];
  w.git->containing[kept.Hash] = {"main"};
  // The guard takes the step as a function and runs it after the check has found the commit on the
  // branch; until then nothing is asked.
  w.app->history.guardHistoryStep(kept, [&] { w.app->history.requestSoftReset(kept.Hash); });
  ASSERT_TRUE(w.finish("git.history.check"));
  EXPECT_TRUE(w.app->confirmOpen());
  EXPECT_EQ(std::get<ReflogSoftResetConfirm>(w.app->confirmPayload).Hash, revPrefix(kept.Hash, 12));
}

// An ellipsis promises a question or a dialog: the cherry-pick and the revert
// of one commit run at once, so their labels have none, in either language.
TEST(HistoryMenu, EntriesThatRunAtOnceCarryNoEllipsis) {
  for (const char* lang : {"en", "zh-Hans"}) {
    for (const bool revert : {false, true}) {
      Bench b;
      // The language is global and read when a label is made, so it is set before the label below
      // is fetched and put back to English after the loops.
      msg::SetLanguage(lang);
      const std::string label = revert ? locales::WorkbenchRevertCommit() : locales::WorkbenchCherryPick();
      const char* task = revert ? "git.revert" : "git.cherry-pick";
      b.show("/r");
      // One parent gives the plain revert entry; a merge would have the numbered ones instead.
      b.h().gitHistory = {commit("aaaaaaaaaaaaaaaa1", {"p1p1p1p1p1p1p1p1"})};
      const std::vector<MenuEntry> entries = b.h().historyRowMenuEntries(0);
      auto e = std::find_if(entries.begin(), entries.end(), [&](const MenuEntry& m) { return m.Label == label; });
      ASSERT_NE(e, entries.end()) << lang << " " << label;
      EXPECT_FALSE(label.ends_with("…")) << lang << " " << label;
      e->Action();
      // The task is already waiting and no question is open, which is what the missing ellipsis
      // tells the user.
      EXPECT_TRUE(b.started(task)) << lang << " " << label;
      EXPECT_FALSE(b.app->confirmOpen()) << lang << " " << label;
    }
  }
  msg::SetLanguage("en");
}

// The row menu from the keyboard, in a window too short for all its entries.
TEST(HistoryMenu, MenuKeysOpenTheSelectedRowsMenuAndTheArrowsWalkIt) {
  using Win = testing::Windowed<Bench>;
  for (const bool shiftF10 : {true, false}) {
    Win w(1280, 800);
    w.git->commits["/r"] = makeCommits(30);
    w.show("/r");
    w.app->showWorkbenchTab(WorkbenchTab::History);
    w.finishAll("git.history");
    w.app->workbench.refreshGit();
    w.finishAll("git.status");
    const model::CommitInfo third = w.h().gitHistory[2];
    ASSERT_TRUE(w.click("history:" + third.Short + " " + third.Subject));
    w.finishAll("git.commit-detail");
    ASSERT_EQ(w.h().gitCommitSelected, 2);
    // Copied by value, because the numbers are compared after more frames have been drawn.
    const ProbeItem row = *w.probe("history:" + third.Short + " " + third.Subject);
    // The pointer rests elsewhere: the menu opens at the row, not at it.
    ImGui::GetIO().MousePos = ImVec2(1200, 30);
    w.gui.Press(shiftF10 ? kKeyF10 : kKeyMenu, false, shiftF10);
    w.frames(3);
    const ProbeItem* first = w.probe("menu:" + locales::WorkbenchMarkCompare());
    ASSERT_NE(first, nullptr) << (shiftF10 ? "Shift+F10" : "the menu key");
    EXPECT_EQ(w.h().menuCommit.Hash, third.Hash);
    const ImGuiWindow* opened = ImGui::GetCurrentContext()->NavWindow;
    ASSERT_NE(opened, nullptr);
    // The menu opens 12 px in from the row's left edge, with 3 px of tolerance; the pointer at x
    // 1200 would have put it far to the right.
    EXPECT_NEAR(opened->Pos.x, row.X + 12, 3) << "at the selected row, not at the pointer";
    // The menu's top may be no lower than the row's bottom edge. It can be higher, since a menu
    // that does not fit below is moved up.
    EXPECT_LE(opened->Pos.y, row.Y + row.H + 1);
    EXPECT_LE(opened->Pos.y + opened->Size.y, 800) << "kept in the window";
    (void)first;

    // Up from the first entry wraps to the last, which the menu scrolls into
    // view inside the window; once more is the commit's hash.
    w.gui.Press(ImGui::GetIO().KeyMap[ImGuiKey_UpArrow]);
    w.frames(3);
    const ProbeItem* last = w.probe("menu:" + locales::WorkbenchCopyCommitLink());
    ASSERT_NE(last, nullptr);
    // The entry must lie within the 800 px window. Being recorded is not enough, as an entry
    // scrolled out of the menu could still have a position outside it.
    EXPECT_GE(last->Y, 0);
    EXPECT_LE(last->Y + last->H, 800) << "the last entry is in the window";
    const ImGuiWindow* menu = ImGui::GetCurrentContext()->NavWindow;
    ASSERT_NE(menu, nullptr);
    EXPECT_LE(menu->Pos.y + menu->Size.y, 800) << "the menu is not cut at the window's edge";
    EXPECT_GE(last->Y, menu->Pos.y);
    // One more Up from the copy-link entry reaches the one that copies the hash, and Enter runs
    // it, which the host's clipboard list shows.
    w.gui.Press(ImGui::GetIO().KeyMap[ImGuiKey_UpArrow]);
    w.frames(2);
    w.gui.Press(ImGui::GetIO().KeyMap[ImGuiKey_Enter]);
    w.frames(2);
    EXPECT_EQ(w.host->copied, std::vector<std::string>{third.Hash});
    EXPECT_EQ(w.probe("menu:" + locales::WorkbenchMarkCompare()), nullptr) << "the menu closed";
  }
}

// [SECTION] Keys of the shown tab's list

TEST(BranchRules, DeleteKeyAsksForWhatTheRowsMenuDeletes) {
  // `locals` and `remotes` are how many chosen branches of each kind there are, and `held` says
  // whether another worktree has the row's branch checked out.
  struct Case {
    const char* what;
    model::Branch row;
    size_t locals, remotes;
    bool held;
    BranchDeleteKey want;
  };
  const Case cases[] = {
      {"a local branch", branch("topic"), 1, 0, false, BranchDeleteKey::Local},
      {"a local branch nothing chose", branch("topic"), 0, 0, false, BranchDeleteKey::Local},
      {"two chosen local branches", branch("topic"), 2, 0, false, BranchDeleteKey::Locals},
      {"two chosen, the row held elsewhere", branch("held"), 2, 0, true, BranchDeleteKey::Locals},
      {"a branch another worktree holds", branch("held"), 1, 0, true, BranchDeleteKey::None},
      {"the current branch", branch("main", false, true, "origin/main"), 3, 0, false, BranchDeleteKey::None},
      {"a remote branch", branch("origin/x", true), 0, 1, false, BranchDeleteKey::Remote},
      {"two chosen remote branches", branch("origin/x", true), 1, 2, false, BranchDeleteKey::Remotes},
  };
  // The held row appears twice with different results: alone it gives None, but with two chosen it
  // gives Locals, since the bulk delete skips held branches by itself. The current branch gives
  // None even with three chosen.
  for (const Case& c : cases) EXPECT_EQ(branchDeleteKey(c.row, c.locals, c.remotes, c.held), c.want) << c.what;
}

// The History and Branches tabs hand their list the keys as they show, as
// the Changes tab does: no click first for the arrows, the filter's Ctrl+F,
// and a branch's Delete.
TEST(HistoryKeys, TheShownTabsListTakesTheArrowsFindAndDelete) {
  using Win = testing::Windowed<Bench>;
  Win w(1280, 800);
  w.git->commits["/r"] = makeCommits(30);
  w.git->branchLists["/r"] = {branch("main", false, true), branch("alpha"), branch("topic")};
  const std::string tip = "0123456789abcdef0123456789abcdef01234567";
  w.git->merged["topic"] = {tip, "main", true};
  w.show("/r");
  w.app->showWorkbenchTab(WorkbenchTab::History);
  w.finishAll("git.history");
  w.frames(3);
  // Taken as the starting point so that the check after Down measures one step and does not depend
  // on which row was selected on opening.
  const int first = w.h().gitCommitSelected;
  w.gui.Press(264);  // Down
  w.frames(2);
  EXPECT_EQ(w.h().gitCommitSelected, first + 1) << "Down did not move the history list";
  w.gui.Press(269);  // End
  w.frames(2);
  EXPECT_EQ(w.h().gitCommitSelected, static_cast<int>(w.h().gitHistory.size()) - 1);
  w.gui.Press('F', true);
  w.frames(3);
  // Typed as input characters and not set in the field, so the text arrives only if Ctrl+F really
  // moved the focus there.
  ImGui::GetIO().AddInputCharactersUTF8("c1001");
  w.frames(2);
  EXPECT_EQ(w.app->history.gitHistorySearch, "c1001") << "Ctrl+F did not reach the history search";

  w.app->showWorkbenchTab(WorkbenchTab::Branches);
  w.finishAll("git.branches");
  w.frames(3);
  w.gui.Press(269);  // End: the last branch
  w.frames(2);
  // A reference to the live rows; it is read again further down after Home has moved the
  // selection.
  const auto& rows = w.app->branches.gitBranchRows;
  const int at = w.app->branches.gitBranchRowSelected;
  // Stops here if nothing is selected, because -1 turned into an unsigned index would read far
  // outside the rows.
  ASSERT_TRUE(at >= 0 && static_cast<size_t>(at) < rows.size());
  EXPECT_EQ(rows[static_cast<size_t>(at)].Branch.Name, "topic");
  w.gui.Press(261);  // Delete
  w.frames(2);
  // Delete starts the same merged check as the menu's entry, and the confirmation opens once that
  // has answered.
  ASSERT_TRUE(w.finish("git.branch.merged")) << "Delete asked nothing";
  EXPECT_EQ(w.app->confirmKindName(), "delete-branch");
  EXPECT_EQ(w.app->confirmEntry(w.app->confirmPayload)->Message, locales::WorkbenchDeleteBranchMessage("topic"));

  // The current branch has no delete: Delete there asks nothing.
  w.app->closeConfirm();
  w.gui.Press(268);  // Home
  w.frames(2);
  ASSERT_EQ(rows[static_cast<size_t>(w.app->branches.gitBranchRowSelected)].Branch.Name, "main");
  w.gui.Press(261);
  w.frames(2);
  // Both are checked, as a question could be on its way without being open yet.
  EXPECT_FALSE(w.started("git.branch.merged"));
  EXPECT_FALSE(w.app->confirmOpen());
}

// A keyed menu of a row near the window's end opens above that row, not over it.
TEST(HistoryMenu, AMenuKeyNearTheBottomOpensAboveTheRow) {
  using Win = testing::Windowed<Bench>;
  Win w(1280, 800);
  w.git->commits["/r"] = makeCommits(60);
  w.show("/r");
  w.app->showWorkbenchTab(WorkbenchTab::History);
  w.finishAll("git.history");
  w.app->workbench.refreshGit();
  w.finishAll("git.status");
  w.frames(3);
  // The lowest row fully drawn.
  const ProbeItem* low = nullptr;
  // Goes through the rows from top to bottom and keeps overwriting `low`, so the last one ending
  // above 760 remains. That leaves a margin to the window's 800 px.
  for (const model::CommitInfo& c : w.h().gitHistory)
    if (const ProbeItem* p = w.probe("history:" + c.Short + " " + c.Subject); p && p->Y + p->H < 760) low = p;
  ASSERT_NE(low, nullptr);
  const ProbeItem row = *low;
  // A row in the upper half would have space for the menu beneath it, and the test would then pass
  // without trying the upward opening.
  ASSERT_GT(row.Y, 500) << "the list ends too high for this window";
  ASSERT_TRUE(w.click(row.Label));
  w.finishAll("git.commit-detail");
  ImGui::GetIO().MousePos = ImVec2(1200, 30);
  w.gui.Press(kKeyF10, false, true);
  w.frames(3);
  const ImGuiWindow* menu = ImGui::GetCurrentContext()->NavWindow;
  ASSERT_NE(menu, nullptr);
  // Makes sure the focused window is the menu; measuring the main window instead would make the
  // position checks meaningless.
  ASSERT_TRUE(menu->Flags & ImGuiWindowFlags_Popup);
  EXPECT_LE(menu->Pos.y + menu->Size.y, row.Y + 0.5f)
      << "the menu covers its row: " << menu->Pos.x << "," << menu->Pos.y << " " << menu->Size.x << "x" << menu->Size.y
      << " row " << row.X << "," << row.Y << " " << row.H;
  EXPECT_GE(menu->Pos.y, 0);
}

// [SECTION] Drawn frames

TEST(HistoryFrames, WideGraphLeavesSubjectAndHashInView) {
  Bench b;
  testing::Headless gui(1280, 800);
  // Drawn items have to be recorded for FindProbe to find them; this is switched on before the
  // first frame.
  b.app->probeEnabled = true;
  b.git->commits["/r"] = makeCommits(3);
  b.show("/r");
  b.app->showWorkbenchTab(WorkbenchTab::History);
  b.finishAll("git.history");
  // 122 lanes with the commit far right, as a long history drew them.
  std::vector<char> lanes(122, '|');
  // The commit sits in lane 118 of 122, far outside what a third of the row can hold, so the graph
  // has to be shortened.
  lanes[118] = '*';
  // Replaced after the page has landed, because loading the page fills in the graph text itself.
  b.h().gitHistory[0].Graph = model::padGraph(lanes);
  gui.Frame([&] { b.app->View(); });
  gui.Frame([&] { b.app->View(); });
  const model::CommitInfo& c = b.h().gitHistory[0];
  const ProbeItem* row = testing::FindProbe(*b.app, "history:" + c.Short + " " + c.Subject);
  const ProbeItem* graph = testing::FindProbe(*b.app, "history-graph:" + c.Short);
  const ProbeItem* text = testing::FindProbe(*b.app, "history-subject:" + c.Short);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(text, nullptr);
  // One pixel of tolerance for rounding. Together with the check below it, a wide graph can
  // neither push the subject out nor shrink it under half the row.
  EXPECT_LE(graph->W, row->W / 3 + 1) << "the graph keeps to a third of the row";
  EXPECT_GE(text->W, row->W / 2) << "the subject and hash keep the rest";
}

TEST(HistoryFrames, NewFilterOpensTheListAtItsTop) {
  Bench b;
  testing::Headless gui(1280, 800);
  b.app->probeEnabled = true;
  b.git->commits["/r"] = makeCommits(50);
  b.show("/r");
  b.app->showWorkbenchTab(WorkbenchTab::History);
  b.finishAll("git.history");
  gui.Frame([&] { b.app->View(); });
  gui.Frame([&] { b.app->View(); });
  const model::CommitInfo first = b.h().gitHistory[0];
  const std::string firstLabel = "history:" + first.Short + " " + first.Subject;
  const ProbeItem* row = testing::FindProbe(*b.app, firstLabel);
  ASSERT_NE(row, nullptr);
  // Wheel far down over the list.
  ImGuiIO& io = ImGui::GetIO();
  // The wheel scrolls the window under the pointer, so the pointer is placed in the middle of the
  // first row.
  io.MousePos = ImVec2(row->X + row->W / 2, row->Y + row->H / 2);
  for (int i = 0; i < 10; ++i) {
    // ImGui clears the wheel value at the end of a frame, so it is set again before each one.
    io.MouseWheel = -20;
    gui.Frame([&] { b.app->View(); });
  }
  // Rows outside the view are not recorded, so the missing probe is the sign that the list has
  // scrolled.
  ASSERT_EQ(testing::FindProbe(*b.app, firstLabel), nullptr) << "scrolled away from the top";
  // The fake does not apply the text filter, so the same fifty rows come back and the first label
  // can be looked for again. What changes is the scroll position alone.
  b.app->history.gitHistorySearch = "fix";
  b.app->history.historySearchChanged();
  b.finishAll("git.history");
  gui.Frame([&] { b.app->View(); });
  gui.Frame([&] { b.app->View(); });
  EXPECT_NE(testing::FindProbe(*b.app, firstLabel), nullptr) << "the filtered list opens at its top";
}


// The list's own window, found by the id it is drawn under.
const ImGuiWindow* historyListWindow() {
  // Searched by part of the name, because ImGui builds a child window's name from its parent's
  // name and its own id.
  for (const ImGuiWindow* w : GImGui->Windows)
    if (std::string_view(w->Name).find("##history-list") != std::string_view::npos) return w;
  return nullptr;
}

// Scrolls the history list part-way: three wheel steps over its first row.
template <class Windowed, class Frame>
void wheelOverTheFirstRow(Windowed& w, Frame frame) {
  const model::CommitInfo& top = w.h().gitHistory[0];
  const ProbeItem* first = w.probe("history:" + top.Short + " " + top.Subject);
  // A failed ASSERT leaves this helper but not the test that called it, which is why the callers
  // check HasFatalFailure afterwards.
  ASSERT_NE(first, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(first->X + first->W / 2, first->Y + first->H / 2);
  for (int i = 0; i < 3; ++i) {
    io.MouseWheel = -2;
    frame();
  }
}

// Selecting a row by click, with the list scrolled part-way, leaves the list
// where it was: its scroll and the clicked row's place on screen, once the
// commit's detail has landed and the panes have settled.
TEST(HistoryFrames, ClickingARowLeavesTheListWhereItWas) {
  testing::Windowed<Bench> w;
  w.git->commits["/r"] = makeCommits(120);
  w.show("/r");
  w.app->showWorkbenchTab(WorkbenchTab::History);
  w.finishAll("git.history");
  w.frames();
  // The first detail is let in before anything is measured, so a change of layout caused by its
  // arrival is not mistaken for one caused by the click.
  w.finishAll("git.commit-detail");
  w.frames();
  wheelOverTheFirstRow(w, [&] { w.frame(); });
  if (HasFatalFailure()) return;
  w.frames();
  const ImGuiWindow* list = historyListWindow();
  ASSERT_NE(list, nullptr);
  const float scroll = list->Scroll.y;
  ASSERT_GT(scroll, 0) << "the list is scrolled part-way";
  // Two rows in view: near the list's top and further down.
  const int inView = static_cast<int>(scroll / 44) + 1;
  for (int k : {inView + 1, inView + 5}) {
    SCOPED_TRACE(k);
    const model::CommitInfo& c = w.h().gitHistory[static_cast<size_t>(k)];
    const std::string label = "history:" + c.Short + " " + c.Subject;
    const ProbeItem* row = w.probe(label);
    ASSERT_NE(row, nullptr);
    // The position is saved now and the probe looked up anew after the click, since later frames
    // record the items again.
    const float y = row->Y;
    testing::pressAt(*row, 0, [&] { w.frame(); });
    EXPECT_EQ(w.h().gitCommitSelected, k);
    w.finishAll("git.commit-detail");
    w.frames(6);
    // Compared exactly: neither the click nor the arriving detail may move the list, not even by
    // part of a row.
    EXPECT_EQ(historyListWindow()->Scroll.y, scroll);
    const ProbeItem* after = w.probe(label);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Y, y);
  }
}

// The real window's frames capture the text ImGui's widgets draw through its
// text log, which stays on for the whole frame. Drawn so, the list still draws
// only the rows in view, and asks for no next page while its end is not in
// view, also once scrolled part-way and a row is clicked.
TEST(HistoryFrames, TheShellsLabelCaptureLeavesTheListClipped) {
  testing::Windowed<Bench> w;
  // Draws a frame with the label capture around the view, as the existing comment describes. The
  // same function is handed to the scroll and click helpers, so those frames are captured too.
  auto frame = [&] {
    w.gui.Frame([&] {
      BeginLabelCapture();
      w.app->View();
      FlushLabelCapture();
    });
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) frame();
  };
  auto drawnRows = [&] {
    int n = 0;
    // Adds one for each label that begins with "history:". The colon keeps the graph and subject
    // items, "history-graph:" and "history-subject:", out of the count.
    for (const ProbeItem& p : w.app->probe) n += p.Label.rfind("history:", 0) == 0;
    return n;
  };
  w.git->commits["/r"] = makeCommits(120);
  w.show("/r");
  w.app->showWorkbenchTab(WorkbenchTab::History);
  w.finishAll("git.history");
  frames(3);
  w.finishAll("git.commit-detail");
  frames(3);
  ASSERT_EQ(w.h().gitHistory.size(), 50u);
  EXPECT_EQ(w.count("git.history.more"), 0) << "the end of the first page is not in view";
  EXPECT_GT(drawnRows(), 0);
  // Half of the fifty loaded rows is a generous limit; drawing the whole list would exceed it at
  // once.
  EXPECT_LT(drawnRows(), 25) << "only the rows in view are drawn";
  wheelOverTheFirstRow(w, frame);
  if (HasFatalFailure()) return;
  frames(3);
  const float scroll = historyListWindow()->Scroll.y;
  ASSERT_GT(scroll, 0);
  // Three rows below the one at the upper edge, so the clicked row is in full view.
  const model::CommitInfo& c = w.h().gitHistory[static_cast<size_t>(scroll / 44) + 3];
  const ProbeItem* row = w.probe("history:" + c.Short + " " + c.Subject);
  ASSERT_NE(row, nullptr);
  const float y = row->Y;
  testing::pressAt(*row, 0, frame);
  w.finishAll("git.commit-detail");
  frames(6);
  // Goes through the selected index to the hash, which confirms that the click reached the
  // intended row and not a neighbour.
  EXPECT_EQ(w.h().gitHistory[static_cast<size_t>(w.h().gitCommitSelected)].Hash, c.Hash);
  EXPECT_EQ(w.count("git.history.more"), 0);
  EXPECT_LT(drawnRows(), 25);
  EXPECT_EQ(historyListWindow()->Scroll.y, scroll);
  const ProbeItem* after = w.probe("history:" + c.Short + " " + c.Subject);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->Y, y);
}

TEST(HistoryFrames, ShortListKeepsPagingAndRowsDraw) {
  Bench b;
  testing::Headless gui(1280, 800);
  b.app->probeEnabled = true;
  b.git->commits["/r"] = makeCommits(75);
  b.show("/r");
  b.finishAll("git.history");
  b.app->showWorkbenchTab(WorkbenchTab::History);
  // Showing the tab starts a second read of the first page; it has to land before the frames, as
  // paging is not asked for while a reload is under way.
  b.finishAll("git.history");
  gui.Frame([&] { b.app->View(); });
  gui.Frame([&] { b.app->View(); });
  bool row = false;
  for (const ProbeItem& p : b.app->probe) row = row || p.Label.rfind("history:", 0) == 0;
  EXPECT_TRUE(row);
  // Fifty rows overflow the list, so its end is not in view and nothing more is asked.
  EXPECT_EQ(b.count("git.history.more"), 0);
  // Cuts the rows from 50 to 3 behind the view's back while HasMore stays true, since the fake has
  // 75 commits. The end is then in view without any scrolling, and one frame is enough to ask for
  // the next page.
  b.h().gitHistory.resize(3);
  gui.Frame([&] { b.app->View(); });
  EXPECT_EQ(b.count("git.history.more"), 1) << "a list that does not fill the pane asks for more at once";
}

// An undo of the last commit puts its subject back in the message box of the
// repository it ran in: one that lands after another is shown leaves that
// one's message box and last commit as they were.
class UndoingGit : public testing::OpeningGit, public ports::RewritingAPI {
 public:
  Err UndoCommit(const ctx::Context&, const std::string&) override { return nullptr; }
};

TEST(HistoryUndo, AnUndoThatLandsAfterASwitchLeavesTheShownRepositorysMessageAlone) {
  testing::AppBench<UndoingGit> b;
  b.show("/a");
  // The subject that a careless undo would carry over. It differs from the one set for /b, so the
  // checks at the end can tell whose text arrived.
  b.app->workbench.gitLastCommit.Subject = "made in a";
  b.app->history.undoLastCommit();
  ASSERT_TRUE(b.started("git.undo-commit"));
  b.show("/b");
  // Emptied after the switch and before the undo lands, so any text found there later can come
  // from the undo alone.
  b.app->workbench.gitCommitMessage = "";
  b.app->workbench.gitLastCommit.Subject = "made in b";
  ASSERT_TRUE(b.finish("git.undo-commit"));
  EXPECT_EQ(b.app->workbench.gitCommitMessage, "") << "a's subject landed in b's message box";
  // The other half of the rule: the last commit shown for /b is not cleared or replaced by the
  // undo in /a.
  EXPECT_EQ(b.app->workbench.gitLastCommit.Subject, "made in b");
}

}  // namespace
}  // namespace fq::views::history_test
