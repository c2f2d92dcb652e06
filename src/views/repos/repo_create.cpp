// The clone and new-repository dialogs and the operations behind them.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] clone
//   [SECTION] new repository
//   [SECTION] drawing
#include "views/repos/repo_create.h"

#include <algorithm>
#include <filesystem>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/catalog.h"
#include "views/ui/modal.h"
#include "views/frame/palette_command.h"
#include "views/sync/sync_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] rules (pure)

std::string cloneFolderName(const std::string& url) {
  std::string s = url;
  while (!s.empty() && s.back() == '/') s.pop_back();
  // The match is case-sensitive, so "APP.GIT" keeps its ending. A bare ".git" shrinks to nothing
  // here and ends up as "repository".
  if (s.size() >= 4 && base::HasSuffix(s, ".git")) s.resize(s.size() - 4);
  s = repoName(s);
  return s.empty() ? "repository" : s;
}

// createRepository joins the name to the parent folder, so a name that is itself a path would put
// the repository somewhere else. Both separators are refused on every platform: "a\b" fails on
// Linux too, while "...x" passes.
bool plainFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\") != std::string::npos) return false;
  // A drive prefix ("C:") would make the name a path on another platform.
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  return !drive;
}

// [SECTION] clone

void RepoCreateDialogs::OpenClone() {
  cloneOpen = true;
  win->redraw();
}

void RepoCreateDialogs::chooseCloneDir() {
  win->pickFolder(locales::WorkbenchCloneChoose(), [this](Result<std::string> picked) {
    if (!picked.ok()) {
      win->reportError(picked.error());
      win->redraw();
      return;
    }
    if (base::IsBlank(*picked)) return;
    cloneDir = (std::filesystem::path(*picked) / cloneFolderName(cloneURL)).string();
    win->redraw();
  });
}

// Checks that no clone is running and that both required fields are filled, then copies the form
// into a request. The task works on that copy, so the dialog's fields are not read while it runs.
// The callback settles the dialog for each ending.
void RepoCreateDialogs::startClone() {
  RepoCreateDialogs& d = *this;
  if (d.cloneBusy || !win->svc().Repositories) return;
  if (base::IsBlank(d.cloneURL) || base::IsBlank(d.cloneDir)) {
    win->ShowError(msg::T("errorsValidation"));
    return;
  }
  model::CloneRequest req;
  req.URL = d.cloneURL;
  req.Dir = d.cloneDir;
  // Depth 1 asks git for the latest commit alone; 0 is sent when the option is off.
  req.Depth = d.cloneShallow ? 1 : 0;
  req.RecurseSubmodules = d.cloneSubmodules;
  req.Partial = d.clonePartial;
  req.SingleBranch = d.cloneSingleBranch;
  req.Branch = d.cloneBranch;
  auto git = win->svc().Repositories;
  win->background<model::Repo>(
      "git.clone", {.cancel = CancelGroup::Clone}, [git, req](const ctx::Context& c) { return git->Clone(c, req); },
      [this](Result<model::Repo> repo) {
        RepoCreateDialogs& d = *this;
        const Err& err = repo.error();
        // A cancellation arrives as an error too, so it has to be tested first, or the user's own
        // stop would be shown as a failure. The dialog stays open with its values.
        if (err && isCancellation(err)) {
          win->clearError();
          win->ShowToast(locales::WorkbenchCloneCanceled());
        } else if (err) {
          // Other failures leave the dialog open and filled in, ready for another try.
          win->reportError(err);
          // The banner's actions for these two are what the user needs next.
          if (apperr::Is(err, apperr::Kind::GitAuth) || apperr::Is(err, apperr::Kind::GitMissing)) d.cloneOpen = false;
        } else {
          // The repository is dereferenced only in this branch, where there is no error. Just the
          // text fields are cleared; the four options keep their ticks for the next clone.
          win->clearError();
          d.cloneOpen = false;
          d.cloneURL.clear();
          d.cloneDir.clear();
          d.cloneBranch.clear();
          win->ShowToast(locales::WorkbenchCloneDone(repo->Name));
          win->openRepo(repo->ID);
        }
        win->redraw();
      });
}

// Only asks the task to stop. The toast and the rest of the clean-up come when startClone's
// callback receives the cancellation. The function is empty if no task has set it, hence the test.
void RepoCreateDialogs::cancelClone() {
  if (cloneCancel) cloneCancel();
  win->redraw();
}

// [SECTION] new repository

void RepoCreateDialogs::NewRepository() {
  RepoCreateDialogs& d = *this;
  d.initRepoOpen = true;
  d.initRepoBusy = false;
  d.initRepoName.clear();
  // "/home/me/src/current" gives the parent "/home/me/src". With no repository shown, the parent
  // from an earlier use stays.
  if (!win->shownRepo().Root.empty())
    d.initRepoParent = std::filesystem::path(win->shownRepo().Root).parent_path().string();
  win->redraw();
}

// A failed pick is dropped without a message, unlike in chooseCloneDir, and the previous parent
// stays.
void RepoCreateDialogs::chooseInitParent() {
  win->pickFolder(locales::WorkbenchNewRepositoryTitle(), [this](Result<std::string> picked) {
    if (!picked.ok() || base::IsBlank(*picked)) return;
    initRepoParent = *picked;
    win->redraw();
  });
}

// Works on trimmed copies, so "  fresh " under "/home/me/src" becomes "/home/me/src/fresh" while
// the field keeps what was typed. Each refusal returns before the busy flag is set, which leaves
// the form usable.
void RepoCreateDialogs::createRepository() {
  RepoCreateDialogs& d = *this;
  if (d.initRepoBusy || !win->svc().Repositories) return;
  const std::string parent = base::TrimSpaceCopy(d.initRepoParent);
  const std::string name = base::TrimSpaceCopy(d.initRepoName);
  if (parent.empty() || name.empty()) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.init", "missing parent or name"));
    win->redraw();
    return;
  }
  // Runs on the trimmed name, so " .. " is refused like "..".
  if (!plainFolderName(name)) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.init", "repository name must be a folder name"));
    win->redraw();
    return;
  }
  const std::string path = (std::filesystem::path(parent) / name).string();
  // Raised before the task is queued, so a second press or Enter returns at the guard above. The
  // callback lowers it first, for success and failure alike; otherwise the form would stay
  // disabled.
  d.initRepoBusy = true;
  auto git = win->svc().Repositories;
  win->background<model::Repo>(
      "git.init", {}, [git, path](const ctx::Context& c) { return git->Init(c, path); },
      [this](Result<model::Repo> repo) {
        RepoCreateDialogs& d = *this;
        d.initRepoBusy = false;
        // The dialog stays open with both fields as they were, so the user can correct them and
        // try again.
        if (!repo.ok()) {
          win->reportError(repo.error());
        } else {
          win->clearError();
          d.initRepoOpen = false;
          d.initRepoParent.clear();
          d.initRepoName.clear();
          // Made through a link: the real folder is what the user must find again.
          win->ShowToast(locales::WorkbenchRepoCreated(repo->LinkedFrom.empty() ? repo->Name : repo->Root));
          win->openRepo(repo->ID);
        }
        win->redraw();
      });
}

// [SECTION] drawing

namespace {

// A right-aligned row of a ghost and a primary button; returns which was pressed.
struct ButtonRow {
  bool ghost = false, primary = false;
};
// Each button is reckoned as its text plus 28, with the gap of 8 used between them below. Texts 40
// and 60 wide need 164, so in a row of 520 the first button moves right by 356. The max keeps the
// row at the left edge when it does not fit.
ButtonRow buttonRow(const std::string& ghost, bool ghostEnabled, const std::string& primary, bool busy,
                    bool primaryEnabled) {
  const float w = ImGui::GetContentRegionAvail().x;
  const float total = textSize(ghost, 12.5f).x + 28 + 8 + textSize(primary, 12.5f).x + 28;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - total));
  ButtonRow r;
  r.ghost = ghostButton(ghost, ghostEnabled);
  ImGui::SameLine(0, 8);
  r.primary = primaryActionButton(primary, busy, primaryEnabled);
  return r;
}

}  // namespace

void RepoCreateDialogs::cloneModal() {
  RepoCreateDialogs& d = *this;
  if (!d.cloneOpen) return;
  OverlayStyle st;
  const float windowWidth = ImGui::GetIO().DisplaySize.x;
  // At most 560, and at most nine tenths of the window: 500 wide gives 450, 1280 gives 560. A
  // display size of 0 falls back to 560.
  st.width = std::min(560.f, windowWidth > 0 ? windowWidth * 0.9f : 560.f);
  st.padTop = 18, st.padRight = 20, st.padBottom = 16, st.padLeft = 20;
  // The overlay works on a copy, so its wish to close can be ignored after the body while a clone
  // is running.
  bool open = d.cloneOpen;
  overlay("clone", open, st, [&] {
    const designPalette& p = frame().pal;
    const bool busy = d.cloneBusy;
    const float w = ImGui::GetContentRegionAvail().x;
    // Header: the title and the close control, which stops a running clone.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    displayTitle(locales::WorkbenchClone(), 19, p.Text);
    // The close control is drawn back up on the title's line, so the position below the title is
    // kept and restored for the fields.
    ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(pos.x + w - 26, pos.y));
    if (modalCloseButton()) {
      if (busy) {
        cancelClone();
      } else {
        d.cloneOpen = false;
      }
      win->redraw();
    }
    listRowTooltip(locales::ActionCancel());
    ImGui::SetCursorScreenPos(after);
    gapY(10);

    fieldLabel(locales::WorkbenchCloneURL());
    textField("##cloneURL", d.cloneURL, "https://…", -1, Stack::Mono, 11.5f, !busy);
    gapY(10);
    fieldLabel(locales::WorkbenchCloneDir());
    const std::string choose = locales::WorkbenchCloneChoose();
    // The button's width is worked out as in buttonRow, and the field gets what is left after it
    // and the gap of 8.
    const float chooseW = textSize(choose, 12.5f).x + 28;
    textField("##cloneDir", d.cloneDir, locales::WorkbenchCloneDir(), w - chooseW - 8, Stack::Mono, 11.5f, !busy);
    ImGui::SameLine(0, 8);
    if (ghostButton(choose, !busy)) chooseCloneDir();
    gapY(10);
    textField("##cloneBranch", d.cloneBranch, locales::WorkbenchCloneBranch(), -1, Stack::UI, 11.5f, !busy);
    gapY(10);
    ImGui::BeginDisabled(busy);
    const auto check = [&](const std::string& label, bool& v, bool last) {
      if (checkBox(label, label.c_str(), &v)) win->redraw();
      probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), !busy);
      if (!last) ImGui::SameLine(0, 12);
    };
    check(locales::WorkbenchCloneShallow(), d.cloneShallow, false);
    check(locales::WorkbenchCloneSubmodules(), d.cloneSubmodules, false);
    check(locales::WorkbenchClonePartial(), d.clonePartial, false);
    check(locales::WorkbenchCloneSingleBranch(), d.cloneSingleBranch, true);
    ImGui::EndDisabled();
    if (busy) {
      gapY(10);
      drawText(locales::WorkbenchCloneBusy(), 11, p.TextMuted, Stack::UI, Weight::Regular, w);
    }
    gapY(14);
    // The same blank tests as in startClone, so the button stays disabled in the cases that would
    // end in its validation error.
    const bool ready = !base::IsBlank(d.cloneURL) && !base::IsBlank(d.cloneDir);
    // The left button stays enabled during a clone because it changes its job: it closes the idle
    // dialog but stops a running clone, which leaves the dialog open.
    const ButtonRow r = buttonRow(busy ? locales::WorkbenchCloneCancel() : locales::ActionCancel(), true,
                                  locales::WorkbenchCloneStart(), busy, ready && !busy);
    if (r.ghost) {
      if (busy) {
        cancelClone();
      } else {
        d.cloneOpen = false;
        win->redraw();
      }
    }
    if (r.primary) startClone();
  });
  // Escape or a press on the scrim closes the dialog, except while cloning:
  // the clone is stopped with its own controls.
  if (!open && !d.cloneBusy) d.cloneOpen = false;
}

// Unlike the clone dialog, this one has no way to stop its task, so Cancel is disabled while it
// runs.
void RepoCreateDialogs::newRepoModal() {
  RepoCreateDialogs& d = *this;
  if (!d.initRepoOpen) return;
  win->designModal(
      d.initRepoOpen, locales::WorkbenchNewRepositoryTitle(),
      [&] {
        const designPalette& p = frame().pal;
        const bool busy = d.initRepoBusy;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(locales::WorkbenchNewRepositoryHint(), 10.5f, p.TextMuted, Stack::UI, Weight::Regular, w);
        gapY(10);
        const std::string choose = locales::WorkbenchChoose();
        const float chooseW = textSize(choose, 12.5f).x + 28;
        textField("##initParent", d.initRepoParent, locales::WorkbenchNewRepositoryParent(), w - chooseW - 8,
                  Stack::Mono, 11, !busy);
        ImGui::SameLine(0, 8);
        if (ghostButton(choose, !busy)) chooseInitParent();
        gapY(10);
        const bool enter =
            textField("##initName", d.initRepoName, locales::WorkbenchNewRepositoryName(), -1, Stack::UI, 11.5f, !busy);
        gapY(12);
        const bool ready = !base::IsBlank(d.initRepoParent) && !base::IsBlank(d.initRepoName);
        const ButtonRow r =
            buttonRow(locales::ActionCancel(), !busy, locales::WorkbenchNewRepositoryCreate(), busy, ready && !busy);
        if (r.ghost) {
          d.initRepoOpen = false;
          win->redraw();
        }
        // Enter needs the ready test because it does not go through the button's enabled state;
        // without it, Enter on a blank name would raise an error.
        if (r.primary || (enter && ready)) createRepository();
      },
      520, 0, "newRepository");
}

void RepoCreateDialogs::paletteCommands(PaletteSink& sink) {
  sink.add(paletteSlot::NewRepository, locales::WorkbenchNewRepository(), "", "iconFolder",
           [this] { NewRepository(); });
}

}  // namespace fq::views
