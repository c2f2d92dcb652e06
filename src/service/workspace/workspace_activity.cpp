// The workspace's commit feed: the newest commits of many folders, filtered
// by a short query and merged newest first.
#include <algorithm>

#include "base/text.h"
#include "git/log.h"
#include "service/core/classify.h"
#include "service/workspace/workspace.h"

namespace fq::service {

namespace {

// 30 folders at 50 commits each give at most 1500 commits, which WorkspaceActivity then cuts to
// 300 or fewer.
constexpr int kActivityPerRepo = 50;
constexpr int kActivityMax = 300;

// With no terms this is false, while containsEveryTerm is true; match tests for empty repo terms
// first so that they do not reject everything.
bool containsAnyTerm(const std::string& hay, const std::vector<std::string>& terms) {
  return std::any_of(terms.begin(), terms.end(), [&](const auto& t) { return hay.find(t) != std::string::npos; });
}

bool containsEveryTerm(const std::string& hay, const std::vector<std::string>& terms) {
  return std::all_of(terms.begin(), terms.end(), [&](const auto& t) { return hay.find(t) != std::string::npos; });
}

// Compares characters directly; the standard isspace has undefined behaviour for a negative char,
// as bytes of UTF-8 text can be.
bool isSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

}  // namespace

// "repo:Api Login page" gives the repo term "api" and the text terms "login" and "page". Blanks
// always split, so "repo: api" leaves no repo term and "api" as text.
workspaceActivityQuery parseWorkspaceActivityQuery(std::string_view query) {
  workspaceActivityQuery q;
  const std::string lowered = base::ToLowerASCII(query);
  size_t i = 0;
  while (i < lowered.size()) {
    while (i < lowered.size() && isSpace(lowered[i])) ++i;
    size_t j = i;
    while (j < lowered.size() && !isSpace(lowered[j])) ++j;
    if (j == i) break;
    std::string token = lowered.substr(i, j - i);
    i = j;
    if (token.size() >= 5 && base::HasPrefix(token, "repo:")) {
      std::string term = base::TrimSpaceCopy(std::string_view(token).substr(5));
      if (!term.empty()) q.repoTerms.push_back(std::move(term));
      continue;
    }
    q.textTerms.push_back(std::move(token));
  }
  return q;
}

// One repo term is enough, but the text terms must all be found, each in whichever field. The
// fields are joined by a line break, which no parsed term can contain, so no term matches across
// two fields.
bool workspaceActivityQuery::match(const model::WorkspaceActivityCommit& commit) const {
  if (!repoTerms.empty() && !containsAnyTerm(base::ToLowerASCII(commit.RepoName + "\n" + commit.RepoPath), repoTerms))
    return false;
  if (textTerms.empty()) return true;
  return containsEveryTerm(
      base::ToLowerASCII(commit.Subject + "\n" + commit.Author + "\n" + commit.Hash + "\n" + commit.Short), textTerms);
}

// An empty list with an empty `code` means a folder without commits; a failure sets a code.
std::vector<model::WorkspaceActivityCommit> workspaceActivityRepo(const ctx::Context& c, const std::string& exe,
                                                                  const std::string& folder, std::string& code,
                                                                  std::chrono::milliseconds limit) {
  code.clear();
  if (code = workspaceLookup(folder); !code.empty()) return {};
  const ctx::Context fc = ctx::WithTimeout(c, limit);
  auto runner = workspaceReadRunner(fc, exe, folder);
  auto log = runner.ok() ? git::LogAllRefsButStash(fc, *runner, kActivityPerRepo)
                         : Result<std::vector<git::LogEntry>>(runner.error());
  const Err failure = log.ok() ? Err() : workspaceFolderFailure(fc, log.error());
  fc.Cancel();
  if (!log.ok()) {
    // A repository with no commits yet is no failure, unless the caller has ended, which is then
    // reported as a cancel.
    if (isEmptyHistory(log.error()) && !c.IsDone()) return {};
    code = workspaceErrorCode(c, failure);
    if (code.empty()) code = "internal";
    return {};
  }
  std::vector<model::WorkspaceActivityCommit> out;
  out.reserve(log->size());
  const std::string name = workspaceName(folder);
  for (auto& e : *log) {
    // Filled by position, so the order here must follow the field order of
    // WorkspaceActivityCommit.
    out.push_back({folder, name, name, std::move(e.Hash), std::move(e.Short), std::move(e.Subject),
                   std::move(e.Author), e.Time, std::move(e.Refs)});
  }
  return out;
}

void sortWorkspaceActivity(std::vector<model::WorkspaceActivityCommit>& commits) {
  std::stable_sort(commits.begin(), commits.end(), [](const auto& a, const auto& b) {
    if (a.Time != b.Time) return a.Time > b.Time;
    if (a.RepoName == b.RepoName) return a.Hash < b.Hash;
    return base::ToLowerASCII(a.RepoName) < base::ToLowerASCII(b.RepoName);
  });
}

Result<model::WorkspaceActivity> Workspace::WorkspaceActivity(const ctx::Context& c,
                                                              const std::vector<std::string>& paths,
                                                              const std::string& query, int limit) {
  const auto start = std::chrono::steady_clock::now();
  // `limit` bounds the commits returned, not the folders, so the folder cap is fixed.
  const auto folders = workspacePaths(paths, 30);
  if (folders.empty()) return model::WorkspaceActivity{};
  if (c.IsDone()) return classify(c, "git.workspace.activity", c.Error());
  auto bin = git_->binary(c);
  if (!bin.ok()) return bin.error();
  std::vector<std::vector<model::WorkspaceActivityCommit>> commits(folders.size());
  std::vector<std::string> codes(folders.size());
  const auto perFolder = limits.Activity;
  workspaceHandOff(folders.size(), 4, [&](size_t i) {
    commits[i] = workspaceActivityRepo(c, bin->Path, folders[i], codes[i], perFolder);
  });
  if (c.IsDone()) return classify(c, "git.workspace.activity", c.Error());

  // The query filters what was already read: a match older than a folder's newest 50 commits is
  // not found.
  const auto q = parseWorkspaceActivityQuery(query);
  model::WorkspaceActivity out;
  out.Commits.reserve(folders.size() * kActivityPerRepo);
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!codes[i].empty()) {
      // A failed folder is listed here and the rest of the feed still comes back.
      out.Errors.push_back({folders[i], workspaceName(folders[i]), codes[i]});
      continue;
    }
    for (auto& commit : commits[i]) {
      if (q.match(commit)) out.Commits.push_back(std::move(commit));
    }
  }
  // Sorting comes before the cut, so what falls away is the oldest. With 420 matches and limit 0,
  // Total is 420, Truncated is set and 300 commits remain.
  sortWorkspaceActivity(out.Commits);
  out.Total = static_cast<int64_t>(out.Commits.size());
  const int64_t max = limit >= 1 && limit <= kActivityMax ? limit : kActivityMax;
  if (out.Total > max) {
    out.Commits.resize(static_cast<size_t>(max));
    out.Truncated = true;
  }
  out.Repos = static_cast<int64_t>(folders.size());
  // The log gets the number of query terms, not their text.
  logger_.Info("workspace.activity",
               {{"repos", out.Repos},
                {"commits", out.Commits.size()},
                {"total", out.Total},
                {"failed", out.Errors.size()},
                {"query", q.termCount()},
                {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                           .count()}});
  return out;
}

}  // namespace fq::service
