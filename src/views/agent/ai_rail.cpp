// The AI rail: its turns (commit-message draft and diff explanation), their
// streamed events, the scope note, the secret check, the rail and the
// explanation dialog.
#include "views/agent/ai_rail.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "ctx/context.h"
#include "locales/catalog_gen.h"
#include "views/agent/ai_rail_face.h"
#include "views/agent/branch_review.h"
#include "views/diff/diff_view_face.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/frame/palette_command.h"
#include "views/settings/settings_window_face.h"
#include "views/ui/text_selection.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Rules

std::string aiScopeNote(const model::AIScope& scope) {
  std::string out = locales::WorkbenchAIScopeExcluded() + " " + locales::WorkbenchAIScopeFields();
  // The limits are named only when the measurement was cut by them; otherwise the note goes
  // straight on to the read boundary.
  if (scope.Truncated)
    out += " " + locales::WorkbenchAIScopeCapped(std::to_string(scope.FilesLimit), formatBytes(scope.BytesLimit));
  out += " " + locales::WorkbenchAIScopeReadBoundary();
  return out;
}

namespace {

// In the order they are tried; the forms are the services' published ones.
constexpr std::array<std::string_view, 16> kSecretMarkers = {
    "begin private key", "begin rsa private", "begin openssh private", "aws_secret_access_key",
    "api_key=",          "apikey=",           "secret_key=",           "-----begin ",
    "xoxb-",             "xoxp-",             "ghp_",                  "gho_",
    "sk-proj-",          "sk_live_",          "password=",             "passwd=",
};

}  // namespace

// The text is copied because a view cannot be changed in place. Only A to Z are folded, whatever
// the locale, so the bytes of UTF-8 characters stay as they are: "API_KEY=x" becomes "api_key=x"
// and matches "api_key=".
bool textLooksSecretive(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  // The markers are compared as they stand, so a marker added to the table must be in lower case
  // or it can never match.
  for (std::string_view m : kSecretMarkers)
    if (lower.find(m) != std::string::npos) return true;
  return false;
}

// Each line is tested on its own and the first hit ends the scan. aiExplain uses the answer to
// decide whether to ask before it starts a turn.
bool diffLooksSecretive(const model::Diff& diff) {
  // Removed lines leave with the change; what stays or arrives is what the agent would read.
  for (const model::Hunk& h : diff.Hunks)
    for (const model::DiffLine& l : h.Lines)
      if ((l.Kind == '+' || l.Kind == ' ') && textLooksSecretive(l.Text)) return true;
  // The path is tested last, so a diff without hunks is still judged by its name.
  return textLooksSecretive(diff.Path);
}

// [SECTION] Turns

void AIRail::toggleAIRail() {
  // Closing changes nothing but the flag, so a running turn goes on and its result is there when
  // the rail is opened again.
  aiRailOpen = !aiRailOpen;
  if (aiRailOpen) {
    workbenchFace->closeQueueDrawer();
    // The rail lists the first commits of this history; it is loaded here only when there is none
    // yet to show.
    if (historyFace->shownHistory().empty()) historyFace->reloadHistory();
  }
  win->redraw();
}

// A missing service and one without configuration end the same way. `op` goes into the error to
// tell which action was refused.
bool AIRail::aiReady(const char* op) {
  const auto& ai = win->svc().AI;
  if (ai && ai->Configured()) return true;
  win->reportError(apperr::New(apperr::Kind::AIUnconfigured, op, "not configured"));
  win->redraw();
  return false;
}

// With 2 staged and 5 unstaged the count is 2; with none staged it is 5. Zero means there is
// nothing to draft from, and the callers stop with a banner.
int AIRail::aiChangeCount() const {
  const model::Worktree& st = win->shown().status();
  return st.Staged > 0 ? st.Staged : st.Unstaged;
}

// Call it before reading aiTurn or making the stream handler, since both must carry the new
// number. Raising the number makes the callbacks of an earlier turn stale. The former suggestion
// and explanation are left alone here; the explanation's caller clears its own.
void AIRail::beginTurn() {
  ++aiTurn;
  aiBusy = true;
  aiCancelRequested = false;
  aiNotice.clear();
  aiNoticeFailed = false;
  aiStream.clear();
  aiStreamChunks.clear();
  aiStreamJoined = 0;
  aiStatus.clear();
  aiStreamDirty = false;
  // The new turn's handle is stored only after its background call returns; until then
  // cancelAITurn does nothing.
  aiCancel = nullptr;
  // The last turn's selection held bytes of its own text.
  aiStreamSelection.clear();
  aiSuggestionSelection.clear();
  aiDialogSelection.clear();
}

// It empties aiStream, so a completion must copy the streamed text first. The turn number and
// aiCancelRequested stay, because endedWith, which runs afterwards, still reads the request.
void AIRail::endTurn() {
  aiBusy = false;
  aiStatus.clear();
  aiStream.clear();
  aiStreamChunks.clear();
  aiStreamJoined = 0;
  aiStreamDirty = false;
  aiCancel = nullptr;
}

// The guards come before beginTurn, so a refused draft leaves the former suggestion and notice
// standing. The work runs in the background; its completion ends the turn and then decides what
// becomes of aiPreview.
void AIRail::generateAISuggestion() {
  if (!win->repoReady()) return;
  if (!aiReady("ai.rail-draft")) return;
  if (aiChangeCount() == 0) {
    win->setBanner(locales::WorkbenchNothingStaged(), "");
    win->redraw();
    return;
  }
  beginTurn();
  const uint64_t turn = aiTurn;
  const std::string repoID = win->shownRepo().ID;
  auto ai = win->svc().AI;
  // The cast gives null when the service does not stream. The plain call is then used, no events
  // arrive, and the rail shows its fallback status until the answer is complete.
  auto stream = std::dynamic_pointer_cast<ports::AIStreamAPI>(ai);
  AIEventHandler onEvent = aiStreamHandler();
  // The worker fills it and the completion reads it; shared ownership keeps it alive for whichever
  // closure lasts longer.
  auto out = std::make_shared<ports::CommitSuggestion>();
  CancelFunc cancel = win->background(
      "ai.rail-draft", {},
      [ai, stream, repoID, onEvent, out](const ctx::Context& c) -> Err {
        if (stream) return stream->GenerateCommitMessageStream(c, repoID, onEvent, *out);
        return ai->GenerateCommitMessage(c, repoID, *out);
      },
      [this, turn, repoID, out](Err err) {
        // A stale completion must leave before endTurn, which would otherwise mark the newer turn
        // as finished and wipe its stream.
        if (turn != aiTurn) return;
        // This is a copy, not a reference: aiStreamText returns aiStream itself, and endTurn
        // clears that.
        const std::string streamed = aiStreamText();
        endTurn();
        // The check follows endTurn so that the busy state is lifted even when the repository was
        // switched; only the result, which belongs to the other repository, is dropped.
        if (win->shownRepo().ID != repoID) return;
        // Without a value the former suggestion stays. After a failure with an empty answer and "
        // fix: a " streamed, the preview becomes "fix: a".
        if (std::optional<std::string> text = agentTurnText(err, out->Message, streamed)) aiPreview = std::move(*text);
        if (err) {
          // With the rail open the failure is shown in it; with the rail closed it is reported
          // through the window.
          endedWith(err, aiRailOpen);
        } else {
          win->clearError();
          // The agent's warning is shown beside the draft, never inside it.
          aiNotice = out->Notes;
          aiNoticeFailed = false;
        }
        win->redraw();
      });
  // The handle is kept only while this turn still runs. Had the completion already run, endTurn
  // would have cleared aiBusy, and storing the handle would leave a cancel for a finished turn.
  if (aiBusy && turn == aiTurn) aiCancel = cancel;
  win->redraw();
}

AIEventHandler AIRail::aiStreamHandler() {
  // Runs on the agent's task: the poster holds the window's life token, so an
  // event that arrives once the window is gone does nothing.
  std::function<void(Step)> post = win->mainPoster();
  // The number is taken when the handler is made, not when an event arrives, so each event stays
  // tied to its own turn.
  const uint64_t turn = aiTurn;
  return [this, post, turn](const model::AIEvent& e) {
    // The event is copied into the posted step, which may run after the reference handed to the
    // callback has ended.
    post([this, turn, e] { applyAIEvent(turn, e); });
  };
}

// Two checks are needed: the number rejects events of an earlier turn, and aiBusy rejects those of
// this turn that were posted before its completion but run after it, since endTurn keeps the
// number.
void AIRail::applyAIEvent(uint64_t turn, const model::AIEvent& e) {
  if (turn != aiTurn || !aiBusy) return;
  if (e.Kind == model::AIEventKind::Message) {
    // Chunks are only queued here. They are joined when the text is next read, so several events
    // between two frames cost one pass.
    aiStreamChunks.push_back(e.Text);
    aiStreamDirty = true;
  } else if (std::string status = agentEventStatus(e); !status.empty()) {
    aiStatus = std::move(status);
  }
  win->redraw();
}

const std::string& AIRail::aiStreamText() {
  if (aiStreamDirty) {
    // The index continues where the last call stopped: with 5 chunks of which 3 are joined, it
    // appends those at 3 and 4 and ends at 5. Whoever clears aiStream or the chunks must reset it
    // too, as beginTurn and endTurn do.
    for (; aiStreamJoined < aiStreamChunks.size(); ++aiStreamJoined) aiStream += aiStreamChunks[aiStreamJoined];
    aiStreamDirty = false;
  }
  return aiStream;
}

void AIRail::endedWith(const Err& err, bool here) {
  // Both halves must hold. A cancellation the user did not ask for is shown as a failure, and so
  // is another error that comes after the user's request.
  if (aiCancelRequested && (apperr::Is(err, apperr::Kind::Cancelled) || ctx::IsCanceled(err))) {
    aiNotice = locales::WorkbenchAICancelled();
    aiNoticeFailed = false;
    return;
  }
  if (!here) {
    win->reportError(err);
    return;
  }
  aiNotice = errorText(err);
  aiNoticeFailed = true;
}

// This only asks for the end: aiBusy stays true until the completion calls endTurn. Without a
// handle nothing happens, so callers need not check whether a turn runs.
void AIRail::cancelAITurn() {
  if (!aiCancel) return;
  // Set before the cancel is fired, so that the completion finds the request and shows it as a
  // cancel instead of a failure.
  aiCancelRequested = true;
  aiCancel();
  aiStatus = locales::WorkbenchAICancelling();
  win->redraw();
}

void AIRail::useAISuggestion() {
  if (aiPreview.empty()) return;
  // The text is handed over before the preview is cleared, since it is passed from that same
  // string.
  workbenchFace->fillCommitMessage(aiPreview);
  aiPreview.clear();
  win->ShowToast(locales::WorkbenchAIUsed());
  win->redraw();
}

void AIRail::discardAISuggestion() {
  aiPreview.clear();
  win->redraw();
}

// The confirmation opens at once with its button disabled while the scope is measured in the
// background. The result then either enables it or closes it.
void AIRail::requestAICommit() {
  if (!win->repoReady()) return;
  if (!aiReady("ai.commit")) return;
  if (aiChangeCount() == 0) {
    win->setBanner(locales::WorkbenchNothingStaged(), "");
    win->redraw();
    return;
  }
  // An earlier measurement must not enable the new confirmation, so both are reset before it
  // opens.
  aiScope = {};
  aiScopeReady = false;
  win->requestConfirm(AICommitConfirm{});
  win->redraw();
  auto ai = win->svc().AI;
  const std::string repoID = win->shownRepo().ID;
  win->background<model::AIScope>(
      "ai.scope", {}, [ai, repoID](const ctx::Context& c) { return ai->PrepareCommitMessage(c, repoID); },
      [this](Result<model::AIScope> r) {
        // Without a measurement the user could never confirm, so the dialog is closed and the
        // error is reported in its place.
        if (!r.ok()) {
          aiScopeReady = false;
          win->closeConfirmKind("ai-commit");
          win->reportError(r.error());
        } else {
          // The flag follows the value: confirmEntry and aiGenerateCommit rely on aiScope being
          // filled once the flag is true.
          aiScope = *r;
          aiScopeReady = true;
        }
        win->redraw();
      });
}

void AIRail::aiGenerateCommit() {
  if (!aiScopeReady) return;
  // The rail is where the draft's stream, its buttons and its notice are drawn, so it is opened
  // before the turn. generateAISuggestion repeats its guards, as the changes may be gone since the
  // dialog opened.
  aiRailOpen = true;
  generateAISuggestion();
}

void AIRail::aiExplain() {
  if (!win->repoReady() || win->shown().selectedPath().empty()) return;
  if (!aiReady("ai.explain")) return;
  // The diff on screen is tested before a turn begins. On a hit the user is asked first, and the
  // confirmation's action calls aiExplainConfirmed directly, past this test.
  if (diffLooksSecretive(diffFace->shownDiff())) {
    win->requestConfirm(AIExplainSecretConfirm{});
    win->redraw();
    return;
  }
  aiExplainConfirmed();
}

void AIRail::aiExplainConfirmed() {
  // Checked again because the confirmation may run this later, when the repository or the
  // selection is no longer there.
  if (!win->repoReady() || win->shown().selectedPath().empty()) return;
  const std::string repoID = win->shownRepo().ID;
  model::DiffRequest req;
  // The request is filled now and captured by value, so a later change of selection does not alter
  // what the running turn explains.
  req.RepoID = repoID;
  req.Path = win->shown().selectedPath();
  req.Staged = win->shown().diffStaged();
  req.Context = 3;
  beginTurn();
  // The dialog opens empty, not with the previous explanation; a turn that fails with no text
  // therefore leaves it empty.
  aiOutput.clear();
  aiOpen = true;
  const uint64_t turn = aiTurn;
  auto ai = win->svc().AI;
  auto stream = std::dynamic_pointer_cast<ports::AIStreamAPI>(ai);
  AIEventHandler onEvent = aiStreamHandler();
  auto text = std::make_shared<std::string>();
  CancelFunc cancel = win->background(
      "ai.explain", {},
      [ai, stream, req, onEvent, text](const ctx::Context& c) -> Err {
        if (stream) return stream->ExplainDiffStream(c, req, onEvent, *text);
        return ai->ExplainDiff(c, req, *text);
      },
      [this, turn, repoID, text](Err err) {
        if (turn != aiTurn) return;
        // Copied before endTurn clears the stream, for use when the turn fails without returning
        // text of its own.
        const std::string streamed = base::TrimSpaceCopy(aiStreamText());
        endTurn();
        if (win->shownRepo().ID != repoID) return;
        if (err) {
          // The returned text is preferred and the streamed one steps in when it is blank: " "
          // returned and "The loop" streamed leaves "The loop". With both blank the output stays
          // as it was.
          std::string partial = base::TrimSpaceCopy(*text);
          if (partial.empty()) partial = streamed;
          if (!partial.empty()) aiOutput = partial;
          // A dialog closed in the meantime cannot show the notice, so the failure is then
          // reported through the window.
          endedWith(err, aiOpen);
        } else {
          win->clearError();
          aiOutput = *text;
        }
        win->redraw();
      });
  // As for a draft, a handle is kept only for a turn that has not already ended.
  if (aiBusy && turn == aiTurn) aiCancel = cancel;
  win->redraw();
}

// [SECTION] Drawing

float grownTextHeight::measure(const std::string& text, float size, Stack stack, float wrap) {
  // Empty text is measured directly and leaves the kept height and prefix untouched.
  if (text.empty()) return textSize(text, size, stack, Weight::Regular, wrap).y;
  // ImGui wraps each line on its own, so the height of the text is the sum of
  // the heights of its parts cut after line breaks.
  const bool grew = size == size_ && wrap == wrap_ && stack == stack_ && text.size() >= measured_.size() &&
                    std::memcmp(text.data(), measured_.data(), measured_.size()) == 0;
  // The kept prefix no longer fits the text or its layout, so everything is measured anew below.
  // wrap_ starts at -1, which makes the first call with a real width come here.
  if (!grew) {
    measured_.clear();
    height_ = 0;
    size_ = size;
    wrap_ = wrap;
    stack_ = stack;
  }
  // With "a\n" kept and the text now "a\nbb\ncc", the last break is at 4 and `upto` is 5: "bb\n"
  // is measured and added to the kept height, then "cc" is measured for this call alone.
  const size_t nl = text.rfind('\n');
  const size_t upto = nl == std::string::npos ? 0 : nl + 1;
  // The kept prefix ends in a line break, so `upto` is never less than its length; equal means no
  // line was completed since the last call.
  if (upto > measured_.size()) {
    const std::string_view part = std::string_view(text).substr(measured_.size(), upto - measured_.size());
    height_ += textSize(part, size, stack, Weight::Regular, wrap).y;
    measured_.append(part);
  }
  if (upto == text.size()) return height_;
  // The unfinished line is not kept, because more text may still join it and change how it wraps.
  return height_ + textSize(std::string_view(text).substr(upto), size, stack, Weight::Regular, wrap).y;
}

namespace {

// Wrapped text of any length, `h` high: drawn only where it is in view, and
// copied into the probe only when probing.
// The user can select it and copy what is selected.
void aiWrappedText(TextSelector& sel, const std::string& text, float size, Color c, Stack stack, float wrap, float h,
                   bool probing, const std::function<void(std::string)>& copy) {
  // Taken before the block is drawn, which moves the cursor; the probe needs the top left corner.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  selectableBlock(sel, "##ai-text", text, textLayout(stack, size, wrap), col(c), h, copy);
  if (probing) probeItem(text, at, ImVec2(at.x + wrap, at.y + h));
}

// A box on InfoWash around text in the monospace stack, wrapped.
void aiStreamBox(const char* id, const std::string& text, const designPalette& p, grownTextHeight& height,
                 bool probing, TextSelector& sel, const std::function<void(std::string)>& copy) {
  // The two colours and two style variables pushed here must match the counts popped at the end,
  // or the style would leak into what is drawn next.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(col(p.InfoWash)));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(col(p.Border)));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  // A child window of height 0 would take all the room left: it is as high as its wrapped text.
  const float inner = ImGui::GetContentRegionAvail().x - 20;
  const float textH = height.measure(text, 11, Stack::Mono, inner);
  // The 20 is the padding of 10 above and below, as `inner` leaves out 10 at each side: in a room
  // 300 wide, text wraps at 280, and if it is 60 high the child is 80.
  ImGui::BeginChild(id, ImVec2(0, textH + 20), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  aiWrappedText(sel, text, 11, p.Text, Stack::Mono, inner, textH, probing, copy);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

// How the last turn ended: a failure in the danger colour, a cancel muted.
void aiNoticeRow(const std::string& notice, bool failed, const designPalette& p) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  drawWrapped(notice, 11, failed ? p.Danger : p.TextMuted);
  // The lower corner is that of the last item drawn, so no other item may come between the text
  // and this probe.
  probeItem("ai-notice:" + notice, at, ImGui::GetItemRectMax(), true, failed ? "danger" : "muted");
}

}  // namespace

// The card holds a fixed header, a body that scrolls and a strip of recent commits at the bottom.
// The body shows one of three states: a running turn, a waiting suggestion, or the idle choices.
void AIRail::aiRail() {
  const designPalette& p = frame().pal;
  const auto& ai = win->svc().AI;
  const bool configured = ai && ai->Configured();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(col(p.Surface)));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(col(p.Border)));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
  // The card has no padding so that its lines and hovered rows reach the edges; the body pushes a
  // padding of its own.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##ai-rail-card", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  probeItem("ai-rail", origin, ImVec2(origin.x + w, origin.y + ImGui::GetContentRegionAvail().y));

  // Header.
  {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = 42;
    // Centres the line in the header: at a height of 42 and a line height of 14 the text starts 14
    // below the top.
    const float y = origin.y + (h - ImGui::GetTextLineHeight()) / 2;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 14, y));
    drawText(locales::WorkbenchAIRail(), 12, p.Text, Stack::UI, Weight::Medium);
    ImGui::SameLine(0, 8);
    const std::string badgeText = locales::WorkbenchAIReadonly();
    const ImVec2 bs = textSize(badgeText, 9.5f);
    const ImVec2 bp = ImGui::GetCursorScreenPos();
    // Filled before the label is drawn, so that the label lies on top. The label is inset by 5 at
    // the sides and 1 above and below.
    dl->AddRectFilled(ImVec2(bp.x, bp.y), ImVec2(bp.x + bs.x + 10, bp.y + bs.y + 2), col(p.ChromeAlt), 2);
    ImGui::SetCursorScreenPos(ImVec2(bp.x + 5, bp.y + 1));
    drawText(badgeText, 9.5f, p.TextMuted);
    const float closeW = ghostButtonWidth("×");
    ImGui::SetCursorScreenPos(ImVec2(origin.x + w - 8 - closeW, origin.y + (h - 26) / 2));
    if (ghostButton("×")) {
      aiRailOpen = false;
      win->redraw();
    }
    listRowTooltip(locales::WorkbenchAIClose());
    dl->AddLine(ImVec2(origin.x, origin.y + h), ImVec2(origin.x + w, origin.y + h), col(p.BorderSoft));
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + h + 1));
  }

  const std::vector<model::CommitInfo>& history = historyFace->shownHistory();
  const size_t historyRows = std::min<size_t>(history.size(), 3);
  // The strip's height must be known before the body is laid out: a title of 34 and 52 for each
  // row, so 2 commits take 138 and none take 0.
  const float historyH = historyRows ? 34 + 52.f * static_cast<float>(historyRows) : 0;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 14));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 10));
  // ImGui reads a negative height as room to leave free below the child; 0 gives the body all that
  // remains.
  ImGui::BeginChild("##ai-rail-body", ImVec2(0, -historyH), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  {
    // Status line.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float lh = ImGui::GetTextLineHeight();
    // A running turn outranks a waiting suggestion, since a retry keeps the former one in
    // aiPreview while it runs.
    const Color dot = aiBusy ? p.Warning : (!aiPreview.empty() ? p.Success : p.TextFaint);
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 3, at.y + lh / 2), 3, col(dot));
    ImGui::Dummy(ImVec2(6, lh));
    ImGui::SameLine(0, 6);
    drawText("reviewer", 10.5f, p.TextMuted, Stack::Mono);
    ImGui::SameLine(0, 6);
    drawText("·", 10.5f, p.TextFaint);
    ImGui::SameLine(0, 6);
    drawText(locales::WorkbenchAIContext(), 10.5f, p.TextMuted);
  }
  if (!aiBusy && !aiNotice.empty()) aiNoticeRow(aiNotice, aiNoticeFailed, p);
  const std::function<void(std::string)> copy = [this](std::string t) { win->copyToClipboard(t); };
  if (aiBusy) {
    agentBusyRow(aiStatus, locales::WorkbenchAIWorking(), 10.5f);
    const std::string& text = aiStreamText();
    if (!text.empty()) aiStreamBox("##ai-stream", text, p, aiBoxHeight, win->probing(), aiStreamSelection, copy);
    if (ghostButton(locales::WorkbenchAICancel())) cancelAITurn();
  } else if (!aiPreview.empty()) {
    drawWrapped(locales::WorkbenchAISuggestion(), 11.5f, p.TextMuted);
    // The stream and the suggestion share one height cache. Only one of them is drawn in a frame,
    // and the cache starts over when the text is no longer a continuation.
    aiStreamBox("##ai-suggestion", aiPreview, p, aiBoxHeight, win->probing(), aiSuggestionSelection, copy);
    drawWrapped(locales::WorkbenchAINote(shortcutFor("windows", {"⌘", "⏎"})), 10, p.TextFaint);
    if (actionButton(locales::WorkbenchAIUse(), true)) useAISuggestion();
    ImGui::SameLine(0, 6);
    if (ghostButton(locales::WorkbenchAIRetry())) generateAISuggestion();
    ImGui::SameLine(0, 6);
    if (ghostButton(locales::WorkbenchAIDiscard())) discardAISuggestion();
  } else {
    drawWrapped(locales::WorkbenchAIIdle(), 11.5f, p.TextMuted);
    // The status is read only once the repository is ready.
    const bool staged = win->repoReady() && win->shown().status().Staged > 0;
    if (secondaryButton("✦ " + locales::WorkbenchAIAnalyze(), true, false, configured && staged)) requestAICommit();
    ImGui::SameLine(0, 6);
    if (secondaryButton(locales::WorkbenchAIExplain(), false, false, configured && !win->shown().selectedPath().empty()))
      aiExplain();
    ImGui::SameLine(0, 6);
    if (secondaryButton(locales::WorkbenchBranchReview(), false)) branchReviewFace->openBranchReview();
    if (!configured) {
      drawWrapped(locales::WorkbenchAINotConfigured(), 10.5f, p.Warning);
      if (linkButton(locales::WorkbenchAIOpenSettings())) settingsWindowFace->openAISettings();
    }
  }
  ImGui::EndChild();
  // These are the body's padding and spacing; the card's own styles stay until the end.
  ImGui::PopStyleVar(2);

  if (historyRows > 0) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddLine(at, ImVec2(at.x + w, at.y), col(p.BorderSoft));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 14, at.y + 8));
    drawText(locales::WorkbenchAIHistory(), 10.5f, p.TextFaint, Stack::UI, Weight::SemiBold);
    float y = at.y + 34;
    for (size_t i = 0; i < historyRows; ++i) {
      const model::CommitInfo& c = history[i];
      const ImVec2 rowMin(at.x, y), rowMax(at.x + w, y + 52);
      ImGui::SetCursorScreenPos(rowMin);
      // The rows' buttons share one label, so the hash sets their ImGui identities apart.
      ImGui::PushID(c.Hash.c_str());
      const bool clicked = ImGui::InvisibleButton("##ai-history-row", ImVec2(w, 52));
      const bool hovered = ImGui::IsItemHovered();
      ImGui::PopID();
      // Painted before the texts, which would otherwise be covered by the fill.
      if (hovered) dl->AddRectFilled(rowMin, rowMax, col(p.Hover));
      if (i > 0) dl->AddLine(rowMin, ImVec2(rowMax.x, rowMin.y), col(p.BorderSoft));
      ImGui::SetCursorScreenPos(ImVec2(at.x + 14, y + 8));
      drawText(c.Subject, 12.5f, p.Text, Stack::UI, Weight::Medium);
      ImGui::SetCursorScreenPos(ImVec2(at.x + 14, y + 30));
      drawText(c.Short, 10, p.Accent, Stack::Mono);
      ImGui::SameLine(0, 6);
      drawText(formatTime(c.Time), 10, p.TextFaint);
      probeItem("ai-history:" + c.Short, rowMin, rowMax);
      if (clicked) {
        historyFace->showCommit(c.Hash);
        win->redraw();
      }
      y += 52;
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x, y));
    // An item must follow the moved cursor for ImGui to count that position in the window's
    // extent.
    ImGui::Dummy(ImVec2(0, 0));
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

void AIRail::aiModal() {
  if (!aiOpen) return;
  // The modal gets a copy of the flag, since the Close button inside changes aiOpen itself while
  // the dialog is being drawn.
  bool open = aiOpen;
  win->designModal(
      open, locales::WorkbenchAIResult(),
      [this] {
        const designPalette& p = frame().pal;
        if (aiBusy) agentBusyRow(aiStatus, locales::WorkbenchAIWorking(), 11);
        // While the turn runs the dialog follows the stream; after endTurn has emptied that, it
        // shows what the completion left in aiOutput.
        const std::string& text = aiBusy ? aiStreamText() : aiOutput;
        ImGui::BeginChild("##ai-explanation", ImVec2(0, 420), false);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 7));
        const float wrap = ImGui::GetContentRegionAvail().x;
        aiWrappedText(aiDialogSelection, text, 12, p.Text, Stack::UI, wrap,
                      aiDialogHeight.measure(text, 12, Stack::UI, wrap), win->probing(),
                      [this](std::string t) { win->copyToClipboard(t); });
        ImGui::PopStyleVar();
        ImGui::EndChild();
        // After EndChild the child counts as the last item, so this is the rectangle of the
        // scrolling area, not of the whole text.
        probeItem("ai-explanation", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (!aiBusy && !aiNotice.empty()) {
          ImGui::Dummy(ImVec2(0, 4));
          aiNoticeRow(aiNotice, aiNoticeFailed, p);
        }
        ImGui::Dummy(ImVec2(0, 10));
        float right = ghostButtonWidth(locales::WorkbenchAIClose());
        if (aiBusy) right += ghostButtonWidth(locales::WorkbenchAICancel()) + 8;
        // Sets the buttons against the right edge: with widths of 60 and 70, a gap of 8 and a
        // content edge at 640, they start at 502. The maximum keeps them from moving left of the
        // current position.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - right));
        if (aiBusy) {
          if (ghostButton(locales::WorkbenchAICancel())) cancelAITurn();
          ImGui::SameLine(0, 8);
        }
        if (ghostButton(locales::WorkbenchAIClose())) {
          // Unlike the frame's own close, this button also cancels. When no turn runs, endTurn has
          // emptied the handle and the call does nothing.
          cancelAITurn();
          aiOpen = false;
          win->redraw();
        }
      },
      680, 0, "ai-explanation");
  // The frame's own close only hides the dialog; a running turn goes on.
  if (!open) aiOpen = false;
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry AIRail::confirmEntry(const AICommitConfirm&) {
  // Until the measurement arrives the entry has a disabled button and an empty action. An entry
  // built afterwards shows the file count and size and can start the draft.
  if (!aiScopeReady) {
    ConfirmEntry e = confirmEntryOf("iconSparkles", false, ConfirmUndo::NothingLost, locales::WorkbenchAIPreviewTitle(),
                                    locales::WorkbenchAIScopeMeasuring(), "", locales::WorkbenchAIGenerate(), [] {});
    e.ConfirmDisabled = true;
    return e;
  }
  return confirmEntryOf(
      "iconSparkles", false, ConfirmUndo::NothingLost, locales::WorkbenchAIPreviewTitle(),
      locales::WorkbenchAIPreviewMessage(static_cast<std::int64_t>(aiScope.Files), formatBytes(aiScope.Bytes)),
      views::aiScopeNote(aiScope), locales::WorkbenchAIGenerate(), [this] { aiGenerateCommit(); });
}

// The action starts the turn directly; going through aiExplain would meet the same secret test and
// ask again.
ConfirmEntry AIRail::confirmEntry(const AIExplainSecretConfirm&) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::None, locales::WorkbenchAISecretTitle(),
                        locales::WorkbenchAISecretMessage(win->shown().selectedPath()), "", locales::WorkbenchAISecretSend(),
                        [this] { aiExplainConfirmed(); });
}

void AIRail::paletteCommands(PaletteSink& sink) {
  // Drafting and explaining need a repository, while the rail can be toggled without one. The
  // commands call the same methods as the buttons, so the guards and confirmations apply here too.
  if (sink.facts().inRepo) {
    sink.addChanging(paletteSlot::AICommit, locales::WorkbenchAIGenerate(), "", "iconSparkles",
                     [this] { requestAICommit(); });
    sink.add(paletteSlot::AIExplain, locales::WorkbenchAIExplain(), "", "iconSparkles", [this] { aiExplain(); });
  }
  sink.add(paletteSlot::AIRail, locales::WorkbenchAIRail(), "", "iconSparkles", [this] { toggleAIRail(); });
}

}  // namespace fq::views
