// The workspace area of the repository service: many folders read, fetched,
// pulled and searched at once by plain path. No call opens a session, takes a
// write lock or adds a command record; each folder gets a runner of its own.
//
//   workspace.cpp           the shared frame (paths, workers, error codes) and the overview
//   workspace_activity.cpp  the cross-repository commit feed
//   workspace_bulk.cpp      bulk fetch and fast-forward pull
//   workspace_search.cpp    code search with git grep
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ctx/context.h"
#include "git/runner.h"
#include "model/workspace.h"
#include "service/core/git.h"
#include "ports/workspace.h"

namespace fq::service {

// Each folder's own time limit, per operation. Tests shorten the long ones.
struct WorkspaceLimits {
  std::chrono::milliseconds Overview{3000};
  std::chrono::milliseconds Activity{2000};
  std::chrono::milliseconds Search{2000};
  std::chrono::milliseconds Fetch{15000};
  std::chrono::milliseconds Pull{30000};
};

class Workspace : public ports::WorkspaceAPI, private gitArea {
 public:
  explicit Workspace(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

  Result<std::vector<model::WorkspaceRepo>> WorkspaceOverview(const ctx::Context& c,
                                                              const std::vector<std::string>& paths,
                                                              int limit) override;
  Result<model::WorkspaceActivity> WorkspaceActivity(const ctx::Context& c, const std::vector<std::string>& paths,
                                                     const std::string& query, int limit) override;
  Err BulkSync(const ctx::Context& c, const std::vector<std::string>& paths, const std::string& op,
               model::BulkSyncReport& report) override;
  Result<model::WorkspaceCodeSearch> WorkspaceCodeSearch(const ctx::Context& c, const std::vector<std::string>& paths,
                                                         const std::string& query,
                                                         const model::WorkspaceCodeSearchOptions& opts) override;

  WorkspaceLimits limits;

 private:
  Result<model::WorkspaceCodeSearch> workspaceCodeFinish(model::WorkspaceCodeSearch result,
                                                         std::chrono::steady_clock::time_point start) const;
};

// [SECTION] the shared frame
// Trimmed, cleaned, first form of each folder (letter case counts: two names
// that differ in case are two folders), at most `limit` (1..30, else 30).
std::vector<std::string> workspacePaths(const std::vector<std::string>& paths, int limit);
// The last element of a folder path.
std::string workspaceName(const std::string& path);
// A folder's runner for the bulk fetch and pull: the executable and the
// folder, a cache of its own, and fsmonitor switched off.
git::Runner workspaceRunner(const std::string& exe, const std::string& folder);
// A folder's runner for the reads (overview, activity, code search): nothing
// the folder's configuration names runs and nothing of it is written.
// `drivers`, when given, receives the filter drivers switched off.
Result<git::Runner> workspaceReadRunner(const ctx::Context& c, const std::string& exe, const std::string& folder,
                                        std::vector<std::string>* drivers = nullptr);
// "" for a folder, else "not_found", "io" or "git_not_repo"; runs nothing.
std::string workspaceLookup(const std::string& folder);
// The per-folder code of a failure, empty for none.
std::string workspaceErrorCode(const ctx::Context& call, const Err& err);
// The failure a folder's read ended with: its own passed deadline when that
// ended it (whatever error the git layer made of the killed child), else `err`.
// Read before the folder's context is released.
Err workspaceFolderFailure(const ctx::Context& folder, const Err& err);
// Hands the indices 0..n-1 one at a time, each hand-off waiting until a
// worker takes it, to at most `workers` threads running `each`; returns once
// every index was handled.
void workspaceHandOff(size_t n, size_t workers, const std::function<void(size_t)>& each);
model::WorkspaceRepo workspaceRepo(const ctx::Context& c, const std::string& exe, const std::string& folder,
                                   std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// [SECTION] activity
class workspaceActivityQuery {
 public:
  std::vector<std::string> repoTerms;
  std::vector<std::string> textTerms;
  bool match(const model::WorkspaceActivityCommit& commit) const;
  size_t termCount() const { return repoTerms.size() + textTerms.size(); }
};
workspaceActivityQuery parseWorkspaceActivityQuery(std::string_view query);
// The folder's newest 50 commits over every ref, and its error code.
std::vector<model::WorkspaceActivityCommit> workspaceActivityRepo(const ctx::Context& c, const std::string& exe,
                                                                  const std::string& folder, std::string& code,
                                                                  std::chrono::milliseconds limit =
                                                                      std::chrono::milliseconds(2000));
// Newest first; equal times: the same folder by hash, else by lower-cased
// name, names equal but for case keeping their order.
void sortWorkspaceActivity(std::vector<model::WorkspaceActivityCommit>& commits);

// [SECTION] bulk fetch and pull
std::vector<std::string> bulkSyncPaths(const std::vector<std::string>& paths);
// `opened`: the folders the user opened in the program; any other folder runs
// with its own programs switched off, or is skipped as "not_opened" (its
// Message the key that stopped it) when it cannot do without them.
model::BulkSyncResult bulkSyncRepo(const ctx::Context& c, const std::string& exe, const std::string& folder,
                                   const std::string& op, std::chrono::milliseconds limit,
                                   const std::vector<std::string>& opened = {});
// Whether the folder, or the repository top it lies in, is one of `opened`.
bool bulkFolderOpened(const std::vector<std::string>& opened, const std::string& folder, const std::string& root);
// The runner of a bulk action in a folder never opened: the repository's
// filters, hooks and monitor switched off, the user's own hooks folder and
// configuration kept. `blocked` names the first of the repository's own keys
// that the action cannot do without (a transport program, a credential
// helper, on a pull a smudge filter); then nothing may run.
Result<git::Runner> bulkStrangerRunner(const ctx::Context& c, const git::Runner& base, const std::string& op,
                                       std::string& blocked);
model::BulkSyncResult bulkSyncFailure(const ctx::Context& folder, const ctx::Context& call, const Err& err,
                                      model::BulkSyncResult result);
// The failure's first line, cut at 200 bytes on a whole character with "…".
std::string bulkSyncDetail(const Err& err);

// [SECTION] code search
inline constexpr size_t kWorkspaceCodeRepoMatches = 20;
inline constexpr size_t kWorkspaceCodeMatches = 300;
Result<std::string> workspaceCodeValidate(std::string_view query, bool regex, bool caseSensitive,
                                          std::string_view pathFilter);
struct workspaceCodeFolder {
  std::vector<model::WorkspaceCodeMatch> matches;
  bool cut = false;
  std::string code;
};
workspaceCodeFolder workspaceCodeRepo(const ctx::Context& c, const std::string& exe, const std::string& folder,
                                      const std::string& query, size_t perRepo, bool regex, bool caseSensitive,
                                      const std::string& pathFilter,
                                      std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
// The text cut to `n` code points with "…" appended; shorter texts unchanged.
std::string workspaceCutPreview(std::string_view text, size_t n);

}  // namespace fq::service
