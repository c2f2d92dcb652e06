// Headless tests of the Files tab: the flattening, status letters, subfolder
// paths and insets as tables; listings with their generations, stale drops
// and parking in another repository's memory; the selection rules; the
// preview and highlight sequences with the deleted-markdown fallback; the
// debounced search on the bench's held clock; the paste's clipboard read;
// following the repository watcher's notices; and the text selection.
#include <gtest/gtest.h>

#include <functional>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/files/files_browser.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/ui/select_list.h"

namespace fq::views::files_browser_test {
namespace {

using testing::FakeFiles;
using ms = std::chrono::milliseconds;

model::Change change(const std::string& path, const std::string& letter, bool conflict = false) {
  model::Change c;
  c.Path = path;
  c.StatusLetter = letter;
  c.Conflict = conflict;
  c.Unstaged = true;
  return c;
}

class FakeGit : public testing::OpeningGit, public ports::RepoToolsAPI {
 public:
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    w.Changes = changes[id];
    w.ScannedAt = std::chrono::system_clock::time_point(std::chrono::seconds(++scans));
    return w;
  }
  Result<model::CommitFilePreview> CommitFilePreview(const ctx::Context&, const std::string&, const std::string& rev,
                                                     const std::string& path) override {
    heads.push_back(rev + ":" + path);
    if (headErr) return headErr;
    return model::CommitFilePreview{path, headContent, static_cast<int64_t>(headContent.size()), false, false};
  }
  void SetOnRepoChange(std::function<void(const std::string&)> cb) override { onChange = std::move(cb); }
  std::function<void(const std::string&)> onChange;
  std::map<std::string, std::vector<model::Change>> changes;
  std::vector<std::string> heads;
  std::string headContent = "# Old\r\ntext\r\n";
  Err headErr;
  int scans = 0;
};

ports::Services withFiles(const std::shared_ptr<FakeFiles>& files) {
  ports::Services s;
  s.Files = files;
  return s;
}

struct Bench : testing::AppBench<FakeGit> {
  std::shared_ptr<FakeFiles> files;
  explicit Bench(std::shared_ptr<FakeFiles> f = std::make_shared<FakeFiles>())
      : testing::AppBench<FakeGit>(Clocks::Held, withFiles(f)), files(std::move(f)) {
    finishAll("git.recent");
    files->list("", FakeFiles::listing("", {FakeFiles::file("src", true), FakeFiles::file("docs", true),
                                                  FakeFiles::file("README.md")}));
    files->list("src", FakeFiles::listing("src", {FakeFiles::file("src/lib", true), FakeFiles::file("src/a.cpp")}));
    files->list("src/lib", FakeFiles::listing("src/lib", {FakeFiles::file("src/lib/b.h")}));
    files->list("docs", FakeFiles::listing("docs", {}));
  }
  FilesBrowser& f() { return app->files; }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const fileTreeRow& r : f().filesRows) out.push_back(r.Path);
    return out;
  }
  // Opens the repository on the Files tab and lets its root listing land.
  void open(const std::string& repo) {
    show(repo);
    ASSERT_TRUE(finish("files.list"));
  }
  // A notice of the repository watcher, posted from its task as the service does.
  void notice(const std::string& repo = "/r") {
    ASSERT_TRUE(git->onChange);
    git->onChange(repo);
    host->DrainMain();
  }
  // The folders listed since `from` calls of the file service.
  std::vector<std::string> listedSince(size_t from) const {
    return {files->lists.begin() + static_cast<long>(from), files->lists.end()};
  }
};

// [SECTION] Rules

TEST(FilesRules, FlatteningWalksExpandedFoldersDepthFirst) {
  filesChildrenMap children;
  children[""] = {FakeFiles::file("a", true), FakeFiles::file("b", true), FakeFiles::file("z.txt")};
  children["a"] = {FakeFiles::file("a/x", true), FakeFiles::file("a/y.txt")};
  children["a/x"] = {FakeFiles::file("a/x/deep.txt")};
  children["b"] = {FakeFiles::file("b/hidden.txt")};
  // "a/x" is listed and expanded but its parent decides; "b" is listed, not expanded.
  std::map<std::string, bool> expanded{{"a", true}, {"a/x", true}};
  auto rows = flattenFilesTree(children, expanded);
  std::vector<std::pair<std::string, int>> got;
  for (const auto& r : rows) got.emplace_back(r.Path, r.Depth);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"a", 0}, {"a/x", 1}, {"a/x/deep.txt", 2}, {"a/y.txt", 1}, {"b", 0}, {"z.txt", 0}}));
  expanded.erase("a");
  EXPECT_EQ(flattenFilesTree(children, expanded).size(), 3u);
  // A folder expanded before its listing came contributes nothing yet.
  EXPECT_TRUE(flattenFilesTree({}, {{"a", true}}).empty());
}

// Putting one folder's rows in place gives what flattening the whole tree
// would, whatever changed: a folder opened, closed, listed or gone, seen or
// hidden under a closed one.
TEST(FilesRules, OneFoldersRowsPutInPlaceMatchTheWholeTreeFlattened) {
  filesChildrenMap base;
  base[""] = {FakeFiles::file("a", true), FakeFiles::file("b", true), FakeFiles::file("z.txt")};
  base["a"] = {FakeFiles::file("a/x", true), FakeFiles::file("a/y.txt")};
  base["a/x"] = {FakeFiles::file("a/x/deep.txt")};
  base["b"] = {FakeFiles::file("b/c", true), FakeFiles::file("b/hidden.txt")};
  base["b/c"] = {FakeFiles::file("b/c/d.txt")};
  const std::map<std::string, bool> open{{"a", true}, {"a/x", true}};
  struct Case {
    const char* name;
    std::string dir;
    std::function<void(filesChildrenMap&, std::map<std::string, bool>&)> change;
  };
  const std::vector<Case> cases = {
      {"a closed folder opens", "b", [](auto&, auto& e) { e["b"] = true; }},
      {"a folder with an open one inside closes", "a", [](auto&, auto& e) { e.erase("a"); }},
      {"a folder opened before its listing came", "b",
       [](auto& c, auto& e) {
         c.erase("b");
         e["b"] = true;
       }},
      {"a listing lands anew", "a/x",
       [](auto& c, auto&) { c["a/x"] = {FakeFiles::file("a/x/new", true), FakeFiles::file("a/x/one.txt")}; }},
      {"a listing lands under a closed folder", "b/c",
       [](auto& c, auto& e) {
         e["b/c"] = true;
         c["b/c"] = {FakeFiles::file("b/c/e.txt")};
       }},
      {"a folder removed outside", "a",
       [](auto& c, auto& e) {
         c.erase("a");
         e.erase("a");
       }},
      {"the root listed again", "",
       [](auto& c, auto&) { c[""] = {FakeFiles::file("b", true), FakeFiles::file("a", true)}; }},
  };
  for (const Case& k : cases) {
    filesChildrenMap children = base;
    std::map<std::string, bool> expanded = open;
    std::vector<fileTreeRow> rows = flattenFilesTree(children, expanded);
    k.change(children, expanded);
    refreshFilesTreeRows(rows, children, expanded, k.dir);
    EXPECT_EQ(rows, flattenFilesTree(children, expanded)) << k.name;
  }
}

TEST(FilesRules, BadgesTakeConflictsFirstAndTheFirstChangeUnderAFolder) {
  const std::vector<model::Change> changes = {change("src/lib/a.cpp", "A"), change("src/b.cpp", "D"),
                                              change("src/lib/c.cpp", "M", true), change("x/y.txt", ""),
                                              change("top.txt", "?"), change("top.txt", "R")};
  auto badges = filesBadgesFrom(changes, nullptr);
  EXPECT_EQ(badges["src/lib/a.cpp"], "A");
  EXPECT_EQ(badges["src/lib/c.cpp"], "U");
  EXPECT_EQ(badges["src/lib"], "A");
  EXPECT_EQ(badges["src"], "A");
  EXPECT_EQ(badges["x/y.txt"], "M");
  EXPECT_EQ(badges["x"], "M");
  EXPECT_EQ(badges["top.txt"], "R");  // a later change of a path wins
  EXPECT_EQ(badges.size(), 8u);
}

TEST(FilesRules, SubfolderRepositoriesMapTopLevelPaths) {
  model::Repo top;
  top.Root = top.GitRoot = "/w/repo";
  model::Repo sub;
  sub.Root = "/w/repo/app/web";
  sub.GitRoot = "/w/repo";
  EXPECT_EQ(filesTreePrefix(top), "");
  EXPECT_EQ(filesTreePrefix(sub), "app/web");
  EXPECT_EQ(treePathFromGit(top, "app/web/x.js"), "app/web/x.js");
  EXPECT_EQ(treePathFromGit(sub, "app/web/x.js"), "x.js");
  EXPECT_EQ(treePathFromGit(sub, "app/web/src/y.js"), "src/y.js");
  EXPECT_EQ(treePathFromGit(sub, "app/webby/z.js"), std::nullopt);
  EXPECT_EQ(treePathFromGit(sub, "README.md"), std::nullopt);
  EXPECT_EQ(treePathFromGit(sub, "app/web"), std::nullopt);
  EXPECT_EQ(gitPathFromTree(sub, "src/y.js"), "app/web/src/y.js");
  EXPECT_EQ(gitPathFromTree(top, "src/y.js"), "src/y.js");
  // Paths outside the opened folder get no letter.
  auto badges = filesBadgesFrom({change("README.md", "M"), change("app/web/src/y.js", "A")},
                                [&](const std::string& p) { return treePathFromGit(sub, p); });
  EXPECT_EQ(badges, (std::map<std::string, std::string>{{"src", "A"}, {"src/y.js", "A"}}));
}

// What the preview pane names and where its actions point, for a selected row
// and, with none, for a preview read from the top level.
TEST(FilesRules, TheShownFileFollowsTheRowOrThePreviewsPath) {
  model::Repo top;
  top.Root = top.GitRoot = "/w/repo";
  model::Repo sub;
  sub.Root = "/w/repo/app/web";
  sub.GitRoot = "/w/repo";
  struct row {
    const char* name;
    const model::Repo& repo;
    std::string tree, git;
    filesShownFile want;
  } rows[] = {
      {"a selected row", sub, "src/y.js", "", {"src/y.js", "src/y.js", "app/web/src/y.js", "/w/repo/app/web/src/y.js"}},
      {"a preview inside the folder", sub, "", "app/web/old.md",
       {"old.md", "old.md", "app/web/old.md", "/w/repo/app/web/old.md"}},
      {"a preview outside it", sub, "", "README.md", {"../../README.md", "", "README.md", "/w/repo/README.md"}},
      {"a preview beside it", sub, "", "app/api/z.go", {"../../app/api/z.go", "", "app/api/z.go", "/w/repo/app/api/z.go"}},
      {"the top level opened", top, "", "docs/a.md", {"docs/a.md", "docs/a.md", "docs/a.md", "/w/repo/docs/a.md"}},
      {"nothing", sub, "", "", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const filesShownFile got = filesShownFor(r.repo, r.tree, r.git);
    EXPECT_EQ(got.Path, r.want.Path);
    EXPECT_EQ(got.TreePath, r.want.TreePath);
    EXPECT_EQ(got.GitPath, r.want.GitPath);
    EXPECT_EQ(got.Abs, r.want.Abs);
  }
}

TEST(FilesRules, InsetsAncestorsAndJoins) {
  for (auto [depth, inset] : std::vector<std::pair<int, float>>{{0, 4}, {1, 16}, {9, 112}, {10, 120}, {14, 120}})
    EXPECT_FLOAT_EQ(filesRowInset(depth), inset) << depth;
  EXPECT_EQ(filesAncestors("a/b/c.txt"), (std::vector<std::string>{"a", "a/b"}));
  EXPECT_TRUE(filesAncestors("c.txt").empty());
  EXPECT_EQ(filesJoinRoot("/w/repo", "src/a.c"), "/w/repo/src/a.c");
  EXPECT_EQ(filesJoinRoot("/", "a"), "/a");
  EXPECT_EQ(filesJoinRoot("/w/repo", ""), "/w/repo");
  for (auto [path, image] : std::vector<std::pair<std::string, bool>>{
           {"photo.PNG", true}, {"x.svg", true}, {"archive.png/readme", false}, {"a.jpeg", true}, {"notes.md", false}})
    EXPECT_EQ(filesIsImagePath(path), image) << path;
  EXPECT_EQ(filesPreviewScrollRow(250, 150, 300), 100);
  EXPECT_EQ(filesPreviewScrollRow(10, 150, 300), 0);
  EXPECT_EQ(filesPreviewScrollRow(9999, 1, 300), 299);
  EXPECT_EQ(filesLineNumber(0, 0), 1);
  EXPECT_EQ(filesLineNumber(3, 150), 153);
  model::FilePreview p = FakeFiles::text("a", {"one", "two"});
  EXPECT_EQ(filesPreviewText(p), "one\ntwo");
  p.CRLF = true;
  EXPECT_EQ(filesPreviewText(p), "one\r\ntwo");
}

// [SECTION] Tree

TEST(FilesTree, ListsLazilyAndKeepsListedFolders) {
  Bench b;
  b.open("/r");
  EXPECT_EQ(b.paths(), (std::vector<std::string>{"src", "docs", "README.md"}));
  EXPECT_FALSE(b.f().filesLoading);
  b.f().toggleFilesDir("src");
  EXPECT_TRUE(b.f().filesLoading);
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.paths(), (std::vector<std::string>{"src", "src/lib", "src/a.cpp", "docs", "README.md"}));
  EXPECT_EQ(b.f().filesRows[1].Depth, 1);
  // Collapsing keeps the listing: expanding again asks nothing.
  b.f().toggleFilesDir("src");
  b.f().toggleFilesDir("src");
  EXPECT_FALSE(b.started("files.list"));
  EXPECT_EQ(b.f().filesRows.size(), 5u);
  // An empty listing counts as loaded.
  b.f().toggleFilesDir("docs");
  ASSERT_TRUE(b.finish("files.list"));
  b.f().toggleFilesDir("docs");
  b.f().toggleFilesDir("docs");
  EXPECT_FALSE(b.started("files.list"));
  // A second expand of a folder in flight starts no second listing.
  b.f().toggleFilesDir("src/lib");
  b.f().loadFilesDir("src/lib");
  EXPECT_EQ(b.count("files.list"), 1);
}

TEST(FilesTree, AFailedListingGoesToTheBannerAndIsAskedAgain) {
  Bench b;
  b.open("/r");
  b.files->list("src", apperr::New(apperr::Kind::FilesOutside, "files.list", "outside"));
  b.f().toggleFilesDir("src");
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.app->errorCode, "files_outside");
  EXPECT_FALSE(b.f().filesChildren.count("src"));
  EXPECT_FALSE(b.f().filesLoading);
  b.f().toggleFilesDir("src");
  b.f().toggleFilesDir("src");
  EXPECT_TRUE(b.started("files.list"));
  // A cancelled listing only clears its mark.
  b.app->clearError();
  b.host->tasks.back()->canceled = true;
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_TRUE(b.app->errorMsg.empty());
  EXPECT_TRUE(b.f().filesDirLoading.empty());
}

TEST(FilesTree, AReloadDropsListingsOfTheOldGeneration) {
  Bench b;
  b.open("/r");
  b.f().toggleFilesDir("src");
  b.f().reloadFilesRoot();
  // Waiting: "src" of the old generation, then "" and "src" of the new one.
  ASSERT_EQ(b.count("files.list"), 3);
  b.files->list("src", FakeFiles::listing("src", {FakeFiles::file("src/stale.txt")}));
  ASSERT_TRUE(b.finishAt("files.list", 0));
  EXPECT_TRUE(b.f().filesChildren.empty());
  EXPECT_TRUE(b.f().filesLoading);
  b.files->list("src", FakeFiles::listing("src", {FakeFiles::file("src/new.txt")}));
  // The new generation's folder lands before its root: no rows until the root comes.
  ASSERT_TRUE(b.finishAt("files.list", 1));
  EXPECT_TRUE(b.f().filesRows.empty());
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.paths(), (std::vector<std::string>{"src", "src/new.txt", "docs", "README.md"}));
  EXPECT_FALSE(b.f().filesLoading);
}

TEST(FilesTree, TruncationShowsUntilACompleteReload) {
  Bench b;
  b.files->list("", FakeFiles::listing("", {FakeFiles::file("a")}, true));
  b.open("/r");
  EXPECT_TRUE(b.f().filesTreeTruncated);
  b.files->list("", FakeFiles::listing("", {FakeFiles::file("a")}));
  b.f().reloadFilesRoot();
  EXPECT_FALSE(b.f().filesTreeTruncated);
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_FALSE(b.f().filesTreeTruncated);
}

TEST(FilesTree, ListingsForAnotherRepositoryAreParkedInItsMemory) {
  Bench b;
  b.files->list("/b|", FakeFiles::listing("", {FakeFiles::file("only-in-b.txt")}));
  b.open("/a");
  b.f().toggleFilesDir("src");
  ASSERT_TRUE(b.started("files.list"));
  b.show("/b");
  // Waiting: "src" of /a, then the root of /b.
  ASSERT_TRUE(b.finishAt("files.list", 0));
  EXPECT_TRUE(b.f().filesRows.empty()) << "a listing of /a landed in the tree of /b";
  EXPECT_EQ(b.f().filesRepoID, "/b");
  const repoSessionMemory& a = b.app->workbench.repoMemory.at("/a");
  EXPECT_EQ(a.FilesChildren.count("src"), 1u);
  EXPECT_TRUE(a.FilesDirLoading.empty());
  EXPECT_FALSE(a.FilesLoading);
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.paths(), std::vector<std::string>{"only-in-b.txt"});
  // Back on /a: the tree with the parked folder shows at once, without a listing.
  b.drop("files.list");
  b.app->openRepo("/a");
  EXPECT_EQ(b.paths(), (std::vector<std::string>{"src", "src/lib", "src/a.cpp", "docs", "README.md"}));
  EXPECT_FALSE(b.started("files.list"));
  // A failed listing for a repository no longer shown is dropped.
  b.f().toggleFilesDir("src/lib");
  b.app->openRepo("/b");
  ASSERT_TRUE(b.finish("files.list", apperr::New(apperr::Kind::Files, "files.list", "io")));
  EXPECT_TRUE(b.app->errorMsg.empty());
  EXPECT_EQ(b.app->workbench.repoMemory.at("/a").FilesDirLoading.count("src/lib"), 1u);
}

TEST(FilesTree, SelectionSurvivesLoadingAndFollowsCollapse) {
  Bench b;
  b.open("/r");
  b.f().toggleFilesDir("src");
  // A search hit inside a folder still loading stays selected.
  b.f().openFilesSearchHit({"src/a.cpp", 0, 0, "src/a.cpp"});
  b.f().rebuildFilesRows();
  EXPECT_EQ(b.f().filesSelectedPath, "src/a.cpp");
  EXPECT_EQ(b.f().filesSelected, -1);
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.f().filesSelected, 2);
  // Collapsing its folder selects the folder and drops the preview in flight.
  const uint64_t seq = b.f().filesPreviewSeq;
  b.f().toggleFilesDir("src");
  EXPECT_EQ(b.f().filesSelectedPath, "src");
  EXPECT_TRUE(b.f().filesSelectedDir);
  EXPECT_EQ(b.f().filesSelected, 0);
  EXPECT_GT(b.f().filesPreviewSeq, seq);
  EXPECT_FALSE(b.f().filesPreviewLoading);
  b.files->preview("src/a.cpp", FakeFiles::text("src/a.cpp", {"late"}));
  ASSERT_TRUE(b.finish("files.preview"));
  EXPECT_TRUE(b.f().filesPreview.Lines.empty());
  // Collapsing an unrelated folder keeps the selection.
  b.f().selectFilesRow(2);  // README.md
  b.f().toggleFilesDir("docs");
  ASSERT_TRUE(b.finish("files.list"));
  b.f().toggleFilesDir("docs");
  EXPECT_EQ(b.f().filesSelectedPath, "README.md");
  // A path that vanished once every listing is in is cleared.
  b.files->list("", FakeFiles::listing("", {FakeFiles::file("src", true)}));
  b.f().reloadFilesRoot();
  b.finishAll("files.list");
  EXPECT_TRUE(b.f().filesSelectedPath.empty());
  EXPECT_EQ(b.f().filesSelected, -1);
}

TEST(FilesTree, DeleteNeedsASelection) {
  Bench b;
  b.open("/r");
  b.f().requestDeleteSelectedFile();
  EXPECT_FALSE(b.app->confirmOpen());
  b.f().selectFilesRow(2);
  b.f().requestDeleteSelectedFile();
  ASSERT_TRUE(b.app->confirmOpen());
  EXPECT_EQ(b.app->confirmKindName(), "delete-files");
}

TEST(FilesTree, BadgesFollowTheScanTime) {
  Bench b;
  b.git->changes["/r"] = {change("src/a.cpp", "M")};
  b.open("/r");
  b.f().ensureFilesBadges();
  EXPECT_EQ(b.f().filesBadge("src"), "M");
  // The same scan is not read again, whatever the changes hold now.
  const_cast<model::Worktree&>(b.app->shown().status()).Changes.push_back(change("docs/x.md", "A"));
  b.f().ensureFilesBadges();
  EXPECT_EQ(b.f().filesBadge("docs"), "");
  b.git->changes["/r"].push_back(change("docs/x.md", "A", true));
  b.app->workbench.refreshGit();
  ASSERT_TRUE(b.finish("git.status"));
  b.f().ensureFilesBadges();
  EXPECT_EQ(b.f().filesBadge("docs"), "U");
}

// [SECTION] Changes made outside

TEST(FilesFollow, ANoticeRelistsTheShownFoldersInPlaceAndKeepsTheSelection) {
  Bench b;
  b.open("/r");
  b.f().toggleFilesDir("src");
  ASSERT_TRUE(b.finish("files.list"));
  b.f().toggleFilesDir("docs");
  ASSERT_TRUE(b.finish("files.list"));
  b.f().toggleFilesDir("docs");  // listed, then collapsed
  b.f().selectFilesRow(2);
  b.drop("files.preview");
  ASSERT_EQ(b.f().filesSelectedPath, "src/a.cpp");
  // Outside: README.md removed, a file added at the top and one above the selection.
  b.files->list("", FakeFiles::listing("", {FakeFiles::file("src", true), FakeFiles::file("docs", true),
                                            FakeFiles::file("new.txt")}));
  b.files->list("src", FakeFiles::listing("src", {FakeFiles::file("src/lib", true), FakeFiles::file("src/0.cpp"),
                                                  FakeFiles::file("src/a.cpp")}));
  b.files->list("docs", FakeFiles::listing("docs", {FakeFiles::file("docs/late.md")}));
  const size_t from = b.files->lists.size();
  b.notice();
  EXPECT_TRUE(b.started("git.status")) << "the changes list follows the same notice";
  ASSERT_EQ(b.count("files.list"), 2);
  // While they are out the rows stay as they were and nothing shows as loading.
  EXPECT_EQ(b.paths(), (std::vector<std::string>{"src", "src/lib", "src/a.cpp", "docs", "README.md"}));
  EXPECT_FALSE(b.f().filesLoading);
  b.finishAll("files.list");
  EXPECT_EQ(b.listedSince(from), (std::vector<std::string>{"/r|", "/r|src"}));
  EXPECT_EQ(b.paths(), (std::vector<std::string>{"src", "src/lib", "src/0.cpp", "src/a.cpp", "docs", "new.txt"}));
  EXPECT_EQ(b.f().filesSelectedPath, "src/a.cpp");
  EXPECT_EQ(b.f().filesSelected, 3);
  // The collapsed folder was not read, so it is read when it opens again.
  b.f().toggleFilesDir("docs");
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.paths().back(), "new.txt");
  EXPECT_EQ(b.paths()[5], "docs/late.md");
}

TEST(FilesFollow, ABurstMakesOneMoreRoundAndAClosedTabNone) {
  Bench b;
  b.open("/r");
  b.notice();
  ASSERT_EQ(b.count("files.list"), 1);
  b.notice();
  b.notice();
  b.notice();
  EXPECT_EQ(b.count("files.list"), 1) << "notices while a round is out wait for it";
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.count("files.list"), 1) << "one more round answers all three";
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_FALSE(b.started("files.list"));

  // A notice while the tree's own listing is out waits for that one too.
  b.f().toggleFilesDir("src");
  b.notice();
  ASSERT_EQ(b.count("files.list"), 1);
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.count("files.list"), 2);
  b.finishAll("files.list");

  // On another tab the changes list follows and the tree does not.
  b.app->workbench.setWorkbenchTab(WorkbenchTab::Changes);
  b.finishAll("git.status");
  b.notice();
  EXPECT_TRUE(b.started("git.status"));
  EXPECT_FALSE(b.started("files.list"));
  // A round still waiting when the tab closes is not run.
  b.app->workbench.setWorkbenchTab(WorkbenchTab::Files);
  const size_t from = b.files->lists.size();
  b.notice();
  b.app->workbench.setWorkbenchTab(WorkbenchTab::Changes);
  b.finishAll("files.list");
  EXPECT_EQ(b.listedSince(from), (std::vector<std::string>{"/r|", "/r|src"})) << "only the tab's own load";
}

TEST(FilesFollow, AFolderRemovedOutsideGoesQuietlyAndOtherFailuresKeepTheListing) {
  Bench b;
  b.open("/r");
  b.f().toggleFilesDir("src");
  ASSERT_TRUE(b.finish("files.list"));
  b.f().toggleFilesDir("src/lib");
  ASSERT_TRUE(b.finish("files.list"));
  b.f().selectFilesRow(2);
  b.drop("files.preview");
  ASSERT_EQ(b.f().filesSelectedPath, "src/lib/b.h");
  b.files->list("", apperr::New(apperr::Kind::Files, "files.list", "io"));
  b.files->list("src", FakeFiles::listing("src", {FakeFiles::file("src/a.cpp")}));
  b.files->list("src/lib", apperr::New(apperr::Kind::NotFound, "files.list", "gone"));
  b.notice();
  ASSERT_EQ(b.count("files.list"), 3);
  b.finishAll("files.list");
  EXPECT_TRUE(b.app->errorMsg.empty()) << "no banner for a refresh nobody asked for";
  EXPECT_FALSE(b.f().filesChildren.count("src/lib"));
  EXPECT_FALSE(b.f().filesExpanded.count("src/lib")) << "a folder made again later opens collapsed";
  EXPECT_EQ(b.paths(), (std::vector<std::string>{"src", "src/a.cpp", "docs", "README.md"}));
  EXPECT_TRUE(b.f().filesSelectedPath.empty());
  EXPECT_EQ(b.f().filesSelected, -1);
}

TEST(FilesFollow, ARoundOutWhenTheRepositoryChangesNeitherLandsNorHoldsTheNextOne) {
  Bench b;
  b.files->list("/b|", FakeFiles::listing("", {FakeFiles::file("only-in-b.txt")}));
  b.open("/a");
  b.files->list("/a|", FakeFiles::listing("", {FakeFiles::file("late-in-a.txt")}));
  b.notice("/a");
  ASSERT_EQ(b.count("files.list"), 1);
  b.show("/b");
  // Waiting: the round of /a, then the root of /b.
  ASSERT_TRUE(b.finishAt("files.list", 0));
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.paths(), std::vector<std::string>{"only-in-b.txt"});
  b.files->list("/b|", FakeFiles::listing("", {FakeFiles::file("only-in-b.txt"), FakeFiles::file("z.txt")}));
  b.notice("/b");
  ASSERT_EQ(b.count("files.list"), 1) << "the round of /a holds nothing back";
  ASSERT_TRUE(b.finish("files.list"));
  EXPECT_EQ(b.paths(), (std::vector<std::string>{"only-in-b.txt", "z.txt"}));
}

// [SECTION] Preview

TEST(FilesPreview, TextThenColoursAndStaleResultsDrop) {
  Bench b;
  b.open("/r");
  b.files->preview("README.md", FakeFiles::text("README.md", {"# Title", "body"}));
  b.files->spans = {"Markdown", {{{"# Title", model::SyntaxKind::Keyword}}, {}}};
  b.f().selectFilesRow(2);
  ASSERT_TRUE(b.f().filesPreviewLoading);
  // A second request before the first ends: the first one's answer is dropped.
  b.f().loadFilesPreviewFrom("README.md", 2, false);
  b.files->preview("README.md", FakeFiles::text("README.md", {"stale"}));
  ASSERT_TRUE(b.finishAt("files.preview", 0));
  EXPECT_TRUE(b.f().filesPreview.Lines.empty());
  EXPECT_TRUE(b.f().filesPreviewLoading);
  b.files->preview("README.md", FakeFiles::text("README.md", {"# Title", "body"}));
  ASSERT_TRUE(b.finish("files.preview"));
  EXPECT_EQ(b.f().filesPreview.Lines, (std::vector<std::string>{"# Title", "body"}));
  EXPECT_EQ(b.f().filesPreviewLine, 2);
  EXPECT_TRUE(b.f().filesPreview.Tokens.empty()) << "spans come only from the highlight";
  ASSERT_TRUE(b.finish("files.highlight"));
  EXPECT_EQ(b.f().filesPreview.Language, "Markdown");
  ASSERT_EQ(b.f().filesPreview.Tokens.size(), 2u);
  // A highlight of an older preview changes nothing.
  b.f().loadFilesPreviewFrom("README.md", 0, false);
  ASSERT_TRUE(b.finish("files.preview"));
  b.f().selectFilesRow(1);  // a folder: the preview goes, the highlight in flight is dropped
  b.files->spans = {"Stale", {}};
  ASSERT_TRUE(b.finish("files.highlight"));
  EXPECT_NE(b.f().filesPreview.Language, "Stale");
  EXPECT_TRUE(b.f().filesSelectedDir);
}

// The row menu used to move the selection (and so the preview's header) but
// keep the last file's body.
TEST(FilesPreview, TheRowMenuShowsTheRowItOpensOn) {
  Bench b;
  b.open("/r");
  b.files->preview("README.md", FakeFiles::text("README.md", {"readme"}));
  b.f().selectFilesRow(2);
  ASSERT_TRUE(b.finish("files.preview"));
  b.f().toggleFilesDir("src");
  ASSERT_TRUE(b.finish("files.list"));
  ASSERT_EQ(b.paths(), (std::vector<std::string>{"src", "src/lib", "src/a.cpp", "docs", "README.md"}));

  b.files->preview("src/a.cpp", FakeFiles::text("src/a.cpp", {"int a;"}));
  b.f().openFilesRowMenu(2);
  EXPECT_EQ(b.f().filesMenuPath, "src/a.cpp");
  EXPECT_EQ(b.f().filesSelectedPath, "src/a.cpp");
  ASSERT_TRUE(b.finish("files.preview"));
  EXPECT_EQ(b.f().filesPreview.Lines, std::vector<std::string>{"int a;"});

  // On a folder the file's body goes; on the row already shown nothing reloads.
  b.f().openFilesRowMenu(3);
  EXPECT_TRUE(b.f().filesSelectedDir);
  EXPECT_TRUE(b.f().filesPreview.Lines.empty());
  b.f().openFilesRowMenu(2);
  ASSERT_TRUE(b.finish("files.preview"));
  b.f().openFilesRowMenu(2);
  EXPECT_FALSE(b.started("files.preview"));
  EXPECT_EQ(b.f().filesPreview.Lines, std::vector<std::string>{"int a;"});
}

TEST(FilesPreview, ErrorsClearTheSelectionAndDeletedMarkdownComesFromHead) {
  Bench b;
  b.open("/r");
  b.files->preview("gone.txt", apperr::New(apperr::Kind::NotFound, "files.preview", "gone"));
  b.f().loadFilesPreviewFrom("gone.txt", 0, false);
  ASSERT_TRUE(b.finish("files.preview"));
  EXPECT_EQ(b.app->errorCode, "not_found");
  EXPECT_TRUE(b.f().filesSelectedPath.empty());
  EXPECT_FALSE(b.started("files.markdown-head"));
  b.app->clearError();

  // Rendered was chosen; a line asks for the source.
  b.f().filesMarkdownRendered = true;
  b.files->preview("docs/old.md", apperr::New(apperr::Kind::NotFound, "files.preview", "gone"));
  b.f().loadFilesPreviewFrom("docs/old.md", 2, false);
  EXPECT_FALSE(b.f().filesMarkdownRendered);
  const int busy = b.app->busy.load();
  ASSERT_TRUE(b.finish("files.preview"));
  ASSERT_TRUE(b.started("files.markdown-head"));
  EXPECT_EQ(b.app->busy.load(), busy + 1) << "the fallback counts as busy";
  EXPECT_TRUE(b.f().filesPreviewLoading);
  ASSERT_TRUE(b.finish("files.markdown-head"));
  EXPECT_EQ(b.git->heads, std::vector<std::string>{"HEAD:docs/old.md"});
  EXPECT_TRUE(b.f().filesPreviewDeleted);
  EXPECT_EQ(b.f().filesSelectedPath, "docs/old.md");
  EXPECT_EQ(b.f().filesPreview.StartLine, 2);
  EXPECT_EQ(b.f().filesPreview.Lines, (std::vector<std::string>{"text", ""}));
  EXPECT_TRUE(b.f().filesPreview.CRLF);
  EXPECT_TRUE(b.started("files.highlight"));

  // Both gone: the banner and no selection.
  b.git->headErr = apperr::New(apperr::Kind::NotFound, "git.file.commit", "no such path in HEAD");
  b.f().loadFilesPreviewFrom("docs/old.md", 0, false);
  ASSERT_TRUE(b.finish("files.preview"));
  ASSERT_TRUE(b.finish("files.markdown-head"));
  EXPECT_EQ(b.app->errorCode, "not_found");
  EXPECT_TRUE(b.f().filesSelectedPath.empty());
  EXPECT_FALSE(b.f().filesPreviewLoading);
}

TEST(FilesPreview, ImagesAreDecodedWithinBoundsAndTooLargeIsNoted) {
  Bench b;
  b.open("/r");
  // A PNG header that declares 100000 by 100000 pixels.
  const std::string huge("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x06\0\0\0", 29);
  model::FilePreview big;
  big.Path = "big.png";
  big.Binary = true;
  big.Image.assign(huge.begin(), huge.end());
  b.files->preview("big.png", big);
  b.f().loadFilesPreviewFrom("big.png", 0, false);
  ASSERT_TRUE(b.finish("files.preview"));
  EXPECT_FALSE(b.f().filesImage) << "a declared size over the bounds is never decoded";
  EXPECT_FALSE(b.f().filesImageTooLarge) << "bytes that cannot be shown take the binary note";
  model::FilePreview over;
  over.Path = "over.png";
  over.Binary = true;
  b.files->preview("over.png", over);
  b.f().loadFilesPreviewFrom("over.png", 0, false);
  ASSERT_TRUE(b.finish("files.preview"));
  EXPECT_TRUE(b.f().filesImageTooLarge);
  EXPECT_FALSE(b.started("files.highlight"));
}

TEST(FilesPreview, MarkdownImagesResolveInsideTheRepositoryThroughPreview) {
  Bench b;
  b.open("/r");
  auto load = b.f().markdownImageLoader("docs/guide.md", "/r");
  EXPECT_FALSE(load("../../etc/passwd").ok());
  EXPECT_FALSE(load("C:/x.png").ok());
  EXPECT_FALSE(load("..\\..\\x.png").ok());
  EXPECT_FALSE(load("img/a.png").ok());
  EXPECT_EQ(b.files->reads, std::vector<std::string>{"docs/img/a.png@0"});
  EXPECT_TRUE(b.files->repoReads.empty());
}

// [SECTION] Search

TEST(FilesSearch, TypingSearchesOnceAfterThePause) {
  Bench b;
  b.open("/r");
  auto type = [&](const std::string& q) {
    b.f().filesQuery = q;
    b.f().onFilesQueryChanged();
  };
  type("a");
  b.now += ms(100);
  type("ab");
  b.now += ms(100);
  type("abc");
  EXPECT_TRUE(b.f().filesSearchLoading);
  EXPECT_NE(b.f().filesSearchWanted, b.f().filesSearchDone);
  b.now += ms(239);
  b.f().maybeRunFilesSearch();
  EXPECT_FALSE(b.started("files.search"));
  // The window sleeps until the pause ends, not forever.
  ASSERT_TRUE(b.app->NextWake());
  EXPECT_EQ(*b.app->NextWake(), b.now + ms(1));
  b.now += ms(1);
  b.f().maybeRunFilesSearch();
  ASSERT_EQ(b.count("files.search"), 1);
  EXPECT_EQ(b.files->searches.size(), 0u);
  b.f().maybeRunFilesSearch();
  EXPECT_EQ(b.count("files.search"), 1);
  EXPECT_FALSE(b.app->NextWake());
  b.files->searchResult = model::FileSearchResult{{{"src/abc.cpp", 0, 0, "src/abc.cpp"}}, 1, false};
  ASSERT_TRUE(b.finish("files.search"));
  ASSERT_EQ(b.files->searches.size(), 1u);
  EXPECT_EQ(b.files->searches[0].Query, "abc");
  EXPECT_EQ(b.files->searches[0].MaxResults, 500);
  EXPECT_FALSE(b.files->searches[0].Content);
  EXPECT_EQ(b.f().filesMatches.size(), 1u);
  EXPECT_FALSE(b.f().filesSearchLoading);

  // Enter searches at once; the pause then starts nothing more.
  type("abcd");
  b.f().runFilesSearch();
  b.now += ms(500);
  b.f().maybeRunFilesSearch();
  EXPECT_EQ(b.count("files.search"), 1);
  // Spaces only: the tree at once.
  type("   ");
  EXPECT_FALSE(b.f().filesSearchLoading);
  EXPECT_EQ(b.f().filesSearchWanted, b.f().filesSearchDone);
}

TEST(FilesSearch, TheChipPersistsTheModeAndSearchesOnTheNextFrame) {
  Bench b;
  b.settings->cur.Git.FilesSearchMode = 1;
  b.open("/r");
  EXPECT_TRUE(b.f().filesSearchContent) << "read once from the settings";
  b.f().filesQuery = "needle";
  b.f().runFilesSearch();
  b.drop("files.search");
  // What the chip's click does.
  b.f().filesSearchContent = !b.f().filesSearchContent;
  b.f().persistFilesSearchMode();
  b.f().onFilesQueryChanged();
  b.f().filesSearchAt = b.now - std::chrono::seconds(1);
  EXPECT_EQ(b.settings->cur.Git.FilesSearchMode, 0);
  b.f().maybeRunFilesSearch();
  ASSERT_TRUE(b.finish("files.search"));
  EXPECT_FALSE(b.files->searches.back().Content);
}

TEST(FilesSearch, StaleResultsDropAndFailuresStayInline) {
  Bench b;
  b.open("/r");
  b.f().filesQuery = "x";
  b.f().runFilesSearch();
  b.f().runFilesSearch();  // a second start supersedes the first
  b.files->searchResult = model::FileSearchResult{{{"old", 0, 0, "old"}}, 1, false};
  ASSERT_TRUE(b.finishAt("files.search", 0));
  EXPECT_TRUE(b.f().filesMatches.empty());
  EXPECT_TRUE(b.f().filesSearchLoading);
  // The current one ends even when it reports cancellation.
  ASSERT_TRUE(b.finish("files.search", apperr::New(apperr::Kind::Cancelled, "files.search", "cancelled")));
  EXPECT_FALSE(b.f().filesSearchLoading);
  EXPECT_FALSE(b.f().filesSearchFailed);

  b.files->searchResult = apperr::New(apperr::Kind::FilesSearch, "files.search", "bad");
  b.f().runFilesSearch();
  ASSERT_TRUE(b.finish("files.search"));
  EXPECT_TRUE(b.f().filesSearchFailed);
  EXPECT_EQ(b.f().filesSearchError, locales::ErrorsFilesSearch());
  EXPECT_TRUE(b.app->errorMsg.empty()) << "search failures never reach the banner";

  // A search started before the repository changed is dropped.
  b.files->searchResult = model::FileSearchResult{{{"a", 0, 0, "a"}}, 1, false};
  b.f().runFilesSearch();
  b.show("/other");
  ASSERT_TRUE(b.finish("files.search"));
  EXPECT_TRUE(b.f().filesMatches.empty());
}

// Every hit names its folder; a content hit keeps its line number beside it.
TEST(FilesSearch, HitsNameTheirFolder) {
  struct Case {
    model::FileMatch hit;
    std::string tail;
  } cases[] = {
      {{"src/views/a.cpp", 12, 3, "int a;"}, "src/views/ \u00b7 12"},
      {{"a.cpp", 7, 1, "int a;"}, "7"},
      {{"src/views/a.cpp", 0, 0, "src/views/a.cpp"}, "src/views/"},
      {{"a.cpp", 0, 0, "a.cpp"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(filesHitTail(c.hit), c.tail) << c.hit.Path << ":" << c.hit.Line;
}

TEST(FilesSearch, AContentHitOpensItsFileAtItsLine) {
  Bench b;
  b.open("/r");
  b.files->preview("src/a.cpp", FakeFiles::text("src/a.cpp", {"x", "hit"}, 249));
  b.f().openFilesSearchHit({"src/a.cpp", 250, 3, "hit"});
  EXPECT_EQ(b.f().filesSelectedPath, "src/a.cpp");
  EXPECT_EQ(b.files->reads.size(), 0u);
  ASSERT_TRUE(b.finish("files.preview"));
  EXPECT_EQ(b.files->reads, std::vector<std::string>{"src/a.cpp@250"});
  EXPECT_EQ(b.f().filesPreviewLine, 250);
  EXPECT_TRUE(b.f().filesPreviewScroll);
  EXPECT_EQ(b.f().filesSelected, -1) << "the tree's row selection is not touched";
}

// [SECTION] Drawn

using Framed = testing::Windowed<Bench>;

TEST(FilesDrawn, TreePreviewSearchAndADragSelection) {
  Framed w;
  w.open("/r");
  w.git->changes["/r"] = {change("src/a.cpp", "M")};
  w.app->workbench.refreshGit();
  w.finish("git.status");
  w.f().toggleFilesDir("src");
  w.finish("files.list");
  std::vector<std::string> lines;
  for (int i = 1; i <= 80; ++i) lines.push_back("line number " + std::to_string(i));
  w.files->preview("src/a.cpp", FakeFiles::text("src/a.cpp", lines));
  w.f().selectFilesRow(2);
  w.finish("files.preview");
  w.finish("files.highlight");
  w.frames();
  for (const char* label : {"file:src", "file:src/a.cpp", "file:README.md", "line:1", "line:20"})
    EXPECT_TRUE(w.probe(label)) << label;
  EXPECT_TRUE(w.probe(locales::WorkbenchDiff())) << "a changed file links to its diff";
  EXPECT_TRUE(w.probe(locales::WorkbenchFilesSearchPlaceholder()));

  // A drag from line 2 to line 4 selects across the rows; Ctrl+C copies it.
  const ProbeItem* from = w.probe("line:2");
  const ProbeItem* to = w.probe("line:4");
  ASSERT_TRUE(from && to);
  ImGuiIO& io = ImGui::GetIO();
  const float textX = from->X + 44 + 6;
  io.MousePos = ImVec2(textX + 1, from->Y + from->H / 2);
  w.frame();
  io.MouseDown[0] = true;
  w.frame();
  io.MousePos = ImVec2(textX + 300, to->Y + to->H / 2);
  io.MouseDown[0] = true;
  w.frame();
  io.MouseDown[0] = true;
  w.frame();
  io.MouseDown[0] = false;
  w.frame();
  EXPECT_FALSE(w.f().filesTextSel.Dragging);
  EXPECT_EQ(selectedText(w.f().filesTextSel, lines), "line number 2\nline number 3\nline number 4");
  w.gui.Press('C', true);
  w.frame();
  ASSERT_FALSE(w.host->copied.empty());
  EXPECT_EQ(w.host->copied.back(), "line number 2\nline number 3\nline number 4");

  // A query shows the hits in place of the tree.
  w.files->searchResult = model::FileSearchResult{{{"src/a.cpp", 3, 1, "line number 3"}}, 1, false};
  w.f().filesSearchContent = true;
  w.f().filesQuery = "number 3";
  w.f().onFilesQueryChanged();
  w.f().runFilesSearch();
  w.finish("files.search");
  w.frames();
  EXPECT_TRUE(w.probe("hit:src/a.cpp"));
  EXPECT_FALSE(w.probe("file:src"));
  EXPECT_TRUE(w.probe(locales::WorkbenchFilesMatches(1) + " · " + locales::WorkbenchFilesMatchedFiles(1)));
}

// A cut or a copy is noted in the toolbar's own row: the tree under it stays
// where it was, so the next click lands on the row the pointer is on.
TEST(FilesDrawn, WhatIsHeldLeavesTheTreeInPlace) {
  Framed w;
  w.open("/r");
  w.frames();
  const ProbeItem* before = w.probe("file:README.md");
  ASSERT_TRUE(before);
  const float y = before->Y;
  struct Case {
    bool cut;
    std::string note;
  } cases[] = {{true, locales::WorkbenchFilesClipboardCut(1)}, {false, locales::WorkbenchFilesClipboard(1)}};
  for (const Case& c : cases) {
    w.f().selectFilesRow(0);
    if (c.cut) w.f().cutSelectedFiles(); else w.f().copySelectedFiles();
    w.frames();
    ASSERT_TRUE(w.probe(c.note)) << c.note;
    const ProbeItem* after = w.probe("file:README.md");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Y, y) << c.note;
    ASSERT_TRUE(w.click(locales::WorkbenchFilesClearClipboard()));
    EXPECT_TRUE(w.f().filesClipboard.empty());
    w.frames();
    EXPECT_EQ(w.probe("file:README.md")->Y, y);
  }
}

// Ctrl+1's tree has the keys without a click: the menu key opens the selected
// row's menu; Ctrl+F hands the keys to the search, whose Enter searches and
// keeps them for the next query.
TEST(FilesDrawn, TheTabsTreeTakesTheMenuKeyAndTheSearchKeepsTheKeysAfterEnter) {
  Framed w;
  w.open("/r");
  w.app->showWorkbenchTab(WorkbenchTab::Files);
  w.frames();
  w.finishAll("files.list");
  w.frames();
  ASSERT_TRUE(w.probe("file:README.md"));
  w.gui.Press(268);  // Home
  w.frames();
  w.gui.Press(kKeyF10, false, true);
  w.frames();
  w.finishAll("files.preview");
  w.frames();
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "Shift+F10 opened no menu";
  EXPECT_EQ(w.f().filesMenuPath, w.f().filesRows[0].Path);
  w.gui.Press(256);  // Escape
  w.frames();

  w.gui.Press('F', true);
  w.frames();
  ImGui::GetIO().AddInputCharactersUTF8("read");
  w.frames();
  EXPECT_EQ(w.f().filesQuery, "read") << "Ctrl+F did not reach the search";
  w.files->searchResult = model::FileSearchResult{{{"README.md", 0, 0, "README.md"}}, 1, false};
  w.gui.Press(257);  // Enter
  w.frames();
  w.finishAll("files.search");
  w.frames();
  ImGui::GetIO().AddInputCharactersUTF8("me");
  w.frames();
  EXPECT_EQ(w.f().filesQuery, "readme") << "the field lost the keys at Enter";
}

TEST(FilesDrawn, CtrlVReadsTheSystemClipboardOnATaskNotInTheFrame) {
  Framed w;
  w.open("/r");
  w.host->clipFiles = {"/elsewhere/x.png"};
  ASSERT_TRUE(w.click("file:README.md"));
  w.drop("files.preview");
  w.gui.Press('V', true);
  w.frame();
  EXPECT_EQ(w.host->clipboardReads, 0) << "the frame waits on no clipboard owner";
  ASSERT_EQ(w.count("files.clipboard"), 1);
  EXPECT_FALSE(w.started("files.import"));
  ASSERT_TRUE(w.finish("files.clipboard"));
  EXPECT_EQ(w.host->clipboardReads, 3);
  EXPECT_TRUE(w.started("files.import")) << "the read's end runs the paste";

  // A read that ends after the window moved to another repository pastes nothing there.
  w.drop("files.import");
  w.frame();  // the key goes up between the two presses
  w.gui.Press('V', true);
  w.frame();
  ASSERT_EQ(w.count("files.clipboard"), 1);
  w.show("/s");
  ASSERT_TRUE(w.finish("files.clipboard"));
  EXPECT_FALSE(w.started("files.import"));
}

// [SECTION] Text selection

TEST(FilesTextSelection, SpansRowsAndCopiesTheirText) {
  const std::vector<std::string> lines = {"alpha", "beta", "", "gamma"};
  TextSelection s;
  s.Active = true;
  s.Anchor = {3, 2};
  s.Head = {0, 3};  // dragged upwards
  EXPECT_EQ(selectedText(s, lines), "ha\nbeta\n\nga");
  EXPECT_EQ(s.rowRange(0, 5), std::make_pair(3, 5));
  EXPECT_EQ(s.rowRange(1, 4), std::make_pair(0, 4));
  EXPECT_EQ(s.rowRange(2, 0), std::make_pair(0, 0));
  EXPECT_EQ(s.rowRange(3, 5), std::make_pair(0, 2));
  EXPECT_EQ(s.rowRange(4, 5), std::nullopt);
  s.Head = s.Anchor;
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(selectedText(s, lines), "");
  // Within one row; columns past the end are cut to it.
  s.Anchor = {1, 1};
  s.Head = {1, 99};
  EXPECT_EQ(selectedText(s, lines), "eta");

  auto advance = [](std::string_view ch) { return ch.size() == 1 ? 7.f : 14.f; };
  EXPECT_EQ(textColumnAt("abc", -3, advance), 0);
  EXPECT_EQ(textColumnAt("abc", 3, advance), 0);
  EXPECT_EQ(textColumnAt("abc", 4, advance), 1);
  EXPECT_EQ(textColumnAt("abc", 100, advance), 3);
  // Never inside a UTF-8 sequence: "中" takes three bytes and two cells.
  EXPECT_EQ(textColumnAt("a中b", 7 + 8, advance), 4);
  EXPECT_EQ(textColumnAt("a中b", 7 + 6, advance), 1);
}

}  // namespace
}  // namespace fq::views::files_browser_test
