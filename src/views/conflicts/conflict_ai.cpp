// The agent's conflict suggestions: the state bound to one file of one
// repository, the streamed request, storing its outcome, applying one edited
// suggestion through the open editor, the staleness check and the dialog.
#include "views/conflicts/conflicts.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/agent/ai_rail_face.h"
#include "views/ui/format.h"
#include "views/settings/settings_window_face.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] state

const std::string& ConflictAI::editorPath() const {
  // A function-local static gives the returned reference something that outlives the call when
  // neither editor is open.
  static const std::string none;
  // The three-way editor wins when both flags are set. editorBlocks() tests them in the same
  // order, so the path and the blocks come from the same editor.
  if (threeWay->threeWayOpen) return threeWay->threeWayPath;
  if (blocks->conflictOpen) return blocks->conflictPath;
  return none;
}

// Returns a reference into the editor's own state, so a caller that needs the blocks after the
// editor changes has to copy them, as the apply does.
const std::vector<model::ConflictBlock>& ConflictAI::editorBlocks() const {
  static const std::vector<model::ConflictBlock> none;
  if (threeWay->threeWayOpen) return threeWay->threeWayBlocks;
  if (blocks->conflictOpen) return blocks->conflictBlocks;
  return none;
}

// Puts the state back to its defaults but carries the request number over. If it restarted at 0, a
// completion still on its way with number 1 would match the next request and be taken for its
// answer.
void ConflictAI::resetConflictAI() {
  const uint64_t seq = conflictAISeq;
  resetKeepingLinks<ConflictAILinks>(*this);
  conflictAISeq = seq;
}

// Binds the state to one file of one repository. Asking again for the same pair keeps the
// suggestions and edits, and a change of either part drops them, including the busy flag of a
// request still running for the old file.
void ConflictAI::prepareConflictAI(const std::string& path) {
  const std::string& repoID = win->shownRepo().ID;
  if (conflictAIPath == path && conflictAIRepoID == repoID) return;
  resetConflictAI();
  conflictAIPath = path;
  conflictAIRepoID = repoID;
}

void ConflictAI::markConflictAIStale(const std::string& path) {
  // Without a receipt digest no answer is stored for the file, so there is nothing that could go
  // stale.
  if (conflictAIPath == path && !conflictAIReceipt.Digest.empty()) conflictAIStale = true;
}

bool ConflictAI::conflictAISuggestEnabled(bool busy, bool hasBlocks) const {
  // Tests that an agent service exists, not that it is configured. An unconfigured one still lets
  // the user ask, and suggestConflictWithAI() then explains the problem in the dialog.
  return !busy && hasBlocks && !conflictAIBusy && !conflictAIApplying && win->svc().AI;
}

// [SECTION] request

void ConflictAI::conflictAIFail(const Err& err) {
  // The code and text stay here for the dialog, while reportError() tells the window as well. The
  // code also decides whether conflictAIBody() offers the settings link.
  conflictAIErrCode = apperr::CodeOf(err);
  conflictAIErrText = errorText(err);
  win->reportError(err);
  win->redraw();
}

void ConflictAI::suggestConflictWithAI() {
  if (conflictAIBusy || conflictAIApplying) return;
  const std::string path = editorPath();
  const std::vector<model::ConflictBlock>& shown = editorBlocks();
  if (path.empty() || shown.empty()) return;
  // Binding and opening come before the checks on the agent, so that their errors are stored for
  // this file and the dialog is there to show them.
  prepareConflictAI(path);
  conflictAIOpen = true;
  const auto& ai = win->svc().AI;
  if (!ai || !ai->Configured())
    return conflictAIFail(apperr::New(apperr::Kind::AIUnconfigured, "ai.conflict.suggest", "no ACP agent configured"));
  // Conflict suggestions are a separate interface that an agent service may or may not implement.
  // The cast yields null for one that does not.
  auto api = std::dynamic_pointer_cast<ports::AIConflictAPI>(ai);
  if (!api)
    return conflictAIFail(apperr::New(apperr::Kind::AIUnsupported, "ai.conflict.suggest", "conflict suggestions are unavailable"));

  // The IDs are copied because the work runs later, when the editor's blocks may have changed.
  std::vector<std::string> ids;
  ids.reserve(shown.size());
  for (const model::ConflictBlock& b : shown) ids.push_back(b.ID);
  // From here on, events and completions holding a lower number are ignored.
  const uint64_t seq = ++conflictAISeq;
  conflictAIBusy = true;
  conflictAICancel = nullptr;
  // Everything left from the previous answer goes now, so the dialog never mixes old cards with
  // the new stream.
  conflictAIStream.clear();
  conflictAIStatus.clear();
  conflictAIReceipt = {};
  conflictAISuggestions.clear();
  conflictAIEdits.clear();
  conflictAIUnparsed.clear();
  conflictAIUnknown.clear();
  conflictAIDuplicates.clear();
  conflictAIUnterminated = conflictAIEmpty = conflictAIStale = false;
  conflictAIRaw.clear();
  conflictAIErrCode.clear();
  conflictAIErrText.clear();
  conflictAIScope = {};
  // A provisional scope for the dialog to show while the request runs. The outcome replaces it if
  // it brings one of its own.
  conflictAIScope.Path = path;
  conflictAIScope.Blocks = static_cast<int>(ids.size());
  conflictAIScope.BlockIDs = ids;

  const std::string repoID = win->shownRepo().ID;
  // Fetched here and captured by value, so the agent's task can post without reaching through the
  // window.
  std::function<void(Step)> post = win->mainPoster();
  // Runs on the agent's task: each event is posted with its request's number.
  auto onEvent = [this, post, seq](const model::AIEvent& e) {
    // The event is copied into the posted step, because the reference need not be valid by the
    // time the step runs.
    post([this, seq, e] {
      if (seq != conflictAISeq) return;
      // Message text piles up into the stream. Other kinds replace the status line, and one
      // without a status text leaves the previous status standing.
      if (e.Kind == model::AIEventKind::Message)
        conflictAIStream += e.Text;
      else if (std::string status = agentEventStatus(e); !status.empty())
        conflictAIStatus = std::move(status);
      win->redraw();
    });
  };
  // Shared by the work, which fills it, and the completion, which reads it after this function has
  // returned.
  auto out = std::make_shared<model::ConflictAIOutcome>();
  CancelFunc cancel = win->background(
      "ai.conflict.suggest", {},
      [api, repoID, path, ids, onEvent, out](const ctx::Context& c) -> Err {
        return api->SuggestConflictResolutionStream(c, repoID, path, ids, onEvent, *out);
      },
      [this, seq, repoID, path, out](Err err) {
        // An older request touches nothing, not even the busy state of the
        // one that replaced it: that one keeps its cancel until it ends.
        if (seq != conflictAISeq) return;
        // The latest request has ended, wherever the window is now: nothing
        // else would ever clear its busy state.
        conflictAIBusy = false;
        // Dropped together with the busy flag, so cancelConflictAISuggest() has nothing to call
        // once the request is over.
        conflictAICancel = nullptr;
        conflictAIStatus.clear();
        // The number alone does not prove that the answer belongs here: binding to another file
        // keeps it. An answer for f.txt that ends after a move to g.txt passes the number check
        // and is dropped by the path.
        if (path != conflictAIPath || repoID != conflictAIRepoID || repoID != win->shownRepo().ID) return;
        applyConflictAIOutcome(err, *out);
      });
  // Kept only while this request is still running. If its completion had already run inside
  // background(), storing the cancel would leave one behind for a finished request.
  if (conflictAIBusy && seq == conflictAISeq) conflictAICancel = cancel;
  win->redraw();
}

// Stores whatever arrived before looking at the error, so a failed or cancelled request still
// shows the part of the reply it got.
void ConflictAI::applyConflictAIOutcome(const Err& err, const model::ConflictAIOutcome& out) {
  // An outcome without a path carries no scope, and the provisional one from the start of the
  // request stays.
  if (!out.Scope.Path.empty()) conflictAIScope = out.Scope;
  if (!out.Receipt.Path.empty()) conflictAIReceipt = out.Receipt;
  conflictAISuggestions = out.Suggestions;
  // The edits run parallel to the suggestions, matched by index, and start out as the proposed
  // texts.
  conflictAIEdits.clear();
  for (const model::ConflictSuggestion& s : conflictAISuggestions) conflictAIEdits.push_back(s.Proposed);
  conflictAIUnparsed = out.Unparsed;
  conflictAIUnknown = out.Unknown;
  conflictAIDuplicates = out.Duplicates;
  conflictAIUnterminated = out.Unterminated;
  conflictAIRaw = out.Raw;
  // Empty means a successful but blank reply. A reply with text that gave no suggestions does not
  // count, and conflictAIResponse() shows its raw text instead.
  conflictAIEmpty = !err && base::TrimSpace(conflictAIRaw).empty() && conflictAISuggestions.empty();
  conflictAIStale = false;
  if (err) {
    conflictAIFail(err);
    return;
  }
  conflictAIErrCode.clear();
  conflictAIErrText.clear();
  win->clearError();
  win->redraw();
}

// Asks the request to stop but leaves it busy. The completion is what clears the busy flag and the
// cancel, so no new request can start for this file before then.
void ConflictAI::cancelConflictAISuggest() {
  if (!conflictAICancel) return;
  conflictAICancel();
  conflictAIStatus = locales::WorkbenchAICancelling();
  win->redraw();
}

// [SECTION] apply and staleness

void ConflictAI::applyConflictAISuggestion(size_t index) {
  // One apply at a time, and none against a file known to differ from the one the agent saw.
  if (conflictAIBusy || conflictAIApplying || conflictAIStale || index >= conflictAISuggestions.size()) return;
  const std::string path = editorPath();
  if (path.empty() || path != conflictAIPath || conflictAIRepoID != win->shownRepo().ID) return;
  if (conflictAIEdits.size() <= index) conflictAIEdits.resize(index + 1);
  // Copied for the work and sent with its spaces and line ends. Trimming serves the blank test
  // alone.
  const std::string text = conflictAIEdits[index];
  if (base::TrimSpace(text).empty()) return;
  auto git = win->svc().Operations;
  if (!git) return;
  const bool inThreeWay = threeWay->threeWayOpen;
  // Snapshots from before the write. The editor's write result needs the old blocks to tell which
  // draft belongs to which remaining block, and the blocks on screen may be replaced meanwhile.
  auto before = std::make_shared<const std::vector<model::ConflictBlock>>(editorBlocks());
  auto draftsBefore = std::make_shared<const std::vector<std::string>>(inThreeWay ? threeWay->threeWayDrafts
                                                                                  : blocks->conflictDrafts);
  const std::string blockID = conflictAISuggestions[index].BlockID;
  const std::string repoID = win->shownRepo().ID;
  conflictAIApplying = true;
  win->background<model::ConflictResult>(
      "git.conflict.ai.apply", {},
      [git, repoID, path, blockID, text](const ctx::Context& c) {
        return git->ApplyConflictResult(c, repoID, path, blockID, text);
      },
      [this, repoID, path, blockID, before, draftsBefore](Result<model::ConflictResult> result) {
        // Cleared before any early return, since a result that is dropped would otherwise block
        // every later request and apply.
        conflictAIApplying = false;
        if (repoID != win->shownRepo().ID || path != conflictAIPath || path != editorPath()) return;
        if (!result.ok()) {
          win->reportError(result.error());
          return;
        }
        win->clearError();
        // The write changed the file, so the receipt's digest no longer describes it. The
        // remaining cards stay visible but cannot be applied until a recheck or a new answer
        // clears the flag.
        conflictAIStale = true;
        // Walks from the back so that erasing does not shift entries still to be visited. With
        // three cards, i takes 2, 1 and 0. Going through all of them also removes a second card
        // for the same block.
        for (size_t i = conflictAISuggestions.size(); i-- > 0;) {
          if (conflictAISuggestions[i].BlockID != blockID) continue;
          conflictAISuggestions.erase(conflictAISuggestions.begin() + static_cast<long>(i));
          if (i < conflictAIEdits.size()) conflictAIEdits.erase(conflictAIEdits.begin() + static_cast<long>(i));
        }
        // Brings the two lists back to equal length, whatever the edits held before.
        conflictAIEdits.resize(conflictAISuggestions.size());
        if (threeWay->threeWayOpen) {
          // Its drafts as they were when the apply started.
          threeWay->threeWayDrafts = *draftsBefore;
          threeWay->applyThreeWayWriteResult(*result, *before);
        } else if (blocks->conflictOpen) {
          blocks->applyConflictWriteResult(*result, *before);
        }
        // Either editor's write result also reads the status and the diff again.
        if (!result->Resolved) win->ShowToast(locales::WorkbenchConflictAIApplied());
        win->redraw();
      });
  win->redraw();
}

// Compares the file's current digest with the one in the receipt. It does not raise the request
// number, so it displaces no request, but a request started meanwhile makes its result obsolete.
void ConflictAI::recheckConflictAI(const std::string& path) {
  if (path != conflictAIPath || conflictAIReceipt.Digest.empty() || conflictAIBusy || conflictAIApplying) return;
  auto api = std::dynamic_pointer_cast<ports::AIConflictAPI>(win->svc().AI);
  if (!api) return;
  const uint64_t seq = conflictAISeq;
  const std::string repoID = win->shownRepo().ID, digest = conflictAIReceipt.Digest;
  win->background<bool>(
      "ai.conflict.fingerprint", {},
      [api, repoID, path, digest](const ctx::Context& c) -> Result<bool> {
        auto now = api->ConflictSuggestionDigest(c, repoID, path);
        // A file that cannot be read now is no reason to throw the suggestions away.
        return now.ok() && *now != digest;
      },
      [this, seq, repoID, path](Result<bool> changed) {
        if (seq != conflictAISeq || path != conflictAIPath || repoID != win->shownRepo().ID || !changed.ok()) return;
        // Works in both directions: a file that is back to the content the agent saw makes its
        // suggestions usable again.
        conflictAIStale = *changed;
        win->redraw();
      });
}

// [SECTION] lines

std::string ConflictAI::conflictAIScopeLine() const {
  // Before a first request the scope holds no count, so the blocks in the open editor are counted
  // instead.
  const int n = conflictAIScope.Blocks > 0 ? conflictAIScope.Blocks : static_cast<int>(editorBlocks().size());
  return locales::WorkbenchConflictAIScope(conflictAIPath, std::to_string(n));
}

std::string ConflictAI::conflictAIReceiptLine() const {
  const std::string agent = conflictAIReceipt.Agent.empty() ? "ACP" : conflictAIReceipt.Agent;
  const std::string model = conflictAIReceipt.Model.empty() ? "—" : conflictAIReceipt.Model;
  return locales::WorkbenchConflictAIReceipt(agent, model, std::to_string(conflictAIReceipt.BlockIDs.size()));
}

// [SECTION] dialog

void conflictAIPreviewColumn(const std::string& label, const std::string& text, const char* prefix, size_t limit,
                             Color tint) {
  const designPalette& p = frame().pal;
  drawText(label, 10, p.TextMuted, Stack::UI, Weight::SemiBold);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(col(tint)));
  ImGui::BeginChild(label.c_str(), ImVec2(0, 84), false);
  const std::vector<std::string> lines = splitConflictLines(text);
  if (base::TrimSpace(text).empty()) {
    drawWrapped(std::string(prefix) + " —", 9, p.Text, Stack::Mono);
  } else {
    for (size_t i = 0; i < lines.size() && i < limit; ++i)
      drawWrapped(std::string(prefix) + " " + lines[i], 9, p.Text, Stack::Mono);
    if (lines.size() > limit) drawText("…", 9, p.TextMuted, Stack::Mono);
  }
  // ImGui wants EndChild() after each BeginChild(), whatever that returned.
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void ConflictAI::conflictAIDiffPreview(const model::ConflictBlock* block, const std::string& edit) {
  const designPalette& p = frame().pal;
  // Two equal columns with a gap of 10 between them: 610 available gives 300 each.
  const float w = (ImGui::GetContentRegionAvail().x - 10) / 2;
  ImGui::BeginGroup();
  ImGui::PushItemWidth(w);
  ImGui::BeginChild("##ai-removed", ImVec2(w, 104), false, ImGuiWindowFlags_NoScrollbar);
  // A suggestion whose block is not in the editor has no text to compare with, so this side is
  // drawn as blank.
  conflictAIPreviewColumn(locales::WorkbenchConflictAIRemoved(), block ? block->Ours : std::string(), "-", 30,
                          p.DelWash);
  ImGui::EndChild();
  ImGui::SameLine(0, 10);
  ImGui::BeginChild("##ai-added", ImVec2(w, 104), false, ImGuiWindowFlags_NoScrollbar);
  conflictAIPreviewColumn(locales::WorkbenchConflictAIAdded(), edit, "+", 30, p.AddWash);
  ImGui::EndChild();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

void ConflictAI::conflictAISuggestionCard(size_t index) {
  const designPalette& p = frame().pal;
  const model::ConflictSuggestion& s = conflictAISuggestions[index];
  // The edit is bound by reference to the input below, so its slot must exist first.
  if (conflictAIEdits.size() <= index) conflictAIEdits.resize(index + 1);
  const std::vector<model::ConflictBlock>& shown = editorBlocks();
  const model::ConflictBlock* block = nullptr;
  size_t position = 0;
  // Looks the block up by ID, since its position changes as others are resolved. If it is not
  // found, block stays null, the title falls back to a general one and the button is disabled.
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].ID == s.BlockID) {
      block = &shown[i];
      position = i;
      break;
    }
  const std::string title = block ? locales::WorkbenchConflictBlock(std::to_string(position + 1),
                                                                    std::to_string(block->StartLine))
                                  : locales::WorkbenchConflictAIApply();
  // The widgets in every card share the same labels, so the index keeps their ImGui IDs apart.
  ImGui::PushID(static_cast<int>(index));
  conflictCard("##ai-card", 8, [&] {
    drawText(title, 11.5f, p.Text, Stack::UI, Weight::SemiBold);
    const std::string note = base::TrimSpaceCopy(s.Note);
    if (!note.empty()) {
      ImGui::SameLine(0, 8);
      drawWrapped(note, 10.5f, p.TextMuted);
    }
    drawText(locales::WorkbenchConflictAIEditHint(), 10, p.TextFaint);
    conflictAIDiffPreview(block, conflictAIEdits[index]);
    const float w = ImGui::GetContentRegionAvail().x;
    // Edits the stored text in place. The preview above was already drawn from the old text, so
    // the redraw brings it up to date.
    if (ImGui::InputTextMultiline("##ai-edit", &conflictAIEdits[index], ImVec2(w, 60))) win->redraw();
    probeItem("conflict-ai-edit:" + s.BlockID, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // Mirrors the main refusals in applyConflictAISuggestion(), which checks again for itself.
    const bool enabled = block && !conflictAIStale && !conflictAIBusy && !conflictAIApplying &&
                         !base::TrimSpace(conflictAIEdits[index]).empty();
    const std::string apply = locales::WorkbenchConflictAIApply();
    // Aligns the button to the right edge, but never left of the cursor when the card is narrower
    // than the button.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - primaryButtonWidth(apply)));
    if (primaryActionButton(apply, false, enabled)) applyConflictAISuggestion(index);
  });
  ImGui::PopID();
}

void ConflictAI::conflictAIResponse() {
  const designPalette& p = frame().pal;
  if (conflictAIEmpty) drawWrapped(locales::WorkbenchConflictAIEmpty(), 11, p.TextMuted);
  // The raw reply is shown when parsing gave no cards, stopped at an unclosed part or met unknown
  // IDs, so the user can read what the cards leave out.
  const bool raw = (!conflictAIRaw.empty() && conflictAISuggestions.empty()) || conflictAIUnterminated ||
                   !conflictAIUnknown.empty();
  if (raw) {
    drawWrapped(locales::WorkbenchConflictAIRaw(), 11, p.Warning);
    ImGui::BeginChild("##ai-raw", ImVec2(0, 110), true);
    drawWrapped(conflictAIRaw, 10, p.Text, Stack::Mono);
    ImGui::EndChild();
  }
  // The count of unanswered blocks is shown only beside some cards. With none, the raw reply
  // already says it.
  if (!conflictAISuggestions.empty() && !conflictAIUnparsed.empty())
    drawWrapped(locales::WorkbenchConflictAIUnparsed(std::to_string(conflictAIUnparsed.size()),
                                                     std::to_string(conflictAIScope.BlockIDs.size())),
                11, p.Warning);
  if (conflictAIUnterminated) drawWrapped(locales::WorkbenchConflictAIUnterminated(), 11, p.Warning);
  if (!conflictAIUnknown.empty()) drawWrapped(locales::WorkbenchConflictAIUnknown(), 11, p.Warning);
  if (!conflictAIDuplicates.empty()) drawWrapped(locales::WorkbenchConflictAIDuplicate(), 11, p.Warning);
  for (size_t i = 0; i < conflictAISuggestions.size(); ++i) conflictAISuggestionCard(i);
  if (!conflictAIReceipt.Digest.empty()) {
    drawWrapped(conflictAIReceiptLine(), 10, p.TextMuted, Stack::Mono);
    if (conflictAIStale) drawWrapped(locales::WorkbenchConflictAIStale(), 11, p.Warning);
  }
}

void ConflictAI::conflictAIBody() {
  const designPalette& p = frame().pal;
  drawText(conflictAIScopeLine(), 11, p.TextMuted);
  // Zero until an outcome brings a size.
  if (conflictAIScope.Bytes > 0) {
    ImGui::SameLine(0, 8);
    drawText(locales::WorkbenchConflictAIBytes(formatBytes(conflictAIScope.Bytes)), 11, p.TextFaint);
  }
  drawWrapped(locales::WorkbenchConflictAIDisclosure(conflictAIPath), 10.5f, p.TextFaint);
  if (conflictAIScope.Truncated) drawWrapped(locales::WorkbenchConflictAIBudget(), 10.5f, p.Warning);
  if (!conflictAIErrCode.empty()) {
    drawWrapped(conflictAIErrText, 11, p.Danger);
    if (conflictAIErrCode == "ai_unconfigured" || conflictAIErrCode == "ai_auth")
      if (linkButton(locales::WorkbenchAIOpenSettings())) settingsWindowFace->openAISettings();
  }
  auto busyLine = [&](const std::string& text) {
    // The spinner takes no layout space of its own, so a dummy 12 wide holds its place. Centred at
    // 6 with radius 5, it spans 1 to 11.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    spinner(ImVec2(at.x + 6, at.y + h / 2 + 1), 5, p.TextMuted);
    ImGui::Dummy(ImVec2(12, h));
    ImGui::SameLine(0, 8);
    drawText(text, 11, p.TextMuted);
  };
  if (conflictAIApplying) {
    busyLine(locales::WorkbenchConflictAIApplying());
  } else if (conflictAIBusy) {
    const std::string status = base::TrimSpaceCopy(conflictAIStatus);
    busyLine(status.empty() ? locales::WorkbenchConflictAIStreaming() : status);
    if (!base::TrimSpace(conflictAIStream).empty()) {
      ImGui::BeginChild("##ai-conflict-stream", ImVec2(0, 130), true);
      drawWrapped(conflictAIStream, 9.5f, p.Text, Stack::Mono);
      ImGui::EndChild();
    }
  }
  // Cards and notes are hidden while anything runs, so an edit cannot change under an apply. They
  // return with their texts afterwards.
  if (!conflictAIBusy && !conflictAIApplying) conflictAIResponse();
}

void ConflictAI::conflictAIModal() {
  // Another repository hides the dialog without clearing its open flag, so it comes back when its
  // own repository is shown again.
  if (!conflictAIOpen || conflictAIPath.empty() || conflictAIRepoID != win->shownRepo().ID) return;
  const designPalette& p = frame().pal;
  auto [ww, wh] = win->windowSize();
  // At most 820 wide and 94 percent of the window: a window of 1000 gives 820, one of 800 gives
  // 752. A size not known yet falls back to the maximum.
  const float w = ww > 0 ? std::min(820.f, ww * 0.94f) : 820.f;
  const float h = wh > 0 ? std::min(700.f, wh * 0.9f) : 700.f;
  // A copy for the frame to clear, so that a close can be handled after the modal is drawn.
  bool open = conflictAIOpen;
  win->designModal(
      open, locales::WorkbenchConflictAISuggest(),
      [&] {
        drawText(conflictAIPath, 11, p.TextMuted, Stack::Mono);
        if (conflictAIBusy) {
          ImGui::SameLine(0, 12);
          if (ghostButton(locales::WorkbenchAICancel())) cancelConflictAISuggest();
        }
        // Leaves 130 for the header and frame, so a height of 700 gives a body of 570. The floor
        // of 120 keeps it usable in a low window.
        ImGui::BeginChild("##conflict-ai-body", ImVec2(0, std::max(120.f, h - 130)), false);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
        conflictAIBody();
        ImGui::PopStyleVar();
        ImGui::EndChild();
      },
      w, h, "conflict-ai");
  // The frame's close hides the dialog; while a request runs it cancels it first.
  if (!open) {
    if (conflictAIBusy) cancelConflictAISuggest();
    conflictAIOpen = false;
  }
}

}  // namespace fq::views
