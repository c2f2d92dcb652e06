// Quick open: the ranking as a table, and the dialog's rules over a bench
// whose file list a test hands out by name.
#include "views/files/quick_open.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "locales/catalog_gen.h"

#include "views/frame/app.h"
#include "views/frame/testbench.h"

namespace fq::views {
namespace {

TEST(QuickMatchScore, Table) {
  struct Case {
    std::string query, path;
    bool matched;
    int64_t score;  // -1: only the match is checked
  } cases[] = {
      {"main", "main.md", true, 9570},
      {"main", "src/main.md", true, 9569},
      {"main", "docs/domain/notes.txt", true, 4398},
      {"s", "lib/s.md", true, 8909},
      {"s", "src/a.md", true, 4449},
      // The greedy walk takes the first "n" and "o" it meets, so the run's own
      // letters only partly count as adjacent pairs.
      {"notes", "docs/guide/intro-notes.md", true, 7427},
      {"notes", "scratch/untracked-notes.txt", true, 7523},
      {"nm", "main.txt", false, 0},
      {"README", "docs/readme.md", true, -1},
      {"  main\t", "main.md", true, 9570},
      {"a b", "a b.txt", true, -1},
      {"a b", "ab.txt", false, 0},
      {"", "anything", true, 0},
      // Lower-casing is per code point, beyond ASCII too.
      {"ÄRGER", "docs/ärger.md", true, -1},
      {"notes", "Docs\\Notes.TXT", true, -1},
  };
  for (const Case& c : cases) {
    auto [score, matched] = quickMatchScore(c.query, c.path);
    EXPECT_EQ(matched, c.matched) << c.query << " / " << c.path;
    if (c.score >= 0) {
      EXPECT_EQ(score, c.score) << c.query << " / " << c.path;
    }
  }
  // Counts are in code points: a two-byte letter costs the length term what one ASCII letter does.
  EXPECT_EQ(quickMatchScore("x", "é/é/éé/x").first, quickMatchScore("x", "e/e/ee/x").first);
}

TEST(QuickSegmentPrefix, StartsAtTheStartOrAfterASeparator) {
  EXPECT_TRUE(quickSegmentPrefix(U"src/main.md", U"src"));
  EXPECT_TRUE(quickSegmentPrefix(U"src/main.md", U"main"));
  EXPECT_TRUE(quickSegmentPrefix(U"a\\main.md", U"main"));
  EXPECT_FALSE(quickSegmentPrefix(U"src/domain.md", U"main"));
  EXPECT_FALSE(quickSegmentPrefix(U"ab", U"abc"));
}

std::vector<std::string> paths(const std::vector<quickRow>& rows) {
  std::vector<std::string> out;
  for (const quickRow& r : rows) out.push_back(r.Path + (r.Recent ? "*" : ""));
  return out;
}

TEST(RankQuickFiles, Table) {
  using V = std::vector<std::string>;
  struct Case {
    std::string name;
    V files;
    std::string query;
    V recents;
    V want;  // a "*" marks a recent row
  } cases[] = {
      {"blank lists recents then the list", {"a.md", "b.md", "c.md"}, "  ", {"c.md", "x.md"}, {"c.md*", "a.md", "b.md"}},
      {"skipped recents keep their places", {"a.md", "b.md"}, "md", {"a.md", "gone.md", "b.md"}, {"a.md*", "b.md*"}},
      {"a recent named twice counts once", {"a.md", "b.md"}, "", {"b.md", "b.md", "a.md"}, {"b.md*", "a.md*"}},
      {"shorter path first, then bytes", {"a.md", "ab.md", "b.md"}, "md", {}, {"a.md", "b.md", "ab.md"}},
      {"a recent wins a tie whatever its length", {"xmd/q.md", "zmd/q.md"}, "q", {"zmd/q.md"}, {"zmd/q.md*", "xmd/q.md"}},
      {"no match is no row", {"main.txt", "nm.txt"}, "nm", {}, {"nm.txt"}},
      {"base name before folder", {"docs/domain/notes.txt", "src/main.md", "main.md"}, "main", {},
       {"main.md", "src/main.md", "docs/domain/notes.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(paths(rankQuickFiles(c.files, c.query, c.recents, 100)), c.want) << c.name;

  // b.md gets +2550 (index 2), a.md +2600: the gap between them is exactly the recents' 50.
  const auto rows = rankQuickFiles({"a.md", "b.md"}, "md", {"a.md", "gone.md", "b.md"}, 100);
  EXPECT_EQ(rows.size(), 2u);

  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("f" + std::to_string(1000 + i) + ".md");
  for (int limit : {0, 500, -3}) EXPECT_EQ(rankQuickFiles(many, "f", {}, limit).size(), 100u) << limit;
  EXPECT_EQ(rankQuickFiles(many, "", {}, 7).size(), 7u);
  EXPECT_EQ(rankQuickFiles(many, "f", {}, 7).size(), 7u);
}

// [SECTION] the dialog over a bench

class QuickFilesFake : public ports::FilesAPI {
 public:
  Result<std::vector<std::string>> QuickFiles(const ctx::Context&, const std::string& repoID) override {
    asked.push_back(repoID);
    if (fail) return apperr::New(*fail, "files.quick");
    return lists.count(repoID) ? lists[repoID] : std::vector<std::string>{};
  }
  Result<model::QuickFileList> QuickFileList(const ctx::Context& c, const std::string& repoID) override {
    auto paths = QuickFiles(c, repoID);
    if (!paths.ok()) return paths.error();
    return model::QuickFileList{std::move(*paths), capped};
  }
  std::map<std::string, std::vector<std::string>> lists;
  bool capped = false;
  std::optional<apperr::Kind> fail;
  std::vector<std::string> asked;
};

struct QuickBench : testing::AppBench<testing::OpeningGit> {
  static ports::Services withFiles(std::shared_ptr<QuickFilesFake> f) {
    ports::Services s;
    s.Files = f;
    return s;
  }
  explicit QuickBench(std::shared_ptr<QuickFilesFake> f = std::make_shared<QuickFilesFake>())
      : AppBench(Clocks::Real, withFiles(f)), files(std::move(f)) {}
  QuickOpen& q() { return app->quick; }
  std::shared_ptr<QuickFilesFake> files;
};

TEST(QuickOpenDialog, WithoutARepositoryItSaysSoAndLoadsNothing) {
  QuickBench b;
  b.app->quick.openQuickOpen();
  EXPECT_TRUE(b.q().quickOpen);
  EXPECT_EQ(b.q().quickErr, locales::QuickOpenNoRepo());
  EXPECT_FALSE(b.q().quickLoading);
  EXPECT_FALSE(b.started("files.quick-open"));
}

TEST(QuickOpenDialog, LoadsRanksAndDropsStaleLists) {
  QuickBench b;
  b.files->lists["/r1"] = {"README.md", "src/main.cpp", "src/util/strings.cpp"};
  b.files->lists["/r2"] = {"other.txt"};
  b.standIn("/r1");
  b.app->quick.openQuickOpen();
  EXPECT_TRUE(b.q().quickLoading);
  EXPECT_TRUE(b.q().quickOpenRows().empty());
  b.q().quickQuery = "strings";
  ASSERT_TRUE(b.finish("files.quick-open"));
  EXPECT_FALSE(b.q().quickLoading);
  ASSERT_EQ(b.q().quickOpenRows().size(), 1u);
  EXPECT_EQ(b.q().quickOpenRows()[0].Path, "src/util/strings.cpp");

  // Reopened, the last list is ranked at once while the new one loads.
  b.app->quick.openQuickOpen();
  EXPECT_TRUE(b.q().quickLoading);
  EXPECT_EQ(b.q().quickOpenRows().size(), 3u);

  // A load overtaken by a newer one is dropped; so is one for a repository no longer shown.
  b.files->lists["/r1"] = {"late.txt"};
  b.q().loadQuickFiles();
  b.files->lists["/r1"] = {"new.txt"};
  ASSERT_EQ(b.count("files.quick-open"), 2);
  ASSERT_TRUE(b.finish("files.quick-open"));  // the first of the two, no longer current
  EXPECT_TRUE(b.q().quickLoading);
  EXPECT_EQ(b.q().quickFiles.size(), 3u);
  b.app->shown().gitRepo.ID = "/r2";
  ASSERT_TRUE(b.finish("files.quick-open"));
  EXPECT_EQ(b.q().quickFiles.size(), 3u);
  EXPECT_TRUE(b.q().quickLoading);
}

TEST(QuickOpenDialog, FailuresShowInTheDialogAndACancelShowsNothing) {
  QuickBench b;
  b.files->lists["/r"] = {"a.txt"};
  b.standIn("/r");
  b.app->quick.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  b.app->quick.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open", apperr::New(apperr::Kind::Cancelled, "files.quick")));
  EXPECT_TRUE(b.q().quickErr.empty());
  EXPECT_EQ(b.q().quickFiles.size(), 1u);
  b.app->quick.openQuickOpen();
  b.files->fail = apperr::Kind::QuickOpen;
  ASSERT_TRUE(b.finish("files.quick-open"));
  EXPECT_EQ(b.q().quickErr, errorText(apperr::New(apperr::Kind::QuickOpen, "")));
  EXPECT_TRUE(b.q().quickOpenRows().empty());
  EXPECT_TRUE(b.app->errorMsg.empty());
  // Reopening clears the message and loads again.
  b.files->fail.reset();
  b.app->quick.openQuickOpen();
  EXPECT_TRUE(b.q().quickErr.empty());
  ASSERT_TRUE(b.finish("files.quick-open"));
  EXPECT_EQ(b.q().quickOpenRows().size(), 1u);
}

// More paths than a frame ranks, then the one the queries look for.
std::vector<std::string> listRankedOffTheFrame() {
  std::vector<std::string> many;
  for (int i = 0; i < static_cast<int>(kQuickSyncRank) + 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%03d/f%05d.txt", i / 100, i);
    many.push_back(name);
  }
  many.push_back("zz/target.txt");
  return many;
}

// A list too long to rank within a frame ranks on a task: the rows land
// when it ends, a newer query's task overtakes an older one, and a cut list
// says so in the dialog.
TEST(QuickOpenDialog, ALongListRanksOffTheFrameAndACutOneSaysSo) {
  testing::Windowed<QuickBench> b;
  const std::vector<std::string> many = listRankedOffTheFrame();
  b.files->lists["/r"] = many;
  b.standIn("/r");
  b.app->quick.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  ASSERT_EQ(b.q().quickFiles.size(), many.size());
  EXPECT_EQ(b.q().quickOpenRows().size(), static_cast<size_t>(kQuickRowLimit)) << "a blank query ranks at once";

  b.q().quickQuery = "f00001";
  b.q().quickQueryEdited();
  (void)b.q().quickOpenRows();
  EXPECT_TRUE(b.q().quickRanking());
  b.q().quickQuery = "target";
  (void)b.q().quickOpenRows();
  ASSERT_EQ(b.count("files.quick-rank"), 2);
  ASSERT_TRUE(b.finish("files.quick-rank"));  // the older one: dropped
  EXPECT_TRUE(b.q().quickRanking());
  ASSERT_TRUE(b.finish("files.quick-rank"));
  EXPECT_FALSE(b.q().quickRanking());
  ASSERT_FALSE(b.q().quickOpenRows().empty());
  EXPECT_EQ(b.q().quickOpenRows()[0].Path, "zz/target.txt");
  b.frames();
  EXPECT_TRUE(b.probe("quick-row:zz/target.txt"));
  EXPECT_FALSE(b.probe(locales::QuickOpenCapped(std::to_string(many.size()))));

  b.files->capped = true;
  b.app->quick.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  b.frames();
  EXPECT_TRUE(b.probe(locales::QuickOpenCapped(std::to_string(many.size()))));
}

// Enter while a long list still ranks the query acts on that query's first
// row once it lands, never on the rows of the query before; a query edited
// after the Enter, or a closed dialog, drops it.
TEST(QuickOpenDialog, EnterDuringABackgroundRankingOpensTheNewFirstRow) {
  QuickBench b;
  const std::vector<std::string> many = listRankedOffTheFrame();
  b.files->lists["/r"] = many;
  b.standIn("/r");
  b.app->shown().gitRepo.GitRoot = "/r";
  QuickOpen& q = b.q();
  q.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  auto type = [&](const std::string& query) {
    q.quickQuery = query;
    q.quickQueryEdited();
  };
  type("f00001");
  (void)q.quickOpenRows();
  ASSERT_TRUE(b.finish("files.quick-rank"));
  ASSERT_EQ(q.quickOpenRows()[0].Path, "d000/f00001.txt");

  type("target");
  q.quickOpenKey({quickKeyPress::Enter});
  EXPECT_TRUE(q.quickOpen) << "the last query's rows are not what Enter opens";
  EXPECT_TRUE(b.app->files.filesSelectedPath.empty());
  ASSERT_TRUE(b.finish("files.quick-rank"));
  EXPECT_FALSE(q.quickOpen);
  EXPECT_EQ(b.app->files.filesSelectedPath, "zz/target.txt");
  EXPECT_EQ(q.quickRecents["/r"], std::vector<std::string>{"zz/target.txt"});

  // Ctrl+Enter held the same way opens the landed row in the editor.
  q.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  type("f00002");
  q.quickOpenKey({quickKeyPress::Enter, true});
  EXPECT_TRUE(q.quickOpen);
  ASSERT_TRUE(b.finish("files.quick-rank"));
  EXPECT_FALSE(q.quickOpen);
  ASSERT_EQ(b.host->openedPaths.size(), 1u);
  EXPECT_EQ(b.host->openedPaths[0], "/r/d000/f00002.txt");

  // Typing on after the Enter: the held Enter was for a query no longer there.
  q.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  type("f00003");
  q.quickOpenKey({quickKeyPress::Enter});
  type("f00004");
  (void)q.quickOpenRows();
  b.finishAll("files.quick-rank");
  EXPECT_TRUE(q.quickOpen);
  EXPECT_EQ(q.quickOpenRows()[0].Path, "d000/f00004.txt");
  EXPECT_EQ(q.quickSelected, 0);
  // Closed while the ranking runs: nothing opens when it would have landed.
  type("f00005");
  q.quickOpenKey({quickKeyPress::Enter});
  q.closeQuickOpen();
  b.finishAll("files.quick-rank");
  EXPECT_EQ(q.quickRecents["/r"].size(), 2u);
}

TEST(QuickOpenDialog, RanksOnlyWhenTheKeyChanges) {
  QuickBench b;
  b.files->lists["/r"] = {"a.txt", "b.txt"};
  b.standIn("/r");
  b.app->quick.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  const std::vector<quickRow>* first = &b.q().quickOpenRows();
  const std::string key = b.q().quickRankKey;
  EXPECT_EQ(key, QuickOpen::rankKey("/r", "", 2, b.q().quickSeq, b.q().quickRecentN));
  EXPECT_EQ(std::count(key.begin(), key.end(), '\0'), 4);
  // A changed list behind the same key is not ranked again.
  b.q().quickRankRows = {{"cached", false}};
  EXPECT_EQ(b.q().quickOpenRows()[0].Path, "cached");
  EXPECT_EQ(first, &b.q().quickOpenRows());
  b.q().rememberQuickRecent("/r", "b.txt");
  EXPECT_EQ(b.q().quickOpenRows()[0].Path, "b.txt");
  EXPECT_TRUE(b.q().quickOpenRows()[0].Recent);
}

TEST(QuickOpenDialog, KeysCompareTheModifiersExactly) {
  QuickBench b;
  b.files->lists["/r"] = {"a.txt", "b.txt", "c.txt"};
  b.standIn("/r");
  b.app->shown().gitRepo.GitRoot = "/r";
  b.app->quick.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  using K = quickKeyPress;
  QuickOpen& q = b.q();
  q.quickOpenKey({K::Up});
  EXPECT_EQ(q.quickSelected, 0);
  for (int i = 0; i < 5; ++i) q.quickOpenKey({K::Down});
  EXPECT_EQ(q.quickSelected, 2);
  EXPECT_TRUE(q.quickMove);
  EXPECT_FALSE(q.quickOpenKey({K::Down, false, true}));  // Shift+Down goes on to the input
  EXPECT_EQ(q.quickSelected, 2);
  q.quickQueryEdited();
  EXPECT_EQ(q.quickSelected, 0);

  EXPECT_TRUE(q.quickOpenKey({K::Enter, true, true}));  // Ctrl+Shift+Enter: nothing
  EXPECT_TRUE(q.quickOpen);
  EXPECT_TRUE(b.host->openedPaths.empty());

  q.quickOpenKey({K::Down});
  EXPECT_TRUE(q.quickOpenKey({K::Enter, true}));  // Ctrl+Enter: the preferred editor, none here
  EXPECT_FALSE(q.quickOpen);
  ASSERT_EQ(b.host->openedPaths.size(), 1u);
  EXPECT_EQ(b.host->openedPaths[0], "/r/b.txt");
  EXPECT_EQ(q.quickRecents["/r"], std::vector<std::string>{"b.txt"});

  b.app->quick.openQuickOpen();
  EXPECT_TRUE(q.quickOpenKey({K::Escape, false, true}));  // Escape closes with any modifiers
  EXPECT_FALSE(q.quickOpen);
}

TEST(QuickOpenDialog, EnterWithoutRowsKeepsTheDialog) {
  QuickBench b;
  b.standIn("/r");
  b.app->quick.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  b.q().quickOpenKey({quickKeyPress::Enter});
  EXPECT_TRUE(b.q().quickOpen);
}

TEST(QuickOpenDialog, RecentsArePerRepositoryNewestFirstAndAtMostTwenty) {
  QuickBench b;
  QuickOpen& q = b.q();
  for (int i = 0; i < 21; ++i) q.rememberQuickRecent("/r", "f" + std::to_string(i));
  ASSERT_EQ(q.quickRecents["/r"].size(), 20u);
  EXPECT_EQ(q.quickRecents["/r"].front(), "f20");
  EXPECT_EQ(q.quickRecents["/r"].back(), "f1");
  q.rememberQuickRecent(" /r ", " f5 ");
  EXPECT_EQ(q.quickRecents["/r"].size(), 20u);
  EXPECT_EQ(q.quickRecents["/r"][0], "f5");
  EXPECT_EQ(std::count(q.quickRecents["/r"].begin(), q.quickRecents["/r"].end(), "f5"), 1);
  const uint64_t n = q.quickRecentN;
  q.rememberQuickRecent("/r", "  ");
  q.rememberQuickRecent("", "x");
  EXPECT_EQ(q.quickRecentN, n);
  EXPECT_TRUE(q.quickRecents["/other"].empty());
}

TEST(QuickOpenDialog, ClosingTheRepositoryDropsTheListButKeepsRecents) {
  QuickBench b;
  b.files->lists["/r"] = {"a.txt"};
  b.standIn("/r");
  b.app->quick.openQuickOpen();
  b.q().rememberQuickRecent("/r", "a.txt");
  const uint64_t seq = b.q().quickSeq;
  b.q().CloseForRepo();
  EXPECT_FALSE(b.q().quickOpen);
  EXPECT_GT(b.q().quickSeq, seq);
  ASSERT_TRUE(b.finish("files.quick-open"));
  EXPECT_TRUE(b.q().quickFiles.empty());
  EXPECT_FALSE(b.q().quickLoading);
  EXPECT_EQ(b.q().quickRecents["/r"].size(), 1u);
}

TEST(QuickOpenDialog, EnterShowsTheFileInTheFilesTab) {
  QuickBench b;
  b.files->lists["/r"] = {"docs/guide/intro.md", "main.c"};
  b.standIn("/r");
  b.app->quick.openQuickOpen();
  ASSERT_TRUE(b.finish("files.quick-open"));
  b.q().quickQuery = "intro";
  b.q().quickQueryEdited();
  b.app->workbench.workbenchTab = WorkbenchTab::History;
  b.q().quickOpenKey({quickKeyPress::Enter});
  EXPECT_FALSE(b.q().quickOpen);
  EXPECT_EQ(b.q().quickRecents["/r"], std::vector<std::string>{"docs/guide/intro.md"});
  EXPECT_EQ(b.app->workbench.workbenchTab, WorkbenchTab::Files);
  EXPECT_EQ(b.app->files.filesSelectedPath, "docs/guide/intro.md");
  EXPECT_FALSE(b.app->files.filesSelectedDir);
  EXPECT_TRUE(b.app->files.filesExpanded["docs"]);
  EXPECT_TRUE(b.app->files.filesExpanded["docs/guide"]);
  EXPECT_TRUE(b.started("files.preview"));
}

}  // namespace
}  // namespace fq::views
