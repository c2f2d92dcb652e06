// The confirmation registry: the kinds' names, the hand-off of a kind to the one
// screen that declares its icon, texts and action, and the per-frame dispatch
// that closes the dialog before its action runs.
//
// Index:
//   [SECTION] Registry
//   [SECTION] Dispatch
#include "views/frame/confirm.h"

#include <algorithm>
#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/format.h"

namespace fq::views {
namespace {

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

template <size_t... I>
std::vector<std::string> payloadKinds(std::index_sequence<I...>) {
  // Alternative 0 is the closed dialog, which is no kind.
  return {std::string(std::variant_alternative_t<I + 1, ConfirmPayload>::Kind)...};
}

// The kinds the settings window asks and draws; the owner window draws none of them.
bool settingsWindowKind(const ConfirmPayload& p) {
  return std::holds_alternative<ClearNotesConfirm>(p) || std::holds_alternative<ResetSettingsConfirm>(p) ||
         std::holds_alternative<DeleteAIProfileConfirm>(p);
}

template <class Kind, class Screen>
concept confirmedBy = requires(Screen& s, const Kind& k) {
  { s.confirmEntry(k) } -> std::same_as<ConfirmEntry>;
};

// The entry of the one screen that declares the kind: a kind no screen
// declares, or two do, does not compile.
template <class Kind, class Screen, class... Rest>
ConfirmEntry entryFrom(const Kind& k, Screen& s, Rest&... rest) {
  if constexpr (confirmedBy<Kind, Screen>) {
    static_assert(!(confirmedBy<Kind, Rest> || ...), "a confirmation kind belongs to one screen");
    return s.confirmEntry(k);
  } else {
    static_assert(sizeof...(Rest) > 0, "every confirmation kind belongs to a screen");
    return entryFrom(k, rest...);
  }
}

}  // namespace

std::string_view confirmKindName(const ConfirmPayload& payload) {
  return std::visit(overloaded{[](std::monostate) { return std::string_view(); },
                               [](const auto& p) { return std::remove_cvref_t<decltype(p)>::Kind; }},
                    payload);
}

const std::vector<std::string>& confirmKinds() {
  static const std::vector<std::string> kinds =
      payloadKinds(std::make_index_sequence<std::variant_size_v<ConfirmPayload> - 1>());
  return kinds;
}

ConfirmEntry confirmEntryOf(const char* icon, bool danger, ConfirmUndo undo, std::string title, std::string message,
                            std::string note, std::string label, std::function<void()> action) {
  ConfirmEntry e;
  e.Icon = icon;
  e.Danger = danger;
  e.Undo = undo;
  e.Title = std::move(title);
  e.Message = std::move(message);
  e.Note = std::move(note);
  e.Label = std::move(label);
  e.Action = std::move(action);
  return e;
}

// [SECTION] Registry

// Every action captures what it needs by value: the dialog, and with it the
// payload, is closed before the action runs.
std::optional<ConfirmEntry> App::confirmEntry(const ConfirmPayload& payload) {
  return std::visit(
      overloaded{[](std::monostate) -> std::optional<ConfirmEntry> { return std::nullopt; },
                 [this](const ResetSettingsConfirm& p) -> std::optional<ConfirmEntry> { return frameConfirmEntry(p); },
                 [this](const CloseWindowConfirm& p) -> std::optional<ConfirmEntry> { return frameConfirmEntry(p); },
                 [this](const auto& p) -> std::optional<ConfirmEntry> {
                   return entryFrom(p, workbench, sync, aiPane, operation, data, settingsWindow, history, branches,
                                    stashes, stashDetail, recoveryPanel, batchDialog, tags, remotes, worktrees,
                                    submodules, lfsPanel, rerere, sparsePanel, patchActions, healthPanel, files,
                                    pullRequests, workspace, mergeDialog);
                 }},
      payload);
}

// [SECTION] Dispatch

// A confirmation raised by another one's action starts on Cancel too: the
// keys that chose the first action must not run the second.
void App::requestConfirm(ConfirmPayload payload) {
  confirmPayload = std::move(payload);
  confirmFresh = true;
}

void App::closeConfirm() {
  confirmPayload = std::monostate{};
  confirmFresh = true;
}

std::string confirmUndoText(ConfirmUndo undo) {
  switch (undo) {
    case ConfirmUndo::Snapshot:
      return locales::WorkbenchConfirmUndoRecovery();
    case ConfirmUndo::Reflog:
      return locales::WorkbenchConfirmUndoReflog();
    case ConfirmUndo::None:
    case ConfirmUndo::NothingLost:
      break;
  }
  return {};
}

bool App::confirmOpen() const { return !std::holds_alternative<std::monostate>(confirmPayload); }

std::string_view App::confirmKindName() const { return views::confirmKindName(confirmPayload); }

void App::confirmPress(const ConfirmEntry& e) {
  if (e.ConfirmDisabled) return;
  // Closed first: the action may raise the next confirmation.
  closeConfirm();
  if (e.Action) e.Action();
  if (host) host->Refresh();
}

void App::confirm(bool inSettingsWindow) {
  if (!confirmOpen()) return;
  if (settingsWindowKind(confirmPayload) != inSettingsWindow) return;
  // Built before drawing: the entry's actions hold their own copy of the
  // payload, which closing the dialog empties.
  if (std::optional<ConfirmEntry> e = confirmEntry(confirmPayload)) confirmDialog(*e);
}

}  // namespace fq::views
