// The repository service of one window: open repositories with their runners,
// write locks and command rings, and every repository operation over them.
//
// Index of the operations, one source file per area:
//   open.cpp      opening a repository (Repositories) and the new session
//   repos.cpp     activation (Repositories), the git executable, command records, paths
//   recent.cpp    the recent-repositories list (Repositories)
//   classify.cpp  turning git failures into error codes
//   watch.cpp     the repository watcher
//   status.cpp    status, diffs, images (the Changes area), comparisons (History) and the diff fingerprint
//   stage.cpp     staging by file, hunk, line and plan (Changes)
//   batch.cpp     batch stage and batch discard (Changes)
//   lfs.cpp       LFS health (RepoTools) and lock files (Changes)
//   commit.cpp    commits, recent messages and the commit template (Changes)
//   sync.cpp      fetch, pull and push (the Sync area)
//   push_preflight.cpp  what a push would publish (range, large files, added lines; Sync)
//   push_gate.cpp       approval tokens, the gate every push passes, ConfirmPush (Sync)
//   branches.cpp  branches, merge, rebase (History); cherry-pick and revert (Operations)
//   stash.cpp     stashes (the Stashes area)
//   stash_path.cpp       whole files restored from a stash entry or a commit (Stashes)
//   stash_restore.cpp    a stash entry's diff and restoring chosen parts of it (Stashes)
//   stash_selection.cpp  the partial stash of chosen files, hunks and lines (Stashes)
//   history.cpp   history pages, commit detail and reflog (History)
//   reset.cpp     resets, undo and the rebase plan (Rewriting), operations in progress (Operations),
//                 the detached checkout (History)
//   remotes.cpp   remotes and upstreams (Sync), containing branches (History)
//   worktrees.cpp linked worktrees: listing, changes and repair (RepoTools)
//   submodules.cpp      submodules (RepoTools)
//   identity.cpp        the commit identity (RepoTools)
//   signature.cpp       commit signature checks and the signing settings (RepoTools)
//   hooks.cpp           hook scripts (RepoTools)
//   sparse.cpp          sparse checkout (RepoTools)
//   configview.cpp      the effective configuration with its origins (RepoTools)
//   bundles.cpp         bundle export, inspection and import (RepoTools)
//   bisectrun.cpp       the automated bisect run (Operations)
//   patches.cpp         commit and range patches, archives, file versions, applies (RepoTools)
//   conflicts.cpp conflicted files: blocks, stages, block and whole-file writes (Operations)
//   clone.cpp     clone and init of a new repository (Repositories)
//   maintenance.cpp     object statistics, gc and fsck (RepoTools)
//   doctor.cpp          the repository doctor's frame (RepoTools)
//   doctor_checks.cpp   the doctor's eight checks (RepoTools)
//   cleanup.cpp   merged-branch cleanup and the untracked clean (RepoTools)
//   blame.cpp     blame of the work tree or a revision (RepoTools)
//   tags.cpp      tags and release notes (History), tag pushes (Sync)
//   tagverify.cpp tag signature checks (History)
//   rewrites.cpp  the rewrite log and its range-diffs (the Rewriting area)
//   split.cpp     splitting the head commit; split_steps.cpp its plan checks and patches (Rewriting)
//   rebase_start.cpp  interactive rebase start, reword and squash (Rewriting)
//   workspace.cpp           many folders by path: the shared frame and the overview (Workspace)
//   workspace_activity.cpp  the cross-repository commit feed (Workspace)
//   workspace_bulk.cpp      bulk fetch and fast-forward pull (Workspace)
//   workspace_search.cpp    code search with git grep (Workspace)
// Beside them: seams.* (snapshot store, push gate and rewrite log seams),
// pushscan.* (the preflight's target resolution and content rules),
// revs.* (small git reads), filecheck.* (careful work-tree file reads),
// opened.h (the repositories open in this process, for the catalogue).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "apperr/error.h"
#include "config/store.h"
#include "ctx/context.h"
#include "git/discovery.h"
#include "git/runner.h"
#include "logging/logging.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/conflict.h"
#include "model/diff.h"
#include "model/forge.h"
#include "model/mcp.h"
#include "model/records.h"
#include "model/repo.h"
#include "model/repoadmin.h"
#include "model/repotools.h"
#include "model/rewrite.h"
#include "model/snapshot.h"
#include "model/split.h"
#include "model/stashselection.h"
#include "model/sync.h"
#include "service/core/folderwatch.h"
#include "service/core/opened.h"
#include "service/core/revs.h"
#include "service/core/seams.h"

namespace fq::git {
struct DiffOptions;
struct LogFilter;
}

namespace fq::service {

class repoWatch;
struct historyCursor;

// One open repository.
struct repoState {
  // What discovery found when the repository was opened; for a plain folder
  // only Root and Name.
  git::Repo repo;
  std::string workDir;  // the folder that was opened; the repository id
  git::Runner runner;
  std::mutex write;  // the repository's write lock
  // The log process of the last history page, read on by the next page.
  std::mutex historyMu;
  std::shared_ptr<historyCursor> history;
  // The order of the history being loaded (a git::LogOrder), chosen by its
  // first page and kept by the pages after it; -1 before the first.
  std::atomic<int> historyOrder{-1};
  // Untracked paths of the last status. Only a hint of which check a diff runs
  // first: a path named here is confirmed by git before its diff is skipped.
  std::mutex untrackedMu;
  std::shared_ptr<const std::unordered_set<std::string>> untracked;
  // How many tracked paths of the last status (a rename's two names) each
  // folder holds at any depth, under untrackedMu: what naming a folder to
  // the line count would count besides the paths asked.
  std::shared_ptr<const std::unordered_map<std::string, size_t>> changedInFolder;
  // How many commits each commit reaches, by its id: the number never
  // changes for one commit (a deepened shallow clone aside, which the key
  // holds), so a History reloaded on the same HEAD counts it once.
  // A count of a key another caller is already running is waited for, not
  // run twice: History's first page and its tab, shown a moment later, each
  // ask for HEAD's count of a deep history, seconds of git CPU each.
  std::mutex countMu;
  std::condition_variable_any countDone;
  std::unordered_map<std::string, int64_t> counts;
  std::unordered_set<std::string> countsRunning;
  // HEAD's count started as the repository opened (primeHistoryCount): its
  // git runs on its own, and the first caller for that key reads its answer.
  // The state's end ends a count no one read.
  std::string primedCountKey;
  std::unique_ptr<git::Stream> primedCount;
  // The last small commit detail read by full commit id, for a little while:
  // the same top commit asked again as History comes on screen is not shown
  // and patched by git a second time. A commit's detail never changes.
  std::mutex detailMu;
  std::string detailKey;
  std::shared_ptr<const model::CommitDetail> detail;
  std::chrono::steady_clock::time_point detailAt{};

  ~repoState();

  bool hasGit() const { return !repo.GitDir.empty(); }
  const std::string& filesDir() const { return workDir.empty() ? repo.Root : workDir; }

  void addRecord(const git::CommandRecord& r);
  // The newest n records, oldest first; all of them for n <= 0 or n too large.
  std::vector<git::CommandRecord> recentOutput(int n) const;

 private:
  mutable std::mutex outputMu_;
  std::deque<git::CommandRecord> outputs_;
};

using StatePtr = std::shared_ptr<repoState>;

// A caller's value that becomes a git argument: trimmed in place, then
// refused with `missing` when empty (if given) and with `invalid` when git
// would read it as an option (if given: a path after "--" may start with "-").
struct opArg {
  std::string& value;
  std::string_view invalid;
  std::string_view missing = {};
};

enum class opLock { write, none };

// An operation's hold on its repository: the state kept alive while the
// operation runs and, for a change, the repository's write lock.
struct repoOp {
  StatePtr state;
  std::unique_lock<std::mutex> lock;
  repoState& st() const { return *state; }
  // For an operation that reads the repository before it changes it.
  void lockWrite() { lock = std::unique_lock(state->write); }
};

// The service's dependencies besides the settings store.
struct GitDeps {
  std::shared_ptr<KVStore> kv;                // may be absent
  std::shared_ptr<RecoveryStore> recovery;    // absent: NoRecoveryStore
  std::shared_ptr<PushGate> gate;             // absent: the service's own pushGate
  std::shared_ptr<RewriteLog> rewrites;       // may be absent
  // Approval tokens read the time and make their key through these; absent:
  // the system clock and the system's secure random source.
  std::function<std::chrono::system_clock::time_point()> clock;
  std::function<bool(uint8_t* out, size_t n)> random;
  // The recursive folder watcher the repository watch arms; absent: the platform's.
  WatchFilesFunc watchFiles;
  // Where the opened repositories are announced to the catalogue; may be absent.
  std::shared_ptr<OpenedRepos> opened;
};

// What a preflight scan found: the resolved target, its head and the report.
struct preflightScan {
  std::string head;
  model::PushPreflight report;
  model::PushTarget target;
};

// One new commit of a split: its trimmed message and the patch it applies to the index.
struct splitCommitStep {
  std::string message;
  std::string patch;
};

// Applies one patch to the index; the split's default is `apply --cached`.
using splitApplier = std::function<Err(const ctx::Context& c, repoState& st, const std::string& patch)>;

class Recovery;

// The repository service: the repository sessions every git area works on and
// the helpers several areas share. The areas are classes of their own over
// this object (changes.h, historyarea.h, sync.h, stashes.h,
// operations.h, rewriting.h, repotools.h, repositories.h, workspace.h); gitareas.h builds
// them. What no window asks for yet (a ref diff and single discards) stays
// here.
class Git {
 public:
  Git(std::shared_ptr<config::Store> cfg, GitDeps deps, logging::Logger logger);
  ~Git();
  Git(const Git&) = delete;
  Git& operator=(const Git&) = delete;

  // [SECTION] sessions
  void Close();
  Result<model::GitBinary> DetectBinary(const ctx::Context& c, const std::string& path);
  Result<StatePtr> state(const std::string& id) const;
  // The start every repository operation shares: its arguments checked, the
  // repository found, then (unless `lock` says none) its write lock taken.
  Result<repoOp> begin(const std::string& id, std::string_view op = {}, std::initializer_list<opArg> args = {},
                       opLock lock = opLock::write) const;
  Result<git::Info> binary(const ctx::Context& c);
  // The git binary() finds, or most likely finds while it has not run yet.
  std::string likelyBinary() const;
  const std::string& snapshotDir() const { return snapshotDir_; }
  // Keeps `st` as the session of `id`, in place of an earlier one, and
  // returns the active repository's id as of then.
  std::string addSession(const std::string& id, StatePtr st);
  // Starts the read of the session's work-tree status that the first Status
  // of `id` takes.
  void primeStatus(const ctx::Context& c, const std::string& id, StatePtr st);
  // Makes `id` the active repository; its session (none when it is not
  // open) and the repository the watch follows, read under the same lock.
  StatePtr makeActive(const std::string& id, std::string& watching);

  // [SECTION] watcher
  void SetOnRepoChange(std::function<void(const std::string&)> callback);
  // Watches the repository in place of the watch that runs, unless another
  // repository is active or this one is watched already. Arming walks the
  // whole work tree (as long as a status on a large one), so both return at
  // once and the watch's arming thread does it, the latest request winning.
  void startRepoWatch(const std::string& root, const std::string& gitDir, const std::string& repoID);
  void stopRepoWatch();
  // Returns once every watch request made so far has been carried out.
  void waitRepoWatch();

  // [SECTION] status and diff (status, diffs and images are the Changes area)
  Result<std::string> RefDiff(const ctx::Context& c, const std::string& id, const std::string& from,
                              const std::string& to);
  // Texts the caller already has (the shown diff's patch, its raw records)
  // are hashed in place of running the same diff again.
  Result<std::string> fileFingerprint(const ctx::Context& c, repoState& st, const std::string& path, bool staged,
                                      const std::string_view* shownText = nullptr,
                                      const std::string_view* rawText = nullptr);
  // The whole change set's digest (staged only, or the work tree): both diff
  // forms, the status entries and the size and time of each changed file, so
  // touching a changed file changes it.
  Result<std::string> diffFingerprint(const ctx::Context& c, const std::string& id, bool staged);

  // [SECTION] staging (Stage and StagePlan are the Changes area)
  // With `fingerprint`, the path's fingerprint too, from the same reading.
  Result<model::Diff> planDiff(const ctx::Context& c, repoState& st, const std::string& path, bool indexSide,
                             std::string* fingerprint = nullptr, std::string_view op = "git.diff");
  Result<bool> worktreeMixed(repoState& st, const std::string& path);
  Result<bool> indexMixed(const ctx::Context& c, repoState& st, const std::string& path);

  // Batches are the Changes area.

  // [SECTION] recovery snapshots (through the installed snapshot store; without
  // one each call fails with "not_configured"; the list, restore, hunk and plan
  // discards and the batch journal are the Changes area)
  Result<model::Snapshot> Discard(const ctx::Context& c, const std::string& id, const std::string& path);
  Result<model::Snapshot> DiscardLines(const ctx::Context& c, const std::string& id, const std::string& path,
                                       int hunk, const std::vector<int>& lines, const std::string& expected);

  // Commits are the Changes area.

  // [SECTION] the push gate every push passes (the pushes are the sync area,
  // sync.h); it takes no lock and keeps the approval key
  // The resolved target and its head when the push may go ahead.
  Result<PushVerdict> pushGate(const ctx::Context& c, repoState& st, const std::string& id, const std::string& token,
                               const model::PushTarget& target);
  // What a push of `target` would publish, scanned now.
  Result<preflightScan> pushPreflightReport(const ctx::Context& c, repoState& st, const model::PushTarget& target);
  Result<std::string> mintPushApproval(const std::string& id, const std::string& head, const std::string& level,
                                       const model::PushTarget& target, const model::PushPreflight& report);

  // History, branches, tags, the detached checkout and comparisons are the
  // History area (historyarea.h); rewriting is the Rewriting area
  // (rewriting.h), operations in progress and conflicts the Operations area
  // (operations.h).

  // [SECTION] helpers several areas share
  Result<model::Snapshot> snapshotThenRun(const ctx::Context& c, repoState& st, const std::string& id,
                                          const std::string& label, const std::string& action,
                                          const std::function<Err()>& run, bool dropOnFailure);
  void recordRewriteAfter(const ctx::Context& c, repoState& st, const std::string& kind, const std::string& oldBase,
                          const std::string& oldTip, const std::string& newBase);
  // The status of a work tree as git reports it now.
  Result<model::Worktree> readWorktree(const ctx::Context& c, repoState& st);
  // The status an open starts for its repository, taken by the first Status
  // that asks for it; none when the open started none.
  std::optional<Result<model::Worktree>> takePrimedStatus(const std::string& id);
  // Whether the shown diff's path reads as the fingerprint's pathspec does.
  bool pathReadsTheSame(repoState& st, const git::DiffOptions& opts);
  // Whether git's configured diff context is the shown one.
  bool configuredContextIs(const ctx::Context& c, repoState& st, int context);
  Recovery* recoveryStore() const;
  const GitDeps& deps() const { return deps_; }
  const logging::Logger& logger() const { return logger_; }
  config::Settings settings() const;

 private:
  // [SECTION] helpers of the operations above: the status's untracked
  // record, then the push gate's key, tokens and scans.
  // The record of which paths the last status listed as untracked, and of
  // how many tracked changes each folder holds.
  void rememberPaths(repoState& st, const std::vector<model::Change>& changes);
  // False for any token that does not hold for them now; an error only when no key can be made.
  Result<bool> verifyPushApproval(const std::string& token, const std::string& id, const std::string& head,
                                  const model::PushTarget& target);
  int64_t preflightLargeFileBytes() const;
  Result<std::array<uint8_t, 32>> pushApprovalKey();
  std::chrono::system_clock::time_point pushNow() const;
  Err preflightBranchReport(const ctx::Context& c, repoState& st, const model::PushTarget& t, const std::string& head,
                            bool shallow, model::PushPreflight& report);
  Err preflightTagReport(const ctx::Context& c, repoState& st, const model::PushTarget& t, const std::string& head,
                         bool shallow, model::PushPreflight& report);
  Err preflightAllTagsReport(const ctx::Context& c, repoState& st, const model::PushTarget& t, bool shallow,
                             model::PushPreflight& report);
  Err scanPushRange(const ctx::Context& c, repoState& st, std::string base, const std::string& head, bool hasBase,
                    bool shallow, model::PushPreflight& report);

  std::shared_ptr<config::Store> cfg_;
  GitDeps deps_;
  logging::Logger logger_;
  std::string snapshotDir_;

  mutable std::mutex mu_;
  git::Info bin_;
  std::string binValue_;
  std::map<std::string, StatePtr> repos_;
  std::string activeID_;
  std::shared_ptr<repoWatch> activeWatch_;
  std::function<void(const std::string&)> onRepoChange_;
  std::array<uint8_t, 32> pushKey_{};
  bool pushKeyMade_ = false;  // the bytes are never tested: all zero is a valid draw

  // The arming thread's queue: only the latest request counts, since each
  // one replaces the watch the one before would have armed.
  struct watchRequest {
    std::string root, gitDir, repoID;  // no repoID: no watch
  };
  void requestRepoWatch(watchRequest r);
  void armRepoWatches();
  void applyRepoWatch(const watchRequest& r);
  void closeRepoWatch();
  std::mutex armMu_;
  std::condition_variable armCv_;
  std::optional<watchRequest> armWanted_;
  bool armBusy_ = false;
  bool armClosing_ = false;
  std::thread armer_;
  // An open reads its work tree's status while it arms the watch, so the
  // window's first status is not a second, later run. Joined by Close.
  std::mutex primedMu_;
  std::map<std::string, std::shared_future<Result<model::Worktree>>> primed_;
};

// What every git area is built on: the shared repository service, and the
// start and steps of an operation the areas take from it.
class gitArea {
 protected:
  explicit gitArea(std::shared_ptr<Git> git) : git_(std::move(git)), deps_(git_->deps()), logger_(git_->logger()) {}

  Result<repoOp> begin(const std::string& id, std::string_view op = {}, std::initializer_list<opArg> args = {},
                       opLock lock = opLock::write) const {
    return git_->begin(id, op, args, lock);
  }
  config::Settings settings() const { return git_->settings(); }
  Recovery* recoveryStore() const { return git_->recoveryStore(); }
  Result<model::Snapshot> snapshotThenRun(const ctx::Context& c, repoState& st, const std::string& id,
                                          const std::string& label, const std::string& action,
                                          const std::function<Err()>& run, bool dropOnFailure) {
    return git_->snapshotThenRun(c, st, id, label, action, run, dropOnFailure);
  }
  void recordRewriteAfter(const ctx::Context& c, repoState& st, const std::string& kind, const std::string& oldBase,
                          const std::string& oldTip, const std::string& newBase) {
    git_->recordRewriteAfter(c, st, kind, oldBase, oldTip, newBase);
  }
  // Logs the noted rebase once the step just run has ended it.
  void recordEndedRebase(const ctx::Context& c, repoState& st, const startedRebase& range);

  std::shared_ptr<Git> git_;
  const GitDeps& deps_;
  const logging::Logger& logger_;
};

// The absolute path of a repository-relative path, confined to the work tree.
Result<std::string> worktreePath(const repoState& st, const std::string& path);

struct OpenTarget {
  std::string Folder;
  bool File = false;
};
Result<OpenTarget> resolveOpenTarget(const std::string& path);

// The LFS check of one repository; problems are reported in the record.
model::LFSHealth lfsHealth(const ctx::Context& c, repoState& st);

// The patch of a staging plan; `reverse` writes it for applying with
// --reverse against the index (unstaging).
Result<std::string> planPatch(const std::vector<model::DiffOp>& ops, const model::Diff& diff, bool reverse);

// Refuses a caller's value that git could read as an option.
bool looksLikeOption(std::string_view value);
// Refuses, with the reason, an address no remote, clone or submodule may
// be given (see git::RemoteAddressProblem).
Err checkRemoteAddress(std::string_view op, std::string_view url);

// [SECTION] repository tools: parsers and the doctor's frame
model::RepoStats ParseRepoStats(std::string_view text);
// From git's two streams of "tag -v": the verdict is read from the
// verification report (standard error) only, as the tag's own message (on
// standard output) is the tagger's text and may say anything. Output holds
// both streams, cut at 32,768 bytes.
model::TagVerification ParseTagVerification(std::string_view out, std::string_view err, bool gitOK);
// A verification report as kept: standard output, a line break and standard
// error, trimmed, cut at 32,768 bytes with "\n…" appended.
std::string verificationText(std::string_view out, std::string_view err);
bool containsAny(std::string_view text, std::initializer_list<std::string_view> phrases);
// git's verdict (%G?, %GS, %GK, %GF) read together with the verification
// report, which can overrule it.
model::CommitSignature ParseCommitSignature(std::string_view status, std::string_view signer, std::string_view key,
                                            std::string_view fingerprint, std::string_view raw);

// [SECTION] repository tools: sparse patterns and the configuration listing
// Trimmed, without empty entries or repeats, in first-seen order.
std::vector<std::string> CleanSparsePatterns(const std::vector<std::string>& patterns);
// "config --list --show-origin --null" output; at most 5000 entries. Values
// are as git printed them (ConfigEntries masks them).
std::vector<model::GitConfigEntry> ParseGitConfig(std::string_view out);
// The one table of what configuration shows masked, for every place that
// shows it: whether the value is a secret by its key or by itself.
bool ConfigValueSecret(std::string_view key, std::string_view value);
// The entry as it may be shown: a secret value as "***", the user
// information of a URL in the key or value as "***@".
model::GitConfigEntry MaskConfigEntry(model::GitConfigEntry e);
// A branch or tag name (without its refs/ prefix) a bundle may carry.
bool validBundleRefName(std::string_view name);
// One part of a ref name: [A-Za-z0-9._-], 1 to 64 bytes.
bool validBundlePrefix(std::string_view prefix);

// The check ids, in run and display order.
inline constexpr std::array<std::string_view, 9> doctorCheckOrder = {
    "fsck", "objects", "largest", "branches", "refs", "clone", "lfs", "untracked", "worktrees"};
int doctorSeverityRank(std::string_view severity);
const model::DoctorSeverity& doctorWorse(const model::DoctorSeverity& a, const model::DoctorSeverity& b);
// Cut at n bytes, "…" appended; shorter texts unchanged.
std::string doctorTruncate(std::string_view text, size_t n);
Err doctorContext(const ctx::Context& c);
void doctorSortFindings(std::vector<model::DoctorFinding>& findings);
using doctorCheckFunc =
    std::function<Result<std::vector<model::DoctorFinding>>(const ctx::Context&, repoState&, model::DoctorReport&)>;
struct doctorCheckStep {
  std::string_view ID;
  doctorCheckFunc Run;
};
// The frame: runs the checks in order, turns a failing check into its
// finding, and answers only "cancelled" once the context ends.
Result<model::DoctorReport> doctorRun(const ctx::Context& c, repoState& st, const std::vector<doctorCheckStep>& checks,
                                      const logging::Logger& logger,
                                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
Result<std::vector<model::DoctorFinding>> doctorFSCK(const ctx::Context& c, repoState& st);

}  // namespace fq::service
