// Filling the window's copy of the saved settings from a snapshot.
#include "views/frame/window_settings.h"

namespace fq::views {

// Every field of the struct is overwritten without comparison or validation, so the header's
// defaults last only until the first call. A field added to WindowSettings needs its own line
// here, or it keeps its old value through each snapshot.
void WindowSettings::Fill(const config::Settings& s) {
  gitBinary = s.Git.Binary;
  gitCommitSign = s.Git.CommitSign;
  gitSigningKey = s.Git.SigningKey;
  gitSigningFormat = s.Git.SigningFormat;
  gitPullMode = s.Git.PullMode;
  gitDiffContext = s.Git.DiffContext;
  gitDiffSplit = s.Git.DiffSplit;
  gitDiffWrap = s.Git.DiffWrap;
  gitDiffIgnoreWS = s.Git.DiffIgnoreWhitespace;
  gitHistoryAll = s.Git.HistoryAll;
  gitShowUntracked = s.Git.ShowUntracked;
  gitStageAllByDefault = s.Git.StageAllByDefault;
  gitAutoFetchMinutes = s.Git.AutoFetchMinutes;
  gitPushLargeFileMB = s.Git.PushLargeFileMB;
  gitSortMode = s.Git.ChangesSortMode;
  gitTreeMode = s.Git.ChangesTreeMode;
}

}  // namespace fq::views
