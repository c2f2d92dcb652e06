// Checks of a pull request: GitHub check runs with the combined status as
// fallback, GitLab pipelines, Gitea and Bitbucket commit statuses, and the one
// summary they all reduce to.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "forge/client.h"
#include "forge/decode.h"

namespace fq::forge {

namespace {

// Upper bound on lookups that enrichChecks runs side by side; with 10 rows to fill, the fifth
// lookup starts only once one of the first four has finished.
constexpr int kMaxLookups = 4;

// The three outcomes that count towards the summary; every status word of every provider is
// reduced to one of them by classify.
enum class checkClass { passed, failed, pending };

// Looks at the status first and at the conclusion only when the status is "completed", as GitHub
// check runs report it. The other providers put the outcome into the status itself, so they are
// settled before the conclusion is read. Case and outer blanks do not matter.
checkClass classify(const Check& ch) {
  const std::string status = base::ToLowerASCII(base::TrimSpace(ch.Status));
  if (status == "passed" || status == "success" || status == "skipped" || status == "neutral") return checkClass::passed;
  if (status == "error" || status == "failed" || status == "failure" || status == "canceled" ||
      status == "cancelled" || status == "timed-out" || status == "timed_out")
    return checkClass::failed;
  // Unknown and empty words land here as well, so a status this code has never seen holds the
  // summary at "pending" instead of letting it pass. "queued" and "in_progress" take this way.
  if (status != "completed") return checkClass::pending;
  const std::string c = base::ToLowerASCII(base::TrimSpace(ch.Conclusion));
  if (c == "success" || c == "skipped" || c == "neutral") return checkClass::passed;
  if (c == "error" || c == "stale" || c == "failed" || c == "failure" || c == "canceled" || c == "cancelled" ||
      c == "timed_out" || c == "action_required")
    return checkClass::failed;
  // Completed, but with a missing or unlisted conclusion: counted as pending, not as passed.
  return checkClass::pending;
}

// GitHub's combined status entries carry "state", Gitea's "status": read the
// one that is there, or every GitHub status would count as pending.
Checks summarizeCombined(Dec& d, const JSON& answer) {
  const JSON& v = d.asObject(answer);
  (void)d.str(v, "state");
  std::vector<Check> checks;
  for (const auto& s : d.arr(v, "statuses")) {
    Check ch;
    ch.Name = d.str(s, "context");
    ch.Status = d.str(s, "status");
    // The fallback runs before Conclusion is copied, so both fields carry the same word whichever
    // key supplied it.
    if (ch.Status.empty()) ch.Status = d.str(s, "state");
    ch.Conclusion = ch.Status;
    ch.URL = safeWebURL(d.str(s, "target_url"));
    (void)d.str(s, "description");
    checks.push_back(std::move(ch));
  }
  // Reading mistakes are collected in the decoder rather than returned, so the caller must look at
  // d.err() before it uses this summary.
  return summarizeChecks(std::move(checks));
}

// A counting gate: at most n holders at once.
class gate {
 public:
  explicit gate(int n) : free_(n) {}
  void take() {
    std::unique_lock lk(mu_);
    // The predicate is checked again after each wake-up, so a spurious wake-up or a slot taken by
    // another thread just leads to more waiting.
    cv_.wait(lk, [&] { return free_ > 0; });
    --free_;
  }
  void give() {
    {
      std::lock_guard lk(mu_);
      ++free_;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex. The gate must outlive this call, which enrichChecks ensures by joining its threads
    // before the gate goes out of scope.
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

}  // namespace

// Translates Bitbucket's state words into the ones classify knows: "SUCCESSFUL" becomes "success"
// and counts as passed, "INPROGRESS" becomes "in_progress" and counts as pending. Other words are
// passed on trimmed and in lower case.
std::string bitbucketStatusState(std::string_view state) {
  const std::string up = [&] {
    std::string s(base::TrimSpace(state));
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }();
  if (up == "STOPPED") return "cancelled";
  if (up == "INPROGRESS") return "in_progress";
  if (up == "SUCCESSFUL") return "success";
  if (up == "FAILED") return "failure";
  return base::ToLowerASCII(base::TrimSpace(state));
}

// Reduces a list to one state, where a failure outranks pending and pending outranks passed. For
// "success", "failure" and "queued" the result is Passed 1, Total 3 and State "failing".
Checks summarizeChecks(std::vector<Check> checks) {
  Checks out;
  if (checks.empty()) {
    // State is never left empty, not even without checks: enrichChecks takes an empty State to
    // mean "not looked up yet".
    out.State = "none";
    return out;
  }
  bool failed = false, pending = false;
  for (const auto& ch : checks) {
    switch (classify(ch)) {
      case checkClass::passed: ++out.Passed; break;
      case checkClass::failed: failed = true; break;
      case checkClass::pending: pending = true; break;
    }
  }
  out.State = failed ? "failing" : pending ? "pending" : "passing";
  // Total has to be read before the list is moved into Runs on the next line.
  out.Total = static_cast<int>(checks.size());
  out.Runs = std::move(checks);
  return out;
}

Checks gitlabPipelineChecks(const std::optional<pipelineRecord>& p) {
  // No pipeline, or one with a blank status, gives "none" rather than a nameless pending check.
  if (!p || base::TrimSpace(p->status).empty()) return summarizeChecks({});
  Check ch{fmt::format("Pipeline #{}", p->id), p->status, p->status, safeWebURL(p->webURL)};
  return summarizeChecks({ch});
}

// GitLab is asked for the pipelines of the merge request directly; the other providers take two
// steps, reading the pull request for its head commit and then that commit's checks.
Result<Checks> Client::PullRequestChecks(const ctx::Context& c, const Remote& r, int64_t number) const {
  if (Err err = checkSupported(r)) return err;
  if (number <= 0) return NewError("forge: pull request number is required");
  if (provider_ == kGitLab) {
    const std::string path = repoPath(r) + fmt::format("/merge_requests/{}/pipelines", number);
    nlohmann::json answer;
    if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
    Dec d;
    std::vector<Check> checks;
    for (const auto& p : d.asArray(answer)) {
      const int64_t id = d.integer(p, "id");
      const std::string status = d.str(p, "status");
      checks.push_back({fmt::format("Pipeline #{}", id), status, status, safeWebURL(d.str(p, "web_url"))});
    }
    if (d.err()) return decodeFailure(path, d.err());
    return summarizeChecks(std::move(checks));
  }
  // The head commit first: the checks belong to it, not to the pull request.
  const std::string path = pullPath(number, r);
  nlohmann::json answer;
  if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
  Dec d;
  const pullRecord p = decodePull(d, answer, provider_ == kBitbucket ? kBitbucket : kGitHub);
  if (d.err()) return decodeFailure(path, d.err());
  const std::string sha(base::TrimSpace(p.headSHA));
  // Stops here because an empty commit would leave a hole in the path that checksForSHA builds.
  if (sha.empty()) return NewError(fmt::format("forge: pull request {} has no head commit", number));
  return checksForSHA(c, r, sha);
}

Result<Checks> Client::ChecksAt(const ctx::Context& c, const Remote& r, int64_t number,
                                const std::string& headSHA) const {
  const std::string sha(base::TrimSpace(headSHA));
  // GitLab goes by number even when the head is known, since checksForSHA has no branch for it and
  // would answer with ErrUnsupportedHost. PullRequestChecks does its own checkSupported, so that
  // call comes only after this line.
  if (provider_ == kGitLab || sha.empty()) return PullRequestChecks(c, r, number);
  if (Err err = checkSupported(r)) return err;
  return checksForSHA(c, r, sha);
}

Result<Checks> Client::checksForSHA(const ctx::Context& c, const Remote& r, const std::string& sha) const {
  const std::string commit = EscapeSegment(sha);
  if (provider_ == kGitHub) {
    const std::string path = repoPath(r) + "/commits/" + commit + "/check-runs?per_page=100";
    nlohmann::json answer;
    if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
    Dec d;
    const JSON& v = d.asObject(answer);
    (void)d.integer(v, "total_count");
    std::vector<Check> checks;
    for (const auto& run : d.arr(v, "check_runs")) {
      Check ch;
      ch.Name = d.str(run, "name");
      ch.Status = d.str(run, "status");
      ch.Conclusion = d.str(run, "conclusion");
      std::string url = d.str(run, "html_url");
      // The details address is used only when the run has no page of its own.
      if (url.empty()) url = d.str(run, "details_url");
      ch.URL = safeWebURL(url);
      checks.push_back(std::move(ch));
    }
    if (d.err()) return decodeFailure(path, d.err());
    // One check run is enough to skip the second request; the combined status is asked for only
    // when the commit has none at all.
    if (!checks.empty()) return summarizeChecks(std::move(checks));
    const std::string statusPath = repoPath(r) + "/commits/" + commit + "/status";
    nlohmann::json combined;
    if (Err err = request(c, "GET", statusPath, nullptr, &combined)) return err;
    // A fresh decoder, so that a mistake in the second answer is reported under statusPath and not
    // under the first path.
    Dec cd;
    Checks out = summarizeCombined(cd, combined);
    if (cd.err()) return decodeFailure(statusPath, cd.err());
    return out;
  }
  if (provider_ == kGitea) {
    const std::string path = repoPath(r) + "/commits/" + commit + "/status";
    nlohmann::json answer;
    if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
    Dec d;
    Checks out = summarizeCombined(d, answer);
    if (d.err()) return decodeFailure(path, d.err());
    return out;
  }
  if (provider_ == kBitbucket) {
    const std::string path = repoPath(r) + "/commit/" + commit + "/statuses?pagelen=100";
    nlohmann::json answer;
    if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
    Dec d;
    std::vector<Check> checks;
    for (const auto& s : d.arr(d.asObject(answer), "values")) {
      Check ch;
      ch.Name = std::string(base::TrimSpace(d.str(s, "name")));
      // Bitbucket's key stands in when the name is missing or blank, so the row still has a label.
      if (ch.Name.empty()) ch.Name = std::string(base::TrimSpace(d.str(s, "key")));
      ch.Status = bitbucketStatusState(d.str(s, "state"));
      ch.Conclusion = ch.Status;
      ch.URL = safeWebURL(d.str(s, "url"));
      checks.push_back(std::move(ch));
    }
    if (d.err()) return decodeFailure(path, d.err());
    return summarizeChecks(std::move(checks));
  }
  return ErrUnsupportedHost();
}

// Fills in the checks of list rows in place. A failed lookup is dropped without an error and
// leaves the row's State empty, so one bad answer does not spoil the list.
void Client::enrichChecks(const ctx::Context& c, std::vector<PullRequest>& items, const Remote& r) const {
  if (provider_ == kGitLab) return;
  gate slots(kMaxLookups);
  std::vector<std::thread> tasks;
  for (auto& item : items) {
    // Rows without a head commit cannot be looked up, and rows with a State, "none" included, are
    // already filled.
    if (base::TrimSpace(item.HeadSHA).empty() || !item.Checks.State.empty()) continue;
    // Taken on the calling thread before the new thread starts, so the loop itself pauses while
    // all slots are in use.
    slots.take();
    // Each task writes only its own item; the list is not touched otherwise
    // until every task has been joined.
    tasks.emplace_back([this, &c, &r, &item, &slots] {
      auto checks = checksForSHA(c, r, item.HeadSHA);
      if (checks.ok()) item.Checks = std::move(*checks);
      slots.give();
    });
  }
  // The threads hold references to slots, r, c and the rows, so none may outlive this function.
  for (auto& t : tasks) t.join();
}

}  // namespace fq::forge
