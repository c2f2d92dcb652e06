// Bulk fetch and fast-forward pull over many workspace folders.
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/text.h"
#include "git/discovery.h"
#include "git/remotes.h"
#include "git/status.h"
#include "git/sync.h"
#include "git/unattended.h"
#include "service/core/classify.h"
#include "service/repositories/repositories.h"
#include "service/workspace/workspace.h"

namespace fq::service {

namespace {

constexpr size_t kBulkMaxFolders = 100;
constexpr size_t kBulkWorkers = 3;
constexpr size_t kBulkDetailBytes = 200;

// True for a result no worker has filled in: bulkSyncRepo always returns with OK, Skipped, Error
// or Reason set.
bool unfinished(const model::BulkSyncResult& r) { return !r.OK && !r.Skipped && r.Error.empty() && r.Reason.empty(); }

model::BulkSyncResult skipped(model::BulkSyncResult r, std::string reason) {
  r.Skipped = true;
  r.Reason = std::move(reason);
  return r;
}

// Counts afresh on each run. Skipped is tested before failure is assumed, because a folder
// cancelled midway carries both Skipped and an Error and counts as skipped.
void countBulk(model::BulkSyncReport& report) {
  report.OK = report.Skipped = report.Failed = 0;
  for (const auto& r : report.Results) {
    if (r.OK)
      ++report.OK;
    else if (r.Skipped)
      ++report.Skipped;
    else
      ++report.Failed;
  }
}

void markCancelled(model::BulkSyncReport& report) {
  report.Cancelled = true;
  for (auto& r : report.Results) {
    if (!unfinished(r)) continue;
    r.Skipped = true;
    r.Reason = "cancelled";
  }
}

// The longest prefix of at most n bytes that ends on a whole UTF-8 character.
std::string_view wholeCharacters(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  // `end` is the first byte left out. If a three-byte character fills bytes 199 to 201 and n is
  // 200, s[200] is a continuation byte, so the loop steps to 199 and 199 bytes are kept.
  size_t end = n;
  // Back off over continuation bytes to the lead byte of the cut character.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// A key of the repository's own configuration that decides how a fetch or a
// push reaches its remote by running a program: without it the command is not
// the one the repository is set up for (another key, no credentials, another
// remote program), so such a folder waits until the user opens it.
bool namesTransportProgram(std::string_view key) {
  if (key == "core.sshcommand" || key == "core.gitproxy" || key == "core.askpass" || key == "protocol.allow")
    return true;
  // The length test asks for a name in the middle: "remote.origin.uploadpack" has 24 characters
  // against 7 + 11 and matches. "credential.helper" has 17 against 11 + 7, so the form without a
  // name needs its own test.
  auto within = [&](std::string_view prefix, std::string_view suffix) {
    return key.size() > prefix.size() + suffix.size() && base::HasPrefix(key, prefix) && base::HasSuffix(key, suffix);
  };
  if (key == "credential.helper" || within("credential.", ".helper")) return true;
  for (std::string_view var : {".uploadpack", ".receivepack", ".vcs"})
    if (within("remote.", var)) return true;
  return within("protocol.", ".allow");
}

void appendConfig(std::vector<std::string>& env, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Numbering goes on from the entries already there: with two present, three new ones get 2, 3
  // and 4 and the count becomes 5. Git reads just the pairs numbered below the count, so one
  // beyond it would have no effect.
  size_t n = git::configCount(env);
  for (const auto& [key, value] : entries) {
    env.push_back("GIT_CONFIG_KEY_" + std::to_string(n) + "=" + key);
    env.push_back("GIT_CONFIG_VALUE_" + std::to_string(n) + "=" + value);
    ++n;
  }
  std::erase_if(env, [](const std::string& e) { return base::HasPrefix(e, "GIT_CONFIG_COUNT="); });
  env.push_back("GIT_CONFIG_COUNT=" + std::to_string(n));
}

}  // namespace

// Opening the top of a repository covers its subfolders: with "/w/app" opened, "/w/app/src" whose
// root is "/w/app" passes. Opening only "/w/app/src" does not cover "/w/app".
bool bulkFolderOpened(const std::vector<std::string>& opened, const std::string& folder, const std::string& root) {
  for (const auto& p : opened) {
    const std::string clean = base::CleanPath(p);
    if (clean == folder || (!root.empty() && clean == root)) return true;
  }
  return false;
}

// When `blocked` is set the returned runner is just `base` with nothing further switched off, so
// callers must test `blocked` before they use it.
Result<git::Runner> bulkStrangerRunner(const ctx::Context& c, const git::Runner& base, const std::string& op,
                                       std::string& blocked) {
  blocked.clear();
  auto entries = git::ScopedConfig(c, base);
  if (!entries.ok()) return entries.error();
  std::vector<std::string> drivers;
  std::string hooks = "/dev/null";
  for (const auto& e : *entries) {
    if (!git::repositoryScope(e.Scope)) {
      // The user's own hooks folder replaces the repository's hooks, so it
      // is the user's programs that run there.
      if (e.Key == "core.hookspath" && e.Scope != "command") hooks = e.Value;
      continue;
    }
    if (namesTransportProgram(e.Key)) {
      blocked = e.Key;
      return base;
    }
    constexpr std::string_view kFilter = "filter.";
    // The last dot is used because a driver name may hold dots itself. "filter.lfs.smudge" has it
    // at 10, giving the name "lfs" from position 7 and the variable "smudge".
    const size_t last = e.Key.rfind('.');
    if (!base::HasPrefix(e.Key, kFilter) || last <= kFilter.size()) continue;
    const std::string name = e.Key.substr(kFilter.size(), last - kFilter.size());
    const std::string_view var = std::string_view(e.Key).substr(last + 1);
    // A pull writes files through the smudge side: without it the work tree
    // would hold what the filter stores, not what it gives back.
    if (op == "pull" && (var == "smudge" || var == "process")) {
      blocked = e.Key;
      return base;
    }
    // Several keys of one driver, such as clean and required, add its name once. On a fetch,
    // smudge and process drivers land here too, since no work tree file is written.
    if (std::find(drivers.begin(), drivers.end(), name) == drivers.end()) drivers.push_back(name);
  }
  git::Runner r = base;
  // In place of the runner's own entries: the unattended ones switch the monitor off too.
  r.Env = git::unattendedEnv(drivers, git::configCount({}));
  // Must follow the assignment above, which replaces the whole environment list. Configuration
  // given through the environment outranks the repository's own file, so this hooks path wins over
  // one set there.
  appendConfig(r.Env, {{"core.hooksPath", hooks},
                       // A submodule's configuration is its own and was read by no one.
                       {"fetch.recurseSubmodules", "false"},
                       {"submodule.recurse", "false"}});
  return r;
}

std::vector<std::string> bulkSyncPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& p : paths) {
    if (out.size() >= kBulkMaxFolders) break;
    std::string_view t = base::TrimSpace(p);
    if (t.empty()) continue;
    std::string clean = base::CleanPath(t);
    if (clean == ".") continue;
    // A folder named twice runs once, which also keeps two workers off the same path at the same
    // time.
    if (!seen.insert(clean).second) continue;
    out.push_back(std::move(clean));
  }
  return out;
}

std::string bulkSyncDetail(const Err& err) {
  if (!err) return "";
  std::string text;
  if (const auto* ce = err.As<git::CommandError>()) {
    text = base::TrimSpaceCopy(ce->Stderr);
    if (text.empty()) text = base::TrimSpaceCopy(ce->Stdout);
  } else {
    text = err.Text();
  }
  // Trimmed before the first line is taken, so leading blank lines do not yield an empty detail.
  std::string_view line = base::TrimSpace(text);
  if (size_t nl = line.find_first_of("\r\n"); nl != std::string_view::npos) line = line.substr(0, nl);
  line = base::TrimSpace(line);
  if (line.size() <= kBulkDetailBytes) return std::string(line);
  // A cut inside a character would leave text that cannot be drawn, copied
  // or written to the log as JSON.
  std::string out(base::TrimSpace(wholeCharacters(line, kBulkDetailBytes)));
  return out + "…";
}

model::BulkSyncResult bulkSyncFailure(const ctx::Context& folder, const ctx::Context& call, const Err& err,
                                      model::BulkSyncResult result) {
  // The caller's end is tested first because it ends the folder's context as well and would
  // otherwise read as the folder's failure.
  if (call.IsDone()) {
    result.Skipped = true;
    result.Reason = "cancelled";
    result.Error = "cancelled";
    result.Message.clear();
    return result;
  }
  // `err` may be just what git left when it was killed, so the folder context's own error is
  // consulted too.
  if (folder.IsDone() && (ctx::IsDeadlineExceeded(err) || ctx::IsDeadlineExceeded(folder.Error()))) {
    result.Error = "git_timeout";
    result.Message.clear();
    return result;
  }
  result.Error = apperr::CodeOf(classify(call, "git.bulk-sync", err));
  if (result.Error.empty()) result.Error = "internal";
  result.Message = bulkSyncDetail(err);
  return result;
}

model::BulkSyncResult bulkSyncRepo(const ctx::Context& c, const std::string& exe, const std::string& folder,
                                   const std::string& op, std::chrono::milliseconds limit,
                                   const std::vector<std::string>& opened) {
  model::BulkSyncResult r;
  r.Path = folder;
  r.Name = workspaceName(folder);
  // After a cancel the workers still go through the remaining indices, and each returns here at
  // once.
  if (c.IsDone()) return skipped(std::move(r), "cancelled");
  const ctx::Context fc = ctx::WithTimeout(c, limit);
  // Releases the timeout on each way out. The destructor runs after the return value is built, so
  // bulkSyncFailure still sees whether the limit had passed.
  struct release {
    const ctx::Context& c;
    ~release() { c.Cancel(); }
  } done{fc};

  std::error_code ec;
  const auto st = std::filesystem::status(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    return bulkSyncFailure(fc, c, NewError("look up " + folder + ": " + ec.message()), std::move(r));
  if (ec || !std::filesystem::is_directory(st)) return skipped(std::move(r), "non_repo");

  git::Runner runner = workspaceRunner(exe, folder);
  // Discovery reads no configuration that names a program.
  auto repo = git::Discover(fc, runner, folder);
  if (!repo.ok()) {
    if (fc.IsDone() || !ErrIs(repo.error(), git::ErrNotRepository()))
      return bulkSyncFailure(fc, c, repo.error(), std::move(r));
    return skipped(std::move(r), "non_repo");
  }
  // Has to come before ReadStatus, as git status can itself run filters and the monitor the
  // repository configures.
  if (!bulkFolderOpened(opened, folder, base::CleanPath(repo->Root))) {
    // Nothing the folder's own configuration names runs before the user opens it.
    std::string blocked;
    auto stranger = bulkStrangerRunner(fc, runner, op, blocked);
    if (!stranger.ok()) return bulkSyncFailure(fc, c, stranger.error(), std::move(r));
    if (!blocked.empty()) {
      r.Message = blocked;
      return skipped(std::move(r), "not_opened");
    }
    runner = std::move(*stranger);
  }
  if (op == "pull" && repo->Bare) return skipped(std::move(r), "bare");

  git::Status status;
  if (!repo->Bare) {
    auto s = git::ReadStatus(fc, runner);
    if (!s.ok()) return bulkSyncFailure(fc, c, s.error(), std::move(r));
    status = std::move(*s);
    r.Ahead = status.Ahead;
    r.Behind = status.Behind;
  }
  // Takes the counts anew after the remote refs may have moved. On a failed read it returns false
  // and leaves the earlier counts in `r`.
  auto reread = [&] {
    if (repo->Bare) return true;
    auto s = git::ReadStatus(fc, runner);
    if (!s.ok()) return false;
    r.Ahead = s->Ahead;
    r.Behind = s->Behind;
    return true;
  };

  if (op == "fetch") {
    // git fetches nothing and succeeds without a remote; that is no fetch.
    auto remotes = git::RemoteNames(fc, runner);
    if (!remotes.ok()) return bulkSyncFailure(fc, c, remotes.error(), std::move(r));
    if (remotes->empty()) return skipped(std::move(r), "no_remote");
    if (Err e = git::Fetch(fc, runner, "", nullptr)) return bulkSyncFailure(fc, c, e, std::move(r));
    (void)reread();
    r.OK = true;
    return r;
  }

  if (status.Detached) return skipped(std::move(r), "detached");
  if (status.Unborn) return skipped(std::move(r), "unborn");
  // Untracked files count as dirty too; ignored ones alone do not stop the pull.
  for (const auto& f : status.Files) {
    if (!f.Ignored) return skipped(std::move(r), "dirty");
  }
  const git::UpstreamInfo up = git::Upstream(fc, runner);
  const std::string remote = base::TrimSpaceCopy(up.Remote);
  const std::string branch = base::TrimSpaceCopy(up.Branch);
  if (!up.Exists || remote.empty() || branch.empty()) return skipped(std::move(r), "no_upstream");

  Err pulled = git::Pull(fc, runner, remote, branch, "ff-only", nullptr);
  if (!pulled) {
    (void)reread();
    r.OK = true;
    return r;
  }
  if (fc.IsDone()) return bulkSyncFailure(fc, c, pulled, std::move(r));
  // Both counts must be above zero: 2 ahead and 3 behind is diverged, while 0 ahead and 3 behind
  // means the pull failed for another reason, which bulkSyncFailure reports.
  if (!reread() || r.Ahead < 1 || r.Behind < 1) return bulkSyncFailure(fc, c, pulled, std::move(r));
  r.Reason = "diverged";
  r.Message = bulkSyncDetail(pulled);
  // Skipped stays false, so countBulk takes a diverged folder as failed.
  r.Error = "git_rejected";
  return r;
}

Err Workspace::BulkSync(const ctx::Context& c, const std::vector<std::string>& paths, const std::string& rawOp,
                        model::BulkSyncReport& report) {
  report = {};
  report.Op = base::TrimSpaceCopy(rawOp);
  const std::string op = report.Op;
  if (op != "fetch" && op != "pull") return apperr::New(apperr::Kind::Validation, "git.bulk-sync", "unknown operation");

  const auto folders = bulkSyncPaths(paths);
  report.Total = static_cast<int64_t>(folders.size());
  report.Results.reserve(folders.size());
  // Prefilled so that a cancel before any work still lists each folder by path and name.
  for (const auto& f : folders) {
    model::BulkSyncResult r;
    r.Path = f;
    r.Name = workspaceName(f);
    report.Results.push_back(std::move(r));
  }
  if (folders.empty()) return nullptr;

  auto cancelled = [&] {
    markCancelled(report);
    countBulk(report);
    return classify(c, "git.bulk-sync", c.Error());
  };
  if (c.IsDone()) return cancelled();
  auto bin = git_->binary(c);
  if (!bin.ok()) {
    if (c.IsDone()) return cancelled();
    report = {};
    report.Op = op;
    return bin.error();
  }
  const auto limit = op == "fetch" ? limits.Fetch : limits.Pull;
  // Complete before the threads start; they read it without a lock.
  std::vector<std::string> opened = recentRepoPaths(c, deps_.kv.get());
  for (const auto& f : folders)
    if (deps_.opened && deps_.opened->Has(f)) opened.push_back(f);

  const auto start = std::chrono::steady_clock::now();
  // Every index is queued before the workers start: a worker that finds the
  // queue empty is done, so none waits on the caller.
  std::atomic<size_t> next{0};
  const size_t workers = std::min(kBulkWorkers, folders.size());
  {
    // The jthread destructors join at the end of this block, so the results are whole when they
    // are counted.
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (size_t w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        // fetch_add hands out each index once: with 5 folders and 3 workers, 0 to 2 go first, 3
        // and 4 to whoever is free, and 5 or more ends a worker. Results must not change size
        // meanwhile.
        for (size_t i = next.fetch_add(1); i < folders.size(); i = next.fetch_add(1))
          report.Results[i] = bulkSyncRepo(c, bin->Path, folders[i], op, limit, opened);
      });
    }
  }
  // The context is read once here, so the report and the returned error agree even if the cancel
  // comes a moment later.
  report.Cancelled = c.IsDone();
  if (report.Cancelled) markCancelled(report);
  countBulk(report);
  report.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  logger_.Info("workspace.bulk-sync", {{"op", op},
                                       {"repos", report.Total},
                                       {"ok", report.OK},
                                       {"skipped", report.Skipped},
                                       {"failed", report.Failed},
                                       {"cancelled", report.Cancelled},
                                       {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(report.Duration)
                                                  .count()}});
  // The report stays filled in next to the error, so finished folders keep their results.
  if (report.Cancelled) return classify(c, "git.bulk-sync", c.Error());
  return nullptr;
}

}  // namespace fq::service
