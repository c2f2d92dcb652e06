// The window's copy of the saved settings that its screens read, and the
// drafts of the settings forms that every applied snapshot replaces.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"

namespace fq::views {

// Refreshed from every snapshot the window applies, so a form's unsubmitted
// edit (the git executable, the signing format) gives way to
// the stored value whenever any setting is written. The values a window takes
// once when it is created and then keeps as its own (stage all, the signing
// switch and key path, the external editor) are not here.
struct WindowSettings {
  std::string gitBinary;
  bool gitCommitSign = false;
  std::string gitSigningKey, gitSigningFormat, gitPullMode;
  int64_t gitDiffContext = 3;
  bool gitDiffSplit = false, gitDiffWrap = false, gitDiffIgnoreWS = false, gitHistoryAll = false;
  bool gitShowUntracked = true, gitStageAllByDefault = false;
  int64_t gitAutoFetchMinutes = 0, gitPushLargeFileMB = 10, gitSortMode = 0;
  bool gitTreeMode = false;

  void Fill(const config::Settings& s);
};

}  // namespace fq::views
