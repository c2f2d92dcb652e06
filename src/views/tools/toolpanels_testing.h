// Test support for the tool panels: one scripted repository service whose
// answers and failures a test sets per call, and which records every call
// with the repository id it was made for. Linked only into tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "views/frame/testbench.h"

namespace fq::views::testing {

// Stands in for the repository services the tool panels call, so that a test can script the
// answers and read back what was asked. A call first adds a text line to `calls`, then looks up
// its name in `fail`, and only when nothing is set there does it hand back the matching data field
// or a null error. Actions do not alter the scripted lists, so a reload after a delete or a lock
// shows the old data until the test changes it. Tests compare the recorded lines as text, so their
// wording and spacing are part of the contract.
class ToolPanelGit : public OpeningGit,
                     public ports::HistoryAPI,
                     public ports::RepoToolsAPI,
                     public ports::RewritingAPI,
                     public ports::SyncAPI {
 public:
  // Recovery snapshots.
  Result<std::vector<model::Snapshot>> Snapshots(const std::string& repoID) override {
    // Recording comes before the failure check, here and in the other calls, so a refused call
    // still shows up in `calls`.
    record("snapshots " + repoID);
    if (Err e = failure("snapshots")) return e;
    return snapshots;
  }
  // A full detail scripted in `details` wins. Otherwise one is built from the plain snapshot with
  // that id, so a test that only needs the header fields can fill `snapshots` alone.
  Result<model::SnapshotDetail> SnapshotDetail(const std::string& repoID, const std::string& id) override {
    record("detail " + repoID + " " + id);
    if (Err e = failure("detail")) return e;
    for (const model::SnapshotDetail& d : details)
      if (d.ID == id) return d;
    model::SnapshotDetail d;
    // Set before the search, so an id found in neither list still yields a detail that carries the
    // id and is otherwise default, not an error.
    d.ID = id;
    // The cast assigns only the `Snapshot` base part of the detail; the fields that
    // `SnapshotDetail` adds keep their defaults.
    for (const model::Snapshot& s : snapshots)
      if (s.ID == id) static_cast<model::Snapshot&>(d) = s;
    return d;
  }
  Err Restore(const ctx::Context&, const std::string& repoID, const std::string& id) override {
    record("restore " + repoID + " " + id);
    return failure("restore");
  }
  Err DeleteSnapshot(const std::string& repoID, const std::string& id) override {
    record("delete " + repoID + " " + id);
    return failure("delete");
  }
  // Answers the scripted count and removes nothing from `snapshots`; a test that expects a shorter
  // list afterwards has to shorten it itself.
  Result<int> PurgeExpiredSnapshots(const std::string& repoID) override {
    record("purge " + repoID);
    if (Err e = failure("purge")) return e;
    return purged;
  }
  Err ExportSnapshot(const std::string& repoID, const std::string& id, const std::string& dest) override {
    record("export " + repoID + " " + id + " " + dest);
    return failure("export");
  }

  // Reflog, resets and command output.
  Result<std::vector<model::ReflogEntry>> Reflog(const ctx::Context&, const std::string& repoID, int n) override {
    record("reflog " + repoID + " " + std::to_string(n));
    if (Err e = failure("reflog")) return e;
    // Looked up with `find`, so asking about a repository with no script gives an empty reflog and
    // adds no entry. The limit `n` is recorded but does not shorten the answer.
    auto it = reflogs.find(repoID);
    return it == reflogs.end() ? std::vector<model::ReflogEntry>{} : it->second;
  }
  Err ResetSoft(const ctx::Context&, const std::string& repoID, const std::string& hash) override {
    record("reset-soft " + repoID + " " + hash);
    return failure("reset-soft");
  }
  Result<std::vector<model::CommandRecord>> Output(const ctx::Context&, const std::string& repoID, int n) override {
    record("output " + repoID + " " + std::to_string(n));
    if (Err e = failure("output")) return e;
    // The same records are answered for whichever repository asks, and `n` does not cut them;
    // check the limit through the recorded line.
    return output;
  }

  // Health and maintenance.
  Result<model::DoctorReport> RepoDoctor(const ctx::Context& c, const std::string& repoID) override {
    record("doctor " + repoID);
    // Cancellation is tested before the scripted failure, so a cancelled context answers
    // `Cancelled` even when `fail["doctor"]` is set. The call has been recorded by then.
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "git.doctor", "");
    if (Err e = failure("doctor")) return e;
    return report;
  }
  Result<model::RepoStats> RepoStats(const ctx::Context&, const std::string& repoID) override {
    record("stats " + repoID);
    if (Err e = failure("stats")) return e;
    return stats;
  }
  Err RunGC(const ctx::Context&, const std::string& repoID) override {
    record("gc " + repoID);
    return failure("gc");
  }
  Err FSCK(const ctx::Context&, const std::string& repoID, std::string& text) override {
    record("fsck " + repoID);
    // The text is filled in before the failure is looked up, so a failing check still delivers its
    // output and a test can cover both together.
    text = fsckText;
    return failure("fsck");
  }
  Err LFSPull(const ctx::Context&, const std::string& repoID) override {
    record("lfs-pull " + repoID);
    return failure("lfs-pull");
  }
  Err PruneRemote(const ctx::Context&, const std::string& repoID, const std::string& remote) override {
    record("prune " + repoID + " " + remote);
    return failure("prune");
  }
  // Shares the failure name "prune" with `PruneRemote`, but its line differs: refs `a` and `b` on
  // `origin` of `r1` record "prune r1 origin only a b". With no refs the line ends in "only".
  Err PruneRemoteRefs(const ctx::Context&, const std::string& repoID, const std::string& remote,
                      const std::vector<std::string>& refs) override {
    std::string line = "prune " + repoID + " " + remote + " only";
    for (const auto& r : refs) line += " " + r;
    record(line);
    return failure("prune");
  }

  // LFS patterns and locks; a cancelled locks load answers "cancelled".
  Result<std::vector<std::string>> LFSPatterns(const ctx::Context&, const std::string& repoID) override {
    record("lfs-patterns " + repoID);
    if (Err e = failure("lfs-patterns")) return e;
    return lfsPatterns;
  }
  Err TrackLFS(const ctx::Context&, const std::string& repoID, const std::string& pattern) override {
    record("lfs-track " + repoID + " " + pattern);
    return failure("lfs-track");
  }
  Err UntrackLFS(const ctx::Context&, const std::string& repoID, const std::string& pattern) override {
    record("lfs-untrack " + repoID + " " + pattern);
    return failure("lfs-untrack");
  }
  Result<std::vector<model::LFSLock>> LFSLocks(const ctx::Context& c, const std::string& repoID) override {
    record("lfs-locks " + repoID);
    // As with the doctor, cancellation wins over a scripted failure. Here the context's own error
    // is passed along with the new one.
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "git.lfs.locks", "", c.Error());
    if (Err e = failure("lfs-locks")) return e;
    return lfsLocks;
  }
  // Builds a lock marked as the user's own with the fixed id "new". It is not added to `lfsLocks`,
  // so a later load does not show it unless the test puts it there.
  Result<model::LFSLock> LockLFS(const ctx::Context&, const std::string& repoID, const std::string& path) override {
    record("lfs-lock " + repoID + " " + path);
    if (Err e = failure("lfs-lock")) return e;
    model::LFSLock l;
    l.ID = "new";
    // Lets a test make the service answer with a path other than the one typed: with `lockedPath`
    // "a/b.bin", a request for "b.bin" is recorded as "b.bin" and returned as "a/b.bin".
    l.Path = lockedPath.empty() ? path : lockedPath;
    l.Mine = true;
    return l;
  }
  Err UnlockLFS(const ctx::Context&, const std::string& repoID, const std::string& path, bool force) override {
    // The suffix appears only when force is set, so a plain unlock and a forced one of the same
    // path give different lines.
    record("lfs-unlock " + repoID + " " + path + (force ? " forced" : ""));
    return failure("lfs-unlock");
  }

  // Patches and archives, hooks, sparse checkout and the configuration view.
  Err ExportCommitPatch(const ctx::Context&, const std::string& repoID, const std::string& commit,
                        const std::string& dest, bool replace) override {
    record("patch-export " + repoID + " " + commit + " " + dest + (replace ? " replace" : ""));
    return failure("patch-export");
  }
  Err ExportCommitArchive(const ctx::Context&, const std::string& repoID, const std::string& commit,
                          const std::string& dest, bool replace) override {
    record("archive " + repoID + " " + commit + " " + dest + (replace ? " replace" : ""));
    return failure("archive");
  }
  Err SaveCommitFile(const ctx::Context&, const std::string& repoID, const std::string& commit,
                     const std::string& path, const std::string& dest) override {
    record("file-commit " + repoID + " " + commit + " " + path + " " + dest);
    return failure("file-commit");
  }
  Err ExportWorktreePatch(const ctx::Context&, const std::string& repoID, const std::string& path,
                          const std::string& dest, bool replace) override {
    // The brackets keep an empty path visible: it is recorded as "[]" instead of vanishing between
    // two spaces.
    record("patch-worktree " + repoID + " [" + path + "] " + dest + (replace ? " replace" : ""));
    return failure("patch-worktree");
  }
  Result<std::string> CommitPatch(const ctx::Context&, const std::string& repoID, const std::string& commit) override {
    record("patch-copy " + repoID + " " + commit);
    if (Err e = failure("patch-copy")) return e;
    // `CommitRangePatch` answers with this same text, so only the recorded line tells a single
    // commit from a range.
    return patchText;
  }
  Result<std::string> CommitRangePatch(const ctx::Context&, const std::string& repoID, const std::string& start,
                                       const std::string& end) override {
    record("patch-range " + repoID + " " + start + " " + end);
    if (Err e = failure("patch-range")) return e;
    return patchText;
  }
  Err ApplyPatch(const ctx::Context&, const std::string& repoID, const std::string& file) override {
    record("apply " + repoID + " " + file);
    return failure("apply");
  }
  // Fails under the name "apply", the same as `ApplyPatch`, so one entry in `fail` refuses both
  // ways in. The recorded lines, "apply" and "apply-text", still tell them apart.
  Err ApplyPatchText(const ctx::Context&, const std::string& repoID, const std::string& text) override {
    record("apply-text " + repoID + " [" + text + "]");
    return failure("apply");
  }
  Err ApplyMailbox(const ctx::Context&, const std::string& repoID, const std::string& file) override {
    record("am " + repoID + " " + file);
    return failure("am");
  }
  Result<std::vector<model::Hook>> Hooks(const ctx::Context&, const std::string& repoID) override {
    record("hooks " + repoID);
    if (Err e = failure("hooks")) return e;
    return hooks;
  }
  Result<std::vector<std::string>> HookSamples(const ctx::Context&, const std::string& repoID) override {
    record("hook-samples " + repoID);
    if (Err e = failure("hook-samples")) return e;
    return hookSamples;
  }
  Result<std::string> InstallHookSample(const ctx::Context&, const std::string& repoID,
                                        const std::string& sample) override {
    record("hook-install " + repoID + " " + sample);
    if (Err e = failure("hook-install")) return e;
    // Answers the installed name, which is the sample's name without its last extension:
    // "pre-commit.sample" gives "pre-commit". Without a dot `rfind` returns `npos`, and `substr`
    // then keeps the whole name.
    return sample.substr(0, sample.rfind('.'));
  }
  Err SetHookEnabled(const ctx::Context&, const std::string& repoID, const std::string& name, bool enabled) override {
    record("hook-enable " + repoID + " " + name + (enabled ? " on" : " off"));
    return failure("hook-enable");
  }
  Result<std::string> HookContent(const ctx::Context&, const std::string& repoID, const std::string& name) override {
    record("hook-read " + repoID + " " + name);
    if (Err e = failure("hook-read")) return e;
    // Indexing with `[]` makes a hook without scripted text read as an empty string; it also adds
    // that name to `hookTexts`.
    return hookTexts[name];
  }
  Err SaveHookContent(const ctx::Context&, const std::string& repoID, const std::string& name,
                      const std::string& text) override {
    // The text is only recorded, not stored in `hookTexts`, so reading the hook again gives what
    // the test scripted.
    record("hook-save " + repoID + " " + name + " [" + text + "]");
    return failure("hook-save");
  }
  Result<model::SparseCheckout> SparseCheckout(const ctx::Context&, const std::string& repoID) override {
    record("sparse " + repoID);
    if (Err e = failure("sparse")) return e;
    return sparse;
  }
  Result<model::SparseCheckout> SetSparseCheckout(const ctx::Context&, const std::string& repoID,
                                                  const std::vector<std::string>& patterns, bool cone) override {
    std::string list;
    // Joins the patterns with a bar between them: `src` and `docs` in cone mode are recorded as
    // "sparse-set r1 cone src|docs".
    for (const std::string& p : patterns) list += (list.empty() ? "" : "|") + p;
    record("sparse-set " + repoID + (cone ? " cone " : " plain ") + list);
    if (Err e = failure("sparse-set")) return e;
    // Echoes the request back as the enabled state and leaves `sparse` alone, so a following
    // `SparseCheckout` still answers the scripted value.
    return model::SparseCheckout{true, cone, patterns};
  }
  Err DisableSparseCheckout(const ctx::Context&, const std::string& repoID) override {
    record("sparse-disable " + repoID);
    return failure("sparse-disable");
  }
  Result<std::vector<model::GitConfigEntry>> ConfigEntries(const ctx::Context&, const std::string& repoID) override {
    record("config " + repoID);
    if (Err e = failure("config")) return e;
    return config;
  }

  // Worktrees and submodules. A request is recorded as its action and fields;
  // `worktreeFail` refuses a request for that path.
  Result<std::vector<model::WorktreeInfo>> Worktrees(const ctx::Context&, const std::string& repoID) override {
    record("worktrees " + repoID);
    if (Err e = failure("worktrees")) return e;
    // Kept per repository, so that a test can switch repositories while a load is under way and
    // tell whose list arrived. An id without an entry answers an empty list.
    auto it = worktrees.find(repoID);
    return it == worktrees.end() ? std::vector<model::WorktreeInfo>{} : it->second;
  }
  Err Worktree(const ctx::Context&, model::WorktreeRequest req) override {
    // The first flag set decides the wording, in the order prune, lock, unlock, move, delete; a
    // request with none of them is an add. A forced delete of `/w` in `r1` is recorded as
    // "worktree r1 remove /w force".
    std::string what = req.Prune    ? "prune"
                       : req.Lock   ? "lock " + req.Path + " reason=" + req.Reason
                       : req.Unlock ? "unlock " + req.Path + " reason=" + req.Reason
                       : req.Move   ? "move " + req.Path + " to=" + req.NewPath
                       : req.Delete ? "remove " + req.Path + (req.Force ? " force" : "")
                                    : "add " + req.Path + " branch=" + req.Branch + " target=" + req.Target +
                                          (req.NewBranch ? " new" : "");
    record("worktree " + req.RepoID + " " + what);
    // The refusal by path comes before the general "worktree" failure, so in a batch one path can
    // be refused while the others succeed.
    if (auto it = worktreeFail.find(req.Path); it != worktreeFail.end()) return it->second;
    return failure("worktree");
  }
  Err RepairWorktree(const ctx::Context&, const std::string& repoID, const std::string& path) override {
    record("repair " + repoID + " " + path);
    return failure("repair");
  }
  Result<std::vector<model::Submodule>> Submodules(const ctx::Context&, const std::string& repoID) override {
    record("submodules " + repoID);
    if (Err e = failure("submodules")) return e;
    return submodules;
  }
  Err AddSubmodule(const ctx::Context&, const std::string& repoID, const std::string& url, const std::string& path,
                   const std::string& branch) override {
    record("submodule-add " + repoID + " " + url + " " + path + " [" + branch + "]");
    return failure("submodule-add");
  }
  Err AddSubmoduleAllowingFileTransport(const ctx::Context&, const std::string& repoID, const std::string& url,
                                        const std::string& path, const std::string& branch) override {
    // Has a line and a failure name of its own, so a test can refuse the ordinary add and let this
    // one through.
    record("submodule-add-file " + repoID + " " + url + " " + path + " [" + branch + "]");
    return failure("submodule-add-file");
  }
  Err RemoveSubmodule(const ctx::Context&, const std::string& repoID, const std::string& path, bool force) override {
    record("submodule-remove " + repoID + " " + path + (force ? " force" : ""));
    return failure("submodule-remove");
  }
  Err SyncSubmodules(const ctx::Context&, const std::string& repoID) override {
    record("submodule-sync " + repoID);
    return failure("submodule-sync");
  }
  Err UpdateSubmodules(const ctx::Context&, const std::string& repoID, const std::string& path) override {
    record("submodule-update " + repoID + " [" + path + "]");
    return failure("submodule-update");
  }
  Err UpdateSubmodulesRemote(const ctx::Context&, const std::string& repoID, const std::string& path,
                             bool merge) override {
    record("submodule-remote " + repoID + " [" + path + "]" + (merge ? " merge" : ""));
    // Uses the failure name of `UpdateSubmodules`, so "submodule-update" refuses both, while the
    // recorded line starts with "submodule-remote".
    return failure("submodule-update");
  }
  Err UpdateSubmodulesKeepingCommits(const ctx::Context&, const std::string& repoID, const std::string& path,
                                     bool remote, bool merge) override {
    // The two options are added independently, remote before merge; with both set the line ends in
    // "remote merge".
    record("submodule-update-keeping " + repoID + " [" + path + "]" + (remote ? " remote" : "") +
           (merge ? " merge" : ""));
    return failure("submodule-update-keeping");
  }

  // The calls made since the last `clear`, each with its repository id.
  std::vector<std::string> calls;
  // A failure per call name; absent: the call succeeds.
  std::map<std::string, Err> fail;

  std::vector<model::Snapshot> snapshots;
  // Consulted before `snapshots` when a detail is asked for; the first entry with the id is used.
  std::vector<model::SnapshotDetail> details;
  int purged = 0;
  // Keyed by repository id, as `worktrees` is; the other answers are shared by whichever
  // repository asks.
  std::map<std::string, std::vector<model::ReflogEntry>> reflogs;
  std::vector<model::CommandRecord> output;
  model::DoctorReport report;
  model::RepoStats stats;
  std::string fsckText;
  std::vector<std::string> lfsPatterns;
  std::vector<model::LFSLock> lfsLocks;
  std::string lockedPath;  // the path a lock answers with; empty: the one asked for
  std::string patchText;
  std::vector<model::Hook> hooks;
  std::vector<std::string> hookSamples;
  std::map<std::string, std::string> hookTexts;
  model::SparseCheckout sparse;
  std::vector<model::GitConfigEntry> config;
  std::map<std::string, std::vector<model::WorktreeInfo>> worktrees;
  // Keyed by the path in the request, not by the repository id. An entry applies whatever the
  // action is: add, move, lock or remove.
  std::map<std::string, Err> worktreeFail;
  std::vector<model::Submodule> submodules;

  // Forgets the recorded calls only; scripted answers and failures stay in force for the next step
  // of a test.
  void clear() { calls.clear(); }

 private:
  void record(std::string call) { calls.push_back(std::move(call)); }
  // Returns null for a name without an entry, which callers read as success. Entries are not used
  // up, so a failure repeats until the test removes it.
  Err failure(const std::string& name) const {
    auto it = fail.find(name);
    return it == fail.end() ? nullptr : it->second;
  }
};

}  // namespace fq::views::testing
