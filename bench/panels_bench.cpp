// The "panels" and "stashes" groups of `make bench`: the tags, reflog,
// compare and recovery panels and the stash pane's file list, their loads
// beside the git commands they run and their frames while lists scroll and
// filter (the configuration, worktrees and LFS panels are in
// toolpanels_bench.cpp).
//
// Index:
//   [SECTION] repositories of their own
//   [SECTION] the panels' loads
//   [SECTION] the panels' frames
//   [SECTION] the stash pane
#include "panels_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "apperr/error.h"
#include "config/store.h"
#include "locales/catalog_gen.h"
#include "screens.h"
#include "service/assembly/gitareas.h"

namespace fq::bench {
namespace {

using namespace screens;

// [SECTION] repositories of their own

// big.txt of 100,000 lines, 20 small files changed by 199 commits, then
// big.txt rewritten whole (a diff of 200,000 lines); 10,000 tags on those
// commits, every other one annotated.
std::string makePanelsRepo() {
  // The text is Python that uses `out` and `data` without defining them, so makeRepo has to supply
  // both. Marks 1 to 201 number the commits, and a tag's number picks its mark and its name: i =
  // 1234 gives v1.23.4 on mark 1 + 1234 % 201 = 29. The three parts of the name spell out i, so no
  // two tags collide. Odd numbers become annotated tags, even ones plain refs made by reset.
  const std::string stream = R"PY(
big = b"".join(b"big line %d\n" % i for i in range(100000))
changed = b"".join(b"big line %d changed\n" % i for i in range(100000))
paths = [b"src/file%02d.txt" % i for i in range(20)]
t = 1700000000
def commit(mark, msg, files):
    global t
    t += 60
    out.write(b"commit refs/heads/work\nmark :%d\n" % mark)
    out.write(b"author Bench <bench@example.com> %d +0000\ncommitter Bench <bench@example.com> %d +0000\n" % (t, t))
    data(msg)
    if mark > 1: out.write(b"from :%d\n" % (mark - 1))
    for p, c in files:
        out.write(b"M 100644 inline %s\n" % p); data(c)
commit(1, b"base", [(b"big.txt", big)] + [(p, b"first\n") for p in paths])
for k in range(2, 201):
    commit(k, b"change %d" % k, [(paths[k % 20], b"revision %d\n" % k)])
commit(201, b"rewrite big.txt", [(b"big.txt", changed)])
for i in range(10000):
    name = b"v%d.%d.%d" % (i // 1000, (i // 10) % 100, i % 10)
    mark = 1 + i % 201
    if i % 2:
        out.write(b"tag %s\nfrom :%d\ntagger Bench <bench@example.com> %d +0000\n" % (name, mark, 1700000000 + i))
        data(b"release %s\n\nnotes for %s\n" % (name, name))
    else:
        out.write(b"reset refs/tags/%s\nfrom :%d\n" % (name, mark))
)PY";
  const std::string dir = makeRepo("panels", stream, {});
  // A reflog of 1,000 moves over those commits, as checkouts, commits,
  // resets and rebases leave one.
  git::Runner r;
  r.Dir = dir;
  std::vector<std::string> commits;
  // Oldest first, so the front is the base commit and the back is the one that rewrites big.txt.
  std::stringstream list(output(r, {"rev-list", "--reverse", "work"}));
  for (std::string h; list >> h;) commits.push_back(h);
  // The loop below indexes up to 199 and takes the back, so a short list must stop here.
  if (commits.size() != 201) fail("the panels repository has " + std::to_string(commits.size()) + " commits");
  // Opening with trunc replaces the log git left. The stream creates no folders, so .git/logs has
  // to exist already; if the open fails, the check after the loop reports it.
  std::ofstream log(dir + "/.git/logs/HEAD", std::ios::trunc);
  const char* kinds[] = {"checkout: moving from work to v%d.%d.0", "commit: change %d", "reset: moving to HEAD~%d",
                         "rebase (finish): returning to refs/heads/work after %d", "pull: Fast-forward %d"};
  // Forty zeros are git's null object id, which stands for no earlier value in the first entry of
  // a log.
  std::string old(40, '0');
  for (int i = 0; i < 1000; ++i) {
    // 37 shares no factor with 200, so the walk visits 200 different commits before it repeats:
    // entries 0, 1 and 6 take indexes 0, 37 and 22. The last entry is pinned to the tip of work,
    // so the newest line of the log agrees with the branch.
    const std::string& now = i == 999 ? commits.back() : commits[static_cast<size_t>((i * 37) % 200)];
    char msg[96];
    // Only the first format uses both numbers; the others print i % 10 and printf ignores the
    // surplus argument. Entry 125 reads "checkout: moving from work to v5.25.0", entry 42 "reset:
    // moving to HEAD~2".
    std::snprintf(msg, sizeof msg, kinds[i % 5], i % 10, i % 100);
    // Git's own reflog line: old id, new id, identity, time, zone, then a tab before the message.
    // Entries lie one minute apart.
    log << old << ' ' << now << " Bench <bench@example.com> " << 1700100000 + i * 60 << " +0000\t" << msg << '\n';
    // Each entry starts from the id where the one before it ended, so the log forms one unbroken
    // chain.
    old = now;
  }
  if (!log) fail("cannot write the reflog of " + dir);
  return dir;
}

// The recovery store's list as the panel reads it: 200 snapshots of every
// kind, and a detail for each; a patch's preview is the store's full 256 KiB.
class SnapshotStore : public ports::ChangesAPI {
 public:
  SnapshotStore() {
    const char* kinds[] = {"patch", "file", "abort", "stash", "ref"};
    const char* actions[] = {"discard-hunk", "discard-file", "discard-batch", "stash-drop", "force-push"};
    const auto t0 = std::chrono::system_clock::now();
    // The remainder of i by 5 chooses kind and action together, which gives 40 snapshots of each
    // pair.
    for (int i = 0; i < 200; ++i) {
      model::Snapshot s;
      char id[32], path[96];
      // The index in front already makes the id unique. The product is computed in unsigned
      // arithmetic, where wrapping is well defined.
      std::snprintf(id, sizeof id, "snap-%04d-%08x", i, static_cast<unsigned>(i * 2654435761u));
      const int k = i % 5;
      // An abort snapshot covers several files, so its Path holds a message instead of a path. The
      // number in it uses the same formula as Files below, and the two must change together: i =
      // 42 gives 4 files in both.
      if (k == 2)
        std::snprintf(path, sizeof path, "fernquill: discard %d files", 2 + i % 40);
      else
        std::snprintf(path, sizeof path, "src/module%02d/component%03d/source%03d.cpp", i % 17, i % 31, i);
      s.ID = id;
      s.RepoID = "/bench/recovery";
      s.Path = path;
      s.Kind = kinds[k];
      s.Action = actions[k];
      s.Files = k == 2 ? 2 + i % 40 : 1;
      s.Bytes = 4096 + i * 1024;
      // Each snapshot is 17 minutes older than the one before, so the list stands newest first.
      s.CreatedAt = t0 - std::chrono::minutes(i * 17);
      list.push_back(std::move(s));
    }
  }
  Result<std::vector<model::Snapshot>> Snapshots(const std::string&) override { return list; }
  // Finds the snapshot by a linear search over the list and ignores the repository argument. What
  // is filled in beyond the list's own fields depends on the kind, and an unknown id comes back as
  // a NotFound error.
  Result<model::SnapshotDetail> SnapshotDetail(const std::string&, const std::string& id) override {
    auto it = std::find_if(list.begin(), list.end(), [&](const model::Snapshot& s) { return s.ID == id; });
    if (it == list.end()) return apperr::New(apperr::Kind::NotFound, "git.snapshot.detail", "no snapshot " + id);
    model::SnapshotDetail d;
    // Copies the shared fields through the base class in one assignment, so the detail agrees with
    // its row in the list, and Kind, Files and Path can be read from d below.
    static_cast<model::Snapshot&>(d) = *it;
    if (d.Kind == "abort") {
      // One path for each file counted in Files, so the count and the paths agree.
      for (int i = 0; i < d.Files; ++i) d.Paths.push_back("src/discarded/file" + std::to_string(i) + ".txt");
    } else if (d.Kind == "stash" || d.Kind == "ref") {
      d.Preview = "stash@{0}: WIP on work: 1234567 change";
      d.Remote = "origin";
      d.Branch = "work";
      d.OldOID = std::string(40, 'a');
      d.NewOID = std::string(40, 'b');
    } else {
      std::string text = "diff --git a/" + d.Path + " b/" + d.Path + "\n@@ -1,4000 +1,4000 @@\n";
      // Lines are added until the text reaches 256 * 1024 = 262144 bytes, which usually
      // overshoots. The resize then cuts it to the exact size, perhaps in the middle of a line,
      // and Truncated marks the preview as incomplete.
      for (int i = 0; text.size() < 262144; ++i) text += "-    old line " + std::to_string(i) + " of the discarded change;\n";
      text.resize(262144);
      d.Preview = std::move(text);
      d.Truncated = true;
    }
    return d;
  }
  // Public because recoveryFrameRows reads the first entry's path to find its row on screen.
  std::vector<model::Snapshot> list;
};

// [SECTION] the panels' loads

void tagAndReflogLoadRows(PanelWindow& w, service::Git& git, std::vector<Row>& rows) {
  const model::Repo& repo = w.app->shownState.gitRepo;
  const git::Runner runner = runnerOf(git, repo.ID);
  // One complete load on this thread: reloadTags queues the task, finish runs its work and
  // completion. Exactly one must run, or the figure would cover no load or several.
  auto tags = [&] {
    w.app->tags.reloadTags();
    if (w.finish("git.tags") != 1) fail("the tags panel started no load");
  };
  // This first, untimed run collects the git commands and fills the panel. The same lambda is then
  // measured against those commands replayed bare.
  Commands cmds = recordCommands(git, repo.ID, tags);
  const size_t n = w.app->tags.gitTags.size();
  if (n != 10000) fail("the tags panel listed " + std::to_string(n) + " tags");
  Pair p = measurePair(7, tags, replay(runner, cmds));
  rows.push_back(pairRow("tags panel, tag list",
                         "the git.tags load to its completion, " + count(n) + " tags, half annotated, vs " + gitCommands(cmds),
                         p));

  // Opening the panel is what starts its load. The drop discards whatever else was queued, so
  // nothing carries over into the next run.
  auto reflog = [&] {
    w.app->reflogPanel.openReflog();
    if (w.finish("git.reflog") != 1) fail("the reflog panel started no load");
    w.drop();
  };
  // Reusing cmds is fine here although replay keeps a reference to it, because the replay of the
  // tag commands has finished by now.
  cmds = recordCommands(git, repo.ID, reflog);
  const size_t entries = w.app->reflogPanel.gitReflog.size();
  p = measurePair(9, reflog, replay(runner, cmds));
  rows.push_back(pairRow("reflog panel, page",
                         "the git.reflog load to its completion, " + std::to_string(entries) +
                             " entries of 1,000, vs " + gitCommands(cmds),
                         p));
  // The same window goes on to draw the tags panel's frames, and an open reflog panel would be
  // drawn in them too.
  w.app->reflogPanel.reflogOpen = false;
}

// The compare panel's list of the generated repository's root against its
// tip: 200,000 commits apart.
void compareLoadRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows) {
  const model::Repo repo = repoRecord(*git, id);
  const git::Runner runner = runnerOf(*git, repo.ID);
  // The whole output is used as one revision, so main must have a single root commit; several
  // roots would give several lines.
  const std::string first = output(runner, {"rev-list", "--max-parents=0", "main"});
  const std::string tip = output(runner, {"rev-parse", "main"});
  PanelWindow w(realServices(git), repo);
  auto list = [&] {
    w.app->compare.openCompareRange(first, "", tip, "", "");
    if (w.finish("git.compare") != 1) fail("the compare panel started no load");
    // The first file's diff it asks for next is not part of the list.
    w.drop();
  };
  const Commands cmds = recordCommands(*git, repo.ID, list);
  const size_t files = w.app->compare.compareFiles.size();
  // Without this check an empty comparison would be timed as if it were a real list.
  if (files == 0) fail("the compare panel listed no files");
  const Pair p = measurePair(3, list, replay(runner, cmds));
  rows.push_back(pairRow("compare panel, file list",
                         "the git.compare load to its completion, root against main: " + count(files) +
                             " files and the commit counts, vs " + gitCommands(cmds),
                         p));
}

// [SECTION] the panels' frames

void tagFrameRows(PanelWindow& w, std::vector<Row>& rows) {
  // Tasks queued by a frame are discarded unrun, so no load lands between the measured frames.
  auto between = [&w] { w.drop(); };
  views::TagsPanel& tags = w.app->tags;
  tags.openTags();
  // The load has to be finished before the drop below, which would otherwise throw it away and
  // leave the panel empty.
  if (w.finish("git.tags") != 1) fail("the tags panel started no load");
  w.drop();
  w.settle(between);
  // The panel draws tags in the order of its filtered indexes, so the top row is looked up through
  // them instead of taken from the front of gitTags.
  const std::string first = "tag:" + tags.gitTags[static_cast<size_t>(tags.filteredTagIndexes().front())].Name;
  rows.push_back(listScrollRow(w, first, "the tags panel drew no row ", "tags panel, scroll",
                               "App::View, 10,000 tags scrolling by wheel, 5 lines a frame", 5, between));
  const std::optional<views::ProbeItem> field = w.probe(locales::WorkbenchTagSearchPlaceholder(), between);
  if (!field) fail("the tags panel drew no filter");
  // The click puts the keyboard focus in the filter; without it the typed characters would not
  // reach the field.
  w.click(centre(*field).x, centre(*field).y, between);
  // Four characters typed and four taken back make 8 timed frames a cycle, so 5 cycles give 40
  // samples.
  rows.push_back(frameRow("tags panel, filter",
                          "App::View, \"v1.2\" typed into the filter over 10,000 tags and taken back, a key a frame",
                          filterFrames(w, "v1.2", 5, [&] { return tags.gitTagSearch; }, between)));
  tags.tagsOpen = false;
}

// Follows the same order as the tags panel: open, land the load, settle, scroll, then filter. It
// relies on the window's other panels being closed, and closes its own at the end.
void reflogFrameRows(PanelWindow& w, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  views::ReflogPanel& panel = w.app->reflogPanel;
  panel.openReflog();
  if (w.finish("git.reflog") != 1) fail("the reflog panel started no load");
  w.drop();
  w.settle(between);
  // Reflog rows are found on screen by their message, so the newest entry's message serves as the
  // label. The front must exist, which holds because the log was written with 1,000 entries.
  const std::string first = panel.gitReflog.front().Message;
  const std::string n = std::to_string(panel.gitReflog.size());
  rows.push_back(listScrollRow(w, first, "the reflog panel drew no row ", "reflog panel, scroll",
                               "App::View, the reflog's " + n + " entries scrolling by wheel", 2, between, 100));
  const std::optional<views::ProbeItem> field = w.probe(locales::WorkbenchReflogSearchPlaceholder(), between);
  if (!field) fail("the reflog panel drew no filter");
  w.click(centre(*field).x, centre(*field).y, between);
  rows.push_back(frameRow("reflog panel, filter",
                          "App::View, \"reset\" typed into the filter over " + n + " entries and taken back",
                          filterFrames(w, "reset", 4, [&] { return panel.gitReflogSearch; }, between)));
  panel.reflogOpen = false;
}

// Measures the diff view instead of the file list, so it has no row to pass to listScrollRow and
// checks the scrolling through the child window's offset.
void compareFrameRows(PanelWindow& w, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  views::ComparePanel& panel = w.app->compare;
  git::Runner r;
  r.Dir = w.app->shownState.gitRepo.Root;
  panel.openCompareRange(output(r, {"rev-list", "--max-parents=0", "work"}), "", output(r, {"rev-parse", "work"}), "",
                         "big.txt");
  // The order matters: the completion of git.compare is what asks for the file's diff, so the
  // second finish finds a task only after the first has run. The || evaluates them left to right.
  if (w.finish("git.compare") != 1 || w.finish("git.compare.diff") != 1) fail("the compare panel loaded no diff");
  w.drop();
  if (panel.compareDiffPath != "big.txt" || panel.compareDiffRows.empty()) fail("the compare panel shows no big.txt");
  w.settle(between);
  const std::optional<views::ProbeItem> area = w.probe("compare-diff:big.txt", between);
  if (!area) fail("the compare panel drew no diff");
  const ImVec2 at = centre(*area);
  ImGuiIO& io = ImGui::GetIO();
  // Turns the wheel 40 notches down before timing, to prove that the pointer is over the scrolling
  // area. The turn is not undone, so the timed frames start from a diff already scrolled.
  for (int i = 0; i < 8; ++i) {
    io.MousePos = at;
    io.MouseWheel = -5;
    w.frame();
    between();
  }
  io.MouseWheel = 0;
  // Covers both failures at once: childScroll gives -1 when there is no such child window and 0
  // when it did not move.
  if (childScroll("##compare-diff") <= 0) fail("the compare panel's diff did not scroll");
  size_t lines = 0;
  // The diff held by the panel may keep fewer lines than the full change has, so the row reports
  // the number really scrolled over.
  for (const model::Hunk& h : panel.compareDiff.Hunks) lines += h.Lines.size();
  rows.push_back(frameRow("compare panel, scroll",
                          "App::View, the diff of big.txt rewritten whole (200,000 lines, " + count(lines) +
                              " kept) scrolling by wheel, 5 lines a frame",
                          scrollFrames(w, at, 200, 5, between)));
  panel.compareOpen = false;
}

void recoveryFrameRows(std::vector<Row>& rows) {
  auto store = std::make_shared<SnapshotStore>();
  ports::Services s;
  views::testing::UseGit(s, store);
  model::Repo repo;
  repo.ID = repo.Root = "/bench/recovery";
  repo.GitDir = repo.Root + "/.git";
  repo.Name = "recovery";
  repo.Branch = "work";
  PanelWindow w(s, repo);
  // The preview of a newly chosen snapshot lands between frames, as it would.
  auto between = [&w] {
    // The number of tasks run is ignored, since a frame that chooses no new snapshot queues none.
    // Finish must come before drop, or the preview would be discarded instead of landing.
    w.finish("git.snapshot.detail");
    w.drop();
  };
  views::RecoveryPanel& panel = w.app->recoveryPanel;
  panel.openRecovery();
  if (w.finish("git.snapshots") != 1) fail("the recovery panel started no load");
  between();
  w.settle(between);
  // An empty ID means that no detail has landed, and the scroll row would then be measured without
  // the preview its description names.
  if (panel.recoveryDetail.ID.empty()) fail("the recovery panel shows no preview");
  const std::string first = store->list.front().Path;
  rows.push_back(listScrollRow(w, first, "the recovery panel drew no row ", "recovery panel, scroll",
                               "App::View, 200 snapshots scrolling by wheel beside a 256 KiB patch preview", 3,
                               between));
  const std::optional<views::ProbeItem> field = w.probe(locales::WorkbenchRecoverySearchPlaceholder(), between);
  if (!field) fail("the recovery panel drew no filter");
  w.click(centre(*field).x, centre(*field).y, between);
  // The text stands in the paths of module10 to module16 but not in module01, so typing it narrows
  // the list in steps. Its 7 characters make 14 timed frames a cycle, 42 in all.
  rows.push_back(frameRow("recovery panel, filter",
                          "App::View, \"module1\" typed into the filter over 200 snapshots and taken back",
                          filterFrames(w, "module1", 3, [&] { return panel.recoverySearch; }, between)));
}

// [SECTION] the stash pane

// 10,000 files of one commit, each changed and the change stashed.
std::string makeStashRepo() {
  // Files are spread over 100 folders of 100 each: i = 1234 becomes src/d12/file01234.txt.
  const std::string stream = R"PY(
out.write(b"commit refs/heads/work\nmark :1\n")
out.write(b"author Bench <bench@example.com> 1700000000 +0000\ncommitter Bench <bench@example.com> 1700000000 +0000\n")
data(b"base")
for i in range(10000):
    out.write(b"M 100644 inline src/d%02d/file%05d.txt\n" % (i // 100, i)); data(b"line one of %d\nline two\n" % i)
)PY";
  // git stash stores its work as commits, which need an author, so the repository gets an identity
  // of its own instead of depending on the machine's configuration.
  const std::string dir =
      makeRepo("stash", stream, {"config user.name Bench", "config user.email bench@example.com"});
  // Python appends a line to each file and has exited, with its files closed, before git looks at
  // them. The && chain makes a failure at any step the result of the whole command. The path
  // stands in single quotes, so it must contain none itself.
  const std::string change =
      "cd '" + dir +
      "' && python3 -c \"[open('src/d%02d/file%05d.txt' % (i // 100, i), 'a').write('changed\\n') for i in "
      "range(10000)]\" && git stash push -q -m 'bench: every file'";
  if (std::system(change.c_str()) != 0) fail("cannot stash the changes of " + dir);
  return dir;
}

}  // namespace

void panelRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows) {
  compareLoadRows(git, id, rows);
  const std::string dir = makePanelsRepo();
  {
    // The block ends this window's life before recoveryFrameRows creates its own. Inside it the
    // loads come first, and each function closes the panel it opened, so that the next one is
    // drawn alone.
    PanelWindow w(realServices(git), repoRecord(*git, openRepo(git, dir)));
    tagAndReflogLoadRows(w, *git, rows);
    tagFrameRows(w, rows);
    reflogFrameRows(w, rows);
    compareFrameRows(w, rows);
  }
  recoveryFrameRows(rows);
  toolPanelRows(git, rows);
}

void stashRows(std::vector<Row>& rows) {
  const std::string dir = makeStashRepo();
  auto cfg = std::make_shared<config::Store>("/nonexistent/settings.json", logging::Logger{});
  auto git = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
  PanelWindow w(realServices(git), repoRecord(*git, openRepo(git, dir)));
  const model::Repo& repo = w.app->shownState.gitRepo;
  views::StashesPane& pane = w.app->stashes;
  pane.reloadStashes();
  // The stash list must land before any file list can be asked for, because the files belong to an
  // entry of that list.
  if (w.finish("git.stashes") != 1 || pane.gitStashes.size() != 1) fail("the stash pane listed no stash");
  w.drop();
  auto files = [&] {
    pane.loadStashFiles();
    if (w.finish("git.stash.files") != 1) fail("the stash pane started no file list load");
  };
  const Commands cmds = recordCommands(*git, repo.ID, files);
  views::StashDetail& detail = w.app->stashDetail;
  // The load is started on the pane, but its result lands in the separate stash detail, which is
  // where the files are counted.
  const size_t n = detail.gitStashFiles.size();
  if (n != 10000) fail("the stash pane listed " + std::to_string(n) + " files");
  const git::Runner runner = runnerOf(*git, repo.ID);
  const Pair p = measurePair(5, files, replay(runner, cmds));
  rows.push_back(pairRow("stash pane, file list",
                         "the git.stash.files load to its completion, a stash of " + count(n) + " files, vs " +
                             gitCommands(cmds),
                         p));

  // The Stash tab as a user reaches it: the list loaded, its entry's files beside it.
  auto between = [&w] { w.drop(); };
  w.app->showWorkbenchTab(views::WorkbenchTab::Stashes);
  // The results of these two calls are not checked, because the tab may have nothing left to load.
  // The file count below is the real test. The list goes first, as its completion may ask for the
  // files.
  w.finish("git.stashes");
  w.finish("git.stash.files");
  w.drop();
  w.settle(between);
  if (detail.gitStashFiles.size() != n) fail("the Stash tab shows no stash's files");
  const std::string first = "stash-file:" + detail.gitStashFiles.front().Path;
  rows.push_back(listScrollRow(
      w, first, "the stash pane drew no row ", "stash pane, file list scroll",
      "App::View, Stash tab with the stash's " + count(n) + " files scrolling by wheel, 5 lines a frame", 5, between));
}

}  // namespace fq::bench
