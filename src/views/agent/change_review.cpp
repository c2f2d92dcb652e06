// The change review: its rules, the map load, the review run with its
// streamed events, the freshness check, the evidence links and the dialog.
#include "views/agent/change_review.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/agent/ai_rail_face.h"
#include "views/ui/format.h"
#include "views/frame/palette_command.h"
#include "views/ui/select_list.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "ports/agent.h"

namespace fq::views {

// [SECTION] Rules

std::string reviewRiskLabel(const std::string& tag) {
  if (tag == "large") return locales::WorkbenchRiskLarge();
  if (tag == "binary") return locales::WorkbenchRiskBinary();
  if (tag == "secret") return locales::WorkbenchRiskSecret();
  if (tag == "generated") return locales::WorkbenchRiskGenerated();
  if (tag == "test-missing") return locales::WorkbenchRiskTestMissing();
  // A tag without a wording of its own is shown as it came, so a new kind of risk still gets a
  // chip.
  return tag;
}

bool reviewRiskWarns(const std::string& tag) {
  // These tags get the warning colours in riskChip; the others, unknown ones included, are drawn
  // muted.
  return tag == "binary" || tag == "secret" || tag == "test-missing";
}

std::string reviewFolderLabel(const std::string& dir) { return dir == "." || dir.empty() ? "/" : dir; }

std::string reviewPathInFolder(const model::ChangeReview& c) {
  if (c.Dir.empty() || c.Dir == ".") return c.Path;
  // The slash is part of the prefix, so folder "src" doesn't match "src2/a.cpp". With folder
  // "src/ui", the path "src/ui/a.cpp" becomes "a.cpp", and a path outside its folder is kept
  // whole.
  const std::string prefix = c.Dir + "/";
  if (c.Path.compare(0, prefix.size(), prefix) == 0) return c.Path.substr(prefix.size());
  return c.Path;
}

std::string reviewLineCounts(int additions, int deletions) {
  // The second sign is the typographic minus, not a hyphen: 3 and 1 give "+3 −1".
  return "+" + std::to_string(additions) + " \xE2\x88\x92" + std::to_string(deletions);
}

std::string reviewReceiptText(const std::string& digest, const std::string& agent, const std::string& model) {
  std::string who = agent;
  if (!model.empty()) who += " \xC2\xB7 " + model;
  if (who.empty()) who = "ACP";
  // At most eight characters of the digest are shown. std::min needs the explicit size_t because
  // the literal is an int.
  return locales::WorkbenchReviewReceipt(digest.substr(0, std::min<size_t>(8, digest.size())), who);
}

std::string ChangeReviewDialog::reviewReceiptLine() const {
  return reviewReceiptText(reviewReceipt.Digest, reviewReceipt.Agent, reviewReceipt.Model);
}

std::string ChangeReviewDialog::reviewScopeLine() const {
  return locales::WorkbenchReviewScope(std::to_string(reviewScope.Files), formatBytes(reviewScope.Bytes));
}

std::vector<std::string> ChangeReviewDialog::reviewSelectedPaths() const {
  std::vector<std::string> out;
  // The ticks and the changes are matched by index, so the walk stops at the shorter of the two.
  const size_t n = std::min(reviewChecked.size(), reviewMap.Changes.size());
  for (size_t i = 0; i < n; ++i)
    if (reviewChecked[i]) out.push_back(reviewMap.Changes[i].Path);
  return out;
}

int ChangeReviewDialog::reviewCheckedCount() const {
  return static_cast<int>(std::count(reviewChecked.begin(), reviewChecked.end(), true));
}

void ChangeReviewDialog::setAllChecked(bool on) {
  // Applies to each row alike, so selecting all also ticks the files that applyMap left unticked
  // for their risk.
  std::fill(reviewChecked.begin(), reviewChecked.end(), on);
  win->redraw();
}

// [SECTION] Loading the map

std::shared_ptr<ports::AIReviewAPI> ChangeReviewDialog::api() const {
  // Null when there is no AI service or when it doesn't offer change reviews; callers test for
  // both at once. The shared pointer captured by the background work keeps the service alive
  // meanwhile.
  return std::dynamic_pointer_cast<ports::AIReviewAPI>(win->svc().AI);
}

void ChangeReviewDialog::openReview() {
  if (!win->repoReady() || !win->svc().AI) return;
  reviewOpen = true;
  reviewLoading = true;
  // An opening starts from nothing: the map, the ticks, the answer and the receipt of the last one
  // all go. The busy flag isn't touched, which keeps a second review from starting beside a
  // running one.
  reviewMap = {};
  reviewChecked.clear();
  rows_.clear();
  tops_.clear();
  cursor_ = -1;
  reviewOutput.clear();
  reviewStream.clear();
  reviewTextSelection.clear();
  reviewStatus.clear();
  reviewLoadErr.clear();
  reviewScope = {};
  reviewReceipt = {};
  reviewStale = false;
  reviewChecking = false;
  // A review still running keeps its Cancel and streams on into this opening.
  reloadReviewMap();
  win->redraw();
}

void ChangeReviewDialog::reloadReviewMap() {
  auto review = api();
  if (!review) {
    // No redraw here, since openReview asks for one after this call.
    reviewLoading = false;
    reviewLoadErr = locales::WorkbenchReviewUnavailable();
    return;
  }
  reviewRepoID = win->shownRepo().ID;
  const std::string repoID = reviewRepoID;
  // Each load takes a new number, and the completion compares its own with the latest, so of two
  // loads under way just the later one fills the map.
  const uint64_t seq = ++reviewMapSeq;
  win->background<model::ChangeMap>(
      "ai.review.map", {}, [review, repoID](const ctx::Context& c) { return review->ReviewMap(c, repoID); },
      [this, seq, repoID](Result<model::ChangeMap> r) {
        // A newer load is still on its way: the spinner stays for it.
        if (seq != reviewMapSeq) return;
        // Lowered before the tests below, so a load that ends with the dialog hidden or another
        // repository shown doesn't leave the spinner on.
        reviewLoading = false;
        if (!reviewOpen || win->shownRepo().ID != repoID) return;
        if (!r.ok()) {
          reviewLoadErr = errorText(r.error());
          win->reportError(r.error());
        } else {
          applyMap(*r);
        }
        win->redraw();
      });
}

void ChangeReviewDialog::applyMap(const model::ChangeMap& map) {
  reviewMap = map;
  reviewChecked.assign(reviewMap.Changes.size(), true);
  rows_.clear();
  // Holds the top of each row plus the bottom of the last, one entry more than rows_. A folder
  // header is 24 high and a file 40, so one folder with two files gives 0, 24, 64, 104.
  tops_.assign(1, 0.f);
  rows_.reserve(reviewMap.Changes.size() + reviewMap.Dirs.size());
  for (size_t i = 0; i < reviewMap.Changes.size(); ++i) {
    const model::ChangeReview& c = reviewMap.Changes[i];
    const auto& risks = c.Risks;
    // A file tagged as secret starts unticked, so its path isn't handed to the review unless the
    // user ticks it.
    if (std::find(risks.begin(), risks.end(), "secret") != risks.end()) reviewChecked[i] = false;
    // Runs, not groups: a folder whose files come apart gets a header per run.
    if (i == 0 || reviewMap.Changes[i - 1].Dir != c.Dir) {
      // A header row holds the index of the first file in its run, from which the list reads the
      // folder name.
      rows_.push_back({static_cast<int>(i), true});
      tops_.push_back(tops_.back() + 24);
    }
    rows_.push_back({static_cast<int>(i), false});
    tops_.push_back(tops_.back() + 40);
  }
  // Row numbers of the old map mean nothing in the new one, so no row is current.
  cursor_ = -1;
}

// [SECTION] The review

void ChangeReviewDialog::reviewAsk() {
  // One review at a time. The streamed events carry no run number and rely on this: a new run
  // can't start before the completion of the last has lowered the flag.
  if (reviewBusy) return;
  std::vector<std::string> paths = reviewSelectedPaths();
  if (paths.empty()) return;
  auto review = api();
  if (!review) {
    reviewLoadErr = locales::WorkbenchReviewUnavailable();
    win->redraw();
    return;
  }
  const std::string repoID = win->shownRepo().ID;
  reviewBusy = true;
  reviewOutput.clear();
  reviewStream.clear();
  reviewTextSelection.clear();
  reviewStatus.clear();
  reviewCancel = nullptr;
  reviewScope = {};
  reviewReceipt = {};
  reviewStale = false;
  auto onEvent = reviewStreamHandler();
  // Filled by the service in the background and read by the completion; both lambdas share
  // ownership, so it outlives whichever goes first.
  auto out = std::make_shared<model::ReviewOutcome>();
  CancelFunc cancel = win->background(
      "ai.review", {},
      [review, repoID, paths = std::move(paths), onEvent, out](const ctx::Context& c) -> Err {
        return review->ReviewChangesStream(c, repoID, paths, onEvent, *out);
      },
      [this, repoID, out](Err err) {
        // The run's state is cleared before the repository test, so the dialog can ask again even
        // when the answer is dropped because another repository is shown.
        reviewBusy = false;
        reviewStatus.clear();
        reviewCancel = nullptr;
        reviewStream.clear();
        // The answer replaces the stream the selection was made in.
        reviewTextSelection.clear();
        // A review that ends while the dialog is hidden still leaves its answer.
        if (win->shownRepo().ID != repoID) return;
        reviewScope = out->Scope;
        if (!out->Receipt.Digest.empty()) reviewReceipt = out->Receipt;
        // agentTurnText decides from the error and the text whether there is an answer to show.
        // Without one the output stays empty, as it was cleared at the start.
        if (std::optional<std::string> text = agentTurnText(err, out->Text)) reviewOutput = std::move(*text);
        if (err)
          win->reportError(err);
        else
          win->clearError();
        win->redraw();
      });
  // If the completion ran before background returned, busy is already false and the function isn't
  // stored, as there is nothing left to cancel.
  if (reviewBusy) reviewCancel = cancel;
  win->redraw();
}

std::function<void(const model::AIEvent&)> ChangeReviewDialog::reviewStreamHandler() {
  // Runs on the agent's reader task: only the copy of the event crosses to
  // the interface thread, and the poster does nothing once the window is gone.
  std::function<void(Step)> post = win->mainPoster();
  return [this, post](const model::AIEvent& e) { post([this, e] { applyReviewEvent(e); }); };
}

void ChangeReviewDialog::applyReviewEvent(const model::AIEvent& e) {
  // Message texts are appended as pieces of one answer. Any other event sets the status line if it
  // yields a text, and otherwise leaves it alone.
  if (e.Kind == model::AIEventKind::Message)
    reviewStream += e.Text;
  else if (std::string status = agentEventStatus(e); !status.empty())
    reviewStatus = std::move(status);
  win->redraw();
}

void ChangeReviewDialog::reviewCancelTurn() {
  // Nothing to do without a running review, which lets the Close button call this each time.
  if (!reviewCancel) return;
  // The busy flag stays up until the completion arrives; until then the status says that the run
  // is being cancelled.
  reviewCancel();
  reviewStatus = locales::WorkbenchAICancelling();
  win->redraw();
}

void ChangeReviewDialog::reviewCheckFreshness() {
  if (reviewChecking || reviewBusy || reviewReceipt.Digest.empty()) return;
  auto review = api();
  if (!review) return;
  // The fingerprint is taken over the files in the receipt and not over the current ticks.
  // Otherwise ticking another file would change the digest although no file had changed.
  std::vector<std::string> paths;
  paths.reserve(reviewReceipt.Files.size());
  for (const model::ReviewReceiptFile& f : reviewReceipt.Files) paths.push_back(f.Path);
  reviewChecking = true;
  win->redraw();
  const std::string repoID = win->shownRepo().ID;
  win->background<std::string>(
      "ai.review.fingerprint", {},
      [review, repoID, paths = std::move(paths)](const ctx::Context& c) {
        return review->ReviewFingerprint(c, repoID, paths);
      },
      [this](Result<std::string> r) {
        // Lowered on success and failure alike, so the check button comes back.
        reviewChecking = false;
        if (!r.ok()) {
          // A file the receipt lists may no longer be changed: the service
          // refuses, and the stale note keeps what it said before.
          win->reportError(r.error());
          win->redraw();
          return;
        }
        // Any difference between the digests makes the receipt stale; there is no partial match.
        reviewStale = *r != reviewReceipt.Digest;
        win->ShowToast(reviewStale ? locales::WorkbenchReviewStaleToast() : locales::WorkbenchReviewFreshToast());
        win->redraw();
      });
}

void ChangeReviewDialog::openReviewEvidence(const std::string& path, bool staged) {
  // Hides the dialog so the change can be seen, and keeps the answer and the receipt in memory. A
  // later openReview clears them.
  reviewOpen = false;
  workbenchFace->showReviewedChange(path, staged);
  win->redraw();
}

// [SECTION] Drawing

namespace {

void riskChip(const std::string& tag, const designPalette& p) {
  const std::string text = reviewRiskLabel(tag);
  const bool warn = reviewRiskWarns(tag);
  const ImVec2 s = textSize(text, 9);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Four pixels of padding on each side: a text 40 wide gets a box 48 wide. The draw list adds
  // nothing to the layout, so the cursor is moved by hand.
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + s.x + 8, at.y + s.y + 2),
                                            col(warn ? p.WarnWash : p.ChromeAlt), 2);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 4, at.y + 1));
  drawText(text, 9, warn ? p.Warning : p.TextMuted);
  // The empty item at the right end of the box makes the next SameLine start from the edge of the
  // box and not from the edge of its text.
  ImGui::SetCursorScreenPos(ImVec2(at.x + s.x + 8, at.y));
  ImGui::Dummy(ImVec2(0, s.y + 2));
}

}  // namespace

void ChangeReviewDialog::reviewModal() {
  if (!reviewOpen) return;
  // The frame clears this copy on its own dismissal; the member is lowered afterwards.
  bool open = reviewOpen;
  win->designModal(
      open, locales::WorkbenchReviewChanges(),
      [this] {
        const designPalette& p = frame().pal;
        drawWrapped(locales::WorkbenchReviewRulesNote(), 10.5f, p.TextMuted);
        drawWrapped(locales::WorkbenchReviewReadBoundary(), 10, p.TextFaint);
        // The map is blank during a load and after a failed one, so the note waits for a map that
        // has arrived.
        if (reviewMap.StagedOnly && !reviewLoading && reviewLoadErr.empty())
          drawWrapped(locales::WorkbenchReviewStagedOnly(), 10, p.Warning);
        gapY(6);
        if (reviewLoading) {
          agentBusyRow("", locales::WorkbenchReviewLoading(), 11);
        } else if (!reviewLoadErr.empty()) {
          drawWrapped(reviewLoadErr, 11, p.Danger);
        } else if (!reviewMap.Changes.empty()) {
          ImGui::BeginChild("##review-files", ImVec2(420, 380), false);
          reviewFileList();
          ImGui::EndChild();
          ImGui::SameLine(0, 12);
          ImGui::BeginChild("##review-output", ImVec2(0, 380), false);
          reviewOutputPane();
          ImGui::EndChild();
        } else {
          drawWrapped(locales::WorkbenchReviewEmpty(), 11.5f, p.TextMuted);
        }
        gapY(10);
        reviewFooter();
      },
      820, 0, "review-changes");
  // The frame's own close only hides the dialog; a running review goes on.
  if (!open) {
    reviewOpen = false;
    win->redraw();
  }
}

void ChangeReviewDialog::reviewFileList() {
  const designPalette& p = frame().pal;
  SelectListRows rows;
  rows.count = rows_.size();
  rows.key = [this](size_t i) {
    const mapRow& r = rows_[i];
    // A header and the first file of its run share one change index, so the prefix keeps their
    // keys apart: "d:0" and "f:0".
    return (r.header ? "d:" : "f:") + std::to_string(r.change);
  };
  rows.header = [this](size_t i) { return rows_[i].header; };
  SelectListOptions opts;
  // Gives the list the uneven row heights worked out by applyMap. The vector must stay in step
  // with rows_, which is why the two are filled and cleared together.
  opts.tops = &tops_;
  opts.size = ImVec2(0, 0);
  selectList("##review-map", SelectListBinding{&cursor_, &chosen_}, rows, opts, [&](const SelectListRow& row) {
    const mapRow& r = rows_[row.index];
    const model::ChangeReview& c = reviewMap.Changes[static_cast<size_t>(r.change)];
    if (r.header) {
      ImGui::SetCursorScreenPos(ImVec2(row.min.x + 4, row.min.y + 8));
      drawText(reviewFolderLabel(c.Dir), 9, p.TextFaint, Stack::Mono);
      if (win->probing()) probeItem("review-folder:" + reviewFolderLabel(c.Dir), row.min, row.max);
      return;
    }
    const size_t i = static_cast<size_t>(r.change);
    ImGui::SetCursorScreenPos(ImVec2(row.min.x + 4, row.min.y + 4));
    // The checkbox works on a copy, written back when it is clicked. The bounds are tested both
    // times, as the ticks are a separate list from the changes.
    bool on = i < reviewChecked.size() && reviewChecked[i];
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Checkbox("##review-check", &on) && i < reviewChecked.size()) {
      reviewChecked[i] = on;
      win->redraw();
    }
    if (win->probing()) probeItem("review-check:" + c.Path, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true,
                                  on ? "on" : "off");
    ImGui::PopID();
    // The checkbox is still the last item here, so its right edge places the name and the counts;
    // an item drawn before this line would shift them.
    const float x = ImGui::GetItemRectMax().x + 8;
    ImGui::SetCursorScreenPos(ImVec2(x, row.min.y + 3));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A long path is cut at the edge of the row and doesn't run out over what lies beside it.
    dl->PushClipRect(ImVec2(x, row.min.y), row.max, true);
    drawText(reviewPathInFolder(c), 11, p.Text);
    dl->PopClipRect();
    ImGui::SetCursorScreenPos(ImVec2(x, row.min.y + 22));
    drawText(reviewLineCounts(c.Additions, c.Deletions), 9, p.TextFaint, Stack::Mono);
    for (const std::string& tag : c.Risks) {
      ImGui::SameLine(0, 4);
      riskChip(tag, p);
    }
    if (win->probing()) probeItem("review-file:" + c.Path, row.min, row.max);
  });
}

void ChangeReviewDialog::reviewOutputPane() {
  const designPalette& p = frame().pal;
  if (reviewBusy) agentBusyRow(reviewStatus, locales::WorkbenchReviewBusy(), 10.5f);
  // The growing stream is shown during a run and the stored output afterwards. While busy an empty
  // text still gets its pane, with the busy row above it.
  const std::string& text = reviewBusy ? reviewStream : reviewOutput;
  if (text.empty() && !reviewBusy) {
    drawWrapped(locales::WorkbenchReviewPlaceholder(), 11, p.TextMuted);
    return;
  }
  // Height kept free for the lines drawn below the text, so the conditions here must match those
  // further down. A scope line, a fresh receipt and its files take 16 + 16 + 86 = 118, which
  // leaves 262 of 380.
  float below = 0;
  if (reviewScope.Files > 0) below += 16 + (reviewScope.Truncated ? 16 : 0);
  if (!reviewReceipt.Digest.empty()) below += 16 + (reviewStale ? 30 : 0);
  if (!reviewReceipt.Files.empty()) below += 16 + 64 + 6;
  ImGui::BeginChild("##review-text", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - below, 80.f)), false);
  {
    // The unfinished stream is plain selectable text; the finished answer is laid out as Markdown.
    if (reviewBusy) {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
      selectableWrapped(reviewTextSelection, "##review-answer", text, 10.5f, p.Text, Stack::Mono,
                        [this](std::string t) { win->copyToClipboard(t); });
      ImGui::PopStyleVar();
    } else {
      agentAnswerMarkdown(*win, reviewMarkdown, text, std::max(40.f, ImGui::GetContentRegionAvail().x - 8));
    }
  }
  ImGui::EndChild();
  if (win->probing()) probeItem("review-output", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (reviewScope.Files > 0) {
    drawText(reviewScopeLine(), 9, p.TextFaint);
    if (reviewScope.Truncated) drawWrapped(locales::WorkbenchReviewTruncated(), 9, p.Warning);
  }
  if (!reviewReceipt.Digest.empty()) {
    drawText(reviewReceiptLine(), 9, p.TextFaint, Stack::Mono);
    if (win->probing()) probeItem("review-receipt:" + reviewReceiptLine(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (reviewStale) drawWrapped(locales::WorkbenchReviewStale(), 9, p.Warning);
  }
  if (!reviewReceipt.Files.empty()) {
    drawText(locales::WorkbenchReviewEvidence(), 9, p.TextFaint);
    ImGui::BeginChild("##review-evidence", ImVec2(0, 64), false);
    // The clicked file is copied and opened after EndChild, so the child is closed before the
    // dialog is hidden.
    std::optional<std::pair<std::string, bool>> open;
    for (size_t i = 0; i < reviewReceipt.Files.size(); ++i) {
      const model::ReviewReceiptFile& f = reviewReceipt.Files[i];
      // The index keeps apart the links of two entries with the same path.
      ImGui::PushID(static_cast<int>(i));
      if (linkButton(f.Path)) open = std::make_pair(f.Path, f.Staged);
      if (win->probing()) probeItem("review-evidence:" + f.Path, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::PopID();
    }
    ImGui::EndChild();
    if (open) openReviewEvidence(open->first, open->second);
  }
}

void ChangeReviewDialog::reviewFooter() {
  const designPalette& p = frame().pal;
  ImGui::PushID("review-footer");
  if (ghostButton(locales::WorkbenchReviewSelectAll())) setAllChecked(true);
  ImGui::SameLine(0, 8);
  if (ghostButton(locales::WorkbenchReviewClear())) setAllChecked(false);
  ImGui::SameLine(0, 8);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
  const int checked = reviewCheckedCount();
  drawText(locales::WorkbenchReviewSelected(std::to_string(checked)), 9, p.TextMuted);
  const std::string ask = locales::WorkbenchReviewAsk(), cancel = locales::WorkbenchAICancel();
  const std::string check = locales::WorkbenchReviewCheck(), copy = locales::WorkbenchReviewCopy();
  const std::string close = locales::WorkbenchClose();
  // Width of the button group on the right, gaps included. With ask 90 and close 50 it is 148; an
  // answer adds check and copy and two more gaps of 8.
  float right = (reviewBusy ? ghostButtonWidth(cancel) : primaryButtonWidth(ask)) + 8 + ghostButtonWidth(close);
  if (!reviewOutput.empty()) right += ghostButtonWidth(check) + ghostButtonWidth(copy) + 16;
  ImGui::SameLine(0, 8);
  // Takes back the 6 pixels by which the count was lowered to line up with the button texts.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 6);
  // Pushes the group to the right edge, but not back over the count when the footer is narrow.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - right));
  if (reviewBusy) {
    if (ghostButton(cancel)) reviewCancelTurn();
  } else if (primaryActionButton(ask, false, checked > 0 && win->svc().AI != nullptr)) {
    reviewAsk();
  }
  if (!reviewOutput.empty()) {
    ImGui::SameLine(0, 8);
    // Disabled during a check or a review, the same cases in which reviewCheckFreshness would
    // return without doing anything.
    if (ghostButton(check, !reviewChecking && !reviewBusy)) reviewCheckFreshness();
    ImGui::SameLine(0, 8);
    if (ghostButton(copy)) win->copyToClipboard(reviewOutput);
  }
  ImGui::SameLine(0, 8);
  if (ghostButton(close)) {
    // This button stops a running review before hiding the dialog, while the frame's own close
    // lets it run on.
    reviewCancelTurn();
    reviewOpen = false;
    win->redraw();
  }
  ImGui::PopID();
}

void ChangeReviewDialog::paletteCommands(PaletteSink& sink) {
  // Listed for any open repository; openReview does nothing if it isn't ready or there is no AI
  // service.
  if (sink.facts().inRepo)
    sink.add(paletteSlot::ChangeReview, locales::WorkbenchReviewChanges(), "", "iconSparkles",
             [this] { openReview(); });
}

}  // namespace fq::views
