// Headless tests of the stashes tab and the stash commands: the filter, count
// reuse, ref indexes and the stashable rule as tables; reloads, count
// sequences, parking into another repository's memory and each command's
// completion rules over a fake repository service.
#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/ui/widgets.h"

namespace fq::views::stashes_test {
namespace {

// A larger n gets an earlier time, as in a real stash list: with the default secs, entry 0 is at
// 1000 s and entry 3 at 997 s. The same arguments give an equal entry, so a list built twice
// compares as unchanged.
model::Stash stash(int n, const std::string& message, int64_t secs = 1000) {
  return {"stash@{" + std::to_string(n) + "}", message,
          std::chrono::system_clock::time_point(std::chrono::seconds(secs - n))};
}

// Puts `s` on top and renumbers the refs, as a new stash does.
void pushStash(std::vector<model::Stash>& list, model::Stash s) {
  // The ref that `s` came with is overwritten in the loop below. Older entries keep their message
  // and time but move one ref up, so the old stash@{0} becomes stash@{1} and a count stored under
  // a ref now belongs to a different entry.
  list.insert(list.begin(), std::move(s));
  for (size_t i = 0; i < list.size(); ++i) list[i].Ref = "stash@{" + std::to_string(i) + "}";
}

// Runs the file restore the open confirmation asked for, as its button does.
void restoreAsked(App& a) {
  // get_if gives null when the payload holds another kind of confirmation, so a payload that is
  // neither kind of file restore runs nothing.
  if (const auto* p = std::get_if<RestoreStashFileConfirm>(&a.confirmPayload))
    a.stashes.restoreStashFile(p->Ref, p->Path);
  if (const auto* p = std::get_if<RestoreCommitFileConfirm>(&a.confirmPayload))
    a.stashes.restoreCommitFile(p->Commit, p->Path);
}

// The number in each message equals the ref index at creation, so a search for "change 2" picks
// out one entry of a short list, even after pushStash has renumbered the refs.
std::vector<model::Stash> stashList(int n) {
  std::vector<model::Stash> out;
  for (int i = 0; i < n; ++i) out.push_back(stash(i, "WIP on main: change " + std::to_string(i)));
  return out;
}

// A change made here is on exactly one side: Unstaged is the opposite of Staged. A file with both
// staged and unstaged parts needs its fields set by hand.
model::Change change(const std::string& path, bool staged, bool untracked = false, bool conflict = false) {
  model::Change c;
  c.Path = path;
  c.Staged = staged;
  c.Unstaged = !staged;
  c.Untracked = untracked;
  c.Conflict = conflict;
  return c;
}

// One stash call as the screen made it: create, apply, pop or drop.
struct StashCall {
  // Which fields carry meaning depends on Op: a create fills Create and leaves Ref empty, while
  // apply, pop and drop fill Ref and leave Create at its defaults.
  std::string Op;
  std::string Ref;
  bool RestoreIndex = false;
  model::StashRequest Create;
};

// Answers from the maps and error fields at the end of the class and records the calls it gets, so
// a test sets up state first, lets a task finish and then reads the records. Repository data is
// keyed by repository id, which in these tests is the path passed to show.
class FakeGit : public ports::RepositoriesAPI, public ports::ChangesAPI, public ports::StashesAPI {
 public:
  Result<model::Repo> Open(const ctx::Context&, const std::string& path) override {
    model::Repo r = testing::RepoAt(path);
    r.Bare = bare;
    return r;
  }
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    // operator[] adds an empty entry for an id without one, so a repository that a test did not
    // set up has a clean status. Stashes below treats an unknown id the same way.
    w.Changes = changes[id];
    return w;
  }
  Result<std::vector<model::Stash>> Stashes(const ctx::Context&, const std::string& id) override {
    // One error serves every repository, so a test that sets it makes the stash list of any id
    // fail until it is cleared.
    if (stashesErr) return stashesErr;
    return lists[id];
  }
  Result<std::vector<model::CommitFile>> StashFiles(const ctx::Context&, const std::string&,
                                                    const std::string& ref) override {
    // The answer is the same single file for every ref; the recorded ref is what tells a test
    // which entry was loaded.
    fileLoads.push_back(ref);
    return std::vector<model::CommitFile>{{"a.txt", "M", 1, 0, false}};
  }
  Result<int> StashFileCount(const ctx::Context&, const std::string&, const std::string& ref) override {
    // Recorded before the failure check, so a ref whose count fails still shows up in `counted`.
    // Tests rely on this to see that it was asked for.
    counted.push_back(ref);
    if (failCount.count(ref)) return apperr::New(apperr::Kind::Git, "git.stash.files", "bad object");
    // Each well-formed ref gets a count of its own, index plus one, so stash@{2} answers 3 and a
    // count stored under the wrong ref would show.
    return stashRefIndex(ref) + 1;
  }
  Err CreateStash(const ctx::Context&, const model::StashRequest& req) override {
    stashCalls.push_back({"create", "", false, req});
    return nullptr;
  }
  Err ApplyStash(const ctx::Context&, const std::string&, const std::string& ref, bool restoreIndex) override {
    // Recorded before the outcome is known, so failed calls are in the list too and the order of
    // attempts can be checked.
    stashCalls.push_back({"apply", ref, restoreIndex, {}});
    return stashFailure(ref);
  }
  Err PopStash(const ctx::Context&, const std::string&, const std::string& ref, bool restoreIndex) override {
    stashCalls.push_back({"pop", ref, restoreIndex, {}});
    return stashFailure(ref);
  }
  // Each drop hands back a snapshot of its own, named after the entry.
  Result<model::Snapshot> DropStash(const ctx::Context&, const std::string&, const std::string& ref) override {
    stashCalls.push_back({"drop", ref, false, {}});
    // A failing drop returns before a snapshot exists, so the caller has nothing to offer for
    // undo.
    if (Err e = stashFailure(ref)) return e;
    model::Snapshot s;
    s.ID = "dropped " + ref;
    s.Kind = "stash";
    return s;
  }
  // A ref without an entry gives an empty Err, which means success. The failure belongs to the ref
  // and not to a repository or a command: the same entry fails apply, pop and drop alike.
  Err stashFailure(const std::string& ref) const {
    auto it = stashErr.find(ref);
    return it == stashErr.end() ? Err() : it->second;
  }
  Result<std::vector<model::Snapshot>> Snapshots(const std::string&) override {
    // Counts the reads so that a test can prove a command did not consult the snapshot store.
    snapshotReads++;
    return snapshots;
  }
  Result<model::StashSelectionResult> StashSelection(const ctx::Context&, const std::string&,
                                                     const model::StashSelectionRequest& req) override {
    // The request is kept even when selectionErr makes the call fail.
    selections.push_back(req);
    if (selectionErr) return selectionErr;
    // The result names the top entry because a new stash lands there. The fake does not add it to
    // `lists`; a test that needs to see it after the reload calls pushStash itself.
    model::StashSelectionResult r;
    r.Ref = "stash@{0}";
    r.Files = 1;
    r.Snapshot.ID = "snap-sel";
    return r;
  }
  Result<model::Snapshot> RestoreRevisionPath(const ctx::Context&, const std::string&, const std::string& rev,
                                              const std::string& path) override {
    // Commit and stash restores share one record in the form "rev:path", for example
    // "stash@{0}:a.txt".
    restores.push_back(rev + ":" + path);
    model::Snapshot s;
    s.ID = "snap-rev";
    return s;
  }
  Result<model::Snapshot> RestoreStashPath(const ctx::Context&, const std::string&, const std::string& ref,
                                           const std::string& path) override {
    restores.push_back(ref + ":" + path);
    model::Snapshot s;
    s.ID = "snap-stash";
    return s;
  }
  Result<std::vector<model::Snapshot>> RestoreStashPaths(const ctx::Context&, const std::string&,
                                                         const std::string& ref,
                                                         const std::vector<std::string>& paths) override {
    for (const std::string& p : paths) restores.push_back(ref + ":" + p);
    // One snapshot per path, in path order: three paths give snap-0, snap-1 and snap-2, which lets
    // a test tell the last from the first.
    std::vector<model::Snapshot> out(paths.size());
    for (size_t i = 0; i < out.size(); ++i) out[i].ID = "snap-" + std::to_string(i);
    return out;
  }

  bool bare = false;
  // `changes` and `lists` are keyed by repository id, `failCount` and `stashErr` by stash ref.
  std::map<std::string, std::vector<model::Change>> changes;
  std::map<std::string, std::vector<model::Stash>> lists;
  std::set<std::string> failCount;
  std::map<std::string, Err> stashErr;
  Err stashesErr, selectionErr;
  std::vector<std::string> counted, fileLoads, restores;
  std::vector<StashCall> stashCalls;
  std::vector<model::StashSelectionRequest> selections;
  std::vector<model::Snapshot> snapshots;
  int snapshotReads = 0;
};

struct Bench : testing::AppBench<FakeGit> {
  StashesPane& s() { return app->stashes; }
  StashDetail& d() { return app->stashDetail; }

  // Lands the waiting git.recent work first, so that each test starts after it.
  Bench() { finishAll("git.recent"); }
  // show leaves the stash reload that opening starts waiting; this opens the
  // repository and lets its stash list, files and counts land.
  void showWithStashes(const std::string& path) {
    show(path);
    // The order matters: it is the landing of the list that starts the file load and the counts,
    // so finishing those first would find nothing waiting.
    finishAll("git.stashes");
    finishAll("git.stash.files");
    finishAll("git.stash-counts");
  }
};

// [SECTION] Rules

TEST(StashRules, FilterLooksAtTheMessageThenTheRef) {
  // The results are positions in this list, not ref numbers: stash@{12} sits at position 3, and
  // that is what a match on it returns.
  const std::vector<model::Stash> list = {stash(0, "WIP on main: parser"), stash(1, "lexer tweaks"),
                                          stash(2, "docs {1 draft"), stash(12, "Release notes")};
  struct Case {
    const char* search;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"", {0, 1, 2, 3}},
      {"   ", {0, 1, 2, 3}},
      {"wip", {0}},                // the message, without regard to case
      {" LEXER ", {1}},            // trimmed
      {"{1", {1, 2, 3}},           // stash@{1}, a message holding it, and stash@{12}
      {"stash@{12}", {3}},         // the ref alone
      {"nothing here", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(filterStashes(list, c.search), c.want) << c.search;
}

TEST(StashRules, CountsSurviveOnlyTheSameEntriesInTheSameOrder) {
  // The counts leave out stash@{1} on purpose. A missing count does not stop the others from being
  // reused; the reload asks for the missing one later.
  const std::vector<model::Stash> list = stashList(3);
  const std::map<std::string, int> counts = {{"stash@{0}", 2}, {"stash@{2}", 5}};
  // Each case edits a fresh copy, so the edits do not add up and each one alone has to void the
  // counts.
  auto changed = [&](auto edit) {
    std::vector<model::Stash> l = list;
    edit(l);
    return l;
  };
  EXPECT_EQ(reusableStashCounts(list, counts, list), counts);
  EXPECT_TRUE(reusableStashCounts({}, {}, {}).empty());
  // The cases differ from the list in length, message, time or ref alone. Swapping two refs leaves
  // messages and times in place, so a comparison that skipped the ref would wrongly keep the
  // counts.
  const std::vector<std::vector<model::Stash>> moved = {
      changed([](auto& l) { l.insert(l.begin(), stash(0, "new")); }),   // a new stash shifts every ref
      changed([](auto& l) { l.pop_back(); }),
      changed([](auto& l) { l[1].Message = "reworded"; }),
      changed([](auto& l) { l[2].Time += std::chrono::seconds(1); }),
      changed([](auto& l) { std::swap(l[0].Ref, l[1].Ref); }),
  };
  for (size_t i = 0; i < moved.size(); ++i) EXPECT_TRUE(reusableStashCounts(list, counts, moved[i]).empty()) << i;
}

TEST(StashRules, RefIndex) {
  // White space around the ref is ignored but not inside the braces, and the prefix is
  // case-sensitive. A number too large for an int counts as malformed. The result for stash@{-2}
  // is -2, so a caller that wants valid refs has to test for below zero, not for -1.
  const std::pair<const char*, int> cases[] = {
      {"stash@{0}", 0},   {"stash@{12}", 12}, {"  stash@{3}\t", 3}, {"stash@{-2}", -2}, {"stash@{+4}", 4},
      {"stash@{}", -1},   {"refs/stash", -1}, {"stash@{", -1},      {"stash@{1", -1},   {"stash@{x}", -1},
      {"stash@{1}x", -1}, {"stash@{1x}", -1}, {"stash@{ 1}", -1},   {"Stash@{1}", -1},  {"", -1},
      {"stash@{99999999999}", -1},
  };
  for (const auto& [ref, want] : cases) EXPECT_EQ(stashRefIndex(ref), want) << ref;
}

TEST(StashRules, StashableChanges) {
  // Without untracked files staged.txt and work.txt count, which makes 2; new.txt brings it to 3.
  // With staged only just staged.txt is left, and the untracked option then changes nothing.
  const std::vector<model::Change> changes = {change("staged.txt", true), change("work.txt", false),
                                              change("new.txt", false, true), change("both.txt", true, false, true)};
  struct Case {
    bool stagedOnly, includeUntracked;
    int want;
  };
  // The conflicted file never counts, however it is staged.
  const Case cases[] = {{false, false, 2}, {false, true, 3}, {true, false, 1}, {true, true, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(stashableChangeCount(changes, c.stagedOnly, c.includeUntracked), c.want)
        << c.stagedOnly << c.includeUntracked;
  // Zero is the case in which the form's button is disabled and createStash refuses.
  EXPECT_EQ(stashableChangeCount({change("work.txt", false)}, true, false), 0);
}

TEST(StashRules, TooltipShowsOnlyCountsAboveZero) {
  // A stored zero and a ref without a count read the same, and one file takes the singular.
  const std::map<std::string, int> counts = {{"stash@{0}", 1}, {"stash@{1}", 3}, {"stash@{2}", 0}};
  EXPECT_EQ(stashRowTooltip("stash@{0}", counts), "stash@{0} \u00B7 1 file");
  EXPECT_EQ(stashRowTooltip("stash@{1}", counts), "stash@{1} \u00B7 3 files");
  EXPECT_EQ(stashRowTooltip("stash@{2}", counts), "stash@{2}");
  EXPECT_EQ(stashRowTooltip("stash@{3}", counts), "stash@{3}") << "not counted yet";
}

TEST(StashRules, ListHeightShowsFiveRowsWhole) {
  // The values fit 44 per row plus 12, capped at 240: 1 row gives 56, 4 give 188 and 5 give 232.
  // Eight rows would need 364, so the cap applies and the list scrolls.
  EXPECT_EQ(stashListHeight(1), 56);
  EXPECT_EQ(stashListHeight(4), 188);
  EXPECT_EQ(stashListHeight(5), 232);
  EXPECT_EQ(stashListHeight(8), 240);
  EXPECT_EQ(stashListHeight(500), 240);
}

// [SECTION] Reload and counts

TEST(StashReload, ListSelectionFilesAndCountsInOneSequence) {
  Bench b;
  b.git->lists["/r"] = stashList(3);
  // The middle entry fails, which shows that the counting goes on past an error instead of
  // stopping there.
  b.git->failCount = {"stash@{1}"};
  b.show("/r");
  ASSERT_EQ(b.count("git.stashes"), 1u) << "opening a repository loads its stashes";
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_EQ(b.s().gitStashes.size(), 3u);
  EXPECT_EQ(b.s().gitStashSelected, 0);
  // The landed list starts the counts and the file load separately; here the files land first.
  ASSERT_EQ(b.count("git.stash-counts"), 1u) << "every count in one task";
  ASSERT_TRUE(b.finish("git.stash.files"));
  EXPECT_EQ(b.git->fileLoads, (std::vector<std::string>{"stash@{0}"}));
  EXPECT_EQ(b.d().gitStashFiles.size(), 1u);
  ASSERT_TRUE(b.finish("git.stash-counts"));
  EXPECT_EQ(b.git->counted, (std::vector<std::string>{"stash@{0}", "stash@{1}", "stash@{2}"})) << "in list order";
  // By the fake's rule of index plus one, stash@{0} has 1 and stash@{2} has 3. The failed ref has
  // no entry at all rather than a zero, so the next reload can tell that it still needs counting.
  EXPECT_EQ(b.s().gitStashCounts, (std::map<std::string, int>{{"stash@{0}", 1}, {"stash@{2}", 3}}))
      << "a failing ref is left out";

  // The same entries again: the counts stay and only the missing one is asked for.
  b.git->counted.clear();
  b.s().gitStashSelection = {"stash@{2}"};
  b.app->stashes.reloadStashes();
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_TRUE(b.s().gitStashSelection.empty()) << "a reload clears the multi-selection";
  EXPECT_EQ(b.s().gitStashCounts.size(), 2u);
  ASSERT_TRUE(b.finish("git.stash-counts"));
  EXPECT_EQ(b.git->counted, (std::vector<std::string>{"stash@{1}"}));

  // A new stash moves every ref: all counts go and are read again.
  b.git->failCount.clear();
  b.git->counted.clear();
  pushStash(b.git->lists["/r"], stash(0, "newest", 5000));
  b.app->stashes.reloadStashes();
  ASSERT_TRUE(b.finish("git.stashes"));
  // The old counts go when the list lands, not when the new counts arrive, so no row shows another
  // entry's number in between.
  EXPECT_TRUE(b.s().gitStashCounts.empty());
  ASSERT_TRUE(b.finish("git.stash-counts"));
  EXPECT_EQ(b.git->counted.size(), 4u);
  EXPECT_EQ(b.s().gitStashCounts.size(), 4u);
  EXPECT_EQ(b.app->workbench.repoMemory.at("/r").StashCounts, b.s().gitStashCounts) << "the memory holds the counts";
}

TEST(StashReload, ALaterReloadDropsCountsStartedBeforeIt) {
  Bench b;
  b.git->lists["/r"] = stashList(2);
  b.show("/r");
  ASSERT_TRUE(b.finish("git.stashes"));
  ASSERT_EQ(b.count("git.stash-counts"), 1u);
  // The counts of the first list are still waiting when this reload begins. Starting it is enough
  // to make them outdated, before its own list has landed.
  b.app->stashes.reloadStashes();
  ASSERT_TRUE(b.finish("git.stash-counts"));
  EXPECT_TRUE(b.s().gitStashCounts.empty()) << "counted under an older sequence";
  // The list is unchanged, but since the older counts were discarded there is nothing to reuse and
  // both refs are counted again.
  ASSERT_TRUE(b.finish("git.stashes"));
  ASSERT_TRUE(b.finish("git.stash-counts"));
  EXPECT_EQ(b.s().gitStashCounts.size(), 2u);
}

TEST(StashReload, FailureKeepsTheListAndReports) {
  Bench b;
  b.git->lists["/r"] = stashList(2);
  b.showWithStashes("/r");
  // The error kind sets the code the app reports: GitLocked becomes "git_locked".
  b.git->stashesErr = apperr::New(apperr::Kind::GitLocked, "git.stash.list", "index.lock exists");
  b.app->stashes.reloadStashes();
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_EQ(b.s().gitStashes.size(), 2u);
  EXPECT_EQ(b.app->errorCode, "git_locked");
  // Without a new list there is nothing to count, so the failure starts no follow-up task.
  EXPECT_EQ(b.count("git.stash-counts"), 0u);
}

TEST(StashReload, ResultOfALeftRepositoryIsParkedAndShownOnReturn) {
  Bench b;
  b.git->lists["/a"] = stashList(1);
  b.git->lists["/b"] = {};
  b.showWithStashes("/a");
  b.s().gitStashSelected = 0;
  // The first entry equals the old one; the list has only grown. The change of length alone voids
  // the count that /a already had.
  b.git->lists["/a"] = stashList(2);
  b.app->stashes.reloadStashes();
  // Two list loads wait from here on, the one started for /a and then the one for /b, and the
  // first to finish is /a's.
  b.show("/b");
  ASSERT_TRUE(b.finish("git.stashes")) << "the reload started for /a";
  EXPECT_TRUE(b.s().gitStashes.empty()) << "nothing of /a on /b's screen";
  EXPECT_EQ(b.count("git.stash-counts"), 0u);
  const repoSessionMemory& m = b.app->workbench.repoMemory.at("/a");
  EXPECT_EQ(m.Stashes.size(), 2u);
  EXPECT_TRUE(m.StashCounts.empty()) << "the refs moved, so no count is kept";
  // Lands the list of /b itself, so that the reload started below is the one git.stashes task
  // left.
  b.finishAll("git.stashes");
  b.drop("git.stash.files");

  // A failure for a repository that is not shown goes nowhere.
  b.git->stashesErr = apperr::New(apperr::Kind::Git, "git.stash.list", "boom");
  b.app->stashes.reloadStashes();
  // The switch comes before the failing reload of /b lands, so its error arrives while /a is on
  // screen.
  b.app->activateGitRepo("/a");
  ASSERT_TRUE(b.app->showCachedRepo("/a"));
  EXPECT_EQ(b.s().gitStashes.size(), 2u) << "the parked list is shown at once";
  EXPECT_EQ(b.s().gitStashSelected, 0);
  EXPECT_EQ(b.count("git.stashes"), 1u) << "only the reload started for /b";
  ASSERT_TRUE(b.finish("git.stashes"));
  // The error belongs to /b, and a message here would be read as a problem of /a.
  EXPECT_EQ(b.app->errorMsg, "");
}

TEST(StashReload, SelectRefClearsASearchThatHidesIt) {
  Bench b;
  b.git->lists["/r"] = stashList(3);
  b.showWithStashes("/r");
  // The selection is a position in the filtered list. Position 2 no longer exists once the search
  // leaves a single row.
  b.s().gitStashSelected = 2;
  b.app->stashes.gitStashSearch = "change 2";
  b.app->stashes.stashSearchChanged();
  EXPECT_EQ(b.s().gitStashSelected, 0) << "clamped to the one filtered row";
  pushStash(b.git->lists["/r"], stash(0, "Partial stash: 1 hunk(s)", 9000));
  // Names the entry that the next reload has to select. The reload empties it again, so a later
  // one does not jump back to the same entry.
  b.s().gitStashSelectRef = "stash@{0}";
  b.app->stashes.reloadStashes();
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_EQ(b.app->stashes.gitStashSearch, "");
  EXPECT_EQ(b.s().gitStashSelectRef, "");
  ASSERT_TRUE(b.app->stashes.selectedStash());
  EXPECT_EQ(b.app->stashes.selectedStash()->Message, "Partial stash: 1 hunk(s)");

  // A search that shows the entry stays.
  b.app->stashes.gitStashSearch = "change";
  // After the push the list holds the partial stash and then changes 0, 1 and 2. The search leaves
  // refs 1, 2 and 3, so stash@{2} is at filtered position 1.
  b.s().gitStashSelectRef = "stash@{2}";
  b.app->stashes.reloadStashes();
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_EQ(b.app->stashes.gitStashSearch, "change");
  EXPECT_EQ(b.app->stashes.selectedStash()->Ref, "stash@{2}");
  EXPECT_EQ(b.s().gitStashSelected, 1) << "a filtered position";

  // The selection falls back to the first entry, or none for an empty list.
  b.s().gitStashSelected = -1;
  b.app->stashes.reloadStashes();
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_EQ(b.s().gitStashSelected, 0);
  // With no entry left the selection becomes -1, and the files of the last shown stash must go
  // too, or they would stay on screen without an owner.
  b.git->lists["/r"].clear();
  b.app->stashes.reloadStashes();
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_EQ(b.s().gitStashSelected, -1);
  EXPECT_FALSE(b.app->stashes.selectedStash());
  EXPECT_TRUE(b.d().gitStashFiles.empty());
}

// [SECTION] Commands

TEST(StashCommands, CreateFollowsTheFormAndRefusesNothingToStash) {
  Bench b;
  // Both files are unstaged, so with staged only the number of stashable changes is 0 and the
  // create below is refused before a task starts.
  b.git->changes["/r"] = {change("work.txt", false), change("new.txt", false, true)};
  b.showWithStashes("/r");
  b.s().gitStashStagedOnly = true;
  b.app->stashes.createStash();
  EXPECT_EQ(b.count("git.stash.create"), 0u);
  EXPECT_EQ(b.app->errorMsg, locales::WorkbenchStashNothing());
  // The refusal is the form's own message and not a failure from the service, so it carries no
  // code.
  EXPECT_EQ(b.app->errorCode, "");

  b.s().gitStashStagedOnly = false;
  b.s().gitStashIncludeUntracked = true;
  b.s().gitStashMessage = "  before rebase  ";
  b.app->stashes.createStash();
  ASSERT_TRUE(b.finish("git.stash.create"));
  ASSERT_EQ(b.git->stashCalls.back().Op, "create");
  // A reference into stashCalls, good until the next recorded call may move the vector. Read what
  // is needed before running another command.
  const model::StashRequest& req = b.git->stashCalls.back().Create;
  // The message is trimmed before it is sent.
  EXPECT_EQ(req.Message, "before rebase");
  EXPECT_TRUE(req.IncludeUntracked);
  EXPECT_FALSE(req.StagedOnly);
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashCreated());
  EXPECT_EQ(b.s().gitStashMessage, "");
  // A created stash changes both the stash list and the working tree, so each is read again.
  EXPECT_EQ(b.count("git.stashes"), 1u);
  EXPECT_EQ(b.count("git.status"), 1u);

  // Staged only never takes untracked files, whatever the other box says.
  b.git->changes["/r"].push_back(change("ready.txt", true));
  // createStash judges by the status the app already holds, so the new staged file has to be
  // loaded first or the command would be refused.
  b.app->workbench.refreshGit();
  b.finishAll("git.status");
  // The untracked box is still ticked from above, which is what makes the check on the request at
  // the end meaningful.
  b.s().gitStashStagedOnly = true;
  b.app->stashes.createStash();
  ASSERT_TRUE(b.finish("git.stash.create", apperr::New(apperr::Kind::Git, "git.stash.create", "boom")));
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_EQ(b.s().gitStashMessage, "") << "already empty";
  // The failure leaves the form usable: the same command runs again and this time reaches the
  // service.
  b.app->stashes.createStash();
  ASSERT_TRUE(b.finish("git.stash.create"));
  EXPECT_FALSE(b.git->stashCalls.back().Create.IncludeUntracked);
  EXPECT_TRUE(b.git->stashCalls.back().Create.StagedOnly);
}

// A stash that lands after another repository is shown leaves the message
// typed there since.
TEST(StashCommands, AStashLandingAfterASwitchKeepsTheMessageTypedSince) {
  Bench b;
  b.git->changes["/r"] = {change("work.txt", false)};
  b.showWithStashes("/r");
  b.s().gitStashMessage = "for r";
  b.app->stashes.createStash();
  // Changes the identity of the shown repository in place, so the stash lands on a repository
  // other than the one it was started for while the form stays as it is.
  b.app->workbench.shown().gitRepo.ID = b.app->workbench.shown().gitRepo.Root = "/other";
  b.s().gitStashMessage = "typed for other";
  ASSERT_TRUE(b.finish("git.stash.create"));
  // The request took its message when the command started, so text typed later does not reach it.
  EXPECT_EQ(b.git->stashCalls.back().Create.Message, "for r");
  EXPECT_EQ(b.s().gitStashMessage, "typed for other");
}

TEST(StashCommands, PathStashPassesUntrackedForAnUntrackedFile) {
  Bench b;
  b.git->changes["/r"] = {change("src/work.txt", false), change("notes.md", false, true)};
  b.showWithStashes("/r");
  // The second path has blanks around it. It must be trimmed before it is looked up among the
  // changes, or the file would not be recognised as untracked and the request would leave it out.
  for (const auto& [path, untracked] : {std::pair{"src/work.txt", false}, std::pair{" notes.md ", true}}) {
    b.app->stashes.createStashPath(path);
    ASSERT_TRUE(b.finish("git.stash.path"));
    const model::StashRequest& req = b.git->stashCalls.back().Create;
    const std::string trimmed = base::TrimSpaceCopy(path);
    EXPECT_EQ(req.Paths, std::vector<std::string>{trimmed});
    EXPECT_EQ(req.Message, "WIP: " + trimmed);
    EXPECT_EQ(req.IncludeUntracked, untracked) << path;
    EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashPathDone(trimmed));
  }
  // A path that is blank after trimming starts no task.
  b.app->stashes.createStashPath("  ");
  EXPECT_EQ(b.count("git.stash.path"), 0u);
}

TEST(StashCommands, SelectionAsksThenStashesAndSelectsTheNewEntry) {
  Bench b;
  b.git->changes["/r"] = {change("a.txt", false), change("u.txt", false, true)};
  b.showWithStashes("/r");
  Workbench& wb = b.app->workbench;
  wb.workbenchTab = WorkbenchTab::Changes;  // where the diff a selection is made on shows
  model::Diff d;
  d.Path = "a.txt";
  // The fingerprint travels with the request as Expected, so the service can tell whether the file
  // still has the diff the selection was made on.
  d.Fingerprint = "fp-1";
  b.app->diffView.gitDiff = d;

  // Nothing chosen: a toast and no dialog.
  wb.shown().gitSelectedPath = "a.txt";
  b.app->stashes.stashSelectedHunks();
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashSelectionEmpty());
  EXPECT_FALSE(b.app->confirmOpen());

  // An untracked file has no hunks to choose.
  wb.shown().gitSelectedPath = "u.txt";
  b.app->stashes.stashHunk(0);
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashSelectionUntracked());
  EXPECT_FALSE(b.app->confirmOpen());

  // The staged side offers no stash.
  wb.shown().gitSelectedPath = "a.txt";
  // Everything else would allow the stash here: the file is tracked and a diff is shown. The side
  // alone prevents it.
  wb.shown().gitDiffStaged = true;
  b.app->stashes.stashHunk(0);
  EXPECT_FALSE(b.app->confirmOpen());
  wb.shown().gitDiffStaged = false;

  b.app->stashes.stashHunk(2);
  ASSERT_TRUE(b.app->confirmOpen());
  EXPECT_EQ(b.app->confirmKindName(), "stash-selection");
  // Returns a copy, so what is passed to runStashSelection does not depend on the payload staying
  // as it is. std::get throws if another kind of confirmation is open.
  auto selection = [&] { return std::get<StashSelectionConfirm>(b.app->confirmPayload); };
  EXPECT_EQ(selection().Path, "a.txt");
  EXPECT_EQ(selection().Expected, "fp-1");
  EXPECT_EQ(selection().Message, locales::WorkbenchStashSelectionDefaultMessage("1"));
  // This is the number of hunks chosen, not the index: hunk 2 was picked, and it is one hunk.
  EXPECT_EQ(selection().Hunks, 1);
  EXPECT_EQ(selection().Files, 1);
  ASSERT_EQ(selection().Ops.size(), 1u);
  EXPECT_EQ(selection().Ops[0].Hunk, 2);
  // An operation without lines takes the whole hunk; the next case names a single line instead.
  EXPECT_TRUE(selection().Ops[0].Lines.empty());

  // The line menu's entry: one hunk, one line, and the form's message.
  b.s().gitStashMessage = " keep ";
  b.app->stashes.requestStashSelection("a.txt", {model::DiffOp{1, {4}}});
  // Text in the form replaces the default message, after trimming.
  EXPECT_EQ(selection().Message, "keep");

  // A stale diff reloads the diff and nothing else.
  b.drop("git.diff");
  b.app->stashes.runStashSelection(selection());
  ASSERT_TRUE(b.finish("git.stash.selection", apperr::New(apperr::Kind::GitStale, "git.stash.selection", "changed")));
  EXPECT_EQ(b.app->errorCode, "git_stale");
  EXPECT_EQ(b.count("git.diff"), 1u);
  EXPECT_EQ(b.count("git.stashes"), 0u);
  b.drop("git.diff");

  // A choice left over from the old diff; it must be gone after success, since its hunk is no
  // longer in the working tree.
  b.app->diffView.gitDiffChosen = {"1"};
  b.app->stashes.runStashSelection(selection());
  ASSERT_TRUE(b.finish("git.stash.selection"));
  const model::StashSelectionRequest& req = b.git->selections.back();
  ASSERT_EQ(req.Paths.size(), 1u);
  EXPECT_EQ(req.Paths[0].Path, "a.txt");
  // Whole would take the complete file; a selection has to rely on its operations instead.
  EXPECT_FALSE(req.Paths[0].Whole);
  EXPECT_EQ(req.Paths[0].Expected, "fp-1");
  EXPECT_EQ(req.Paths[0].Ops[0].Lines, std::vector<int>{4});
  EXPECT_EQ(req.Message, "keep");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashSelectionDone("1", "stash@{0}"));
  EXPECT_TRUE(b.app->diffView.gitDiffChosen.empty());
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "snap-sel") << "the partial stash can be undone";

  // The reload selects the new entry even behind a search that hides it.
  b.app->stashes.gitStashSearch = "change 1";
  // The reload is already waiting, but the service is asked when the task finishes, so an entry
  // added now is still in its result.
  pushStash(b.git->lists["/r"], stash(0, "keep", 9000));
  ASSERT_TRUE(b.finish("git.stashes"));
  EXPECT_EQ(b.app->stashes.selectedStash()->Message, "keep");

  // Any other failure reports and refreshes the status.
  b.finishAll("git.status");
  b.git->selectionErr = apperr::New(apperr::Kind::Validation, "git.stash.selection", "selection contains no changed lines");
  b.app->stashes.requestStashSelection("a.txt", {model::DiffOp{0, {0}}});
  b.app->stashes.runStashSelection(selection());
  ASSERT_TRUE(b.finish("git.stash.selection"));
  // The user sees the translated text for the kind of error, not the service's wording.
  EXPECT_EQ(b.app->errorMsg, msg::T("errorsValidation"));
  EXPECT_EQ(b.count("git.status"), 1u);
}

TEST(StashCommands, HunkAndLineStashesRefuseWhileWhiteSpaceIsIgnored) {
  Bench b;
  b.git->changes["/r"] = {change("a.txt", false)};
  b.showWithStashes("/r");
  b.app->shown().gitSelectedPath = "a.txt";
  b.app->prefs.gitDiffIgnoreWS = true;
  // Each way into a partial stash needs the guard of its own, since the hunk and line numbers come
  // from a diff that leaves white space changes out.
  const std::function<void()> entries[] = {
      [&] { b.app->stashes.stashHunk(0); },
      [&] { b.app->stashes.stashSelectedHunks(); },
      [&] { b.app->stashes.requestStashSelection("a.txt", {model::DiffOp{0, {1}}}); },
  };
  for (const auto& run : entries) {
    // Clears the previous round's error, so each entry has to report its own.
    b.app->clearError();
    run();
    EXPECT_FALSE(b.app->confirmOpen());
    EXPECT_EQ(b.app->errorMsg, locales::WorkbenchDiffWSStageOff());
    EXPECT_EQ(b.app->errorCode, "validation");
  }
  // The whole file still stashes.
  b.app->stashes.createStashPath("a.txt");
  EXPECT_EQ(b.count("git.stash.path"), 1u);
}

TEST(StashCommands, ApplyAndPopTakeTheSelectedEntryAndTheIndexOption) {
  Bench b;
  b.git->lists["/r"] = stashList(3);
  b.showWithStashes("/r");
  b.s().gitStashSelected = 1;
  b.d().gitStashRestoreIndex = true;
  // Pop and apply share the task name git.stash.apply; the recorded Op shows which of them reached
  // the service.
  b.app->stashes.applyStash(true);
  b.d().gitStashRestoreIndex = false;  // read when the command started
  b.app->toastMsg.clear();
  ASSERT_TRUE(b.finish("git.stash.apply"));
  const StashCall& call = b.git->stashCalls.back();
  EXPECT_EQ(call.Ref, "stash@{1}");
  EXPECT_EQ(call.Op, "pop");
  EXPECT_TRUE(call.RestoreIndex);
  EXPECT_EQ(b.app->toastMsg, "") << "no toast";
  EXPECT_EQ(b.count("git.stashes"), 1u);
  EXPECT_EQ(b.count("git.status"), 1u);
  // Lands the reloads of the successful pop, so the counts after the failed apply start from zero.
  b.finishAll("git.stashes");
  b.finishAll("git.status");

  b.git->stashErr["stash@{1}"] = apperr::New(apperr::Kind::GitConflict, "git.stash.apply", "conflict");
  b.app->stashes.applyStash(false);
  ASSERT_TRUE(b.finish("git.stash.apply"));
  EXPECT_EQ(b.app->errorCode, "git_conflict");
  EXPECT_EQ(b.count("git.stashes"), 0u) << "a failed apply keeps the list";
  // An apply that ends in a conflict can still have changed files, so the status is read although
  // the command failed.
  EXPECT_EQ(b.count("git.status"), 1u) << "but the status is read again";
}

TEST(StashCommands, RestoresAskFirstAndDropTheirCompletionOnARepositoryChange) {
  Bench b;
  b.git->lists["/r"] = stashList(1);
  b.showWithStashes("/r");
  // A blank commit asks nothing, since there would be no revision to restore from.
  b.app->stashes.requestRestoreCommitFile("  ", "a.txt");
  EXPECT_FALSE(b.app->confirmOpen());
  b.app->stashes.requestRestoreCommitFile("0123456789abcdef", "src/a.txt");
  EXPECT_EQ(b.app->confirmKindName(), "restore-commit-file");
  restoreAsked(*b.app);
  ASSERT_TRUE(b.finish("git.commit.restore-path"));
  EXPECT_EQ(b.git->restores.back(), "0123456789abcdef:src/a.txt");
  // The toast shortens the commit to seven characters, while the service got the full hash.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchCommitFileRestored("src/a.txt", "0123456"));
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "snap-rev");
  EXPECT_EQ(b.count("git.stashes"), 0u) << "a commit restore leaves the stashes alone";
  EXPECT_EQ(b.count("git.status"), 1u);

  b.app->stashes.requestRestoreStashFile("stash@{0}", "a.txt");
  restoreAsked(*b.app);
  ASSERT_TRUE(b.finish("git.stash.restore-path"));
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashFileRestored("a.txt"));
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "snap-stash");
  EXPECT_EQ(b.count("git.stashes"), 1u);
  b.finishAll("git.stashes");

  b.d().gitStashFileChosen = {true, true};
  // Calls the restore directly, without a confirmation. Three paths bring three snapshots, and the
  // undo keeps the last of them.
  b.app->stashes.restoreStashFiles("stash@{0}", {"a.txt", "b.txt", "c.txt"});
  ASSERT_TRUE(b.finish("git.stash.restore-paths"));
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashFilesRestored("3"));
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "snap-2") << "the last snapshot of the list";
  // The flags are cleared but the vector keeps its length, so it still matches the rows of the
  // file list.
  EXPECT_EQ(b.d().gitStashFileChosen, (std::vector<bool>{false, false}));

  // Started for /r, landing while /s is shown: nothing of it reaches the screen.
  b.git->lists["/s"] = {};
  b.app->toastMsg.clear();
  // Each request is run at once because the next one replaces the payload of the open
  // confirmation.
  b.app->stashes.requestRestoreStashFile("stash@{0}", "a.txt");
  restoreAsked(*b.app);
  b.app->stashes.restoreStashFiles("stash@{0}", {"a.txt"});
  b.app->stashes.requestRestoreCommitFile("abc", "a.txt");
  restoreAsked(*b.app);
  b.show("/s");
  b.finishAll("git.stashes");
  // Snapshots from the steps above must not be mistaken for one left by the late completions.
  b.app->shown().gitLastSnapshot = {};
  // Measured before the late tasks land; a stash restore that still acted on the screen would add
  // a reload.
  const size_t stashReloads = b.count("git.stashes");
  for (const char* t : {"git.stash.restore-path", "git.stash.restore-paths", "git.commit.restore-path"})
    ASSERT_TRUE(b.finish(t)) << t;
  EXPECT_EQ(b.app->toastMsg, "");
  EXPECT_TRUE(b.app->shown().gitLastSnapshot.ID.empty());
  EXPECT_EQ(b.count("git.stashes"), stashReloads);
}

// The undo notice offers the snapshot the drop itself took, not whichever
// stash snapshot the store lists newest.
TEST(StashCommands, DropKeepsTheSnapshotItsDropTookInItsOwnRepository) {
  Bench b;
  b.git->lists["/r"] = stashList(2);
  // The store offers stash-8 as its newest stash snapshot. A drop that looked there would show
  // that ID instead of the one its own call returned.
  b.git->snapshots.resize(3);
  b.git->snapshots[0].ID = "file-9";
  b.git->snapshots[0].Kind = "file";
  b.git->snapshots[1].ID = "stash-8";
  b.git->snapshots[1].Kind = "stash";
  b.git->snapshots[2].ID = "stash-7";
  b.git->snapshots[2].Kind = "stash";
  b.showWithStashes("/r");
  b.app->requestConfirm(DropStashConfirm{"stash@{1}"});
  // Runs the action of the confirmation itself, so the path from the dialog to dropStash is
  // covered and not just the command.
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  e->Action();
  ASSERT_TRUE(b.finish("git.stash.drop"));
  EXPECT_EQ(b.git->stashCalls.back().Ref, "stash@{1}");
  EXPECT_EQ(b.git->stashCalls.back().Op, "drop");
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "dropped stash@{1}");
  EXPECT_EQ(b.git->snapshotReads, 0) << "the drop answers its snapshot itself";
  EXPECT_EQ(b.count("git.stashes"), 1u);
  b.finishAll("git.stashes");

  // A failed drop reads no snapshot.
  b.git->stashErr["stash@{0}"] = apperr::New(apperr::Kind::Git, "git.stash.drop", "boom");
  // Empties the undo left by the first drop, or the check after the failure would find that one.
  b.app->shown().gitLastSnapshot = {};
  b.app->stashes.dropStash("stash@{0}");
  ASSERT_TRUE(b.finish("git.stash.drop"));
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_TRUE(b.app->shown().gitLastSnapshot.ID.empty());

  // Landing on another repository: its snapshot is not this screen's undo.
  b.git->stashErr.clear();
  b.app->stashes.dropStash("stash@{0}");
  // The switch happens while the drop is still waiting. Offering its snapshot here would let the
  // user undo into the wrong repository.
  b.show("/s");
  ASSERT_TRUE(b.finish("git.stash.drop"));
  EXPECT_TRUE(b.app->shown().gitLastSnapshot.ID.empty());
}

TEST(StashCommands, MultiDropGoesHighestFirstAndOnPastAFailure) {
  Bench b;
  b.git->lists["/r"] = stashList(5);
  b.git->snapshots.resize(1);
  b.git->snapshots[0].ID = "stash-1";
  b.git->snapshots[0].Kind = "stash";
  b.showWithStashes("/r");

  // Chosen rows hidden by the search are still among the chosen refs, in list order.
  b.s().gitStashSelection = {"stash@{3}", "stash@{1}"};
  b.app->stashes.gitStashSearch = "change 1";
  EXPECT_EQ(b.app->stashes.selectedStashRefs(), (std::vector<std::string>{"stash@{1}", "stash@{3}"}));
  b.app->stashes.requestDropStashes({"stash@{1}"});
  EXPECT_FALSE(b.app->confirmOpen()) << "one ref asks the single drop";
  b.app->stashes.requestDropStashes(b.app->stashes.selectedStashRefs());
  ASSERT_TRUE(b.app->confirmOpen());
  EXPECT_EQ(b.app->confirmKindName(), "drop-stashes");

  b.git->stashErr["stash@{3}"] = apperr::New(apperr::Kind::GitLocked, "git.stash.drop", "locked");
  // Refs without a valid index are left out and the rest run from the highest down. Dropping
  // stash@{1} first would turn stash@{3} into stash@{2}, and the next drop would then hit a
  // different entry.
  b.app->stashes.dropStashes({"stash@{1}", "refs/stash", "stash@{3}", "stash@{x}"});
  ASSERT_TRUE(b.finish("git.stash.drop-many"));
  std::vector<std::string> order;
  for (const StashCall& r : b.git->stashCalls) order.push_back(r.Ref);
  EXPECT_EQ(order, (std::vector<std::string>{"stash@{3}", "stash@{1}"}));
  // The toast counts what was really dropped: of the two attempts stash@{3} was locked, which
  // leaves 1.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchDropStashesDone("1"));
  EXPECT_EQ(b.app->errorCode, "git_locked") << "the first failure";
  // The undo belongs to the drop that succeeded; the failed one made no snapshot.
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "dropped stash@{1}");
  EXPECT_TRUE(b.s().gitStashSelection.empty());
  EXPECT_EQ(b.count("git.stashes"), 1u);
  EXPECT_EQ(b.count("git.status"), 1u);

  // Nothing of a stash form: nothing runs.
  b.app->stashes.dropStashes({"refs/stash", "main"});
  EXPECT_EQ(b.count("git.stash.drop-many"), 0u);

  // Landing on another repository: dropped whole.
  b.app->toastMsg.clear();
  b.s().gitStashSelection = {"stash@{0}"};
  b.app->stashes.dropStashes({"stash@{0}", "stash@{2}"});
  b.show("/s");
  // Stands for a choice made on the new screen. A completion that cleared the selection without
  // checking the repository would wipe it.
  b.s().gitStashSelection = {"x"};
  ASSERT_TRUE(b.finish("git.stash.drop-many"));
  EXPECT_EQ(b.app->toastMsg, "");
  EXPECT_EQ(b.s().gitStashSelection, std::set<std::string>{"x"});
}

// [SECTION] Drawing

struct PaneFrame {
  // As large as the window drawn below, so the pane is not cut off by the display.
  testing::Headless gui{420, 900};
  void draw(App& a) {
    gui.Frame([&] {
      // Starts each frame with an empty probe, so a lookup sees what this frame drew. Take a new
      // pointer from FindProbe after every draw instead of keeping an old one.
      a.probe.clear();
      beginWidgetFrame(a.theme, &a.probe, 0);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 900));
      ImGui::Begin("pane");
      a.stashes.stashesPane();
      ImGui::End();
    });
  }
};

TEST(StashPane, EmptyStatesFormAndWorktrees) {
  Bench b;
  b.git->changes["/r"] = {change("work.txt", false)};
  b.showWithStashes("/r");
  b.app->probeEnabled = true;
  PaneFrame f;
  f.draw(*b.app);
  EXPECT_TRUE(testing::FindProbe(*b.app, locales::WorkbenchNoStashes()));
  const ProbeItem* create = testing::FindProbe(*b.app, locales::WorkbenchStashCreate());
  ASSERT_TRUE(create);
  // One unstaged file is enough for the button, as both options are off at first.
  EXPECT_TRUE(create->Enabled);

  // Staged only with nothing staged: the untracked box and the button are off.
  b.s().gitStashStagedOnly = true;
  f.draw(*b.app);
  EXPECT_FALSE(testing::FindProbe(*b.app, locales::WorkbenchStashCreate())->Enabled);
  EXPECT_FALSE(testing::FindProbe(*b.app, locales::WorkbenchStashIncludeUntracked())->Enabled);

  // Puts the list straight into the pane's state without a reload, since only the drawing is under
  // test.
  b.s().setList(stashList(8));
  b.s().gitStashCounts = {{"stash@{0}", 3}};
  b.app->stashes.gitStashSearch = "no such stash";
  f.draw(*b.app);
  EXPECT_TRUE(testing::FindProbe(*b.app, locales::WorkbenchStashSearchEmpty()));
  b.app->stashes.gitStashSearch.clear();
  f.draw(*b.app);
  const ProbeItem* first = testing::FindProbe(*b.app, "stash:stash@{0}");
  ASSERT_TRUE(first);
  // The same 44 per row that stashListHeight is built on; the two have to change together.
  EXPECT_EQ(first->H, 44);
  EXPECT_TRUE(testing::FindProbe(*b.app, "stash:stash@{4}")) << "five rows show";
  // Row 7 would begin 308 below the first row, past the list's 240.
  EXPECT_FALSE(testing::FindProbe(*b.app, "stash:stash@{7}")) << "the rest scroll";

  model::WorktreeInfo here, other, stale;
  here.Path = "/r";
  here.Branch = "main";
  here.Current = true;
  other.Path = "/r-feature";
  // Has a head but no branch, so the row must also work for a detached worktree.
  other.Head = "0123456789abcdef";
  stale.Path = "/gone";
  stale.Stale = true;
  b.app->worktrees.gitWorktrees = {here, other, stale};
  f.draw(*b.app);
  const ProbeItem* current = testing::FindProbe(*b.app, "worktree:/r HEAD");
  ASSERT_TRUE(current);
  EXPECT_FALSE(current->Enabled) << "the current worktree has no action";
  ASSERT_TRUE(testing::FindProbe(*b.app, "worktree:/r-feature"));
  EXPECT_TRUE(testing::FindProbe(*b.app, "worktree:/r-feature")->Enabled);
  // A stale worktree still has its row, but its action is off.
  EXPECT_FALSE(testing::FindProbe(*b.app, "worktree:/gone")->Enabled);

  // The worktree tab opens another folder, never the one shown.
  b.app->stashes.openWorktreeTab("/r");
  EXPECT_EQ(b.count("git.open"), 0u);
  b.app->stashes.openWorktreeTab("/r-feature");
  // Counted after the refused call above, so the one open task comes from /r-feature.
  EXPECT_EQ(b.count("git.open"), 1u);
}

}  // namespace
}  // namespace fq::views::stashes_test
