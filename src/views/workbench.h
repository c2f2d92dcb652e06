// State of the workbench screen: repository opening and the recent list, the
// status of the shown repository and its change rows, the per-repository
// memory and the repository tabs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/batch.h"
#include "model/change.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/services.h"

namespace fq::views {

// An immutable value that the screen and the repository memory hold at the
// same time. Copies share it; `edit` gives a private copy first when someone
// else still holds it, so neither side ever sees the other change it.
template <class T>
class Shared {
 public:
  Shared() : p_(empty()) {}
  Shared(T v) : p_(std::make_shared<const T>(std::move(v))) {}  // NOLINT: implicit by design
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  T& edit() {
    if (p_.use_count() != 1 || p_ == empty()) p_ = std::make_shared<const T>(*p_);
    return const_cast<T&>(*p_);
  }
  bool sharedWith(const Shared& o) const { return p_ == o.p_; }

 private:
  static const std::shared_ptr<const T>& empty() {
    static const std::shared_ptr<const T> e = std::make_shared<const T>();
    return e;
  }
  std::shared_ptr<const T> p_;
};

// One row of the change list: a group header, a folder row or a file row.
struct workbenchRow {
  std::string Header;  // group label, or folder name with "/"; empty for a file row
  int Count = 0;
  std::string Path;  // file: the change's path; header: "group:N"; folder: "N:dir"
  bool Staged = false;
  int Change = -1;  // index into the status's changes
  int Group = 0;    // 0 staged, 1 unstaged, 2 conflicts
  bool Dir = false;
  int Depth = 0;

  bool isFile() const { return Header.empty(); }
  std::string key() const;
  std::string label() const;
};

using workbenchRows = std::vector<workbenchRow>;

// What a window remembers of one repository it has shown.
struct repoSessionMemory {
  bool HasTab = false;
  int Tab = 0;
  std::string SelectedPath;
  bool Ready = false;
  bool Opening = false;
  model::Repo Repo;
  bool StatusWait = false;
  bool StatusStale = false;
  Shared<model::Worktree> Status;
  Shared<workbenchRows> Rows;
  int Selected = -1;
  std::string Search;
  std::map<std::string, bool> Collapsed;
  bool DiffStaged = false;
  bool HistoryStale = false;
  bool HistoryAll = false;
  std::vector<model::Branch> Branches;
  std::vector<model::Stash> Stashes;
  int StashSelected = -1;
  std::vector<model::WorktreeInfo> Worktrees;
  std::vector<model::Remote> Remotes;
};

inline constexpr size_t kMaxRepoTabs = 8;
inline constexpr float kRepoTabsDefaultHeight = 112;

struct Workbench {
  // Opening and the recent list.
  model::Repo gitRepo;  // provisional (path as ID and Root) while gitOpening
  bool gitOpening = false;
  CancelFunc gitOpenCancel;
  std::map<std::string, CancelFunc> gitOpenCancels;  // by open path
  std::map<std::string, std::string> commitDrafts;   // by open path
  std::string commitDraftKey;
  std::string gitCommitMessage;
  std::vector<model::RecentRepo> gitRecent;
  bool gitRecentLoaded = false;
  std::string restoreSelectedPath;
  std::chrono::system_clock::time_point repoOpenedAt{};

  // Status refresh.
  Shared<model::Worktree> gitStatus;
  bool gitStatusWait = false;
  bool gitStatusStale = false;
  std::atomic<uint64_t> gitStatusSeq{0};
  std::atomic<uint32_t> gitStatusInflight{0};
  std::atomic<uint32_t> gitStatusQueued{0};
  int gitStatusRetryN = 0;
  std::chrono::steady_clock::time_point gitStatusRetryAt{};  // zero: none due
  CancelFunc gitStatsCancel;  // the line counts being read for the applied status
  std::string lfsRepoID;
  bool lfsUsed = false;
  bool lfsInstalled = true;  // nothing is reported before the answer
  int lfsPending = 0;
  std::string pendingRepoID;
  model::BatchJournal pendingBatch;

  // Change rows and the selection.
  Shared<workbenchRows> gitRows;
  int gitSelected = -1;
  std::string gitSelectedPath;
  bool gitDiffStaged = false;
  std::string gitSearch;
  std::map<std::string, bool> gitCollapsedDirs;
  std::set<std::string> gitChosen;

  // Memory of every repository shown, by root or open path.
  std::map<std::string, repoSessionMemory> repoMemory;

  // Repository tabs: roots, oldest first.
  std::vector<std::string> openRepoTabs;
  bool repoTabsCollapsed = false;
  float repoTabsHeight = kRepoTabsDefaultHeight;

  // The changes of the shown repository go (a switch or leaving it).
  void ResetContents();
  // The once-per-repository checks run again for the next repository.
  void ResetChecks();
};

// Tab list height from the stored setting.
float repoTabsHeightFromSettings(float stored);
float clampRepoTabsHeight(float h, size_t tabs);
std::string repoTabLabel(const std::string& path);
// The last element of a path, "/" or "\" separated; used in log records.
std::string repoName(const std::string& path);
bool gitStatusRetryable(std::string_view code);

}  // namespace fq::views
