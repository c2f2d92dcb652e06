// Tests of the workspace page over a fake workspace service: the folder list,
// filter, sort and staleness rules, the overview's loads and their late
// completions, tab switches, the bulk bar with its confirmation and the
// result dialog's summary text.
#include "views/workspace/workspace_page.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "testing/testing.h"

#include <ctime>
#include <optional>

namespace fq::views::workspace_test {
namespace {

using namespace std::chrono_literals;

// The name and the avatar seed are the text after the last slash. For a path without a slash,
// find_last_of gives npos, and npos + 1 wraps to 0, so the whole path becomes the name.
model::WorkspaceRepo row(const std::string& path, const std::string& branch = "main") {
  model::WorkspaceRepo r;
  r.Path = path;
  r.Name = r.AvatarSeed = path.substr(path.find_last_of('/') + 1);
  r.Branch = branch;
  return r;
}

model::RecentRepo recent(const std::string& path) {
  model::RecentRepo r;
  r.Path = path;
  return r;
}

// Answers the page's service calls from memory and records what it was asked. Tests set the error
// and result members before a call to choose its answer. A call whose context is already cancelled
// reports Cancelled, whatever error has been set.
class FakeWorkspace : public testing::OpeningGit, public ports::WorkspaceAPI {
 public:
  Result<std::vector<model::WorkspaceRepo>> WorkspaceOverview(const ctx::Context& c,
                                                              const std::vector<std::string>& paths,
                                                              int limit) override {
    // Recorded before the cancellation check, so a cancelled read still leaves its folder list
    // here. The expected limit of 30 is the same number as kWorkspaceFolders.
    overviews.push_back(paths);
    EXPECT_EQ(limit, 30);
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "git.workspace");
    if (overviewErr) return overviewErr;
    std::vector<model::WorkspaceRepo> out;
    for (const auto& p : paths) out.push_back(row(p));
    return out;
  }
  // A cancelled run both fills the report and returns an error. Each folder then counts as skipped
  // with the reason "cancelled", so Total still equals the number of results. The page therefore
  // has a report to show even when the call did not succeed.
  Err BulkSync(const ctx::Context& c, const std::vector<std::string>& paths, const std::string& op,
               model::BulkSyncReport& report) override {
    bulk.push_back(op);
    bulkPaths = paths;
    report = {};
    report.Op = op;
    report.Total = static_cast<int64_t>(paths.size());
    for (const auto& p : paths) {
      model::BulkSyncResult r;
      r.Path = p;
      r.Name = p.substr(p.find_last_of('/') + 1);
      if (c.IsDone()) {
        r.Skipped = true;
        r.Reason = "cancelled";
        ++report.Skipped;
      } else {
        r.OK = true;
        ++report.OK;
      }
      report.Results.push_back(r);
    }
    report.Cancelled = c.IsDone();
    return c.IsDone() ? apperr::New(apperr::Kind::Cancelled, "git.bulk-sync") : nullptr;
  }
  Result<model::WorkspaceCodeSearch> WorkspaceCodeSearch(const ctx::Context& c, const std::vector<std::string>& paths,
                                                         const std::string& query,
                                                         const model::WorkspaceCodeSearchOptions& opts) override {
    // One line per search: query, "re" if regex, "case" if case-sensitive, path filter and folder
    // count, joined by bars. An option that is off leaves its place empty, so the number of bars
    // stays the same for these queries.
    searches.push_back(query + "|" + (opts.Regex ? "re" : "") + "|" + (opts.CaseSensitive ? "case" : "") + "|" +
                       opts.PathFilter + "|" + std::to_string(paths.size()));
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "git.workspace.search");
    if (searchErr) return searchErr;
    return code;
  }
  std::vector<std::string> searches;
  model::WorkspaceCodeSearch code;
  Err searchErr;
  std::vector<std::vector<std::string>> overviews;
  std::vector<std::string> bulk;
  std::vector<std::string> bulkPaths;
  Err overviewErr;
};

using Bench = testing::AppBench<FakeWorkspace>;

// [SECTION] rules

TEST(WorkspaceRules, CatalogueFolderListOrderAndLimit) {
  // One folder in two spellings is listed once; names that differ in letter
  // case are two folders.
  std::vector<model::RecentRepo> rec = {recent("/home/u/src/API/"), recent(" /home/u/src/web "), recent(""),
                                        recent("/home/u/src/./api/")};
  // The open root is trimmed and comes first. "/home/u/src/API/" differs in letter case, so it
  // stays, with its trailing slash as spelled. The blank entry is dropped, and
  // "/home/u/src/./api/" cleans to the open root and is dropped as a repeat. Two catalogue folders
  // follow, which gives five entries.
  auto out = workspaceCatalogPaths(" /home/u/src/api ", rec, {"/home/u/src/WEB", "/home/u/src/cli"});
  EXPECT_EQ(out, (std::vector<std::string>{"/home/u/src/api", "/home/u/src/API/", "/home/u/src/web", "/home/u/src/WEB",
                                           "/home/u/src/cli"}));
  EXPECT_TRUE(projectPathsEqual("/x/app/", "/x/./app"));
  EXPECT_FALSE(projectPathsEqual("/x/App", "/x/app"));
  EXPECT_FALSE(projectPathsEqual("/x/Ärger", "/x/ärger"));

  std::vector<model::RecentRepo> many;
  for (int i = 0; i < 25; ++i) many.push_back(recent("/r/" + std::to_string(i)));
  std::vector<std::string> projects;
  for (int i = 0; i < 20; ++i) projects.push_back("/p/" + std::to_string(i));
  // The input holds 1 + 25 + 20 = 46 distinct folders and the list stops at 30. Index 0 is the
  // open root, 1 to 25 are the recent ones, and only four places, 26 to 29, are left for the
  // catalogue, so the last entry is "/p/3".
  out = workspaceCatalogPaths("/open", many, projects);
  ASSERT_EQ(out.size(), 30u);
  EXPECT_EQ(out[0], "/open");
  EXPECT_EQ(out[25], "/r/24");
  EXPECT_EQ(out[29], "/p/3");
  // The length 5 must be given: a std::string built from the bare literal would end at the NUL
  // byte and hold only "/a".
  EXPECT_EQ(workspacePathsKey({"/a", "/b"}), std::string("/a\0/b", 5));
  EXPECT_EQ(workspacePathsKey({}), "");
}

TEST(WorkspaceRules, FilterTermsAllMatch) {
  std::vector<model::WorkspaceRepo> rows = {row("/src/api", "feature/login"), row("/src/web", "main"),
                                            row("/work/cli", "main")};
  // "SRC main" finds only web: api lies under /src but its branch is feature/login, and cli is on
  // main but lies under /work. "api login" shows that the terms of one filter may match in
  // different fields of a row.
  struct c {
    const char* q;
    std::vector<std::string> names;
  } const cases[] = {{"", {"api", "web", "cli"}},        {"  ", {"api", "web", "cli"}},
                     {"SRC main", {"web"}},             {"api login", {"api"}},
                     {"nothing", {}},                   {"/work", {"cli"}}};
  for (const auto& k : cases) {
    std::vector<std::string> names;
    for (const auto& r : workspaceFilter(rows, k.q)) names.push_back(r.Name);
    EXPECT_EQ(names, k.names) << k.q;
  }
}

TEST(WorkspaceRules, SortModesAndTieBreaks) {
  const auto t = std::chrono::system_clock::time_point{} + 1000s;
  auto a = row("/x/Alpha"), b = row("/y/alpha"), c = row("/x/beta"), d = row("/x/Delta");
  a.LastAt = t;
  b.LastAt = t;
  c.LastAt = t + 10s;
  d.Error = "not_found";  // no commit: last by time
  a.Staged = 3, a.Untracked = 2;
  c.Dirty = 4;
  b.Dirty = 5;
  auto names = [](const std::vector<model::WorkspaceRepo>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.Path);
    return out;
  };
  // b stands before a here on purpose. Both have the same time and the same number of changes, so
  // a sort that merely kept the input order would put "/y/alpha" first and fail.
  const std::vector<model::WorkspaceRepo> rows = {d, c, b, a};
  EXPECT_EQ(names(workspaceSortRows(rows, 0)), (std::vector<std::string>{"/x/beta", "/x/Alpha", "/y/alpha", "/x/Delta"}));
  // Letter case does not separate the names: a plain byte order would put "Delta" ahead of "alpha"
  // and "beta".
  EXPECT_EQ(names(workspaceSortRows(rows, 1)), (std::vector<std::string>{"/x/Alpha", "/y/alpha", "/x/beta", "/x/Delta"}));
  // Changes are the sum of the counts: a has 3 staged + 2 untracked = 5, b has 5 changed, c has 4
  // and d has none. The tie at 5 is settled as in the other modes.
  EXPECT_EQ(names(workspaceSortRows(rows, 2)), (std::vector<std::string>{"/x/Alpha", "/y/alpha", "/x/beta", "/x/Delta"}));
  // rows holds copies, so the new count reaches the sort only through a list built again from c.
  // With 6 changes c now passes the two rows that have 5.
  c.Dirty = 6;
  EXPECT_EQ(names(workspaceSortRows({d, c, b, a}, 2)), (std::vector<std::string>{"/x/beta", "/x/Alpha", "/y/alpha", "/x/Delta"}));
}

TEST(WorkspaceRules, CountsErrorsAndStaleness) {
  testing::LoadCatalogue();
  auto r = row("/a");
  // A count of zero makes no chip, so a row with nothing to report gets an empty list and not
  // three zeros.
  EXPECT_TRUE(workspaceCountLabels(r).empty());
  r.Staged = 1, r.Dirty = 2, r.Untracked = 3;
  auto chips = workspaceCountLabels(r);
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[0].text, locales::WorkspaceStaged("1"));
  EXPECT_EQ(chips[1].text, locales::WorkspaceDirty("2"));
  EXPECT_EQ(chips[2].kind, 2);
  // A count read without the folder's filters says so.
  r.Approximate = true;
  EXPECT_EQ(workspaceCountLabels(r)[1].text, locales::WorkspaceDirtyApprox("2"));
  EXPECT_EQ(workspaceErrorText("  "), "");
  // A known code reads the same as the application error of that kind, so both places give the
  // user one wording. An unknown code must not borrow that text.
  EXPECT_EQ(workspaceErrorText("git_timeout"), errorText(apperr::New(apperr::Kind::GitTimeout, "git.workspace")));
  EXPECT_NE(workspaceErrorText("git_timeout"), workspaceErrorText("no_such_code"));

  const auto at = std::chrono::system_clock::time_point{} + 1h;
  // The zero time means nothing has been read yet, so there are no rows to call stale, even though
  // the two keys differ.
  EXPECT_FALSE(workspaceIsStale({}, at, "k", "other"));
  // The limit itself is still fresh: 300 s is not stale and 301 s is.
  EXPECT_FALSE(workspaceIsStale(at, at + 300s, "k", "k"));
  EXPECT_TRUE(workspaceIsStale(at, at + 301s, "k", "k"));
  // An empty shown key switches the folder comparison off, leaving only the age to decide. With a
  // key on both sides, as in the next check, a difference is enough after just 10 s.
  EXPECT_FALSE(workspaceIsStale(at, at + 10s, "", "now something"));
  EXPECT_TRUE(workspaceIsStale(at, at + 10s, "k", "k2"));
}

TEST(WorkspaceRules, BulkTextsAndSummary) {
  testing::LoadCatalogue();
  model::BulkSyncReport rep;
  rep.Op = "fetch";
  auto result = [](std::string name, bool ok, bool skipped, std::string reason, std::string error, int64_t ahead,
                   int64_t behind, std::string message) {
    model::BulkSyncResult r;
    r.Path = "/src/" + name;
    r.Name = std::move(name);
    r.OK = ok;
    r.Skipped = skipped;
    r.Reason = std::move(reason);
    r.Error = std::move(error);
    r.Ahead = ahead;
    r.Behind = behind;
    r.Message = std::move(message);
    return r;
  };
  rep.Results = {result("api", true, false, "", "", 0, 0, ""), result("web", true, false, "", "", 0, 0, "")};
  rep.Total = rep.OK = 2;
  const std::string summary = workspaceBulkSummary(rep);
  EXPECT_EQ(summary, "Fetch: 2 ok · 0 skipped · 0 failed");
  // A row is its name and path with a tab between them. The detail, the counts and the message are
  // left out when there is nothing to say, so these two rows end after the path.
  EXPECT_EQ(workspaceBulkSummaryText(rep), summary + "\n\nSucceeded\napi\t/src/api\nweb\t/src/web");

  model::BulkSyncReport pull;
  pull.Op = "pull";
  pull.Cancelled = true;
  pull.Results = {result("api", false, false, "diverged", "git_rejected", 2, 3, "fatal: Not possible"),
                  result("web", false, true, "cancelled", "", 0, 3, ""),
                  result("cli", true, false, "", "", 0, 0, "")};
  pull.Total = 3, pull.OK = 1, pull.Skipped = 1, pull.Failed = 1;
  const std::string diverged = workspaceBulkRowDetail(pull.Results[0]);
  EXPECT_EQ(diverged, "Diverged from upstream · " + locales::WorkspaceBulkPullDiverged())
      << "a pull's own words, not the push's rejection";
  EXPECT_EQ(diverged.find(workspaceErrorText("git_rejected")), std::string::npos);
  EXPECT_EQ(workspaceBulkRowDetail(result("lib", false, true, "no_remote", "", 0, 0, "")), "No remote to fetch from");
  // A folder never opened in the program says what lets it take part.
  EXPECT_EQ(workspaceBulkRowDetail(result("own", false, true, "not_opened", "", 0, 0, "core.sshcommand")),
            "Open it once to allow its own settings");
  EXPECT_EQ(workspaceBulkRowDetail(pull.Results[1]), "Cancelled before it ran");
  // The report lists api first, but the text goes by group: succeeded, skipped, failed. The fields
  // run name, path, detail, ahead/behind, message. web is 0 ahead and 3 behind and still prints
  // both numbers as "+0/-3", while cli, with both at zero, prints no counts.
  EXPECT_EQ(workspaceBulkSummaryText(pull),
            "Pull: 1 ok · 1 skipped · 1 failed\n" + locales::WorkspaceBulkResultCancelled() +
                "\n\nSucceeded\ncli\t/src/cli"
                "\n\nSkipped\nweb\t/src/web\tCancelled before it ran\t+0/-3"
                "\n\nFailed\napi\t/src/api\t" +
                diverged + "\t+2/-3\tfatal: Not possible");
  model::BulkSyncReport failedOnly;
  failedOnly.Op = "fetch";
  failedOnly.Results = {result("x", false, false, "", "git_network", 0, 0, "")};
  failedOnly.Failed = 1;
  // A position of 0 means the text starts with this string. The summary is followed directly by
  // the Failed group, so empty groups leave no heading behind.
  EXPECT_EQ(workspaceBulkSummaryText(failedOnly).find(workspaceBulkSummary(failedOnly) + "\n\nFailed\n"), 0u);
  EXPECT_EQ(workspaceBulkReasonText("unknown"), "");
  EXPECT_EQ(workspaceBulkProgressLabel("pull", 1), locales::WorkspaceBulkPulling(1));
  EXPECT_EQ(workspaceBulkProgressLabel("fetch", 2), locales::WorkspaceBulkFetching(2));
  EXPECT_EQ(locales::WorkspaceBulkSelectedCount(0), "No repositories selected");
}

// The zone TZ names for one test, and the process's own again after it.
class LocalZone {
 public:
  // Setting the variable is not enough by itself: tzset makes the C library read TZ again, so that
  // later conversions use the new zone.
  explicit LocalZone(const char* tz) : env_(std::in_place, "TZ", tz) { tzset(); }
  // The variable has to be restored before tzset runs. Left to the member's own destructor, that
  // would happen after this body, and tzset would read the test's zone once more.
  ~LocalZone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<fq::testing::ScopedEnv> env_;
};

// Local midnight of a date in the zone TZ names now.
std::chrono::system_clock::time_point localAt(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so January 2026 is stored as 126 and 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // A negative value lets mktime work out whether daylight saving time applies on that date. The
  // zero from the initialiser would state that it does not, and could shift the result by an hour
  // in zones that have it.
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(WorkspaceActivityRules, DayLabelsByLocalCalendarDay) {
  testing::LoadCatalogue();
  // Must come before the first localAt call, because mktime converts with the zone in force at
  // that moment.
  LocalZone zone("Asia/Shanghai");
  const auto now = localAt(2026, 1, 1, 0, 30);
  EXPECT_EQ(workspaceActivityDayLabel(localAt(2026, 1, 1, 0, 1), now), locales::WorkspaceActivityToday());
  // Only 31 minutes before now, yet the label is "Yesterday": the calendar day decides, not the
  // hours passed. The next time is 24 h 31 min back and already gets a date, because it falls two
  // calendar days earlier.
  EXPECT_EQ(workspaceActivityDayLabel(localAt(2025, 12, 31, 23, 59), now), locales::WorkspaceActivityYesterday());
  EXPECT_EQ(workspaceActivityDayLabel(localAt(2025, 12, 30, 23, 59), now), "2025-12-30");
  EXPECT_EQ(workspaceActivityDayLabel(localAt(2025, 1, 1, 0, 10), now), "2025-01-01") << "same day, another year";
  EXPECT_EQ(workspaceActivityDayLabel({}, now), "—");
  // 07:30 there is still the day before in UTC: the label follows the local day.
  EXPECT_EQ(workspaceActivityDayLabel(localAt(2025, 3, 5, 7, 30), now), "2025-03-05");

  std::vector<model::WorkspaceActivityCommit> feed(4);
  feed[0].Time = localAt(2026, 1, 1, 0, 20);
  feed[1].Time = localAt(2025, 12, 31, 22, 0);
  feed[2].Time = localAt(2025, 12, 31, 1, 0);
  feed[3].Time = localAt(2026, 1, 1, 0, 5);  // out of order: a second "Today"
  const auto days = workspaceActivityDays(feed, now);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].Label, locales::WorkspaceActivityToday());
  EXPECT_EQ(days[1].Commits.size(), 2u);
  EXPECT_EQ(days[2].Label, locales::WorkspaceActivityToday());
}

TEST(WorkspaceActivityRules, RefChipsAndFailedTip) {
  testing::LoadCatalogue();
  // Blanks and the bare HEAD are removed before the limit of two applies; otherwise the first two
  // entries would use it up and no chip would remain. "HEAD -> main" names a branch and stays, and
  // "origin/main" is the third usable ref, so it is cut.
  EXPECT_EQ(workspaceActivityRefChips({" HEAD ", "", "HEAD -> main", "tag: v1", "origin/main"}),
            (std::vector<std::string>{"HEAD -> main", "tag: v1"}));
  EXPECT_TRUE(workspaceActivityRefChips({"HEAD", "  "}).empty());
  std::vector<model::WorkspaceActivityError> errs(2);
  errs[0].Name = "api";
  errs[0].Code = "not_found";
  errs[1].Name = "web";
  errs[1].Code = "git_timeout";
  EXPECT_EQ(workspaceActivityFailedTip(errs),
            "api: " + workspaceErrorText("not_found") + "\nweb: " + workspaceErrorText("git_timeout"));
}

// [SECTION] the page

class WorkspacePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These three folders are the list that the page tests read, which is where the row count of 3
    // comes from. The catalogue is emptied so that it adds nothing.
    b.app->workbench.gitRecent = {recent("/src/api"), recent("/src/web"), recent("/src/cli")};
    b.app->workspace.projectRepos = {};
  }
  WorkspacePage& page() { return b.app->workspace; }
  testing::Windowed<Bench> b;
};

TEST_F(WorkspacePageTest, ReadsOnceDropsLateCompletionsAndCancelsOnTabSwitch) {
  b.app->openWorkspace();
  EXPECT_EQ(b.app->currentPath(), "/workspace");
  b.frames(2);
  // Drawing the page starts the read, and a second frame must not start another while the first is
  // running. The read stays outstanding until finish completes it.
  EXPECT_EQ(b.count("workspace.overview"), 1) << "one read while it runs";
  EXPECT_TRUE(page().workspaceLoading);
  ASSERT_TRUE(b.finish("workspace.overview"));
  EXPECT_EQ(page().workspaceRows.size(), 3u);
  EXPECT_TRUE(page().workspaceLoaded);
  EXPECT_FALSE(page().workspaceIsStale());
  b.frames(2);
  EXPECT_FALSE(b.started("workspace.overview")) << "loaded rows are not read again";

  // A refresh, then a switch to Code cancels it; back on Overview it reads again.
  page().refreshWorkspaceOverview();
  ASSERT_TRUE(b.started("workspace.overview"));
  // The tab is changed first and the handler called after it, since the handler acts on the tab
  // now selected: it cancels the overview's read on the way to Code and starts one on the way
  // back.
  page().workspaceTab = WorkspaceTab::Code;
  page().onWorkspaceTabChange();
  EXPECT_FALSE(page().workspaceCancel);
  ASSERT_TRUE(b.finish("workspace.overview"));
  EXPECT_FALSE(page().workspaceLoaded) << "a cancelled read is read again";
  EXPECT_EQ(page().workspaceRows.size(), 3u) << "rows stay";
  page().workspaceTab = WorkspaceTab::Overview;
  page().onWorkspaceTabChange();
  EXPECT_TRUE(b.started("workspace.overview"));

  // A completion of an older read is dropped.
  const uint64_t seq = page().workspaceSeq;
  // Each read belongs to the sequence number it started with. Raising the page's number by hand
  // makes the running read an older one, so its rows must not be taken and workspaceLoaded stays
  // false.
  page().workspaceSeq = seq + 1;
  page().workspaceLoading = false;
  ASSERT_TRUE(b.finish("workspace.overview"));
  EXPECT_FALSE(page().workspaceLoaded);

  // The catalogue changed: stale note only, no read.
  page().workspaceSeq = seq + 1;
  page().loadWorkspaceOverview();
  ASSERT_TRUE(b.finish("workspace.overview"));
  // The current folder list now has four entries, while the key kept with the rows describes
  // three. That mismatch alone makes the rows stale, although they were read a moment ago.
  b.app->workbench.gitRecent.push_back(recent("/src/new"));
  EXPECT_TRUE(page().workspaceIsStale());
  b.frames(2);
  EXPECT_TRUE(b.probe(locales::WorkspaceStale()));
  EXPECT_FALSE(b.started("workspace.overview"));

  // No tab has the value 7. Drawing one frame brings the page back to Overview, so an out-of-range
  // value does not persist.
  page().workspaceTab = static_cast<WorkspaceTab>(7);
  b.frames(1);
  EXPECT_EQ(page().workspaceTab, WorkspaceTab::Overview);
}

TEST_F(WorkspacePageTest, AFailedReadKeepsRowsAndShowsItsText) {
  b.app->openWorkspace();
  b.frames(1);
  ASSERT_TRUE(b.finish("workspace.overview"));
  // Set only after the first read has succeeded, so the page already has three rows when the
  // refresh fails. The error is shown next to them and does not replace them.
  b.git->overviewErr = apperr::New(apperr::Kind::GitMissing, "git.detect");
  page().refreshWorkspaceOverview();
  ASSERT_TRUE(b.finish("workspace.overview"));
  EXPECT_EQ(page().workspaceRows.size(), 3u);
  EXPECT_EQ(page().workspaceErr, errorText(b.git->overviewErr));
  b.frames(2);
  EXPECT_TRUE(b.probe(page().workspaceErr));
}

TEST_F(WorkspacePageTest, BulkBarTicksFetchesAndShowsTheResult) {
  b.app->openWorkspace();
  b.frames(1);
  ASSERT_TRUE(b.finish("workspace.overview"));
  b.frames(2);
  ASSERT_TRUE(b.probe(locales::WorkspaceBulkSelectedCount(0)));
  ASSERT_TRUE(b.probe(locales::WorkspaceBulkFetchSelected()));
  EXPECT_FALSE(b.probe(locales::WorkspaceBulkFetchSelected())->Enabled);

  // cli ticked, then hidden by the filter: "Select all" ticks the shown row only.
  page().bulkSyncSelected["/src/cli"] = true;
  page().workspaceQuery = "api";
  b.frames(2);
  ASSERT_TRUE(b.click(locales::WorkspaceBulkSelectAll()));
  // count only looks the folder up. Reading through operator[] would insert a false entry for it
  // and change the map under test.
  EXPECT_TRUE(page().bulkSyncSelected.count("/src/api"));
  EXPECT_FALSE(page().bulkSyncSelected.count("/src/web"));
  page().workspaceQuery.clear();
  b.frames(2);
  // The two are api, ticked by "Select all", and cli, whose tick survived while the filter hid its
  // row.
  EXPECT_TRUE(b.probe(locales::WorkspaceBulkSelectedCount(2)));

  ASSERT_TRUE(b.click(locales::WorkspaceBulkFetchSelected()));
  // A fetch starts on the click itself; only a pull asks for confirmation first.
  EXPECT_TRUE(page().bulkSyncBusy);
  b.frames(2);
  EXPECT_TRUE(b.probe(workspaceBulkProgressLabel("fetch", 2)));
  ASSERT_TRUE(b.finish("workspace.bulk"));
  EXPECT_EQ(b.git->bulkPaths, (std::vector<std::string>{"/src/api", "/src/cli"})) << "in row order, hidden ones too";
  EXPECT_FALSE(page().bulkSyncBusy);
  ASSERT_TRUE(page().bulkSyncOpen);
  EXPECT_TRUE(b.started("workspace.overview")) << "the rows are read again";
  b.frames(2);
  EXPECT_TRUE(b.probe(workspaceBulkSummary(*page().bulkSyncReport)));
  ASSERT_TRUE(b.click(locales::WorkspaceBulkCopySummary()));
  ASSERT_FALSE(b.host->copied.empty());
  EXPECT_EQ(b.host->copied.back(), workspaceBulkSummaryText(*page().bulkSyncReport));
}

TEST_F(WorkspacePageTest, ADivergedPullReadsWhollyInsideTheResult) {
  auto rep = std::make_shared<model::BulkSyncReport>();
  rep->Op = "pull";
  rep->Total = rep->Failed = 1;
  model::BulkSyncResult r;
  r.Path = "/src/a-repository-with-a-rather-long-name/checked-out-here";
  r.Name = "a-repository-with-a-rather-long-name";
  r.Reason = "diverged";
  r.Error = "git_rejected";
  r.Ahead = 2;
  r.Behind = 3;
  rep->Results = {r};
  // The dialog draws from the report and the open flag alone, so the test sets both directly and
  // needs no bulk run.
  page().bulkSyncReport = rep;
  page().bulkSyncOpen = true;
  b.frames(3);
  const std::string detail = workspaceBulkRowDetail(r);
  const ProbeItem* shown = b.probe(r.Name + ": " + detail);
  ASSERT_TRUE(shown);
  const ProbeItem* close = b.probe(locales::ActionClose());
  ASSERT_TRUE(close);
  // The Close button's right edge stands in for the inner edge of the dialog, with one unit of
  // tolerance for rounding.
  EXPECT_LE(shown->X + shown->W, close->X + close->W + 1) << "wrapped inside the dialog, not cut at its edge";
  EXPECT_GT(shown->H, 20) << "more than one line";
}

TEST_F(WorkspacePageTest, PullWaitsForItsConfirmationAndCancelKeepsTheReport) {
  b.app->openWorkspace();
  b.frames(1);
  ASSERT_TRUE(b.finish("workspace.overview"));
  page().bulkSyncSelected["/src/web"] = true;
  page().startWorkspaceBulk("pull");
  EXPECT_FALSE(b.started("workspace.bulk"));
  // The chosen folders are parked here while the question is open, and confirming runs the pull
  // for them. Nothing has reached the service yet.
  EXPECT_EQ(page().bulkSyncPending, (std::vector<std::string>{"/src/web"}));
  ASSERT_TRUE(std::holds_alternative<WorkspaceBulkPullConfirm>(b.app->confirmPayload));
  b.app->confirmPress(*b.app->confirmEntry(b.app->confirmPayload));
  ASSERT_TRUE(b.started("workspace.bulk"));
  EXPECT_TRUE(page().bulkSyncBusy);
  page().startWorkspaceBulk("fetch");
  EXPECT_EQ(b.count("workspace.bulk"), 1) << "one run at a time";

  // Cancelling only signals the run, which is still outstanding until finish. The service then
  // sees the cancelled context, marks web as skipped and hands back a report, which the dialog
  // shows.
  page().cancelWorkspaceBulk();
  ASSERT_TRUE(b.finish("workspace.bulk"));
  EXPECT_EQ(b.git->bulk, (std::vector<std::string>{"pull"}));
  ASSERT_TRUE(page().bulkSyncOpen);
  EXPECT_TRUE(page().bulkSyncReport->Cancelled);
  EXPECT_TRUE(b.app->errorMsg.empty()) << "a cancellation is no banner";
}

TEST(WorkspaceActivityPage, AClickedCommitOpensItsRepositoryThenHistory) {
  // With the clock held, time moves only when the test changes b.now, which makes the 30 s limit
  // testable without waiting.
  testing::Windowed<Bench> b(1280, 800, Bench::Clocks::Held);
  b.app->workbench.gitRecent = {recent("/src/api"), recent("/src/web")};
  b.app->openWorkspace();
  WorkspacePage& page = b.app->workspace;
  // Switched before any frame is drawn, so the overview never gets the chance to start its own
  // read.
  page.workspaceTab = WorkspaceTab::Activity;
  page.onWorkspaceTabChange();
  EXPECT_TRUE(b.started("workspace.activity"));
  EXPECT_FALSE(b.started("workspace.overview"));

  model::WorkspaceActivityCommit c;
  c.RepoPath = "/src/web";
  c.RepoName = "web";
  c.Hash = "1234567890abcdef";
  c.Short = "1234567";
  page.openWorkspaceActivityCommit(c);
  EXPECT_EQ(b.app->currentPath(), "/workbench");
  ASSERT_TRUE(page.pendingActivityCommit);
  // Another repository shown first keeps the target; the right one completes it.
  page.applyPendingActivityCommit("/src/api");
  ASSERT_TRUE(page.pendingActivityCommit);
  // Completing the open is what delivers the commit: the target is used up and the workbench moves
  // to its History tab.
  b.finish("git.open");
  EXPECT_FALSE(page.pendingActivityCommit);
  EXPECT_EQ(b.app->workbench.shownWorkbenchTab(), WorkbenchTab::History);

  // A target older than 30 s is dropped.
  page.openWorkspaceActivityCommit(c);  // the open one: shown at once
  EXPECT_FALSE(page.pendingActivityCommit);
  c.RepoPath = "/src/api";
  page.openWorkspaceActivityCommit(c);
  ASSERT_TRUE(page.pendingActivityCommit);
  // One second past the limit. The path matches this time, so age is the only reason left for not
  // keeping the target.
  b.now += std::chrono::seconds(31);
  page.applyPendingActivityCommit("/src/api");
  EXPECT_FALSE(page.pendingActivityCommit);
}

// The avatar seed is left empty on purpose, so that the grouping test can see the repository name
// take its place.
model::WorkspaceCodeMatch match(const std::string& repo, const std::string& file, int64_t line) {
  model::WorkspaceCodeMatch m;
  m.RepoPath = repo;
  m.RepoName = repo.substr(repo.find_last_of('/') + 1);
  m.File = file;
  m.Line = line;
  m.Preview = "text " + std::to_string(line);
  return m;
}

TEST(WorkspaceCodeRules, GroupsNeighboursByRepositoryAndFile) {
  const auto groups = workspaceCodeGroups({match("/s/api", "a.go", 1), match("/s/api", "a.go", 9),
                                           match("/s/api", "b.go", 2), match("/s/web", "a.go", 3),
                                           match("/s/api", "a.go", 4)});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Name, "api");
  EXPECT_EQ(groups[0].AvatarSeed, "api") << "the name stands in for an empty seed";
  ASSERT_EQ(groups[0].Files.size(), 2u);
  EXPECT_EQ(groups[0].Files[0].Matches.size(), 2u);
  EXPECT_EQ(groups[1].Path, "/s/web");
  EXPECT_EQ(groups[2].Path, "/s/api") << "only neighbours merge";
}

TEST(WorkspaceCodePage, SearchNeedsTwoCharactersAndOpensAMatch) {
  testing::Windowed<Bench> b(1280, 800, Bench::Clocks::Held);
  b.app->workbench.gitRecent = {recent("/src/api"), recent("/src/web")};
  b.app->openWorkspace();
  WorkspacePage& page = b.app->workspace;
  page.workspaceTab = WorkspaceTab::Code;
  page.onWorkspaceTabChange();
  b.frames(2);
  EXPECT_FALSE(b.started("workspace.overview")) << "the code tab reads nothing by itself";

  // Trimmed, this is one character but two bytes in UTF-8, so the minimum of two must count
  // characters. A byte count would let the search start.
  page.workspaceCodeQuery = " é ";
  page.startWorkspaceCodeSearch();
  EXPECT_FALSE(b.started("workspace.code.search"));
  EXPECT_EQ(page.workspaceCodeEmptyBody(), locales::WorkspaceCodeMinQuery());

  page.workspaceCodeQuery = "  needle ";
  page.workspaceCodeRegex = true;
  page.workspaceCodePath = " *.md ";
  b.git->code.Matches = {match("/src/api", "README.md", 3)};
  page.startWorkspaceCodeSearch();
  page.startWorkspaceCodeSearch();  // a second start cancels the first
  EXPECT_EQ(b.count("workspace.code.search"), 2);
  // Both searches are still outstanding, the cancelled one included, so both are completed. Only
  // the second may leave its result on the page.
  b.finishAll("workspace.code.search");
  // The query and the path filter arrive trimmed, regex is on, case is off, and 2 is the number of
  // folders searched.
  EXPECT_EQ(b.git->searches.back(), "needle|re||*.md|2");
  EXPECT_FALSE(page.workspaceCodeLoading);
  ASSERT_EQ(page.workspaceCode.Matches.size(), 1u);
  b.frames(2);
  EXPECT_TRUE(b.probe(locales::WorkspaceCodeOpenPreview("README.md", "3")));

  // A failed search empties the result and shows its text.
  b.git->searchErr = apperr::New(apperr::Kind::WorkspaceSearchRegex, "git.workspace.search");
  page.startWorkspaceCodeSearch();
  b.finish("workspace.code.search");
  // Unlike the overview, which keeps its rows after a failure, a failed search clears the earlier
  // matches, so they cannot be taken for the answer to the new query.
  EXPECT_TRUE(page.workspaceCode.Matches.empty());
  EXPECT_EQ(page.workspaceCodeErr, errorText(b.git->searchErr));

  // Opening a match of a repository that is not open waits for its open.
  page.openWorkspaceCodeMatch(match("/src/api", "README.md", 3));
  ASSERT_TRUE(page.pendingCodeMatch);
  // As with a commit from the feed, the finished open uses up the waiting target. Here it selects
  // the matched file in the files view.
  b.finish("git.open");
  EXPECT_FALSE(page.pendingCodeMatch);
  EXPECT_EQ(b.app->files.filesSelectedPath, "README.md");
}

}  // namespace
}  // namespace fq::views::workspace_test
