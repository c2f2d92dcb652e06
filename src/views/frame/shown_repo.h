// The repository on screen: the one step that shows another repository, which
// keeps what the user left in the one being left and puts back the arriving one's.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/repo.h"
#include "views/frame/shared.h"

namespace fq::views {

class App;

// What a refresh reads again; scopes combine with `|`.
enum class Scope : unsigned {
  None = 0,
  Status = 1,
  History = 2,
  Branches = 4,
  Stashes = 8,
  Remotes = 16,
  Worktrees = 32,
  Files = 64,
  Tags = 128,
};
constexpr Scope operator|(Scope a, Scope b) { return static_cast<Scope>(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }
constexpr bool hasScope(Scope set, Scope one) { return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0; }

// The repository a git action's outcome is for: the one it ran on, named
// where the completion starts from the ID it captured, or `anyShown()` for the
// few outcomes told wherever the user is. It has no default, so an end that
// does not say which repository it is for does not compile.
class ActionRepo {
 public:
  ActionRepo(std::string id) : id_(std::move(id)) {}  // NOLINT(google-explicit-constructor): `.repo = repoID`
  static ActionRepo anyShown() {
    ActionRepo r{std::string{}};
    r.any_ = true;
    return r;
  }
  bool covers(const std::string& shownID) const { return any_ || id_ == shownID; }

 private:
  std::string id_;
  bool any_ = false;
};

// How a git action on the shown repository ends: the steps every screen's
// action shares, which `ShownRepo::finish` takes so that a screen writes only
// what is its own.
struct ActionEnd {
  // The repository the action ran on. Once another is shown, the outcome is
  // dropped whole, `busy` included: the switch already reset the screen's
  // flags, so the one there now is an action's started since.
  ActionRepo repo;
  // The screen's flag for the running action, off however it ends on the
  // repository it ran on.
  bool* busy = nullptr;
  // A dialog's own line for a failure, filled beside the banner (or instead
  // of it, with `banner` off) and emptied when the action goes through.
  std::string* panel = nullptr;
  // A failure goes to the banner. An action that went through takes down what
  // the banner said before it either way.
  bool banner = true;
  // Shown when the action went through.
  std::string toast{};
  // What the action changed, read again once it went through; and what a
  // failure may have changed (a command stopped half way), read again after one.
  Scope refresh = Scope::None;
  Scope refreshFailed = Scope::None;
};

class ShownRepo {
 public:
  explicit ShownRepo(App& app) : app_(app) {}
  ShownRepo(const ShownRepo&) = delete;
  ShownRepo& operator=(const ShownRepo&) = delete;

  // Shows the repository at `path`, whichever way the user came (an open, the
  // rail, a tab, the recent list, Ctrl+Tab, the start). The leaving
  // repository's commit draft, searches, filters, tab and selection are kept
  // under its key and the arriving one's come back, so nothing typed for one
  // lands in another; the recent list, and with it the next start, follows.
  void switchTo(const std::string& path);

  // [SECTION] What every screen reads of the shown repository.
  // Its identity: provisional (the path as ID and Root) while it opens.
  const model::Repo& repo() const;
  // Shown and its open has landed.
  bool ready() const;
  // Still being opened: its lists are yet to come.
  bool opening() const;
  // The status as last read, and whether that read is pending or out of date.
  const model::Worktree& status() const;
  bool statusWaiting() const;
  bool statusStale() const;
  // The change the Changes tab shows: its path (empty for none), its side and
  // its entry in the status (none when the status no longer lists it).
  const std::string& selectedPath() const;
  bool diffStaged() const;
  const model::Change* selectedChange() const;
  // The pending batch-discard journal; an empty ID for none.
  const model::BatchJournal& pendingBatch() const;
  // When it was opened; zero until it is known.
  std::chrono::system_clock::time_point openedAt() const;
  void setOpenedAt(std::chrono::system_clock::time_point at);
  // Reads again what `what` names. Each scope's reads coalesce: while one
  // runs, the asks made meanwhile are one more read after it. `then` runs
  // once every scope asked has landed a read begun after the ask (a scope
  // that cannot be read now waits for its next read); a switch to another
  // repository drops it, as the reads it waited for were the left one's.
  void refresh(Scope what = Scope::Status, std::function<void()> then = nullptr);
  // A read of one scope on its way. Its reader takes it as the read starts,
  // keeps it in the completion and holds `landed(read)` through that, however
  // it returns. A read whose completion is dropped unrun stops counting as
  // running once the completion is gone, so it holds no later read back.
  struct Read {
    Scope scope = Scope::None;
    uint64_t epoch = 0;
    uint64_t serial = 0;  // the scope's reads started before it, and it
    std::shared_ptr<const int> live{};
  };
  Read reading(Scope one);
  class Landing {
   public:
    Landing(ShownRepo& shown, Read read) : shown_(shown), read_(read) {}
    Landing(const Landing&) = delete;
    Landing& operator=(const Landing&) = delete;
    ~Landing() { shown_.readLanded(read_); }

   private:
    ShownRepo& shown_;
    Read read_;
  };
  [[nodiscard]] Landing landed(Read read) { return Landing(*this, read); }
  // Ends a git action the way every screen's ends (see ActionEnd): true when
  // it went through on the repository still shown, for the screen to do its
  // own part; false when it failed or landed after a switch.
  bool finish(const Err& outcome, const ActionEnd& end);
  // The snapshot a destructive action left: the undo notice offers it for a minute.
  void keepSnapshot(const model::Snapshot& s);
  // The newest snapshot without the notice: one restored or refused elsewhere.
  void recordLastSnapshot(const model::Snapshot& s);
  // Refuses, with the banner, what a bare repository cannot do; true when it refused.
  bool rejectIfBare();
  // A path of the repository (as the status names it: from the top folder) as
  // the file system finds it; an absolute one stays, cleaned.
  std::string absPath(const std::string& path) const;
  // That path shown in the file manager, or opened in the preferred editor.
  void reveal(const std::string& path);
  void openOutside(const std::string& path);
  // The recent repositories as last listed, and one taken off them (the store first).
  const std::vector<model::RecentRepo>& recent() const;
  void forgetRecent(const std::string& path);

  // [SECTION] What it holds. Other screens read it through the functions
  // above; the open, the switch, the status reader and the Changes tab's
  // selection write it.
  model::Repo gitRepo;  // provisional (path as ID and Root) while gitOpening
  bool gitOpening = false;
  std::chrono::system_clock::time_point gitRepoOpenedAt{};
  Shared<model::Worktree> gitStatus;
  bool gitStatusWait = false;
  bool gitStatusStale = false;
  std::string gitSelectedPath;
  bool gitDiffStaged = false;
  model::BatchJournal gitPendingBatch;
  // The undo notice's snapshot and when it was taken; zero: nothing to undo.
  model::Snapshot gitLastSnapshot;
  std::chrono::steady_clock::time_point gitSnapshotAt{};

 private:
  // The repository shown again from what the window kept; false when it kept
  // nothing that can be shown and the path is opened afresh.
  bool showKept(const std::string& path);
  void openAfresh(const std::string& path, const std::string& previousRoot);
  // The recent list names the shown repository first, in the store and in the window's copy.
  void followRecent();
  // Starts the scope's reader, which takes its Read when it does start one.
  void startRead(Scope one);
  void readLanded(const Read& read);

  // Who waits for reads of one or more scopes: told when the last lands.
  struct Waiter {
    int left = 0;
    std::function<void()> then;
  };
  struct ScopeReads {
    std::vector<std::weak_ptr<const int>> running;
    uint64_t started = 0;
    bool again = false;  // asked while one ran: one more read once it lands
    // Each waiter with the count of reads started before its ask: a read
    // of a higher serial is one begun after it.
    std::vector<std::pair<uint64_t, std::shared_ptr<Waiter>>> waiting;
  };
  // Whether a read of the scope is on its way, what was dropped unrun forgotten.
  static bool runs(ScopeReads& r);
  static constexpr size_t kScopes = 8;
  std::array<ScopeReads, kScopes> reads_{};
  // Counts the repositories shown; a read begun under another count is the
  // left repository's and lands for nobody.
  uint64_t epoch_ = 0;

  App& app_;
};

}  // namespace fq::views
