// The "forge" group of `make bench`: the pull-request list with 100 pull
// requests and their check summaries, and the detail with 100 commits, 50
// comments and a 64 KiB description, over a fake forge: the completions that
// take a page or a detail in, and frames while each scrolls; the change
// review's map of 11,000 changes and the branch review with 200 findings,
// over a fake agent, scrolling.
#include <algorithm>
#include <cstdio>

#include "rooms_bench.h"
#include "screens.h"

namespace fq::bench {
namespace {

using namespace screens;

// kMapFolders has to divide kMapChanges evenly, because ReviewMap gives each folder kMapChanges /
// kMapFolders files in integer division: 11000 / 550 is 20. With 600 folders it would be 18 files
// each, 10,800 changes in all, and the size check in reviewRows would fail.
constexpr int kPulls = 100, kCommits = 100, kComments = 50, kDescriptionBytes = 64 * 1024;
constexpr int kMapChanges = 11000, kMapFolders = 550, kFindings = 200;

// The text ends in a space so that calls can be joined into longer paragraphs. snprintf cuts
// anything past 159 characters, so a long `what` shortens the sentence and does not overrun the
// buffer.
std::string sentence(int i, const char* what) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %d says what this part of the change does and why it is needed here. ", what, i);
  return buf;
}

// A forge that answers from memory. The constructor builds every answer once and the methods hand
// out copies, ignoring the context and the repository they are asked about, so repeated runs take
// in the same data and no call can fail.
class BenchForge : public ports::ForgeAPI {
 public:
  BenchForge() {
    list.Provider = "github";
    list.Host = "forge.test";
    list.Owner = "bench";
    list.Repo = "repo";
    list.DefaultBranch = "main";
    list.DraftSupported = true;
    list.Page = 1;
    list.Cap = 100;
    const char* states[] = {"passing", "failing", "pending", ""};
    for (int i = 1; i <= kPulls; ++i) {
      model::PullRequest p;
      // Numbers run from 1001 to 1100, and the URL below is built from the same number.
      p.Number = 1000 + i;
      p.Title = "Pull request " + std::to_string(i) + ": " + sentence(i, "the title");
      p.Author = "author" + std::to_string(i % 7);
      p.State = "open";
      p.Draft = i % 9 == 0;
      p.Source = "feature/topic-" + std::to_string(i);
      p.Target = "main";
      p.URL = "https://forge.test/bench/repo/pull/" + std::to_string(p.Number);
      // The remainder of i by 4 picks the state and the passed count together: i = 1 is failing
      // with 7 of 12, i = 2 pending with 3 of 12, i = 4 passing with 12 of 12. Reordering `states`
      // means changing the counts below with it.
      p.Checks.State = states[i % 4];
      p.Checks.Total = i % 4 == 3 ? 0 : 12;
      p.Checks.Passed = i % 4 == 0 ? 12 : i % 4 == 1 ? 7 : 3;
      p.UpdatedAt = std::chrono::system_clock::now() - std::chrono::hours(i);
      list.Items.push_back(p);
    }
    detail.Title = "The detail of a large pull request";
    detail.Author = "author1";
    detail.State = "open";
    detail.Source = "feature/large";
    detail.Target = "main";
    detail.URL = "https://forge.test/bench/repo/pull/1001";
    detail.HeadSHA = "0123456789abcdef0123456789abcdef01234567";
    detail.MergeState = "clean";
    detail.MergeMethods = {"merge", "squash", "rebase"};
    detail.ReviewEvents = {"comment", "approve", "request_changes"};
    // Grows until the size is reached, so the body ends at or just past 65,536 bytes, by less than
    // one sentence and its break. A blank line after every sixth sentence splits it into
    // paragraphs; without them it would be a single one.
    for (int i = 0; detail.Body.size() < static_cast<size_t>(kDescriptionBytes); ++i)
      detail.Body += sentence(i, "Paragraph") + (i % 6 == 5 ? "\n\n" : "");
    for (int i = 0; i < kCommits; ++i) {
      // Forty hex digits and the terminating zero. Commit 0 becomes 34 zeros followed by abc000,
      // and adding i keeps the ids distinct.
      char sha[41];
      std::snprintf(sha, sizeof sha, "%040x", 0xabc000 + i);
      commits.push_back({sha, "Commit " + std::to_string(i) + " of the branch: " + sentence(i, "its subject"),
                         "author" + std::to_string(i % 5), std::chrono::system_clock::now() - std::chrono::hours(i)});
    }
    for (int i = 0; i < kComments; ++i) {
      std::string body;
      // One to eight sentences, so the comments differ in length: comment 0 has one, comment 7 has
      // eight, comment 8 one again. Those whose index divides by 3 carry an empty path, the others
      // name a file.
      for (int k = 0; k < 1 + i % 8; ++k) body += sentence(k, "A reviewer's remark");
      comments.push_back({"reviewer" + std::to_string(i % 4), body, i % 3 ? "src/file" + std::to_string(i) + ".cpp" : "",
                          "https://forge.test/bench/repo/pull/1001#c" + std::to_string(i),
                          std::chrono::system_clock::now() - std::chrono::minutes(i * 17)});
    }
    // The summary has to agree with the runs pushed below: 12 in total, of which the first 7
    // succeed and the last 5 fail.
    checks.State = "failing";
    checks.Total = 12;
    checks.Passed = 7;
    for (int i = 0; i < 12; ++i)
      checks.Runs.push_back({"job " + std::to_string(i), "completed", i < 7 ? "success" : "failure",
                             "https://ci.test/" + std::to_string(i)});
  }
  Result<model::ForgePullRequests> ListPullRequests(const ctx::Context&, const std::string&) override { return list; }
  Result<model::PullRequestChecks> PullRequestChecks(const ctx::Context&, const std::string&, int64_t) override {
    return checks;
  }
  // The one stored detail serves any pull request; only the number is set to the one asked for, on
  // a copy, so the stored detail stays as built. The return types need their model:: prefix, since
  // inside the class the bare name means the method.
  Result<model::PullRequestDetail> PullRequestDetail(const ctx::Context&, const std::string&, int64_t n) override {
    model::PullRequestDetail d = detail;
    d.Number = n;
    return d;
  }
  Result<std::vector<model::PullRequestCommit>> PullRequestCommits(const ctx::Context&, const std::string&,
                                                                   int64_t) override {
    return commits;
  }
  Result<std::vector<model::PullRequestComment>> PullRequestComments(const ctx::Context&, const std::string&,
                                                                     int64_t) override {
    return comments;
  }

  model::ForgePullRequests list;
  model::PullRequestDetail detail;
  std::vector<model::PullRequestCommit> commits;
  std::vector<model::PullRequestComment> comments;
  model::PullRequestChecks checks;
};

// An agent that reviews: a change map of 11,000 changes in 550 folders, and
// a branch review that ends with 200 findings.
class ReviewAgent : public ports::AIAPI, public ports::AIReviewAPI, public ports::AIBranchReviewAPI {
 public:
  bool Configured() const override { return true; }
  Result<model::ChangeMap> ReviewMap(const ctx::Context&, const std::string&) override {
    model::ChangeMap m;
    const char* risks[] = {"binary", "secret", "generated", "test-missing", "large"};
    for (int d = 0; d < kMapFolders; ++d) {
      model::ChangeDir dir;
      // Ten folders share an area: module0 to module9 lie under area0, and module549 under area54.
      dir.Path = "src/area" + std::to_string(d / 10) + "/module" + std::to_string(d);
      for (int f = 0; f < kMapChanges / kMapFolders; ++f) {
        model::ChangeReview c;
        c.Dir = dir.Path;
        c.Path = dir.Path + "/file" + std::to_string(f) + ".cpp";
        c.Additions = 3 + f;
        c.Deletions = f % 4;
        c.Staged = f % 2 == 0;
        c.Unstaged = !c.Staged;
        // Among 20 files this holds for f = 0, 7 and 14, which take risks 0, 2 and 4: binary,
        // generated and large.
        if (f % 7 == 0) c.Risks = {risks[f % 5]};
        // The folder's totals are summed from the same changes it holds, so a header cannot
        // disagree with its rows: 20 files, 250 additions, 30 deletions, 3 risky. They are read
        // before c is moved into the map.
        dir.Files++;
        dir.Additions += c.Additions;
        dir.Deletions += c.Deletions;
        dir.Risky += c.Risks.empty() ? 0 : 1;
        m.Changes.push_back(std::move(c));
      }
      m.Dirs.push_back(dir);
    }
    m.Files = static_cast<int>(m.Changes.size());
    return m;
  }
  Result<model::BranchReviewBases> ReviewBranchBases(const ctx::Context&, const std::string&) override {
    model::BranchReviewBases b;
    b.Head = "feature/large";
    b.Default = b.Choice = "main";
    b.Options = {{"main", "default", std::string(40, 'a')}};
    return b;
  }
  // The scope comes from the same helper that ReviewBranchStream uses, so for one base the scope
  // shown before a run and the one in its outcome are equal.
  Err ReviewBranchScope(const ctx::Context&, const std::string&, const std::string& base,
                        model::BranchReviewScope& out) override {
    out = scope(base);
    return nullptr;
  }
  // The event callback is left unnamed and is not called: the whole result arrives at once in
  // `out`. Text and findings are appended, so the count comes to 200 only if `out` comes in empty.
  Err ReviewBranchStream(const ctx::Context&, const std::string&, const std::string& base,
                         const std::function<void(const model::AIEvent&)>&, model::BranchReviewOutcome& out) override {
    out.Scope = scope(base);
    for (int i = 0; i < kFindings; ++i) {
      model::BranchReviewFinding f;
      f.Path = "src/area" + std::to_string(i % 9) + "/file" + std::to_string(i) + ".cpp";
      f.Line = 10 + i;
      f.EndLine = i % 3 == 0 ? f.Line + 4 : 0;
      f.Text = sentence(i, "The finding");
      f.Verified = i % 5 != 0;
      f.Reason = f.Verified ? "" : "line";
      out.Text += "- " + f.Path + ":" + std::to_string(f.Line) + " " + f.Text + "\n";
      out.Findings.push_back(std::move(f));
    }
    // Matches the loop above, where each index divisible by 5 is left unverified: 40 of 200. The
    // division is exact only while kFindings is a multiple of 5.
    out.Unverified = kFindings / 5;
    out.Receipt.Digest = std::string(64, 'd');
    // These ids repeat the ones scope() gives for base and head; change them together, or the
    // receipt will describe other commits than the scope.
    out.Receipt.BaseOID = std::string(40, 'a');
    out.Receipt.HeadOID = std::string(40, 'b');
    return nullptr;
  }

 private:
  static model::BranchReviewScope scope(const std::string& base) {
    model::BranchReviewScope s;
    s.Base = base;
    s.BaseOID = s.MergeBase = std::string(40, 'a');
    s.Head = "feature/large";
    s.HeadOID = std::string(40, 'b');
    // The total and sent counts are equal, so nothing is marked as left out, and the loops fill
    // lists of just these lengths: 40 commits here, 120 files below.
    s.Commits = s.CommitsSent = 40;
    for (int i = 0; i < 40; ++i) s.CommitList.push_back({"abc" + std::to_string(1000 + i), "author", sentence(i, "Commit")});
    s.Files = s.FilesListed = s.FilesSent = 120;
    for (int i = 0; i < 120; ++i) s.FileList.push_back({"src/area" + std::to_string(i % 9) + "/file" + std::to_string(i) + ".cpp", "M", 10, 2, false});
    s.Bytes = 200000;
    s.BytesLimit = 400000;
    return s;
  }
};

// The branch is the same name the fake agent reports as the head of its review.
model::Repo benchRepo() {
  model::Repo r;
  r.ID = r.Root = r.GitRoot = "/bench/forge";
  r.GitDir = "/bench/forge/.git";
  r.Name = "forge";
  r.Branch = "feature/large";
  return r;
}

// The CPU time of each completion of the task `name` that `start` begins.
std::vector<double> completions(PanelWindow& w, const char* name, const std::function<void()>& start, int n) {
  std::vector<double> cpu;
  for (int i = 0; i < n; ++i) {
    start();
    // The task is taken out by name and run by hand on this thread, which lets its work and its
    // completion be timed apart.
    std::shared_ptr<Task> t = w.take(name);
    if (!t) fail(std::string("no ") + name + " task started");
    // The work runs before the clock is read, so building the fake's answer stays out of the
    // figure; only `done`, which takes the result in, is measured.
    const Err err = t->work(ctx::Background());
    const double c0 = threadCpuMillis();
    if (t->done) t->done(err);
    cpu.push_back(threadCpuMillis() - c0);
    // Tasks that the completion itself started are dropped, so they do not pile up into the next
    // round.
    w.drop();
  }
  return cpu;
}

}  // namespace

// Declared ahead because forgeRows calls it last, before its definition.
void reviewRows(std::vector<Row>& rows);

void forgeRows(std::vector<Row>& rows) {
  auto forge = std::make_shared<BenchForge>();
  ports::Services s;
  s.Forge = forge;
  PanelWindow w(s, benchRepo());
  // Run between frames to discard the tasks they start. It holds w by reference, so it must not
  // outlive the window.
  auto between = [&w] { w.drop(); };
  views::PullRequestScreens& prs = w.app->pullRequests;

  rows.push_back(frameRow("pull requests, page", "a page of 100 pull requests with check summaries taken in",
                          completions(
                              w, "forge.pull_requests", [&] { prs.reloadPullRequests(); }, 20),
                          "runs"));
  prs.openPullRequests();
  w.finish("forge.pull_requests");
  w.finish("forge.checks");
  w.drop();
  // A short list would make the scroll figure meaningless, and the front() calls below need at
  // least one item.
  if (prs.forgeInfo.Items.size() != static_cast<size_t>(kPulls))
    fail("the list held " + std::to_string(prs.forgeInfo.Items.size()) + " pull requests");
  w.settle(between);
  const std::string first = "pr-row:" + std::to_string(prs.forgeInfo.Items.front().Number);
  rows.push_back(
      listScrollRow(w, first, "the list drew no row ", "pull requests, list scroll",
                    "App::View, the list of 100 pull requests with their check summaries, scrolling by wheel, "
                    "2 lines a frame",
                    2, between));

  // Copied out rather than referenced, as the completions below run 20 times and may replace what
  // the screen holds.
  const int64_t number = prs.forgeInfo.Items.front().Number;
  rows.push_back(frameRow("pull request detail, load",
                          "a detail with 100 commits, 50 comments and a 64 KiB description taken in",
                          completions(
                              w, "forge.pull_request", [&] { prs.openPullRequestDetail(number); }, 20),
                          "runs"));
  prs.openPullRequestDetail(number);
  w.finish("forge.pull_request");
  w.drop();
  if (prs.forgeCommits.size() != static_cast<size_t>(kCommits) ||
      prs.forgeComments.size() != static_cast<size_t>(kComments))
    fail("the detail held " + std::to_string(prs.forgeCommits.size()) + " commits and " +
         std::to_string(prs.forgeComments.size()) + " comments");
  w.settle(between);
  const std::optional<views::ProbeItem> title = w.probe("pr-detail-title:" + forge->detail.Title, between);
  if (!title) fail("the detail drew no title");
  // The dialog body, then each of its lists, under the wheel in turn.
  const ImVec2 body(title->X + 200, title->Y + 300);
  {
    // A trial before the measurement, to prove that the wheel at this point moves something. Dear
    // ImGui clears the wheel at the end of a frame, so it is set again for each one.
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < 8; ++i) {
      io.MousePos = body;
      io.MouseWheel = -3;
      w.frame();
      between();
    }
    io.MouseWheel = 0;
    // Which part takes the wheel depends on what lies under the pointer, so movement in any of the
    // four is enough.
    const float scrolled = std::max({childScroll("pr-detail-body"), childScroll("pr-description"),
                                     childScroll("pr-commits"), childScroll("pr-comments")});
    if (scrolled <= 0) fail("the wheel over the detail scrolled none of its parts");
    // The same 8 frames of 3 lines the other way, undoing the trial before the measured scroll
    // begins.
    for (int i = 0; i < 8; ++i) {
      io.MousePos = body;
      io.MouseWheel = 3;
      w.frame();
      between();
    }
    io.MouseWheel = 0;
  }
  rows.push_back(frameRow("pull request detail, scroll",
                          "App::View, the detail dialog (64 KiB description, 100 commits, 50 comments) scrolling by "
                          "wheel over its body, 3 lines a frame",
                          scrollFrames(w, body, 200, 3, between)));
  prs.closePullRequestDetail();
  prs.forgeOpen = false;
  w.settle(between);
  reviewRows(rows);
}

void reviewRows(std::vector<Row>& rows) {
  ports::Services s;
  s.AI = std::make_shared<ReviewAgent>();
  PanelWindow w(s, benchRepo());
  auto between = [&w] { w.drop(); };

  // The change review over its map of 11,000 changes under folder headers.
  views::ChangeReviewDialog& review = w.app->changeReview;
  review.openReview();
  // Exactly one map task is expected; a different count means the dialog did not open as the row
  // assumes.
  if (w.finish("ai.review.map") != 1) fail("the change review read no map");
  w.drop();
  if (review.reviewMap.Changes.size() != static_cast<size_t>(kMapChanges))
    fail("the change review held " + std::to_string(review.reviewMap.Changes.size()) + " changes");
  w.settle(between);
  const std::string firstFolder = "review-folder:" + views::reviewFolderLabel(review.reviewMap.Changes.front().Dir);
  rows.push_back(
      listScrollRow(w, firstFolder, "the change review drew no folder header ", "change review, map scroll",
                    "App::View, the change review's map of 11,000 changes under 550 folder headers, scrolling "
                    "by wheel, 5 lines a frame",
                    5, between));
  review.reviewOpen = false;
  w.settle(between);

  // The branch review with the 200 findings of a finished run.
  views::BranchReviewDialog& branch = w.app->branchReview;
  branch.openBranchReview();
  // Each round finishes whichever of the three tasks are waiting and draws a frame, so that a step
  // begun by an earlier one or by the frame is served in a later round. The counts are ignored,
  // since a round may find none.
  for (int i = 0; i < 4; ++i) {
    w.finish("ai.branch-review.bases");
    w.finish("ai.branch-review.receipt");
    w.finish("ai.branch-review.scope");
    w.frame();
  }
  branch.sendBranchReview();
  if (w.finish("ai.branch-review") != 1) fail("the branch review started no run");
  w.drop();
  // Also guards the front() below, which needs a first finding to scroll from.
  if (branch.branchReviewFindings.size() != static_cast<size_t>(kFindings))
    fail("the branch review held " + std::to_string(branch.branchReviewFindings.size()) + " findings");
  w.settle(between);
  const std::string firstFinding =
      "branch-review-finding:" + views::branchReviewFindingPlace(branch.branchReviewFindings.front());
  rows.push_back(
      listScrollRow(w, firstFinding, "the branch review drew no finding ", "branch review, findings scroll",
                    "App::View, the branch review with a 40-commit, 120-file scope and 200 findings, scrolling "
                    "by wheel, 5 lines a frame",
                    5, between));
  branch.closeBranchReview();
  w.settle(between);
}

}  // namespace fq::bench
