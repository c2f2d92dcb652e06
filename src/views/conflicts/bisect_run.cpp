// The automated bisect dialog: the form and its checks, the run with its
// streamed output, the result, and the modal's four panels.
#include "views/conflicts/bisect_run.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

namespace {

// Works together with the byte limit below: whichever is passed first makes the ring drop its
// oldest lines. Many short lines meet this one, a few long ones the other.
constexpr size_t kBisectRingLines = 200;
// Counts one extra byte per line for the newline that joins it to the next.
constexpr size_t kBisectRingBytes = 24576;
// Measured in bytes on the trimmed command, so surrounding spaces do not count against it.
constexpr size_t kBisectCommandMax = 4096;
constexpr float kBisectRunWidth = 660;
constexpr float kBisectOutputHeight = 180;
// Only shown in the command field. openBisectRun leaves the command empty and bisectRunFormCheck
// refuses an empty one, so the sample is not run by default.
constexpr const char* kBisectCommandSample = "make test";

// Lines a run's reader tasks handed over and the interface thread has not
// taken yet. A command that prints fast would otherwise post one step per
// line; here the first line posts and the rest join it until the step runs.
// The ring's rule keeps only the newest lines, so lines it would drop at once
// are dropped here already: neither side holds more than the ring does.
struct bisectPending {
  // Guards lines and posted as a pair. Reading one without the other could leave a line waiting
  // with no step to collect it.
  std::mutex mu;
  BisectOutputRing lines;
  // True from the line that posts a step until that step has taken the lines, so at most one step
  // per run is waiting.
  bool posted = false;
};

// Trims first, then cuts to seven characters: " 0123456789" gives "0123456", and a shorter id
// stays whole. It is for display and probe names; actions use the full hash.
std::string short7(std::string_view id) {
  std::string s = base::TrimSpaceCopy(id);
  if (s.size() > 7) s.resize(7);
  return s;
}

// Expects text that is already trimmed. Exactly 4096 bytes pass and 4097 do not.
bool tooLong(std::string_view trimmed) { return trimmed.size() > kBisectCommandMax; }

}  // namespace

void BisectOutputRing::append(std::string line) {
  // Read before the move below, which leaves the string's content unspecified. The extra 1 must
  // match the one subtracted on removal, or the running total drifts.
  bytes += line.size() + 1;
  lines.push_back(std::move(line));
  // Drops from the front until both limits hold, but keeps the newest line however long it is. Two
  // lines of 13000 bytes count as 26002, over 24576, so the first goes and 13001 remain. A single
  // line of 30000 bytes stays.
  while (lines.size() > 1 && (lines.size() > kBisectRingLines || bytes > kBisectRingBytes)) {
    bytes -= lines.front().size() + 1;
    lines.pop_front();
  }
}

// Both are reset together; a leftover byte total would make later appends drop lines too early.
void BisectOutputRing::clear() {
  lines.clear();
  bytes = 0;
}

// Returns nullopt when the form is acceptable. It checks only for blank fields and command length,
// not whether the revisions exist. The form uses it to enable its button, requestBisectRun to name
// the error and startBisectRun as a last check.
std::optional<apperr::Kind> bisectRunFormCheck(std::string_view good, std::string_view bad, std::string_view command) {
  // Revisions are checked first, so a form that is blank throughout reports the missing revision,
  // not the command.
  if (base::TrimSpace(good).empty() || base::TrimSpace(bad).empty()) return apperr::Kind::GitBisectRev;
  const std::string_view cmd = base::TrimSpace(command);
  if (cmd.empty() || tooLong(cmd)) return apperr::Kind::GitBisectCommand;
  return std::nullopt;
}

// [SECTION] Opening and the form

bool BisectRunDialog::runningHere() const { return bisectRunRunning && bisectRunRepo == win->shownRepo().ID; }

void BisectRunDialog::openBisectRun() {
  const model::Repo& repo = win->shownRepo();
  // A run in progress refuses a new opening, because the resets below would wipe its output and
  // its cancel handle.
  if (!win->svc().Operations || repo.ID.empty() || repo.Root.empty() || bisectRunRunning) return;
  if (repo.Bare) {
    win->reportError(apperr::New(apperr::Kind::GitBare, "git.bisect.run", "bisect run needs a working tree"));
    win->redraw();
    return;
  }
  bisectRunOpen = true;
  // With all three flags false, bisectRunModal shows the form.
  bisectRunConfirm = bisectRunRunning = bisectRunFinished = false;
  bisectRunGood.clear();
  // The bad side starts at the current commit, while the good side stays blank, so the form is not
  // ready until the user supplies it.
  bisectRunBad = "HEAD";
  bisectRunCommand.clear();
  bisectRunOutput.clear();
  // The output was emptied without going through appendBisectRunOutput, so the cached text has to
  // be marked stale by hand.
  shownOutputStale_ = true;
  bisectRunResult = {};
  bisectRunError.clear();
  bisectRunRecent.clear();
  bisectRunCancel = nullptr;
  loadBisectRunRecent();
  win->redraw();
}

// Leaves the running flag, the cancel handle and the run number alone, so a run in progress goes
// on and its callbacks still recognise it.
void BisectRunDialog::Close() {
  bisectRunOpen = false;
  bisectRunConfirm = false;
  bisectRunRecent.clear();
  bisectRunRecentBusy = false;
}

void BisectRunDialog::loadBisectRunRecent() {
  auto git = win->svc().History;
  const std::string repoID = win->shownRepo().ID;
  if (!git || repoID.empty()) return;
  // Set before the task starts and cleared in its handler, so the form shows the loading line in
  // between.
  bisectRunRecentBusy = true;
  model::HistoryRequest req;
  req.RepoID = repoID;
  req.Limit = 6;
  win->background<model::HistoryPage>(
      "git.bisect.recent", {.quiet = true, .repo = repoID},
      [git, req](const ctx::Context& c) { return git->History(c, req); },
      [this](Result<model::HistoryPage> page) {
        // Cleared before the result is examined, so a failed load also takes the loading line
        // down.
        bisectRunRecentBusy = false;
        // Only an offer: without it the field is typed in.
        if (page.ok()) bisectRunRecent = std::move(page->Commits);
        win->redraw();
      });
}

void BisectRunDialog::requestBisectRun() {
  // A second request while the confirmation is showing or a run is going changes nothing.
  if (bisectRunRunning || bisectRunConfirm) return;
  if (const auto refused = bisectRunFormCheck(bisectRunGood, bisectRunBad, bisectRunCommand)) {
    bisectRunError = errorText(apperr::New(*refused, "git.bisect.run", ""));
    win->redraw();
    return;
  }
  // Removes a refusal from an earlier attempt, which would otherwise be shown again on returning
  // to the form.
  bisectRunError.clear();
  bisectRunConfirm = true;
  win->redraw();
}

// The fields are kept, so the form comes back as the user left it.
void BisectRunDialog::backBisectRun() {
  if (bisectRunRunning) return;
  bisectRunConfirm = false;
  win->redraw();
}

// [SECTION] The run

void BisectRunDialog::startBisectRun() {
  auto git = win->svc().Operations;
  const std::string repoID = win->shownRepo().ID;
  // Requires the confirmation step, so a command is not started straight from the form.
  if (!bisectRunConfirm || bisectRunRunning || !git || repoID.empty()) return;
  // The worker gets these trimmed copies, so later edits to the fields do not reach a run that has
  // started.
  const std::string good = base::TrimSpaceCopy(bisectRunGood), bad = base::TrimSpaceCopy(bisectRunBad);
  const std::string command = base::TrimSpaceCopy(bisectRunCommand);
  // The fields are members and may have changed since the request, so they are checked again.
  // Clearing the confirm flag leads back to the form.
  if (bisectRunFormCheck(good, bad, command)) {
    bisectRunConfirm = false;
    win->redraw();
    return;
  }
  // fetch_add returns the old value, so adding 1 gives this run its own number. Lines and results
  // from an earlier run compare against the counter and are dropped.
  const uint64_t seq = bisectRunSeq.fetch_add(1) + 1;
  bisectRunConfirm = false;
  bisectRunRunning = true;
  bisectRunFinished = false;
  bisectRunError.clear();
  bisectRunOutput.clear();
  shownOutputStale_ = true;
  bisectRunResult = {};
  // The trimmed values are stored back so that the running panel shows what is actually run.
  bisectRunGood = good;
  bisectRunBad = bad;
  bisectRunCommand = command;
  bisectRunRepo = repoID;

  // Shared by the line handler and the posted steps, so it lives until the last of them is gone,
  // even after this method has returned.
  auto pending = std::make_shared<bisectPending>();
  std::function<void(Step)> post = win->mainPoster();
  // The line handler runs on the service's reader tasks.
  std::function<void(const model::BisectEvent&)> onEvent = [this, pending, post, seq](const model::BisectEvent& e) {
    {
      // If three lines arrive before the step runs, the first posts it and the other two only join
      // the ring; the step then takes all three.
      std::lock_guard lock(pending->mu);
      pending->lines.append(e.Line);
      if (pending->posted) return;
      pending->posted = true;
    }
    // Posted after the lock is released, because the step takes the same mutex and would block
    // forever if it ran at once.
    post([this, pending, seq] {
      BisectOutputRing taken;
      {
        std::lock_guard lock(pending->mu);
        // Swapping keeps the lock short and leaves an empty ring for the readers. The flag is
        // reset under the same lock, so a line that arrives next posts a new step.
        std::swap(taken, pending->lines);
        pending->posted = false;
      }
      if (seq != bisectRunSeq.load()) return;
      // Goes through the dialog's own ring, which applies its limits to old and new lines
      // together.
      for (std::string& line : taken.lines) appendBisectRunOutput(std::move(line));
      win->redraw();
    });
  };
  // The worker fills this by reference and the handler reads it afterwards, so partial results
  // survive when the run returns an error.
  auto result = std::make_shared<model::BisectRunResult>();
  CancelFunc cancel = win->background(
      "git.bisect.run", {},
      [git, repoID, good, bad, command, onEvent, result](const ctx::Context& c) {
        return git->BisectRun(c, repoID, good, bad, command, onEvent, *result);
      },
      [this, seq, repoID, result](Err err) {
        if (seq != bisectRunSeq.load()) return;
        // Cleared before the repository is compared, so switching to another one during a run does
        // not leave the dialog marked as running.
        bisectRunRunning = false;
        bisectRunCancel = nullptr;
        // The result belongs to a repository that is no longer shown, so it is not presented here.
        if (win->shownRepo().ID != repoID) return;
        bisectRunFinished = true;
        bisectRunResult = *result;
        if (!err) {
          if (bisectRunResult.Status == "found")
            win->ShowToast(locales::WorkbenchBisectRunFoundToast(short7(bisectRunResult.FirstBad)));
        } else if (apperr::Is(err, apperr::Kind::Cancelled)) {
          // Replaces the text cancelBisectRun put up. The result panel still appears, as the
          // finished flag stays set.
          bisectRunError = locales::WorkbenchBisectRunCancelled();
        } else {
          bisectRunError = errorText(err);
          // Before "bisect start" nothing was left behind: the form again.
          bisectRunFinished = !bisectRunResult.Good.empty();
        }
        win->shown().refresh();
        win->redraw();
      });
  // If the completion handler has already run, the running flag is false and the handle of a
  // finished run is not kept.
  if (bisectRunRunning && seq == bisectRunSeq.load()) bisectRunCancel = std::move(cancel);
}

void BisectRunDialog::appendBisectRunOutput(std::string line) {
  bisectRunOutput.append(std::move(line));
  shownOutputStale_ = true;
}

// Joins the lines only when the output has changed, since it is asked for on each frame. The
// reference is valid until the next rebuild changes the string.
const std::string& BisectRunDialog::shownOutput() {
  if (!shownOutputStale_) return shownOutput_;
  shownOutputStale_ = false;
  std::string joined;
  // The byte total includes a newline per line, so it covers the joined text: "ab" and "c" count 5
  // and join to 4.
  joined.reserve(bisectRunOutput.bytes);
  for (const std::string& line : bisectRunOutput.lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  // The command's output is whatever it printed: shown, never stored, as valid text.
  shownOutput_ = base::ToValidUTF8(joined);
  return shownOutput_;
}

// Only asks for the stop. The dialog stays in its running state until the completion handler
// reports the outcome.
void BisectRunDialog::cancelBisectRun() {
  if (!bisectRunCancel) return;
  bisectRunError = locales::WorkbenchBisectRunCancelling();
  bisectRunCancel();
  win->redraw();
}

void BisectRunDialog::requestAbortBisectRun() {
  // This modal closes before the confirmation is requested, so the two do not stand open together.
  // The abort itself runs from that confirmation.
  bisectRunOpen = false;
  win->requestConfirm(AbortOperationConfirm{});
  win->redraw();
}

void BisectRunDialog::openBisectRunCommit() {
  const std::string hash = base::TrimSpaceCopy(bisectRunResult.FirstBad);
  // Without a first bad commit there is nothing to show, and the dialog stays open.
  if (hash.empty()) return;
  bisectRunOpen = false;
  historyFace->showCommit(hash);
}

// [SECTION] The modal

namespace {

// A label over its control.
void bisectFieldLabel(const std::string& text) {
  drawText(text, 11.5f, frame().pal.TextSoft, Stack::UI, Weight::Medium);
  gapY(2);
}

void buttonRowRight(float w, float buttons) {
  // An invisible spacer that pushes the buttons to the right edge: with 600 available and 180 of
  // buttons it is 420 wide. It is held at zero when the buttons need more room.
  ImGui::Dummy(ImVec2(std::max(0.f, w - buttons), 1));
  ImGui::SameLine(0, 0);
}

}  // namespace

void BisectRunDialog::outputBlock() {
  const designPalette& p = frame().pal;
  gapY(6);
  drawText(locales::WorkbenchBisectRunOutput(), 11.5f, p.TextSoft, Stack::UI, Weight::Medium);
  gapY(2);
  if (bisectRunOutput.lines.empty()) {
    drawWrapped(locales::WorkbenchBisectRunEmptyOutput(), 11, p.TextFaint);
    return;
  }
  const std::string& text = shownOutput();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // Drawn before the child window begins, so the text lies on top of the background.
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + kBisectOutputHeight), col(p.Chrome), 4);
  ImGui::BeginChild("##bisect-output", ImVec2(w, kBisectOutputHeight), false);
  {
    FontScope mono(Stack::Mono, 10.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 5));
    ImGui::PushTextWrapPos(0);
    // Takes the text as it is, so a percent sign in the command's output is not read as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();
    // New lines keep the view at the end unless the user scrolled up.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 20) ImGui::SetScrollHereY(1.0f);
  }
  // ImGui requires this call whatever BeginChild returned.
  ImGui::EndChild();
  if (win->probing())
    probeItem("bisect-output:" + std::to_string(bisectRunOutput.lines.size()), at,
              ImVec2(at.x + w, at.y + kBisectOutputHeight));
}

// The panels do not act while drawing. They leave the chosen action in run, and bisectRunModal
// calls it once the modal is done, so the state does not change halfway through a frame.
void BisectRunDialog::formPanel(std::function<void()>& run) {
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  drawWrapped(locales::WorkbenchBisectRunHint(), 11.5f, p.TextMuted);
  gapY(8);
  bisectFieldLabel(locales::WorkbenchBisectRunGoodLabel());
  if (textField("##bisect-good", bisectRunGood, "HEAD~10", -1, Stack::Mono, 12)) run = [this] { requestBisectRun(); };
  if (bisectRunRecentBusy) {
    drawText(locales::WorkbenchBisectRunRecentLoading(), 11, p.TextFaint);
  } else {
    const std::string use = locales::WorkbenchBisectRunUseRecent();
    const float useW = ghostButtonWidth(use);
    for (size_t i = 0; i < bisectRunRecent.size(); ++i) {
      const model::CommitInfo& commit = bisectRunRecent[i];
      // The rows share one button label, so the index is what keeps their ImGui ids apart.
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const std::string id = short7(commit.Hash);
      drawTextAt(dl, ImVec2(at.x, at.y + 5), id, 11, p.TextMuted, Stack::Mono);
      const float subjectX = at.x + 64;
      // Stops a long subject 8 units before the button. With a width of 600 and a button of 40,
      // the subject may run from 64 to 552.
      dl->PushClipRect(ImVec2(subjectX, at.y), ImVec2(at.x + w - useW - 8, at.y + 24), true);
      drawTextAt(dl, ImVec2(subjectX, at.y + 5), base::ToValidUTF8(commit.Subject), 11.5f, p.Text);
      dl->PopClipRect();
      ImGui::SetCursorScreenPos(ImVec2(at.x + w - useW, at.y));
      if (ghostButton(use)) {
        // Copied, because the action runs after the loop and must not rely on a reference into the
        // list.
        const std::string hash = base::TrimSpaceCopy(commit.Hash);
        run = [this, hash] {
          bisectRunGood = hash;
          win->redraw();
        };
      }
      probeItem("bisect-recent:" + id, at, ImVec2(at.x + w, at.y + 24));
      ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 26));
      // ImGui needs an item after the cursor is moved by hand for the window to grow to that
      // position.
      ImGui::Dummy(ImVec2(0, 0));
      ImGui::PopID();
    }
  }
  gapY(6);
  bisectFieldLabel(locales::WorkbenchBisectRunBadLabel());
  if (textField("##bisect-bad", bisectRunBad, "HEAD", -1, Stack::Mono, 12)) run = [this] { requestBisectRun(); };
  gapY(6);
  bisectFieldLabel(locales::WorkbenchBisectRunCommandLabel());
  if (textField("##bisect-command", bisectRunCommand, kBisectCommandSample, -1, Stack::Mono, 12))
    run = [this] { requestBisectRun(); };
  gapY(8);
  drawWrapped(locales::WorkbenchBisectRunWarning(), 11, p.Warning);
  if (!bisectRunError.empty()) drawWrapped(bisectRunError, 11, p.Danger);
  const std::string& busyKind = win->shown().status().Operation.Kind;
  if (!busyKind.empty())
    drawWrapped(locales::WorkbenchBisectRunOperationBlocked(workspaceOperationLabel(busyKind)), 11, p.Warning);
  gapY(12);
  const std::string cancel = locales::ActionCancel(), review = locales::WorkbenchBisectRunReview();
  const bool ready = !bisectRunFormCheck(bisectRunGood, bisectRunBad, bisectRunCommand) && busyKind.empty();
  // The 8 is the gap passed to SameLine between the two buttons; the two values have to stay equal
  // for the row to end at the right edge.
  buttonRowRight(w, ghostButtonWidth(cancel) + 8 + primaryButtonWidth(review));
  if (ghostButton(cancel)) run = [this] {
      bisectRunOpen = false;
      win->redraw();
    };
  ImGui::SameLine(0, 8);
  if (primaryActionButton(review, false, ready)) run = [this] { requestBisectRun(); };
}

void BisectRunDialog::confirmPanel(std::function<void()>& run) {
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  drawText(locales::WorkbenchBisectRunConfirmTitle(), 13, p.Text, Stack::UI, Weight::SemiBold);
  gapY(4);
  // The fields are not yet trimmed at this point; startBisectRun does that later, so the range is
  // trimmed here for display.
  const std::string range = base::TrimSpaceCopy(bisectRunGood) + ".." + base::TrimSpaceCopy(bisectRunBad);
  drawWrapped(locales::WorkbenchBisectRunConfirmMessage(base::ToValidUTF8(bisectRunCommand), range), 11.5f,
              p.TextSoft);
  gapY(8);
  bisectFieldLabel(locales::WorkbenchBisectRunCommandLabel());
  const std::string shown = base::ToValidUTF8(bisectRunCommand);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Measures with the same font, size and wrap width as the drawing below, so the box fits the
  // wrapped command. The 20 leaves 10 on each side, and the 16 added to the height leaves 8 above
  // and below.
  const ImVec2 ts = textSize(shown, 11.5f, Stack::Mono, Weight::Regular, w - 20);
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + ts.y + 16), col(p.AccentSoft), 6);
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + 10, at.y + 8), shown, 11.5f, p.Text, Stack::Mono,
             Weight::Regular, w - 20);
  probeItem("bisect-command:" + shown, at, ImVec2(at.x + w, at.y + ts.y + 16));
  // Drawing through the draw list does not move the cursor, so the box's space is reserved here.
  ImGui::Dummy(ImVec2(w, ts.y + 16));
  gapY(8);
  drawWrapped(locales::WorkbenchBisectRunConfirmNote(), 11, p.Warning);
  gapY(12);
  const std::string back = locales::WorkbenchBisectRunBack(), start = locales::WorkbenchBisectRunStart();
  buttonRowRight(w, ghostButtonWidth(back) + 8 + primaryButtonWidth(start));
  if (ghostButton(back)) run = [this] { backBisectRun(); };
  ImGui::SameLine(0, 8);
  if (primaryActionButton(start, false, true)) run = [this] { startBisectRun(); };
}

void BisectRunDialog::runningPanel(std::function<void()>& run) {
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 s = ImGui::GetCursorScreenPos();
  spinner(ImVec2(s.x + 7, s.y + 8), 6, p.TextMuted);
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2(s.x + 20, s.y + 1), locales::WorkbenchBisectRunRunning(), 12, p.Text,
             Stack::UI, Weight::Medium);
  const std::string range = bisectRunGood + ".." + bisectRunBad;
  const float rw = textSize(range, 11, Stack::Mono).x;
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2(s.x + w - rw, s.y + 2), range, 11, p.TextMuted, Stack::Mono);
  probeItem(locales::WorkbenchBisectRunRunning(), s, ImVec2(s.x + w, s.y + 18));
  ImGui::Dummy(ImVec2(w, 18));
  gapY(4);
  drawWrapped(base::ToValidUTF8(bisectRunCommand), 11, p.TextMuted, Stack::Mono);
  outputBlock();
  if (!bisectRunError.empty()) drawWrapped(bisectRunError, 11, p.Warning);
  gapY(12);
  const std::string cancel = locales::WorkbenchBisectRunCancel();
  buttonRowRight(w, ghostButtonWidth(cancel));
  // The button is enabled only while a cancel handle is held.
  if (ghostButton(cancel, static_cast<bool>(bisectRunCancel))) run = [this] { cancelBisectRun(); };
}

void BisectRunDialog::resultPanel(std::function<void()>& run) {
  const designPalette& p = frame().pal;
  const float w = ImGui::GetContentRegionAvail().x;
  const model::BisectRunResult& r = bisectRunResult;
  if (r.Status == "found") {
    drawText(locales::WorkbenchBisectRunFirstBad(), 12, p.Success, Stack::UI, Weight::SemiBold);
    gapY(4);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string id = short7(r.FirstBad);
    // The subject starts 10 units after the measured id and is clipped at the right edge.
    const float idW = textSize(id, 16, Stack::Mono, Weight::Medium).x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    drawTextAt(dl, at, id, 16, p.Text, Stack::Mono, Weight::Medium);
    dl->PushClipRect(ImVec2(at.x + idW + 10, at.y), ImVec2(at.x + w, at.y + 22), true);
    drawTextAt(dl, ImVec2(at.x + idW + 10, at.y + 3), base::ToValidUTF8(r.Subject), 12, p.TextSoft);
    dl->PopClipRect();
    probeItem("bisect-first-bad:" + id, at, ImVec2(at.x + w, at.y + 22));
    ImGui::Dummy(ImVec2(w, 22));
  } else if (r.Status == "failed") {
    drawWrapped(locales::WorkbenchBisectRunFailed(std::to_string(r.CommandExitCode)), 11.5f, p.Danger);
    drawWrapped(locales::WorkbenchBisectRunStateIntact(), 11, p.TextMuted);
  } else if (r.Status == "skipped") {
    drawWrapped(locales::WorkbenchBisectRunOnlySkipped(), 11.5f, p.Warning);
    if (!r.Candidates.empty()) {
      gapY(4);
      drawText(locales::WorkbenchBisectRunCandidates(), 11.5f, p.TextSoft, Stack::UI, Weight::Medium);
      for (const std::string& c : r.Candidates) {
        const std::string id = short7(c);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        drawText(id, 11, p.Text, Stack::Mono);
        probeItem("bisect-candidate:" + id, at, ImVec2(at.x + w, at.y + 16));
      }
    }
  }
  gapY(4);
  drawText(locales::WorkbenchBisectRunStats(std::to_string(r.Steps), std::to_string(r.Skipped)), 11, p.TextMuted);
  if (!bisectRunError.empty()) drawWrapped(bisectRunError, 11, p.Warning);
  outputBlock();
  gapY(12);
  const std::string close = locales::WorkbenchClose(), abort = locales::WorkbenchBisectRunAbort(),
                    open = locales::WorkbenchBisectRunOpenCommit();
  // Offered when the repository reports a bisect in progress, or when the result shows that one
  // was started.
  const bool showAbort = win->shown().status().Operation.Type() == model::OperationKind::Bisect || !r.Good.empty();
  const bool showOpen = !base::TrimSpace(r.FirstBad).empty();
  if (ghostButton(close)) run = [this] {
      bisectRunOpen = false;
      win->redraw();
    };
  float right = 0;
  if (showAbort) right += ghostButtonWidth(abort);
  // The gap counts only when both buttons are shown. With widths of 90 and 120 the right side is
  // 218; with a close button of 60 and 600 available, the spacer below is 322.
  if (showOpen) right += (showAbort ? 8 : 0) + primaryButtonWidth(open);
  ImGui::SameLine(0, 0);
  const float used = ghostButtonWidth(close);
  ImGui::Dummy(ImVec2(std::max(0.f, w - used - right), 1));
  if (showAbort) {
    ImGui::SameLine(0, 0);
    if (ghostButton(abort)) run = [this] { requestAbortBisectRun(); };
  }
  if (showOpen) {
    ImGui::SameLine(0, showAbort ? 8 : 0);
    if (primaryActionButton(open, false, true)) run = [this] { openBisectRunCommit(); };
  }
}

void BisectRunDialog::bisectRunModal() {
  if (!bisectRunOpen) return;
  std::function<void()> run;
  win->designModal(
      bisectRunOpen, locales::WorkbenchBisectRunTitle(),
      [&] {
        // The finished state is tested first and the form is the fallback, so clearing the flags
        // is enough to return to the form.
        if (bisectRunFinished) {
          resultPanel(run);
        } else if (bisectRunRunning) {
          runningPanel(run);
        } else if (bisectRunConfirm) {
          confirmPanel(run);
        } else {
          formPanel(run);
        }
      },
      kBisectRunWidth, 0, "bisectRun");
  // Runs after the modal has been drawn, so an action may close the dialog or open another one.
  if (run) run();
}

void BisectRunDialog::paletteCommands(PaletteSink& sink) {
  if (!sink.facts().inRepo) return;
  paletteCommand& c = sink.add(paletteSlot::Bisect, locales::WorkbenchBisectRunAction(), "", "iconWarning",
                               [this] { openBisectRun(); });
  // A bare repository keeps the command listed but disabled, with the reason. openBisectRun checks
  // for this again itself.
  if (sink.facts().bare) disablePaletteCommand(c, locales::ErrorsGitBare());
}

}  // namespace fq::views
