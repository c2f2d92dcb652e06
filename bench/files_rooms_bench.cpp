// The "files" group of `make bench`: quick open's ranking over the generated
// repository's 100,000-path quick list and the dialog's frames while a query
// is typed, and frames of the Files tab: the tree with the generated
// repository's 1,000 folders expanded, and on a repository of its own a
// folder of 2,000 entries, a 5,000-line preview and 500 search hits.
#include <cstdio>

#include "locales/catalog_gen.h"
#include "rooms_bench.h"
#include "screens.h"
#include "service/tools/files.h"
#include "service/core/git.h"
#include "views/files/quick_rank.h"

namespace fq::bench {
namespace {

using namespace screens;

constexpr int kManyEntries = 2000, kPreviewLines = 5000;

// A folder of 2,000 files, each holding the word the search looks for, and
// a 5,000-line C++ file.
std::string makeFilesRepo() {
  const std::string stream = R"PY(
out.write(b"commit refs/heads/work\nmark :1\n")
out.write(b"author Bench <bench@example.com> 1700000000 +0000\ncommitter Bench <bench@example.com> 1700000000 +0000\n")
data(b"base")
for i in range(2000):
    out.write(b"M 100644 inline many/entry%04d.txt\n" % i); data(b"first line\nthe needle of entry %d\nlast line\n" % i)
src = b"".join(b"int function%d(int value) { return value * %d + 17; }  // the comment of line %d\n" % (i, i, i)
              for i in range(5000))
out.write(b"M 100644 inline src/big.cpp\n"); data(src)
)PY";
  return makeRepo("files", stream, {});
}

ports::Services withFiles(const std::shared_ptr<service::Git>& git) {
  ports::Services s = realServices(git);
  s.Files = std::make_shared<service::Files>(git, logging::Logger{});
  return s;
}

// Lets every listing of the tree land, as many rounds as expanding needs.
void landListings(PanelWindow& w) {
  while (w.finish("files.list") > 0) {
  }
}

// [SECTION] quick open

void quickRows(PanelWindow& w, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  views::QuickOpen& q = w.app->quick;
  q.openQuickOpen();
  if (w.finish("files.quick-open") != 1) fail("quick open started no load of its file list");
  w.drop();
  const std::vector<std::string> files = q.quickFiles;
  if (files.size() < 100000 || q.quickCapped)
    fail("quick open's list held " + std::to_string(files.size()) + " paths, not the repository's 100,000");

  // The queries a user types, from one letter to a nested file's name, with
  // a recent path counted; each ranked alone, as a changed query ranks.
  const std::vector<std::string> recents = {files[17], files[40000], files[99999]};
  const std::vector<std::string> queries = {"f", "d1", "d12", "d12/f3", "d123f45", "f99", "side", "zzz", ""};
  std::vector<double> cpu;
  size_t found = 0;
  for (int round = 0; round < 5; ++round) {
    for (const std::string& query : queries) {
      const double c0 = threadCpuMillis();
      const std::vector<views::quickRow> ranked = views::rankQuickFiles(files, query, recents, views::kQuickRowLimit);
      cpu.push_back(threadCpuMillis() - c0);
      found += ranked.size();
    }
  }
  if (found == 0) fail("quick open ranked no rows");
  rows.push_back(frameRow("quick open, rank",
                          "rankQuickFiles over the 100,000-path quick list, 100 rows kept, queries \"f\" to \"d123f45\" "
                          "and one that finds none",
                          cpu, "runs"));

  // A list this long ranks off the interface thread: from the typed query to
  // its first rows, a path of the last folder among them.
  std::vector<double> firstRows;
  for (int round = 0; round < 5; ++round) {
    for (const std::string& query : {std::string("d999/f9"), std::string("d12f3"), std::string("f99")}) {
      q.quickQuery = query;
      q.quickQueryEdited();
      const Clock::time_point t0 = Clock::now();
      (void)q.quickOpenRows();
      if (w.finish("files.quick-rank") != 1) fail("quick open ranked " + query + " on the interface thread");
      if (q.quickOpenRows().empty()) fail("quick open found nothing for " + query);
      firstRows.push_back(millisSince(t0));
    }
  }
  q.quickQuery.clear();
  rows.push_back(frameRow("quick open, first results",
                          "a query typed into quick open over the 100,000-path list until its ranked rows land, "
                          "\"d999/f9\", \"d12f3\" and \"f99\"",
                          firstRows, "runs"));

  // The dialog while a nested file's name is typed and taken back: each key
  // a frame that ranks again.
  w.settle(between);
  rows.push_back(frameRow("quick open, typing",
                          "App::View, \"d123/f45\" typed into quick open over 100,000 paths and taken back, a key a frame",
                          filterFrames(w, "d123/f45", 3, [&] { return q.quickQuery; }, between)));
  q.closeQuickOpen();
  w.settle(between);
}

// [SECTION] the tree

void wideTreeRows(PanelWindow& w, std::vector<Row>& rows) {
  views::FilesBrowser& f = w.app->files;
  auto between = [&w] {
    landListings(w);
    w.drop();
  };
  w.app->showWorkbenchTab(views::WorkbenchTab::Files);
  landListings(w);
  w.drop();
  f.reloadFilesRoot();
  landListings(w);
  std::vector<std::string> folders;
  for (const model::FileEntry& e : f.filesChildren[""])
    if (e.Dir) folders.push_back(e.Path);
  if (folders.size() < 1000) fail("the tree's root listed " + std::to_string(folders.size()) + " folders");
  // The last ten folders are expanded after the others: each listing's
  // completion, and each collapse and expansion after it, puts that folder's
  // rows in place among the whole tree's.
  const std::vector<std::string> later(folders.end() - 10, folders.end());
  folders.resize(folders.size() - 10);
  for (const std::string& dir : folders) f.toggleFilesDir(dir);
  landListings(w);
  std::vector<double> landing, toggles;
  for (const std::string& dir : later) {
    f.toggleFilesDir(dir);
    std::shared_ptr<Task> t = w.take("files.list");
    if (!t) fail("expanding " + dir + " started no listing");
    const Err err = t->work(ctx::Background());
    const double c0 = threadCpuMillis();
    if (t->done) t->done(err);
    landing.push_back(threadCpuMillis() - c0);
    for (int k = 0; k < 2; ++k) {
      const double c1 = threadCpuMillis();
      f.toggleFilesDir(dir);
      toggles.push_back(threadCpuMillis() - c1);
    }
  }
  landListings(w);
  const size_t n = f.filesRows.size();
  rows.push_back(frameRow("files tree, listing lands",
                          "a folder's listing taken in by a tree of " + count(n) +
                              " rows (1,000 folders expanded), its rows put in place",
                          landing, "runs"));
  rows.push_back(frameRow("files tree, collapse and expand",
                          "a loaded folder collapsed or expanded in that tree, its rows put in place", toggles,
                          "runs"));
  w.drop();
  w.settle(between);
  const std::string first = "file:" + f.filesRows.front().Path;
  rows.push_back(listScrollRow(w, first, "the Files tab drew no row ", "files tree, 1,000 folders expanded",
                               "App::View, Files tab, " + count(n) + " tree rows scrolling by wheel, 20 lines a frame",
                               20, between));
}

// [SECTION] a folder of 2,000 entries, a 5,000-line preview, 500 hits

void ownTreeRows(PanelWindow& w, std::vector<Row>& rows) {
  views::FilesBrowser& f = w.app->files;
  auto between = [&w] {
    landListings(w);
    w.drop();
  };
  w.app->showWorkbenchTab(views::WorkbenchTab::Files);
  landListings(w);
  w.drop();
  f.reloadFilesRoot();
  landListings(w);
  f.toggleFilesDir("many");
  landListings(w);
  if (f.filesChildren["many"].size() != static_cast<size_t>(kManyEntries))
    fail("the folder listed " + std::to_string(f.filesChildren["many"].size()) + " entries");
  f.filesSelectedPath = "src/big.cpp";
  f.loadFilesPreviewFrom("src/big.cpp", 0, false);
  if (w.finish("files.preview") != 1) fail("selecting the file started no preview");
  if (w.finish("files.highlight") != 1) fail("the preview started no highlighting");
  if (f.filesPreview.Lines.size() != static_cast<size_t>(kPreviewLines))
    fail("the preview held " + std::to_string(f.filesPreview.Lines.size()) + " lines");
  w.drop();
  w.settle(between);

  const std::string first = "file:many/entry0000.txt";
  rows.push_back(
      listScrollRow(w, first, "the Files tab drew no row ", "files tree, folder of 2,000",
                    "App::View, Files tab, a folder of 2,000 entries expanded, scrolling by wheel, 10 lines a "
                    "frame, the 5,000-line preview beside it",
                    10, between));

  const std::optional<views::ProbeItem> line = w.probe("line:1", between);
  if (!line) fail("the preview drew no line 1");
  const ImVec2 at(line->X + 200, line->Y + 100);
  checkScrolls(w, at, *line, between);
  rows.push_back(frameRow("files preview, 5,000 lines",
                          "App::View, Files tab, the highlighted preview of a 5,000-line file scrolling by wheel, 20 "
                          "lines a frame",
                          scrollFrames(w, at, 200, 20, between)));

  f.filesSearchContent = true;
  f.filesQuery = "needle";
  f.onFilesQueryChanged();
  f.runFilesSearch();
  if (w.finish("files.search") != 1) fail("the search did not start");
  if (f.filesMatches.size() != static_cast<size_t>(views::kFilesSearchMax))
    fail("the search found " + std::to_string(f.filesMatches.size()) + " hits");
  w.settle(between);
  const std::string hit = "hit:" + f.filesMatches.front().Path;
  rows.push_back(listScrollRow(w, hit, "the search pane drew no hit ", "files search, 500 hits",
                               "App::View, Files tab, 500 content hits scrolling by wheel, 10 lines a frame", 10,
                               between));
}

}  // namespace

void filesRoomRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows) {
  {
    PanelWindow w(withFiles(git), repoRecord(*git, id));
    quickRows(w, rows);
    wideTreeRows(w, rows);
  }
  PanelWindow w(withFiles(git), repoRecord(*git, openRepo(git, makeFilesRepo())));
  ownTreeRows(w, rows);
}

}  // namespace fq::bench
