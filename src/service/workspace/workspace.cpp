// The workspace frame every folder operation shares, and the overview.
#include "service/workspace/workspace.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/text.h"
#include "git/refs.h"
#include "git/unattended.h"
#include "service/core/classify.h"

namespace fq::service {

// [SECTION] the shared frame

std::vector<std::string> workspacePaths(const std::vector<std::string>& paths, int limit) {
  // A limit outside 1 to 30 falls back to 30, not to the nearer end: 5 stays 5, while 0, -1 and 31
  // all give 30.
  const size_t max = limit >= 1 && limit <= 30 ? static_cast<size_t>(limit) : 30;
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& p : paths) {
    if (out.size() >= max) break;
    std::string_view t = base::TrimSpace(p);
    if (t.empty()) continue;
    std::string clean = base::CleanPath(t);
    // Duplicates are judged after cleaning and use up none of the limit. The set keeps its own
    // copy of the path, so moving `clean` out below leaves its key intact.
    if (!seen.insert(clean).second) continue;
    out.push_back(std::move(clean));
  }
  return out;
}

// Expects a cleaned path: "/home/app" gives "app" and a bare "app" gives itself. The root needs
// its own case, since the part after its only slash is empty.
std::string workspaceName(const std::string& path) {
  if (path == "/") return path;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

git::Runner workspaceRunner(const std::string& exe, const std::string& folder) {
  git::Runner r;
  r.Path = exe;
  r.Dir = folder;
  // The same as "-c core.fsmonitor=false" on every command, also on those the
  // git layer builds itself: a folder unpacked from an archive must not run
  // its configured monitor on an unattended fetch or pull.
  r.Env = {"GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=core.fsmonitor", "GIT_CONFIG_VALUE_0=false"};
  return r;
}

Result<git::Runner> workspaceReadRunner(const ctx::Context& c, const std::string& exe, const std::string& folder,
                                        std::vector<std::string>* drivers) {
  git::Runner r;
  r.Path = exe;
  r.Dir = folder;
  return git::Unattended(c, std::move(r), drivers);
}

std::string workspaceLookup(const std::string& folder) {
  std::error_code ec;
  const auto st = std::filesystem::status(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return "not_found";
    return "io";
  }
  // A missing path can also arrive as a plain not-found status with no error set, so both forms
  // lead to the same code.
  if (!std::filesystem::exists(st)) return "not_found";
  if (!std::filesystem::is_directory(st)) return "git_not_repo";
  return "";
}

namespace {

bool isNotExist(const Err& err) {
  for (Err e = err; e; e = e.Unwrap()) {
    const std::string t = base::ToLowerASCII(e.Text());
    if (t.find("no such file or directory") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string workspaceErrorCode(const ctx::Context& call, const Err& err) {
  if (!err) return "";
  // Only the folder's own limit is a time-out; the caller's end is a cancel.
  if (ctx::IsDeadlineExceeded(err) && !call.IsDone()) return "git_timeout";
  // Once the call itself has ended, whatever git reported counts as a cancel, since a killed child
  // can leave any error text.
  if (ctx::IsContextError(err) || call.IsDone()) return "cancelled";
  const auto* ce = err.As<git::CommandError>();
  // The chain's text is searched only when no git command failed: git may print the same words
  // about some file inside a folder that exists.
  if (!ce && isNotExist(err)) return "not_found";
  if (ce) {
    const std::string text = base::ToLowerASCII(ce->Stderr + "\n" + ce->Stdout);
    if (text.find("must be run in a work tree") != std::string::npos) return "git_bare";
    if (text.find("cannot change to") != std::string::npos) return "not_found";
  }
  return apperr::CodeOf(classify(call, "git.workspace", err));
}

Err workspaceFolderFailure(const ctx::Context& folder, const Err& err) {
  if (!err) return err;
  Err why = folder.Error();
  return ctx::IsDeadlineExceeded(why) ? why : err;
}

// `each` may run on several threads at once and must not throw, because an exception leaving a
// thread ends the program. The workers use `h` on this stack frame, so the joins at the end must
// come before the return.
void workspaceHandOff(size_t n, size_t workers, const std::function<void(size_t)>& each) {
  if (n == 0) return;
  struct handOff {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<size_t> offered;
    bool closed = false;
  } h;
  // No more threads than indices, and at least one: 3 folders with 4 workers start 3 threads, and
  // a worker count of 0 still starts 1.
  const size_t count = std::min(n, std::max<size_t>(workers, 1));
  std::vector<std::thread> pool;
  pool.reserve(count);
  for (size_t w = 0; w < count; ++w) {
    pool.emplace_back([&] {
      for (;;) {
        size_t i = 0;
        {
          std::unique_lock lock(h.mu);
          h.cv.wait(lock, [&] { return h.offered.has_value() || h.closed; });
          if (!h.offered) return;
          i = *h.offered;
          h.offered.reset();
        }
        // The caller and the idle workers wait on the same condition, so waking just one could
        // miss the caller.
        h.cv.notify_all();
        each(i);
      }
    });
  }
  for (size_t i = 0; i < n; ++i) {
    std::unique_lock lock(h.mu);
    h.offered = i;
    h.cv.notify_all();
    // With 30 indices and 4 workers, index 4 stays offered until one of the first four calls of
    // `each` returns.
    h.cv.wait(lock, [&] { return !h.offered.has_value(); });
  }
  {
    std::lock_guard lock(h.mu);
    h.closed = true;
  }
  h.cv.notify_all();
  for (auto& t : pool) t.join();
}

// [SECTION] overview

model::WorkspaceRepo workspaceRepo(const ctx::Context& c, const std::string& exe, const std::string& folder,
                                   std::chrono::milliseconds limit) {
  model::WorkspaceRepo r;
  r.Path = folder;
  r.Name = workspaceName(folder);
  r.AvatarSeed = r.Name;
  if (std::string code = workspaceLookup(folder); !code.empty()) {
    r.Error = std::move(code);
    return r;
  }
  // One limit covers preparing the runner, reading the state and the filter check together.
  const ctx::Context fc = ctx::WithTimeout(c, limit);
  std::vector<std::string> drivers;
  auto runner = workspaceReadRunner(fc, exe, folder, &drivers);
  auto state = runner.ok() ? git::ReadWorkspaceState(fc, *runner) : Result<git::WorkspaceState>(runner.error());
  const Err failure = state.ok() ? Err() : workspaceFolderFailure(fc, state.error());
  if (state.ok() && !drivers.empty()) {
    // Files read without their filter may count as changed when they are not.
    std::vector<std::string> changed;
    for (const auto& f : state->Status.Files)
      if (!f.Untracked && !f.Ignored && f.Worktree != 0 && f.Worktree != '.') changed.push_back(f.Path);
    auto filtered = git::AnyFiltered(fc, *runner, changed, drivers);
    r.Approximate = !filtered.ok() || *filtered;
  }
  fc.Cancel();
  if (!state.ok()) {
    // Judged against `c`, because `fc` was just cancelled and would make each failure look like a
    // cancel.
    r.Error = workspaceErrorCode(c, failure);
    // WorkspaceOverview counts an empty Error as success, so a failure must carry some code.
    if (r.Error.empty()) r.Error = "internal";
    return r;
  }
  const auto& st = state->Status;
  r.Branch = st.Detached ? "" : st.Branch;
  r.Detached = st.Detached;
  r.Ahead = st.Ahead;
  r.Behind = st.Behind;
  if (state->HasLast) {
    r.LastHash = state->Last.Hash;
    r.LastSubject = state->Last.Subject;
    r.LastAuthor = state->Last.Author;
    r.LastAt = state->Last.Time;
  }
  r.Operation = state->Operation.Kind;
  r.StashCount = state->StashCount;
  // Zero and '.' both mean unchanged. A file staged and then edited again, Index 'M' and Worktree
  // 'M', adds one to Staged and one to Dirty; untracked files add to Untracked alone.
  for (const auto& f : st.Files) {
    if (f.Untracked) {
      ++r.Untracked;
      continue;
    }
    if (f.Ignored) continue;
    if (f.Worktree != 0 && f.Worktree != '.') ++r.Dirty;
    if (f.Index != 0 && f.Index != '.') ++r.Staged;
  }
  return r;
}

Result<std::vector<model::WorkspaceRepo>> Workspace::WorkspaceOverview(const ctx::Context& c,
                                                                       const std::vector<std::string>& paths,
                                                                       int limit) {
  const auto start = std::chrono::steady_clock::now();
  const auto folders = workspacePaths(paths, limit);
  if (folders.empty()) return std::vector<model::WorkspaceRepo>{};
  if (c.IsDone()) return classify(c, "git.workspace", c.Error());
  auto bin = git_->binary(c);
  if (!bin.ok()) return bin.error();
  // Sized before the workers start: each call writes just its own element, so no lock is needed
  // and the results keep the order of the folders.
  std::vector<model::WorkspaceRepo> out(folders.size());
  const auto perFolder = limits.Overview;
  workspaceHandOff(folders.size(), 4,
                   [&](size_t i) { out[i] = workspaceRepo(c, bin->Path, folders[i], perFolder); });
  if (c.IsDone()) return classify(c, "git.workspace", c.Error());
  int64_t ok = 0;
  for (const auto& r : out) ok += r.Error.empty() ? 1 : 0;
  logger_.Info("workspace.overview",
               {{"repos", out.size()},
                {"ok", ok},
                {"failed", static_cast<int64_t>(out.size()) - ok},
                {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                           .count()}});
  return out;
}

}  // namespace fq::service
