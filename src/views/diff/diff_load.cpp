// Loading the selected change's diff, its completion, folding, the stale-diff
// reload, the layout switch and the settings write of the diff controls.
#include "views/diff/diff_view.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"

namespace fq::views {

void DiffView::Shown() {
  ++gitDiffRev;
  gitDiffWidthSeq = UINT64_MAX;
  gitDiffLineWidth = gitDiffHunkWidth = 0;
  splitCache.clear();
  splitCacheRev = splitCacheFolds = UINT64_MAX;
  wordCache.clear();
  wrapTops.clear();
  wrapRev = wrapFolds = UINT64_MAX;
}

void DiffView::Reset() {
  gitDiffLoading = gitDiffDeferred = gitDiffFailed = gitDiffLoadAll = gitDiffShownIgnoreWS = false;
  gitDiff = {};
  gitDiffRows = {};
  gitDiffExtras = {};
  gitCollapsedHunks.reset();
  gitDiffSelected = gitDiffAnchor = -1;
  gitDiffChosen.clear();
  gitDiffMenuHunk = gitDiffMenuLine = -1;
  // The rows the stored matches point at are gone; the bar and its query stay.
  gitDiffFindRows.reset();
  gitDiffFindAt = 0;
  Shown();
}

void DiffView::clearShownDiff() {
  DiffView& d = *this;
  d.gitDiff = {};
  d.gitDiffRows = {};
  d.gitDiffExtras = {};
  d.gitDiffChosen.clear();
  if (std::exchange(d.gitDiffDeferred, false)) d.gitDiffLoading = false;
  d.Shown();
}

namespace {

// What the load's work hands to its completion: the diff and everything the
// frames need of it, built off the interface thread.
struct diffLoaded {
  Shared<model::Diff> diff;
  Shared<diffExtras> extras;
  Shared<diffRows> rows;
  std::optional<splitRows> split;  // built ahead when the side-by-side layout is on
};

}  // namespace

void DiffView::loadGitDiff() {
  DiffView& d = *this;
  if (win->shownRepo().Root.empty() || win->shown().selectedPath().empty()) return;
  // Off the Changes tab the read waits for it; a load still on its way is for
  // an older selection or status.
  if (workbenchFace->shownWorkbenchTab() != WorkbenchTab::Changes) {
    d.gitSeq.fetch_add(1);
    d.gitDiffLoading = d.gitDiffDeferred = true;
    return;
  }
  d.gitDiffDeferred = false;
  model::DiffRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Path = win->shown().selectedPath();
  req.Staged = win->shown().diffStaged();
  req.NoTruncate = d.gitDiffLoadAll;
  req.IgnoreWhitespace = win->settingsView().gitDiffIgnoreWS;
  const uint64_t seq = d.gitSeq.fetch_add(1) + 1;
  d.gitDiffLoading = true;
  auto git = win->svc().Changes;
  const bool split = win->settingsView().gitDiffSplit;
  win->background<diffLoaded>(
      "git.diff", {.quiet = true},
      [git, req, split](const ctx::Context& c) -> Result<diffLoaded> {
        if (!git) return ports::NotConfigured("git.diff");
        auto r = git->Diff(c, req);
        if (!r.ok()) return r.error();
        diffLoaded out;
        diffExtras extras = buildDiffExtras(*r);
        out.rows = buildDiffRows(std::nullopt, *r);
        if (split) out.split = buildSplitRows(std::nullopt, *r);
        out.extras = std::move(extras);
        out.diff = std::move(*r);
        return out;
      },
      [this, seq, req](Result<diffLoaded> out) {
        DiffView& v = *this;
        if (seq != v.gitSeq.load()) return;
        v.gitDiffLoading = false;
        // A load of a repository left since is nobody's diff here.
        if (req.RepoID != win->shownRepo().ID) return;
        if (!out.ok()) {
          v.gitDiffFailed = true;
          win->reportError(out.error());
          const std::string& code = win->banner().code;
          if (code != "git_auth" && code != "git_locked" && code != "git_missing")
            win->setBanner(locales::WorkbenchDiffReload(), "git");
          win->redraw();
          return;
        }
        // A diff that loads takes away its own failure notice and what need
        // not stay, never an operation's refusal still to be acted on: the
        // status refresh after a failed command reloads the diff too.
        const bool ownNotice = v.gitDiffFailed && win->banner().message == locales::WorkbenchDiffReload();
        if (ownNotice || !win->banner().kept) win->clearError();
        v.gitDiffFailed = false;
        v.gitDiffShownIgnoreWS = req.IgnoreWhitespace;
        releaseShownDiff();
        v.gitDiff = out->diff;
        v.gitDiffExtras = out->extras;
        v.gitDiffRows = out->rows;
        v.gitCollapsedHunks.reset();
        v.gitDiffChosen.clear();
        v.Shown();
        if (out->split) {
          v.splitCache = std::move(*out->split);
          v.splitCacheRev = v.gitDiffRev;
          v.splitCacheFolds = v.gitCollapsedHunksSeq;
        }
        onGitDiffLoaded(*v.gitDiff, req.RepoID, req.Staged, seq, [this] { return gitSeq.load(); });
        win->redraw();
      });
}

void DiffView::releaseShownDiff() {
  // Freeing a diff of 200,000 lines and its rows takes longer than a frame;
  // the values leave the interface thread and are freed by a task of their own.
  DiffView& d = *this;
  struct held {
    Shared<model::Diff> diff;
    Shared<diffRows> rows;
    Shared<diffExtras> extras;
    splitRows split;
  };
  auto old = std::make_shared<held>();
  old->diff = std::exchange(d.gitDiff, {});
  old->rows = std::exchange(d.gitDiffRows, {});
  old->extras = std::exchange(d.gitDiffExtras, {});
  old->split = std::exchange(d.splitCache, {});
  win->background(
      "git.diff.release", {.quiet = true, .awaited = false},
      [old](const ctx::Context&) -> Err {
        *old = held{};
        return nullptr;
      },
      nullptr);
}

void DiffView::releaseSplitRows() {
  if (splitCache.capacity() == 0) return;
  splitCacheRev = splitCacheFolds = UINT64_MAX;
  // A large diff's rows take longer than a frame to free.
  auto old = std::make_shared<splitRows>(std::exchange(splitCache, {}));
  win->background(
      "git.diff.release", {.quiet = true, .awaited = false},
      [old](const ctx::Context&) -> Err {
        splitRows().swap(*old);
        return nullptr;
      },
      nullptr);
}

void DiffView::loadFullDiff() {
  gitDiffLoadAll = true;
  loadGitDiff();
}

bool DiffView::handleStaleDiff(const Err& err) {
  if (!err || !apperr::Is(err, apperr::Kind::GitStale)) return false;
  win->reportError(err);
  gitDiffLoadAll = false;
  loadGitDiff();
  return true;
}

void DiffView::toggleHunkCollapsed(int hunk) {
  DiffView& d = *this;
  if (!d.gitCollapsedHunks) d.gitCollapsedHunks.emplace();
  bool& folded = (*d.gitCollapsedHunks)[hunk];
  folded = !folded;
  ++d.gitCollapsedHunksSeq;
  d.gitDiffRows = buildDiffRows(d.gitCollapsedHunks, *d.gitDiff);
  const int n = static_cast<int>(d.gitDiffRows->size());
  if (d.gitDiffSelected >= n) d.gitDiffSelected = n - 1;
  d.gitDiffChosen.clear();
  d.gitDiffAnchor = -1;
  win->redraw();
}

const splitRows& DiffView::shownSplitRows() {
  DiffView& d = *this;
  if (d.splitCacheRev != d.gitDiffRev || d.splitCacheFolds != d.gitCollapsedHunksSeq) {
    d.splitCache = buildSplitRows(d.gitCollapsedHunks, *d.gitDiff);
    d.splitCacheRev = d.gitDiffRev;
    d.splitCacheFolds = d.gitCollapsedHunksSeq;
  }
  return d.splitCache;
}

size_t DiffView::shownDiffRowCount() { return win->settingsView().gitDiffSplit ? shownSplitRows().size() : gitDiffRows->size(); }

rowTarget DiffView::shownDiffRowTarget(size_t row) {
  if (win->settingsView().gitDiffSplit) {
    const splitRows& rows = shownSplitRows();
    return row < rows.size() ? splitRowTarget(rows[row]) : rowTarget{};
  }
  const diffRows& rows = *gitDiffRows;
  return row < rows.size() ? unifiedRowTarget(*gitDiff, rows[row]) : rowTarget{};
}

void DiffView::setDiffSplit(bool split) {
  if (split == win->settingsView().gitDiffSplit) return;
  DiffView& d = *this;
  // The two layouts number their rows differently: the cursor moves to the row
  // standing for the same hunk or line, and the chosen rows go rather than
  // pointing at lines nobody chose.
  const rowTarget at = d.gitDiffSelected >= 0 ? shownDiffRowTarget(static_cast<size_t>(d.gitDiffSelected)) : rowTarget{};
  win->settingsView().gitDiffSplit = split;
  d.gitDiffChosen.clear();
  d.gitDiffAnchor = -1;
  d.gitDiffSelected = -1;
  if (at.any()) {
    const size_t n = shownDiffRowCount();
    for (size_t i = 0; i < n; ++i) {
      const rowTarget t = shownDiffRowTarget(i);
      if (t.hunk == at.hunk && t.line == at.line) {
        d.gitDiffSelected = static_cast<int>(i);
        break;
      }
    }
  }
  win->updateSettings(persistGitRuntimeSettings());
  win->redraw();
}

std::function<Err(config::Settings&)> DiffView::persistGitRuntimeSettings() const {
  const WindowSettings& prefs = win->settingsView();
  return [pull = prefs.gitPullMode, context = prefs.gitDiffContext, split = prefs.gitDiffSplit,
          wrap = prefs.gitDiffWrap, ws = prefs.gitDiffIgnoreWS, all = prefs.gitHistoryAll,
          untracked = prefs.gitShowUntracked, stageAll = prefs.gitStageAllByDefault, fetch = prefs.gitAutoFetchMinutes,
          large = prefs.gitPushLargeFileMB, sign = prefs.gitCommitSign,
          key = base::TrimSpaceCopy(prefs.gitSigningKey)](config::Settings& s) -> Err {
    s.Git.PullMode = pull;
    s.Git.DiffContext = context;
    s.Git.DiffSplit = split;
    s.Git.DiffWrap = wrap;
    s.Git.DiffIgnoreWhitespace = ws;
    s.Git.HistoryAll = all;
    s.Git.ShowUntracked = untracked;
    s.Git.StageAllByDefault = stageAll;
    s.Git.AutoFetchMinutes = fetch;
    s.Git.PushLargeFileMB = large;
    s.Git.CommitSign = sign;
    s.Git.SigningKey = key;
    return nullptr;
  };
}

}  // namespace fq::views
