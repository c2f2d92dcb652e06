// Status refresh of the shown repository: coalescing, results for
// repositories no longer shown, the stale banner and its retries, applying a
// status, the change statistics and the once-per-repository LFS and journal
// checks.
#include "views/workbench/workbench.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <utility>

#include "locales/catalog_gen.h"
#include "views/diff/diff_view_face.h"
#include "views/tools/health_panel_face.h"
#include "views/history/history_pane_face.h"
#include "views/tools/recovery_panel_face.h"

namespace fq::views {
namespace {

using namespace std::chrono_literals;

constexpr auto kStatusRetryDelay = 1s;
constexpr int kStatusRetries = 3;

// Codes whose own banner stays in place of the stale-status banner.
bool keepsOwnStatusBanner(std::string_view code) {
  static constexpr std::array<std::string_view, 5> kCodes = {"git_auth", "git_locked", "git_missing", "git_network",
                                                             "git_not_repo"};
  return std::find(kCodes.begin(), kCodes.end(), code) != kCodes.end();
}

// What a status of a repository that is no longer shown leaves in its memory.
std::function<void(repoSessionMemory&)> stashGitStatus(const Err& err, std::shared_ptr<model::Worktree> status) {
  if (err) {
    return [](repoSessionMemory& m) {
      m.StatusStale = true;
      if (m.Status->Changes.empty()) m.StatusWait = true;
    };
  }
  return [status](repoSessionMemory& m) {
    m.Repo.Branch = status->Branch;
    m.Repo.Head = status->Head;
    m.Repo.Unborn = status->Unborn;
    m.Repo.Detached = status->Detached;
    m.Status = std::move(*status);
    m.StatusWait = m.StatusStale = false;
  };
}

void finishGitStatus(Workbench& a, const std::string& id, uint64_t seq, const Err& err,
                     std::shared_ptr<model::Worktree> status) {
  Workbench& wb = a;
  wb.gitStatusInflight.exchange(0);
  const bool queued = wb.gitStatusQueued.exchange(0) == 1;
  const bool current = seq == wb.gitStatusSeq.load() && id == wb.shown().gitRepo.ID && !wb.shown().gitOpening;
  const bool cancelled = err && apperr::Is(err, apperr::Kind::Cancelled);

  if (!current || cancelled) {
    if (!current && !cancelled) a.win->patchSession(id, stashGitStatus(err, status));
    if (queued)
      a.refreshGit();
    else
      a.kickGitStatus();
    return;
  }

  if (!err) {
    if ((wb.shown().gitStatusStale && a.win->banner().code == "git") || !a.win->banner().kept) a.win->setBanner("", "");
    // "Resolve the conflicts first." goes once nothing is conflicted, and while
    // a merge or rebase stops on its conflicts the operation's own banner says it.
    // Markers left in a resolved file are another matter and keep their banner.
    if (a.win->banner().code == "git_conflict" && a.win->banner().message == locales::ErrorsGitConflict() &&
        (status->Conflicts == 0 || !status->Operation.Kind.empty()))
      a.win->setBanner("", "");
    wb.shown().gitStatusStale = false;
    wb.gitStatusRetryN = 0;
    wb.gitStatusRetryAt = {};
    // A notice came in while this status ran: the next one starts at once, and
    // only its line counts are worth reading, so a burst of notices reads them once.
    a.applyWorktree(std::move(*status), !queued);
    a.restoreSelectedChange();
    if (queued) a.refreshGit();
    return;
  }

  const bool retryable = gitStatusRetryable(apperr::CodeOf(err));
  if (!wb.shown().gitStatus->Changes.empty() || !retryable) wb.shown().gitStatusWait = false;
  wb.shown().gitStatusStale = true;
  a.win->reportError(err);
  if (!keepsOwnStatusBanner(a.win->banner().code)) a.win->setBanner(locales::WorkbenchStatusStale(), "git");
  if (queued) {
    a.refreshGit();
    return;
  }
  a.scheduleGitStatusRetry();
  // A first status that will not be tried again must not leave the list waiting.
  if (wb.gitStatusRetryAt == std::chrono::steady_clock::time_point{}) wb.shown().gitStatusWait = false;
}

}  // namespace

bool gitStatusRetryable(std::string_view code) {
  return code == "git" || code == "git_locked" || code == "cancelled";
}

void Workbench::refreshGit() {
  if (!win->repoReady()) return;
  // Only the status asked right after the open may be the open's own run.
  const bool opened = std::exchange(gitStatusAfterOpen, false);
  if (win->svc().Files) win->svc().Files->InvalidateQuickFiles(shown().gitRepo.ID);
  ensureLFSHealth();
  ensurePendingBatch();
  uint32_t idle = 0;
  if (!gitStatusInflight.compare_exchange_strong(idle, 1)) {
    gitStatusQueued.exchange(1);
    return;
  }
  const std::string id = shown().gitRepo.ID;
  const uint64_t seq = gitStatusSeq.load();
  auto git = win->svc().Changes;
  win->background<model::Worktree>(
      "git.status", {.quiet = true},
      [git, id, opened](const ctx::Context& c) -> Result<model::Worktree> {
        if (!git) return ports::NotConfigured("git.status");
        return opened ? git->OpenedStatus(c, id) : git->Status(c, id);
      },
      [this, id, seq, read = win->shown().reading(Scope::Status)](Result<model::Worktree> r) {
        const auto landed = win->shown().landed(read);
        auto status = r.ok() ? std::make_shared<model::Worktree>(std::move(*r)) : std::make_shared<model::Worktree>();
        finishGitStatus(*this, id, seq, r.error(), std::move(status));
      });
}

void Workbench::kickGitStatus() {
  if (!shown().gitStatusWait || !win->repoReady()) return;
  if (gitStatusInflight.load() == 1) {
    gitStatusQueued.exchange(1);
    return;
  }
  refreshGit();
}

void Workbench::scheduleGitStatusRetry() {
  if (gitStatusRetryN >= kStatusRetries || !gitStatusRetryable(win->banner().code)) return;
  ++gitStatusRetryN;
  gitStatusRetryAt = win->clocks().Steady() + kStatusRetryDelay;
}

// The wake-up for a retry that is not yet due comes from NextWake; nothing
// here asks for frames.
void Workbench::maybeRetryGitStatus() {
  if (gitStatusRetryAt == std::chrono::steady_clock::time_point{} || !win->repoReady()) return;
  if (win->clocks().Steady() < gitStatusRetryAt || gitStatusInflight.load() != 0) return;
  gitStatusRetryAt = {};
  refreshGit();
}

std::optional<std::chrono::steady_clock::time_point> Workbench::statusRetryWake() const {
  if (gitStatusRetryAt == std::chrono::steady_clock::time_point{} || !win->repoReady()) return std::nullopt;
  const auto now = win->clocks().Steady();
  // Due while a refresh still runs: look again a second later rather than at once.
  return gitStatusRetryAt > now ? gitStatusRetryAt : now + kStatusRetryDelay;
}

void Workbench::applyWorktree(model::Worktree status, bool withStats) {
  shown().gitStatusWait = false;
  const std::string remembered = shown().gitSelectedPath;
  const bool refsMoved = refsMovedBetween(*shown().gitStatus, status);
  shown().gitRepo.Branch = status.Branch;
  shown().gitRepo.Head = status.Head;
  shown().gitRepo.Unborn = status.Unborn;
  shown().gitRepo.Detached = status.Detached;
  shown().gitStatus = std::move(status);
  syncGitRows();

  const workbenchRows& rows = *gitRows;
  int first = -1, match = -1;
  for (size_t i = 0; i < rows.size() && match < 0; ++i) {
    if (!rows[i].isFile()) continue;
    if (first < 0) first = static_cast<int>(i);
    if (rows[i].Path == remembered) match = static_cast<int>(i);
  }
  gitSelected = match >= 0 ? match : first;
  if (gitSelected < 0) {
    shown().gitSelectedPath.clear();
    diffFace->clearShownDiff();
  } else {
    const workbenchRow& row = rows[static_cast<size_t>(gitSelected)];
    shown().gitSelectedPath = row.Path;
    shown().gitDiffStaged = row.Staged;
    diffFace->loadGitDiff();
  }
  if (withStats) scheduleChangeStats();
  if (refsMoved) historyFace->reloadRefViews();
}

namespace {

// Before the list is drawn, the rows a tall window shows at its top are
// counted first: git matches each path it is given against every entry of
// the index, so on a large tree 200 paths cost three quarters of counting
// the whole status.
constexpr size_t kStatsFirstScreen = 60;

}  // namespace

std::vector<model::Change> Workbench::changesInView(size_t limit) const {
  const workbenchRows& rows = *gitRows;
  const std::vector<model::Change>& changes = shown().gitStatus->Changes;
  size_t first = static_cast<size_t>(std::max(gitRowsShown.first, 0));
  size_t end = static_cast<size_t>(std::max(gitRowsShown.second, 0));
  // Not drawn yet, or drawn over a shorter list: the top is what shows first.
  if (end <= first || first >= rows.size()) {
    first = 0;
    end = std::min(limit, kStatsFirstScreen);
  }
  std::vector<model::Change> out;
  for (size_t i = first; i < rows.size() && i < end && out.size() < limit; ++i) {
    const workbenchRow& r = rows[i];
    if (r.isFile() && r.Change >= 0 && static_cast<size_t>(r.Change) < changes.size())
      out.push_back(changes[static_cast<size_t>(r.Change)]);
  }
  return out;
}

namespace {

// A status up to this size is counted in one read; a longer one counts the
// rows in view first, at most this many.
constexpr size_t kStatsAtOnce = 200;

// Why the counts are matched by path and side: the same path can be both a
// staged and an unstaged change, with its own counts each.
std::string statsKey(const model::Change& c) { return c.Path + (c.Staged ? std::string("\0s", 2) : std::string("\0u", 2)); }

}  // namespace

void Workbench::scheduleChangeStats() {
  // The counts of an older status would be dropped on arrival; stop reading them.
  if (gitStatsCancel) gitStatsCancel();
  gitStatsCancel = nullptr;
  gitStatsCounting = false;
  if (shown().gitRepo.Root.empty() || shown().gitStatus->Changes.empty()) return;
  const std::string id = shown().gitRepo.ID;
  // The status is immutable, so the task reads the list without a copy.
  const Shared<model::Worktree> scanned = shown().gitStatus;
  const auto scannedAt = scanned->ScannedAt;
  auto git = win->svc().Changes;
  gitStatsCounting = true;
  auto countAll = [this, git, id, scanned, scannedAt] {
    gitStatsCancel = win->background<std::vector<model::Change>>(
        "git.stats", {.quiet = true, .repo = id, .awaited = false},
        [git, id, scanned](const ctx::Context& c) -> Result<std::vector<model::Change>> {
          if (!git) return ports::NotConfigured("git.stats");
          return git->EnrichChangeStats(c, id, scanned->Changes);
        },
        [this, scannedAt](Result<std::vector<model::Change>> enriched) {
          if (shown().gitStatus->ScannedAt != scannedAt) return;
          gitStatsCancel = nullptr;
          gitStatsCounting = false;
          if (!enriched.ok()) return;
          shown().gitStatus.edit().Changes = std::move(*enriched);
          syncGitRows();
        });
  };
  if (scanned->Changes.size() <= kStatsAtOnce) {
    countAll();
    return;
  }
  // The rows the user sees get their counts at the cost of what they hold;
  // the whole status is read after them, when nothing waits on it.
  auto first = std::make_shared<const std::vector<model::Change>>(changesInView(kStatsAtOnce));
  gitStatsCancel = win->background<std::vector<model::Change>>(
      "git.stats", {.quiet = true, .repo = id, .awaited = false},
      [git, id, first](const ctx::Context& c) -> Result<std::vector<model::Change>> {
        if (!git) return ports::NotConfigured("git.stats");
        return git->EnrichChangeStats(c, id, *first);
      },
      [this, scannedAt, countAll](Result<std::vector<model::Change>> enriched) {
        if (shown().gitStatus->ScannedAt != scannedAt) return;
        gitStatsCancel = nullptr;
        if (enriched.ok()) {
          std::unordered_map<std::string, const model::Change*> counted;
          counted.reserve(enriched->size());
          for (const model::Change& c : *enriched) counted.emplace(statsKey(c), &c);
          for (model::Change& c : shown().gitStatus.edit().Changes)
            if (auto it = counted.find(statsKey(c)); it != counted.end()) c = *it->second;
          syncGitRows();
        }
        countAll();
      });
}

void Workbench::ensureLFSHealth() {
  if (!win->svc().RepoTools || shown().gitRepo.ID.empty() || shown().gitRepo.ID == lfsRepoID) return;
  const std::string id = shown().gitRepo.ID;
  lfsRepoID = id;
  lfsUsed = false;
  lfsInstalled = true;
  lfsPending = 0;
  auto git = win->svc().RepoTools;
  win->background<model::LFSHealth>(
      "git.lfs-health", {.repo = id}, [git, id](const ctx::Context& c) { return git->LFSHealth(c, id); },
      [this](Result<model::LFSHealth> health) {
        if (!health.ok()) return;
        lfsUsed = health->Used;
        lfsInstalled = health->Installed;
        lfsPending = health->Pending;
        if (lfsUsed && !lfsInstalled) win->redraw();
      });
}

void Workbench::pullLFS() {
  if (!win->repoReady() || !win->svc().RepoTools) return;
  const std::string id = shown().gitRepo.ID;
  std::shared_ptr<ports::RepoToolsAPI> git = win->svc().RepoTools;
  win->background(
      "git.lfs.pull", {.repo = id}, [git, id](const ctx::Context& c) -> Err { return git->LFSPull(c, id); },
      [this, id](Err err) {
        if (!win->shown().finish(err, {.repo = id})) return;
        win->postToast(locales::WorkbenchLFSPulled());
        lfsRepoID.clear();
        ensureLFSHealth();
        refreshGit();
        if (healthFace->maintenanceShown()) healthFace->loadRepoDoctor();
      });
}

void Workbench::ensurePendingBatch() {
  if (!win->svc().Changes || shown().gitRepo.ID.empty() || shown().gitRepo.ID == pendingRepoID) return;
  const std::string id = shown().gitRepo.ID;
  pendingRepoID = id;
  shown().gitPendingBatch = {};
  auto git = win->svc().Changes;
  win->background<std::optional<model::BatchJournal>>(
      "git.pending-batch", {.repo = id}, [git, id](const ctx::Context&) { return git->PendingBatch(id); },
      [this](Result<std::optional<model::BatchJournal>> found) {
        if (!found.ok() || !found->has_value()) return;
        shown().gitPendingBatch = **found;
        win->redraw();
      });
}

void Workbench::acknowledgePendingBatch() {
  if (shown().gitPendingBatch.ID.empty() || !win->svc().Changes) return;
  const std::string id = shown().gitRepo.ID;
  shown().gitPendingBatch = {};
  recoveryFace->openRecovery();
  std::shared_ptr<ports::ChangesAPI> git = win->svc().Changes;
  win->background(
      "git.pending-batch.clear", {}, [git, id](const ctx::Context&) -> Err { return git->ClearBatchJournal(id); },
      [this](Err err) {
        if (err) win->reportError(err);
      });
}

}  // namespace fq::views
