// The repository doctor's frame: the checks in their fixed order, failed
// checks as findings, cancellation and the display sort.
#include <algorithm>

#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

// Runs the repository checks one after another and gathers their findings into one report.
// RepoDoctor opens the repository and builds the list of steps, and doctorRun calls each with the
// shared report, turns a failure into a finding and sorts the result. Cancellation is the
// exception: it ends the whole scan with an error. The limit here caps the error text kept for a
// failed check.
constexpr size_t kCheckErrorBytes = 2048;

size_t checkPosition(std::string_view id) {
  for (size_t i = 0; i < doctorCheckOrder.size(); ++i) {
    if (doctorCheckOrder[i] == id) return i;
  }
  // An id missing from the order gets position 0 and so sorts together with the first check.
  return 0;
}

}  // namespace

// Unknown words rank 0 like "ok", so they never outrank a known severity.
int doctorSeverityRank(std::string_view severity) {
  if (severity == "danger") return 3;
  if (severity == "warning") return 2;
  if (severity == "info") return 1;
  return 0;
}

// On a tie the first argument wins. The result refers to one of the arguments, so it must not
// outlive them.
const model::DoctorSeverity& doctorWorse(const model::DoctorSeverity& a, const model::DoctorSeverity& b) {
  return doctorSeverityRank(b) > doctorSeverityRank(a) ? b : a;
}

// The limit counts bytes and the ellipsis comes on top: with n = 2048, a text of 3000 bytes
// becomes 2048 bytes plus the 3 of "…" in UTF-8.
std::string doctorTruncate(std::string_view text, size_t n) {
  if (text.size() <= n) return std::string(text);
  return std::string(text.substr(0, n)) + "…";
}

Err doctorContext(const ctx::Context& c) {
  Err e = c.Error();
  if (!e) return nullptr;
  return apperr::New(apperr::Kind::Cancelled, "git.doctor", "", e);
}

void doctorSortFindings(std::vector<model::DoctorFinding>& findings) {
  // The check's position decides first, so an info of an earlier check stands before a danger of a
  // later one. The stable sort keeps findings equal in both in the order their check gave them.
  std::stable_sort(findings.begin(), findings.end(), [](const model::DoctorFinding& a, const model::DoctorFinding& b) {
    const size_t pa = checkPosition(a.Check), pb = checkPosition(b.Check);
    if (pa != pb) return pa < pb;
    return doctorSeverityRank(a.Severity) > doctorSeverityRank(b.Severity);
  });
}

Result<model::DoctorReport> doctorRun(const ctx::Context& c, repoState& st, const std::vector<doctorCheckStep>& checks,
                                      const logging::Logger& logger, std::chrono::system_clock::time_point now) {
  if (Err e = doctorContext(c)) return e;
  model::DoctorReport report;
  // Set before the first step runs, because the worktrees step reads it from the report.
  report.CheckedAt = now;
  for (const doctorCheckStep& step : checks) {
    if (Err e = doctorContext(c)) return e;
    auto found = step.Run(c, st, report);
    // A check cut short by the cancel may have answered with what it had:
    // no partial report leaves the scan.
    if (Err e = doctorContext(c)) return e;
    const std::string id(step.ID);
    // A failed check does not stop the scan. It leaves one "danger" finding and a check entry
    // marked as failed, and the next step runs.
    if (!found.ok()) {
      const apperr::Error* ae = apperr::AsError(found.error());
      // An error that is not an apperr::Error, or has no code, is reported as internal.
      const std::string code = ae && !ae->Code.empty() ? ae->Code : std::string(apperr::kInternal);
      const std::string detail = doctorTruncate(found.error().Text(), kCheckErrorBytes);
      model::DoctorFinding f;
      f.Check = id;
      f.Severity = "danger";
      f.Code = "check.failed";
      f.Count = 1;
      f.Detail = detail;
      f.ErrCode = code;
      report.Findings.push_back(std::move(f));
      report.Checks.push_back({id, "danger", 1, true, code, detail});
      logger.Warn("repository doctor check failed", {{"check", id}, {"code", code}, {"error", found.error()}});
      continue;
    }
    // Starts at "ok", the lowest rank, and rises to the worst finding: info, warning, info ends as
    // "warning". A check without findings stays "ok" with count 0.
    model::DoctorCheck check{id, "ok", static_cast<int>(found->size()), false, "", ""};
    for (model::DoctorFinding& f : *found) {
      // Has to come before the move below, which may empty f.Severity.
      check.Severity = doctorWorse(check.Severity, f.Severity);
      report.Findings.push_back(std::move(f));
    }
    report.Checks.push_back(std::move(check));
  }
  // Only the findings are sorted; the check entries stay in the order the steps ran.
  doctorSortFindings(report.Findings);
  logger.Info("repository doctor scanned", {{"findings", static_cast<int64_t>(report.Findings.size())},
                                            {"objects", static_cast<int64_t>(report.Scanned)},
                                            {"limited", report.Limited}});
  return report;
}

Result<model::DoctorReport> RepoTools::RepoDoctor(const ctx::Context& c, const std::string& id) {
  if (Err e = doctorContext(c)) return e;
  // Takes no operation lock. The handle must live until doctorRun returns, as st refers into it.
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (st.repo.GitDir.empty()) return apperr::New(apperr::Kind::GitNotRepo, "git.doctor", "no git repository");
  // Adapts a member function that needs no report to the three-argument form of a step.
  auto plain = [this](auto method) {
    return [this, method](const ctx::Context& cc, repoState& s, model::DoctorReport&) { return (this->*method)(cc, s); };
  };
  const std::vector<doctorCheckStep> checks = {
      {"fsck", [](const ctx::Context& cc, repoState& s, model::DoctorReport&) { return doctorFSCK(cc, s); }},
      {"objects", plain(&RepoTools::doctorObjects)},
      {"largest", [this](const ctx::Context& cc, repoState& s, model::DoctorReport& r) { return doctorLargest(cc, s, r); }},
      {"branches", plain(&RepoTools::doctorBranches)},
      {"refs", plain(&RepoTools::doctorRefs)},
      {"clone", plain(&RepoTools::doctorClone)},
      {"lfs", plain(&RepoTools::doctorLFS)},
      {"untracked", plain(&RepoTools::doctorUntracked)},
      {"worktrees",
       [this](const ctx::Context& cc, repoState& s, model::DoctorReport& r) { return doctorWorktrees(cc, s, r.CheckedAt); }},
  };
  return doctorRun(c, st, checks, logger_);
}

}  // namespace fq::service
