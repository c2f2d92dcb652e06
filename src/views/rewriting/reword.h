// State of the reword dialog, both its forms (a message queued for a line of a
// paused rebase's plan, or a commit reworded directly), the rewords waiting for
// git to stop at their commits, and the rule that reads a plan line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "views/frame/window_context.h"
#include "views/rewriting/reword_face.h"

namespace fq::views {

struct WorkbenchFace;

struct HistoryFace;

// The window the reword dialog lives in and the faces it reads, given when
// the window is made.
struct RewordLinks {
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<HistoryFace> historyFace;
  bool operator==(const RewordLinks&) const = default;
};

struct RewordDialog : RewordFace, RewordLinks {
  explicit RewordDialog(const RewordLinks& links) : RewordLinks(links) {}

  bool rebaseRewordOpen = false;
  bool rebaseRewordBusy = false;
  bool rebaseRewordDirect = false;  // rewords a commit directly instead of queueing for a plan line
  std::string rebaseRewordHash;     // the commit the dialog is for
  int rebaseRewordIndex = 0;        // the plan line's todo index; 0 in the direct form
  std::string rebaseRewordText;
  // Messages to apply when the rebase stops at their commit, by commit as the
  // plan line or the history named it.
  std::map<std::string, std::string> rebaseRewordPending;

  // What a repository switch clears: the dialog and every queued message.
  void Reset() { resetKeepingLinks<RewordLinks>(*this); }
  // The dialog closes; the line's index and the queue stay.
  void Close() {
    rebaseRewordOpen = rebaseRewordBusy = rebaseRewordDirect = false;
    rebaseRewordHash.clear();
    rebaseRewordText.clear();
  }

  // For the operation banner: the queue form for a line of the paused
  // rebase's plan, and the queued message applied once git stops there.
  void openRebaseReword(int index, const std::string& line);
  void applyRebaseReword(const std::string& commit);
  // Whether a message is queued for the commit of a plan line, and the queue
  // without it once the line is given another action.
  bool rewordQueuedAt(const std::string& line) const;
  void dropQueuedReword(const std::string& line);
  // For the history: the direct form for one commit of the branch.
  void openCommitReword(const std::string& hash, const std::string& subject) override;
  const std::map<std::string, std::string>& pendingRewords() const override { return rebaseRewordPending; }
  // The window's dialog pass.
  void rebaseRewordModal();

  // The box starts from the commit's stored message once it is read, while
  // nothing was typed over what it opened with.
  void loadRewordMessage(const std::string& commit);
  void saveRebaseReword();
  void saveCommitReword();
  void closeRewordModal();
};

// A plan line read for the reword dialog: the commit is its second
// blank-separated field, the text what follows its first "#", trimmed (git
// releases that write the subject behind a "#"; older ones write none).
struct rewordLine {
  std::string commit, text;
  bool operator==(const rewordLine&) const = default;
};
// None when the line has fewer than two fields.
std::optional<rewordLine> splitRewordLine(std::string_view line);

}  // namespace fq::views
