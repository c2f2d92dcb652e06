/*
 * Checks the logs page from its text rules up to the drawn window, then the about page's links,
 * rows and buttons. Answers come from a fake diagnostics service, and background tasks land only
 * when a test finishes them by name, so a test decides the order of results. A listing has to be
 * finished before its tail exists, because the listing's callback starts that read. Page state,
 * recorded service calls and the host's clipboard and addresses are compared, and the drawn tests
 * look up items by their visible text.
 */
#include "views/pages/logs_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "locales/catalog_gen.h"
#include "views/pages/about_page.h"
#include "views/frame/app.h"
#include "views/pages/data_testing.h"

namespace fq::views {
namespace {

using testing::DataBench;
using testing::FakeDiagnostics;

// [SECTION] Rules

TEST(LogsRules, ShortFormOfARecord) {
  // Where both columns are equal the line must pass through untouched: no message, an empty or
  // numeric one, an array, plain text. "WARN" is followed by two spaces, one that pads it to five
  // and one that separates.
  struct row {
    const char* raw;
    const char* shown;
  } rows[] = {
      {R"({"time":"2026-01-02T03:04:05Z","level":"warn","msg":"x"})", "2026-01-02T03:04:05Z WARN  x"},
      {R"({"time":"t","level":"INFO","msg":"app ready","op":"start","n":3})", "t INFO  app ready"},
      {R"({"time":"t","level":"debug","msg":"m"})", "t DEBUG m"},
      {R"({"time":"t","level":"critical","msg":"m"})", "t CRITICAL m"},
      {R"({"level":"error","msg":"no time"})", " ERROR no time"},
      {R"({"time":"t","level":"info"})", R"({"time":"t","level":"info"})"},
      {R"({"time":"t","level":"info","msg":""})", R"({"time":"t","level":"info","msg":""})"},
      {R"({"time":"t","level":"info","msg":42})", R"({"time":"t","level":"info","msg":42})"},
      {R"(["time","level","msg"])", R"(["time","level","msg"])"},
      {"panic: runtime error at frame 3", "panic: runtime error at frame 3"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(prettyLogLine(r.raw), r.shown) << r.raw;
}

TEST(LogsRules, TheFilterReadsTheRawLineWithoutRegardToCase) {
  // The second line is INFO but has an "err" field that the short form drops, so it is kept only
  // if the raw text is searched. The quoted filter matches that key alone; without quotes it would
  // also hit "ERROR".
  const std::vector<std::string> lines = {
      R"({"level":"ERROR","msg":"push failed"})",
      R"({"level":"INFO","msg":"fetched","err":"Network Error ignored"})",
      R"({"level":"INFO","msg":"ready"})",
      "plain error text",
  };
  struct row {
    std::string filter;
    std::vector<int> kept;
  } rows[] = {
      {"", {0, 1, 2, 3}},
      {"error", {0, 1, 3}},
      {"ERROR", {0, 1, 3}},
      {"\"err\"", {1}},
      {"nothing like it", {}},
  };
  for (const row& r : rows) EXPECT_EQ(filterLogLines(lines, r.filter), r.kept) << r.filter;
}

// [SECTION] Loads

struct LogsBench : DataBench {
  explicit LogsBench(std::shared_ptr<FakeDiagnostics> d) : DataBench(std::move(d)) {}
  LogsPage& page() { return app->logs; }
};

// Two logs with the newest first, the order the page expects, since the fake does not sort. The
// words "newest" and "older" tell which tail was shown.
std::shared_ptr<FakeDiagnostics> twoFiles() {
  auto d = std::make_shared<FakeDiagnostics>();
  d->files = std::vector<model::LogFile>{FakeDiagnostics::file("app-2.log"), FakeDiagnostics::file("app-1.log")};
  d->tails.insert_or_assign("app-2.log", std::vector<std::string>{R"({"time":"t2","level":"info","msg":"newest"})"});
  d->tails.insert_or_assign("app-1.log", std::vector<std::string>{R"({"time":"t1","level":"info","msg":"older"})"});
  return d;
}

TEST(LogsPage, TheWindowListsOnceAndTailsTheNewestFile) {
  auto d = twoFiles();
  LogsBench b(d);
  // Making the window is enough to start the listing; no page has been opened yet.
  ASSERT_TRUE(b.started("logs.list"));
  EXPECT_EQ(b.app->busy.load(), 0) << "the logs tasks never show the window busy";
  // Landing the list selects the first file and starts its tail, so the tail can only be looked
  // for after this.
  ASSERT_TRUE(b.finish("logs.list"));
  EXPECT_EQ(b.page().logSelected, 0);
  EXPECT_EQ(b.page().selectedLog, "app-2.log");
  ASSERT_TRUE(b.started("logs.tail"));
  EXPECT_EQ(b.app->busy.load(), 0);
  ASSERT_TRUE(b.finish("logs.tail"));
  EXPECT_EQ(b.page().logLines.size(), 1u);
  EXPECT_EQ(d->calls.back(), "tail:app-2.log:500");

  // Opening the page reads the list and the tail again; being on it already does not.
  d->tails.insert_or_assign("app-2.log", std::vector<std::string>{R"({"msg":"a"})", R"({"msg":"b"})"});
  // Cleared so that the check for "log-folder" covers only what OpenLogs does.
  d->calls.clear();
  b.app->OpenLogs();
  EXPECT_EQ(b.app->router.back(), "/logs");
  ASSERT_TRUE(b.finish("logs.list"));
  ASSERT_TRUE(b.finish("logs.tail"));
  EXPECT_EQ(b.page().logLines.size(), 2u) << "not the tail of the window's start";
  EXPECT_EQ(std::count(d->calls.begin(), d->calls.end(), "log-folder"), 0) << "the page only, no file manager";
  // The page is already current, so neither call may start another listing.
  b.app->Navigate("/logs");
  b.app->OpenLogs();
  EXPECT_FALSE(b.started("logs.list"));
}

TEST(LogsPage, AListingKeepsTheChosenFileAndFallsBackToTheNewest) {
  // Every case starts with "app-1.log" chosen and lists again. If still there it is found at its
  // new index 2; if gone, the first file is taken. With an empty list nothing is selected, but the
  // tail of the old name is still requested.
  struct row {
    const char* name;
    std::vector<std::string> listed;
    int selected;
    std::string tailed;
  } rows[] = {
      {"still listed", {"app-3.log", "app-2.log", "app-1.log"}, 2, "app-1.log"},
      {"rotated away", {"app-3.log", "app-2.log"}, 0, "app-3.log"},
      {"nothing listed", {}, -1, "app-1.log"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto d = twoFiles();
    LogsBench b(d);
    b.finish("logs.list");
    // Clears the tail started by the window itself, so the next one finished is the explicit
    // choice of "app-1.log".
    b.finishAll("logs.tail");
    b.page().loadTail("app-1.log");
    b.finish("logs.tail");
    // Built as a plain vector first and then assigned, since `files` is a Result.
    std::vector<model::LogFile> files;
    for (const std::string& n : r.listed) files.push_back(FakeDiagnostics::file(n));
    d->files = files;
    b.page().reloadLogs();
    ASSERT_TRUE(b.finish("logs.list"));
    EXPECT_EQ(b.page().logSelected, r.selected);
    EXPECT_EQ(b.page().selectedLog, r.tailed);
    ASSERT_TRUE(b.finish("logs.tail"));
    // Shows that the file was really read again, not just that its name was kept.
    EXPECT_EQ(d->calls.back(), "tail:" + r.tailed + ":500");
  }
}

TEST(LogsPage, ALateTailForAnEarlierChoiceIsDropped) {
  auto d = twoFiles();
  LogsBench b(d);
  b.finish("logs.list");
  // Removes the window's own tail, so positions 0 and 1 below are the two loads made here.
  b.drop("logs.tail");
  b.page().loadTail("app-2.log");
  b.page().loadTail("app-1.log");
  // Lands the later choice first and the earlier one after it. The window's tail took number 1 and
  // these took 2 and 3, so the answer for "app-2.log" no longer matches logSeq and must leave the
  // lines alone.
  ASSERT_TRUE(b.finishAt("logs.tail", 1));
  ASSERT_TRUE(b.finish("logs.tail"));
  ASSERT_EQ(b.page().logLines.size(), 1u);
  EXPECT_NE(b.page().logLines[0].find("older"), std::string::npos);
  EXPECT_EQ(b.page().selectedLog, "app-1.log");
}

TEST(LogsPage, FailuresShowTheBannerAndKeepWhatWasShown) {
  auto d = twoFiles();
  LogsBench b(d);
  b.finish("logs.list");
  b.finish("logs.tail");
  // The Result now holds an error, so the next listing fails while the page still has two files
  // from the first.
  d->files = apperr::New(apperr::Kind::IO, "logs.list", "denied");
  b.page().reloadLogs();
  ASSERT_TRUE(b.finish("logs.list"));
  EXPECT_EQ(b.page().logs.size(), 2u);
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsIO());
  // Clears the banner so that the last check can only be met by the failed tail.
  b.app->clearError();
  // The fake has no tail under this name and answers NotFound; the single line from "app-2.log"
  // must survive.
  b.page().loadTail("gone.log");
  ASSERT_TRUE(b.finish("logs.tail"));
  EXPECT_EQ(b.page().logLines.size(), 1u);
  EXPECT_NE(b.page().logLines[0].find("newest"), std::string::npos);
  EXPECT_FALSE(b.app->errorMsg.empty());
}

TEST(LogsPage, CopyTakesTheFilteredRawLines) {
  auto d = twoFiles();
  d->tails.insert_or_assign("app-2.log", std::vector<std::string>{
      R"({"level":"ERROR","msg":"a"})", R"({"level":"INFO","msg":"b"})", R"({"level":"INFO","msg":"c","err":"error"})"});
  LogsBench b(d);
  b.finish("logs.list");
  b.finish("logs.tail");
  // Mixed case on purpose. It matches the level of the first line and the "err" value of the
  // third, so the second is left out of the copy.
  b.page().logFilter = "Error";
  b.page().copyLogLines();
  ASSERT_EQ(b.host->copied.size(), 1u);
  EXPECT_EQ(b.host->copied[0], R"({"level":"ERROR","msg":"a"})"
                               "\n"
                               R"({"level":"INFO","msg":"c","err":"error"})");
  EXPECT_EQ(b.app->toastMsg, locales::LogsCopied());
}

// [SECTION] The drawn page

struct LogsWindow : testing::Windowed<LogsBench> {
  // Finishes two rounds: the listing and tail of the window's start, then those that opening the
  // page sets off. Tests thus begin with nothing from the setup pending.
  explicit LogsWindow(std::shared_ptr<FakeDiagnostics> d) : Windowed(1280, 800, std::move(d)) {
    finish("logs.list");
    finish("logs.tail");
    app->Navigate("/logs");
    finish("logs.list");
    finish("logs.tail");
  }
};

TEST(LogsPage, ShownLinesSelectAsTextAndCopyWhatIsSelected) {
  auto d = std::make_shared<FakeDiagnostics>();
  d->files = std::vector<model::LogFile>{FakeDiagnostics::file("app-1.log")};
  d->tails.insert_or_assign("app-1.log", std::vector<std::string>{R"({"time":"t1","level":"info","msg":"first one"})",
                                                                  R"({"time":"t2","level":"warn","msg":"second"})"});
  LogsWindow w(d);
  w.frames();
  const ProbeItem* first = w.probe("t1 INFO  first one");
  ASSERT_TRUE(first);
  ImGuiIO& io = ImGui::GetIO();
  // The page looks the key up through ImGui's key map, so ImGuiKey_C must point to the same code
  // that Press sends.
  io.KeyMap[ImGuiKey_C] = 'C';
  // A double click on "first" takes the word of the short form shown.
  float cell = 0;
  // The text is measured inside a frame, where ImGui has a current font, with the same font and
  // size the lines are drawn in.
  w.gui.Frame([&] {
    cell = textSize("M", 11, Stack::Mono).x;
    w.app->View();
  });
  // The 4 is the inset logViewer gives each line. In "t1 INFO  first one" the word starts at cell
  // 9, so 11.5 cells is the middle of its "r".
  io.MousePos = ImVec2(first->X + 4 + cell * 11.5f, first->Y + first->H / 2);
  w.frame();
  for (int i = 0; i < 2; ++i) {
    io.MouseDown[0] = true;
    w.frame();
    w.frame();
  }
  w.gui.Press('C', true);
  w.frame();
  ASSERT_FALSE(w.host->copied.empty());
  EXPECT_EQ(w.host->copied.back(), "first");
  // Ctrl+A takes every shown line.
  w.gui.Press('A', true);
  w.frame();
  w.gui.Press('C', true);
  w.frame();
  // Selected text copies in the short form, unlike the Copy button and chosen rows, which give the
  // raw JSON.
  EXPECT_EQ(w.host->copied.back(), "t1 INFO  first one\nt2 WARN  second");
}

TEST(LogsPage, TheDrawnPageChoosesFilesAndFilters) {
  auto d = twoFiles();
  LogsWindow w(d);
  w.frames();
  EXPECT_NE(w.probe("t2 INFO  newest"), nullptr) << "the short form is drawn";
  // Clicking only requests the tail; the old lines are replaced once it is finished.
  ASSERT_TRUE(w.click("app-1.log"));
  ASSERT_TRUE(w.finish("logs.tail"));
  w.frames();
  EXPECT_NE(w.probe("t1 INFO  older"), nullptr);
  EXPECT_EQ(w.probe("t2 INFO  newest"), nullptr);

  w.page().logFilter = "no such text";
  w.frames();
  EXPECT_NE(w.probe(locales::LogsNoMatches()), nullptr);
  // The header is drawn before the check for no rows, so Copy stays on screen.
  EXPECT_NE(w.probe(locales::ActionCopy()), nullptr) << "the header row stays";

  d->calls.clear();
  ASSERT_TRUE(w.click(locales::LogsOpenFolder()));
  // Comparing the whole list also proves that the click made no other service call.
  EXPECT_EQ(d->calls, std::vector<std::string>{"log-folder"});
  ASSERT_TRUE(w.click(locales::LogsExport()));
  // The export runs as a background task, so it is enough that it started; it is left unfinished
  // here.
  EXPECT_TRUE(w.started("diagnostics.export"));
  ASSERT_TRUE(w.click(locales::LogsRefresh()));
  EXPECT_TRUE(w.started("logs.list"));
}

TEST(LogsPage, WithoutFilesThePageSaysSo) {
  auto d = std::make_shared<FakeDiagnostics>();
  // With an empty listing no file gets chosen and no tail starts, so the setup's attempts to
  // finish one find nothing. Both halves of the page then show their own hint.
  LogsWindow w(d);
  w.frames();
  EXPECT_NE(w.probe(locales::LogsEmpty()), nullptr);
  EXPECT_NE(w.probe(locales::LogsSelectFile()), nullptr);
}

// [SECTION] The about page

TEST(AboutPage, LinksComeOnlyFromAWebAddress) {
  struct row {
    std::string url;
    aboutLinks links;
  } rows[] = {
      {"https://example.org/fq", {"https://example.org/fq", "https://example.org/fq", "https://example.org/fq/issues"}},
      {"http://example.org/fq/", {"http://example.org/fq/", "http://example.org/fq/", "http://example.org/fq/issues"}},
      {"", {}},
      {"javascript:alert(1)", {}},
      {"file:///etc/passwd", {}},
      {"HTTPS://example.org", {}},
  };
  for (const row& r : rows) {
    const aboutLinks got = aboutLinksFor(r.url);
    EXPECT_EQ(got.Website, r.links.Website) << r.url;
    EXPECT_EQ(got.Docs, r.links.Docs) << r.url;
    EXPECT_EQ(got.Issues, r.links.Issues) << r.url;
  }
}

struct AboutWindow : testing::Windowed<DataBench> {
  explicit AboutWindow(std::shared_ptr<FakeDiagnostics> d, const std::string& url = "https://example.org/fq")
      : Windowed(1280, 800, std::move(d)) {
    // Set ahead of the first drawn frame, so the page is drawn with this address.
    app->meta.ProductURL = url;
    app->Navigate("/about");
  }
};

TEST(AboutPage, RowsFollowWhatTheBuildCarries) {
  model::SystemInfo full;
  full.Commit = "abc1234";
  full.BuildDate = "2026-12-01";
  full.OS = "linux";
  full.Arch = "amd64";
  model::SystemInfo plain;
  plain.OS = "linux";
  plain.Arch = "arm64";
  // `load` decides whether the info task is finished; the first case has full data but leaves it
  // pending, so none of the three rows may appear.
  struct row {
    const char* name;
    model::SystemInfo info;
    bool load;
    bool commit, build, platform;
  } rows[] = {
      {"not loaded yet", full, false, false, false, false},
      {"everything", full, true, true, true, true},
      {"no commit or date", plain, true, false, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto d = std::make_shared<FakeDiagnostics>();
    d->info = r.info;
    AboutWindow w(d);
    if (r.load) w.finish("diagnostics.info");
    w.frames();
    // The version does not wait for the info task, so it is required in every case. The probe's
    // Color carries the value shown beside the label.
    const ProbeItem* version = w.probe(locales::SettingsAboutVersion());
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->Color, "1.0.0");
    EXPECT_EQ(w.probe(locales::SettingsAboutCommit()) != nullptr, r.commit);
    EXPECT_EQ(w.probe(locales::SettingsAboutBuild()) != nullptr, r.build);
    const ProbeItem* platform = w.probe(buildToolchain());
    EXPECT_EQ(platform != nullptr, r.platform);
    // The item is absent while the info is pending, so its value is read only if it was found.
    if (platform) {
      EXPECT_EQ(platform->Color, r.info.OS + "/" + r.info.Arch);
    }
  }
}

TEST(AboutPage, EachButtonOpensItsAddressOrFolder) {
  auto d = std::make_shared<FakeDiagnostics>();
  AboutWindow w(d);
  struct row {
    std::string label;
    std::string url;
  } rows[] = {
      {locales::AboutWebsite(), "https://example.org/fq"},
      {locales::AboutDocs(), "https://example.org/fq"},
      {locales::SettingsAboutIssues(), "https://example.org/fq/issues"},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(w.click(r.label));
    ASSERT_FALSE(w.host->urls.empty());
    EXPECT_EQ(w.host->urls.back(), r.url) << r.label;
  }
  // Three clicks and three addresses: no button opened more than one.
  EXPECT_EQ(w.host->urls.size(), 3u);
  // Drops the calls made while the window started, so the comparison below sees only the two
  // clicks.
  d->calls.clear();
  ASSERT_TRUE(w.click(locales::SettingsOpenDataFolder()));
  ASSERT_TRUE(w.click(locales::SettingsOpenLogs()));
  EXPECT_EQ(d->calls, (std::vector<std::string>{"data-folder", "log-folder"}));
  // The same button now fails, and the banner must join the general text with the service's own
  // message.
  d->logFolderErr = NewError("no file manager");
  ASSERT_TRUE(w.click(locales::SettingsOpenLogs()));
  EXPECT_EQ(w.app->errorMsg, locales::ErrorsInternal() + " no file manager");
}

TEST(AboutPage, WithoutAnAddressTheLinksCardIsLeftOut) {
  AboutWindow w(std::make_shared<FakeDiagnostics>(), "");
  w.frames();
  EXPECT_EQ(w.probe(locales::SettingsAboutLinks()), nullptr);
  EXPECT_EQ(w.probe(locales::AboutWebsite()), nullptr);
  // The folder buttons do not depend on the address, so they remain when the links are gone.
  EXPECT_NE(w.probe(locales::SettingsOpenDataFolder()), nullptr);
}

}  // namespace
}  // namespace fq::views
