// The bundle dialogs: the rules for names, prefixes and ref listings, the
// export through the save dialog, the inspection and import of a picked
// bundle, and the three modals.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Export
//   [SECTION] Import
//   [SECTION] Drawing
#include "views/tools/bundle_dialogs.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/history_pane_face.h"
#include "views/frame/palette_command.h"
#include "views/history/tags_panel_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

namespace {

// Compares ASCII ranges directly, so the locale has no say and the bytes of a multi-byte character
// are refused. Sanitizing and the prefix check share this set, which is why a sanitized name can't
// fail the prefix's character rule.
bool bundleNameChar(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' ||
         ch == '_' || ch == '-';
}

// Returns a view into the caller's characters, so the string behind it must outlive the result.
// Input made of punctuation alone comes back empty.
std::string_view trimBundlePunct(std::string_view s) {
  auto punct = [](char ch) { return ch == '.' || ch == '_' || ch == '-'; };
  while (!s.empty() && punct(s.front())) s.remove_prefix(1);
  while (!s.empty() && punct(s.back())) s.remove_suffix(1);
  return s;
}

// The last element of a path, at either kind of slash.
std::string_view lastPathElement(std::string_view path) {
  // Without a slash the whole path is the element; a path that ends in a slash gives an empty one.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// [SECTION] Rules

std::string sanitizeBundleName(std::string_view name, std::string_view fallback) {
  // Every byte outside the kept set belongs to a character that is not kept,
  // and a run of those becomes one "-": working on bytes cuts the same runs
  // as working on characters, and what is left is ASCII, one byte a character.
  std::string out;
  // True while the last thing written is a "-" standing in for refused bytes. A "-" from the input
  // is a kept character and ends the run, so "a - b" becomes "a---b": one for each space and one
  // of its own.
  bool inRun = false;
  for (char ch : base::TrimSpace(name)) {
    if (bundleNameChar(ch)) {
      out.push_back(ch);
      inRun = false;
    } else if (!inRun) {
      out.push_back('-');
      inRun = true;
    }
  }
  // The view points into out, so out must not change from here on; the return copies it.
  std::string_view kept = trimBundlePunct(out);
  // The cut can leave punctuation at the new end, hence the second trim. Forty-seven letters
  // followed by "-.c" make 50 characters; the cut to 48 ends in "-", and 47 remain.
  if (kept.size() > 48) kept = trimBundlePunct(kept.substr(0, 48));
  return kept.empty() ? std::string(fallback) : std::string(kept);
}

// A blank prefix has no problem text but still can't be used, so emptiness is tested apart from
// the rules.
bool validBundlePrefix(std::string_view raw) {
  const std::string_view p = base::TrimSpace(raw);
  return !p.empty() && bundlePrefixProblem(p).empty();
}

// The prefix's rules, in one place: the reason of the first one it breaks.
std::string bundlePrefixProblem(std::string_view raw) {
  const std::string_view p = base::TrimSpace(raw);
  if (p.empty()) return "";
  auto kind = [] { return locales::WorkbenchRefKindPrefix(); };
  // Characters are checked from the left before length and ends, so a prefix that is both too long
  // and holds a slash is told about the slash.
  for (size_t at = 0; at < p.size(); ++at) {
    const char ch = p[at];
    if (bundleNameChar(ch)) continue;
    // Tab is below 0x20 as well, so this test has to come before the control characters for a tab
    // to be reported as a space.
    if (ch == ' ' || ch == '\t') return locales::WorkbenchRefNameSpace(kind());
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7f) return locales::WorkbenchRefNameControl(kind());
    // A character outside ASCII is named whole, not by its first byte.
    size_t len = 1;
    while (u >= 0x80 && at + len < p.size() && (static_cast<unsigned char>(p[at + len]) & 0xC0) == 0x80) ++len;
    // For "café" in UTF-8 the scan stops at 0xC3, the following 0xA9 is a continuation byte, and
    // both are quoted together. An ASCII character such as "/" keeps length 1.
    return locales::WorkbenchRefNameText(kind(), std::string(p.substr(at, len)));
  }
  // Past the loop every byte is an ASCII character from the kept set, so the size counts
  // characters: 64 pass and 65 do not.
  if (p.size() > 64) return locales::WorkbenchBundlePrefixLong();
  if (p.front() == '.') return locales::WorkbenchRefNameDotStart(kind());
  if (p.back() == '.') return locales::WorkbenchRefNameDotEnd(kind());
  // The comparison ignores case, so "x.LoCk" is refused, while "x.locks" passes because its last
  // five characters are "locks". A bare ".lock" has already been refused for its leading full
  // stop.
  if (p.size() >= 5 && base::ToLowerASCII(p.substr(p.size() - 5)) == ".lock") return locales::WorkbenchRefNameLock(kind());
  return "";
}

std::string bundlePrefixFromPath(std::string_view path) {
  std::string_view name = lastPathElement(path);
  // The extension is found in the path as a whole; it counts only inside the last element.
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  // In "/tmp.d/plain" the last full stop is at 4 and the last slash at 6, so the full stop belongs
  // to a folder and nothing is cut.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    // Only the last extension goes: "archive.tar.gz" leaves "archive.tar". For ".bundle" the
    // extension is the whole name, and the empty rest takes the fallback below.
    const std::string_view ext = path.substr(dot);
    if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext)
      name.remove_suffix(ext.size());
  }
  std::string prefix = sanitizeBundleName(name, "bundle");
  // Sanitizing settles characters, length and ends but not the ".lock" rule: "x.lock.bundle"
  // becomes "x.lock", which is no valid prefix, so the plain word is proposed instead.
  return validBundlePrefix(prefix) ? prefix : "bundle";
}

// Each part is sanitized and cut by itself, so the longest result is 48 + 1 + 48 + 7 = 104
// characters. A scope other than "branch" or "head" counts as "all".
std::string suggestedBundleName(std::string_view repoName, std::string_view scope, std::string_view branch) {
  std::string out = sanitizeBundleName(repoName, "repository");
  if (scope == "branch")
    out += "-" + sanitizeBundleName(base::TrimSpace(branch), "branch");
  else if (scope == "head")
    out += "-head";
  else
    out += "-all";
  return out + ".bundle";
}

// The newline goes before each name but the first, so the text has no trailing line break and an
// empty list gives an empty string.
std::string bundleRefText(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < kBundleRefLines; ++i) {
    if (i > 0) out += "\n";
    out += names[i];
  }
  // Thirty names give twelve lines and a last one that counts 18 more; exactly twelve get no extra
  // line.
  if (names.size() > kBundleRefLines)
    out += "\n" + locales::WorkbenchBundleResultMore(std::to_string(names.size() - kBundleRefLines));
  return out;
}

std::string bundleRefList(const std::vector<model::BundleRef>& refs) {
  std::vector<std::string> names;
  names.reserve(refs.size());
  for (const model::BundleRef& r : refs) names.push_back(r.Ref);
  return bundleRefText(names);
}

// The inspection's and import's busy flags are left as they are: their completions clear them, and
// until then a second run of the same step stays blocked. The last import's result is kept too,
// only its dialog is closed.
void BundleDialogs::Close() {
  bundleExportOpen = false;
  bundleExportBusy = false;
  bundleImportOpen = false;
  bundleImportResultOpen = false;
  bundleImportPath.clear();
  bundleImportPrefix.clear();
  bundleImportError.clear();
  bundleImportRefs.clear();
}

// The caller hands in the flag of its own flow, so a running export does not hold back the
// inspection of a bundle, nor the other way round.
bool BundleDialogs::bundleReady(bool busy) const {
  return win->gitAvailable() && win->svc().RepoTools && !busy;
}

// [SECTION] Export

void BundleDialogs::ExportBundle() {
  if (!bundleReady(bundleExportBusy)) return;
  // The branch from the status comes first; the repository record fills in only when that one is
  // blank.
  std::string branch = base::TrimSpaceCopy(win->shown().status().Branch);
  if (branch.empty()) branch = base::TrimSpaceCopy(win->shownRepo().Branch);
  bundleBranch = branch;
  // Each opening starts again from "all", whatever was picked last time. The branch is filled in
  // anyway, ready for when the user switches to "branch".
  bundleScope = "all";
  bundleExportOpen = true;
  win->redraw();
}

void BundleDialogs::exportBundleNow() {
  auto git = win->svc().RepoTools;
  ports::Host* host = win->windowHost();
  // The button is pressed some time after the dialog opened, so the service, the host and the busy
  // flag are looked at again.
  if (!git || !host || bundleExportBusy) return;
  // Scope and branch are copied here and travel with the callbacks; edits made in the dialog
  // afterwards do not change what this export writes.
  const std::string scope = bundleScope.empty() ? "all" : bundleScope;
  const std::string branch = base::TrimSpaceCopy(bundleBranch);
  // Checked before the save dialog, so the user is not asked for a file that no export would fill.
  if (scope == "branch" && branch.empty()) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.bundle.export", "missing branch name"));
    win->redraw();
    return;
  }
  const std::string name = suggestedBundleName(win->shownRepo().Name, scope, branch);
  // The dialog was asked for this repository: a switch while it is up exports nothing.
  const std::string repoID = win->shownRepo().ID;
  // The callback holds a plain this, which may be gone by the time a file is picked. The token
  // expires with the window, so it has to be tested before any member is touched.
  std::weak_ptr<int> alive = win->lifeToken();
  host->SaveFile(
      locales::WorkbenchExportBundleTitle(), name, {"bundle"},
      [this, alive, git, repoID, scope, branch](Result<std::string> picked) {
        if (alive.expired()) return;
        if (!picked.ok()) {
          win->reportError(picked.error());
          win->redraw();
          return;
        }
        const std::string dest = *picked;
        // A blank path means the user cancelled. The export dialog is still open at this point, so
        // the scope can be changed and the save tried again.
        if (base::IsBlank(dest) || repoID != win->shownRepo().ID) return;
        bundleExportOpen = false;
        // The flag goes up before the task is handed over, so its completion finds it set and is
        // the one to lower it.
        bundleExportBusy = true;
        // The branch name goes along only for "branch"; with the other scopes the name stays empty
        // even though the dialog's field is filled.
        model::BundleSpec spec{scope, scope == "branch" ? branch : ""};
        win->background<model::BundleInfo>(
            "git.bundle.export", {},
            // The save dialog has already asked before replacing a file.
            [git, repoID, dest, spec](const ctx::Context& c) { return git->ExportBundle(c, repoID, dest, spec, true); },
            [this, repoID](Result<model::BundleInfo> info) {
              // finish gets the repository the export was for and the busy flag to release. A
              // false answer ends here, so the path is read only from a result that was accepted.
              if (!win->shown().finish(info.error(), {.repo = repoID, .busy = &bundleExportBusy})) return;
              win->ShowToast(locales::WorkbenchBundleSaved(info->Path));
            });
        win->redraw();
      });
}

// [SECTION] Import

void BundleDialogs::ImportBundle() {
  ports::Host* host = win->windowHost();
  // Only the inspection's own flag is asked here, because this entry point leads to an inspection
  // and not yet to an import.
  if (!bundleReady(bundleInspectBusy) || !host) return;
  auto git = win->svc().RepoTools;
  const std::string repoID = win->shownRepo().ID;
  std::weak_ptr<int> alive = win->lifeToken();
  host->PickFile(locales::WorkbenchImportBundleTitle(), {"bundle"},
                 [this, alive, git, repoID](Result<std::string> picked) {
                   // Tested first for the same reason as in the export: this is used by every line
                   // after it.
                   if (alive.expired()) return;
                   if (!picked.ok()) {
                     win->reportError(picked.error());
                     win->redraw();
                     return;
                   }
                   const std::string path = *picked;
                   // A cancelled pick, or a repository switched while the file dialog was up, ends
                   // without a message and without a task.
                   if (base::IsBlank(path) || repoID != win->shownRepo().ID) return;
                   bundleInspectBusy = true;
                   win->background<std::vector<model::BundleRef>>(
                       "git.bundle.inspect", {},
                       [git, repoID, path](const ctx::Context& c) { return git->InspectBundle(c, repoID, path); },
                       [this, repoID, path](Result<std::vector<model::BundleRef>> refs) {
                         // Lowered before the repository is compared. The other way round, a
                         // switch during the inspection would leave the flag up and block later
                         // imports.
                         bundleInspectBusy = false;
                         if (repoID != win->shownRepo().ID) return;
                         if (!refs.ok()) {
                           win->reportError(refs.error());
                         } else if (refs->empty()) {
                           // Reading a bundle can succeed and still find no refs. That is reported
                           // as an error, since an import dialog over an empty list would have
                           // nothing to offer.
                           win->reportError(
                               apperr::New(apperr::Kind::GitBundleInvalid, "git.bundle.inspect", "bundle contains no refs"));
                         } else {
                           bundleImportPath = path;
                           bundleImportRefs = std::move(*refs);
                           bundleImportPrefix = bundlePrefixFromPath(path);
                           // A refusal is remembered with its prefix. Without this reset, a new
                           // bundle that proposes the same prefix would open with the old bundle's
                           // error under the field.
                           bundleImportError.clear();
                           bundleImportOpen = true;
                         }
                         win->redraw();
                       });
                   win->redraw();
                 });
}

void BundleDialogs::runImportBundle() {
  auto git = win->svc().RepoTools;
  // The Enter path and the button both end here, so the busy flag is what keeps one import from
  // being started twice.
  if (!git || bundleImportBusy) return;
  // The trimmed copy is what gets checked, sent to git and remembered on a refusal, so all three
  // speak of the same text.
  const std::string path = bundleImportPath, prefix = base::TrimSpaceCopy(bundleImportPrefix);
  // An unusable prefix is said under its field, which the dialog keeps for correcting.
  if (path.empty() || !validBundlePrefix(prefix)) {
    win->redraw();
    return;
  }
  // The dialog stays up while git imports, so a refusal is said where the user asked.
  bundleImportBusy = true;
  // Clears the last refusal, so a retry with the same prefix does not show the old reason while
  // git is working.
  bundleImportError.clear();
  const std::string repoID = win->shownRepo().ID;
  win->background<model::BundleImport>(
      "git.bundle.import", {},
      [git, repoID, path, prefix](const ctx::Context& c) { return git->ImportBundle(c, repoID, path, prefix); },
      [this, repoID, prefix](Result<model::BundleImport> imported) {
        // Released first, so that neither a switched repository nor a refusal can leave the dialog
        // stuck as busy.
        bundleImportBusy = false;
        if (repoID != win->shownRepo().ID) return;
        if (!imported.ok()) {
          // If the dialog was closed meanwhile, its error line would not be seen, so the refusal
          // goes to the window's error report instead.
          if (bundleImportOpen) {
            bundleImportError = errorText(imported.error());
            bundleImportErrorPrefix = prefix;
          } else {
            win->reportError(imported.error());
          }
          win->redraw();
          return;
        }
        bundleImportOpen = false;
        win->clearError();
        const model::BundleImport& r = *imported;
        // One created, one updated and one skipped ref read as "2" and "1". The toast has to be
        // built before the move below, because r still refers to the object that is moved from.
        win->ShowToast(locales::WorkbenchBundleImportDone(std::to_string(r.Created.size() + r.Updated.size()),
                                                          std::to_string(r.Skipped.size()), r.Path));
        // Held as a shared constant object, so the result dialog can keep its own reference while
        // drawing and a later import replaces the whole result at once.
        bundleImportResult = std::make_shared<const model::BundleImport>(std::move(*imported));
        bundleImportResultOpen = true;
        // The import may have added or moved branches and tags, so both lists are read again.
        branchesFace->reloadBranches();
        tagsFace->reloadTags();
        win->redraw();
      });
  win->redraw();
}

// [SECTION] Drawing

namespace {

// A listing of ref names on the chrome colour, wrapped at the dialog's width.
void bundleRefBox(const std::string& text, const std::string& probe) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Measured with the same font and the same wrap width as the drawing below; if the two differed,
  // the box would not fit its text. The 18 is 9 on each side, the 14 is 7 above and below.
  const ImVec2 size = textSize(text, 10, Stack::Mono, Weight::Regular, w - 18);
  const ImVec2 max(at.x + w, at.y + size.y + 14);
  dl->AddRectFilled(at, max, col(p.Chrome), 4);
  drawTextAt(dl, ImVec2(at.x + 9, at.y + 7), text, 10, p.TextFaint, Stack::Mono, Weight::Regular, w - 18);
  probeItem(probe, at, max);
  // Drawing through the draw list does not move ImGui's cursor, so the box's space is claimed here
  // and the next item lands below it.
  ImGui::Dummy(ImVec2(w, max.y - at.y));
}

// The footer's buttons at the right edge; returns which was pressed (0 none, 1 the first, 2 the second).
int bundleFooter(const std::string& secondary, bool secondaryEnabled, const std::string& primary, bool busy,
           bool primaryEnabled) {
  gapY(14);
  // Adds up the row's width to right-align it: a primary text of 50 takes 78, and a secondary text
  // of 40 takes 66 with its gap, so the row starts 144 left of the content edge.
  float right = textSize(primary, 11.5f, Stack::UI, Weight::Medium).x + 28;
  if (!secondary.empty()) right += textSize(secondary, 11.5f, Stack::UI, Weight::Medium).x + 18 + 8;
  // The larger of the two keeps a row wider than the dialog from starting left of the content.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
  int pressed = 0;
  if (!secondary.empty()) {
    if (secondaryButton(secondary, false, false, secondaryEnabled)) pressed = 1;
    ImGui::SameLine(0, 8);
  }
  if (primaryActionButton(primary, busy, primaryEnabled)) pressed = 2;
  return pressed;
}

}  // namespace

void BundleDialogs::bundleExportModal() {
  if (!bundleExportOpen) return;
  // A press is only noted while the dialog is drawn and carried out after designModal returns, so
  // no button's action changes the dialog's state in the middle of drawing.
  std::function<void()> run;
  win->designModal(
      bundleExportOpen, locales::WorkbenchExportBundleTitle(),
      [this, &run] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(locales::WorkbenchBundleExportScope(), 10.5f, p.TextFaint, Stack::UI, Weight::Regular, w);
        gapY(4);
        const std::pair<const char*, std::string> scopes[] = {{"all", locales::WorkbenchBundleScopeAll()},
                                                             {"branch", locales::WorkbenchBundleScopeBranch()},
                                                             {"head", locales::WorkbenchBundleScopeHead()}};
        {
          FontScope font(Stack::UI, 11.5f);
          for (const auto& [value, label] : scopes) {
            // ImGui builds the identity from what follows "###", so the button stays the same item
            // when the translated label changes.
            if (radioButton(label, (label + "###scope-" + value).c_str(), bundleScope == value)) {
              bundleScope = value;
              win->redraw();
            }
            if (win->probing()) probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
          }
        }
        if (bundleScope == "branch") {
          gapY(6);
          drawText(locales::WorkbenchBundleBranchLabel(), 10.5f, p.TextFaint);
          textField("##bundle-branch", bundleBranch, locales::WorkbenchBundleBranchLabel(), -1, Stack::Mono, 11.5f,
                    !bundleExportBusy);
        }
        // The branch matters only while "branch" is picked; a blank one does not disable the other
        // scopes.
        const bool ready = !bundleExportBusy && !(bundleScope == "branch" && base::IsBlank(bundleBranch));
        const int pressed =
            bundleFooter(locales::ActionCancel(), true, locales::WorkbenchBundleExportAction(), bundleExportBusy, ready);
        if (pressed == 1) run = [this] {
            bundleExportOpen = false;
            win->redraw();
          };
        if (pressed == 2) run = [this] { exportBundleNow(); };
      },
      500, 0, "bundleExport");
  // After the dialog: the save dialog may answer at once and close it.
  if (run) run();
}

void BundleDialogs::bundleImportModal() {
  if (!bundleImportOpen) return;
  std::function<void()> run;
  win->designModal(
      bundleImportOpen, locales::WorkbenchImportBundleTitle(),
      [this, &run] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(locales::WorkbenchBundleImportMessage(std::to_string(bundleImportRefs.size()),
                                                       base::ToValidUTF8(lastPathElement(bundleImportPath))),
                 11.5f, p.TextMuted, Stack::UI, Weight::Regular, w);
        gapY(8);
        bundleRefBox(base::ToValidUTF8(bundleRefList(bundleImportRefs)), "bundle-refs");
        gapY(8);
        drawText(locales::WorkbenchBundlePrefixLabel(), 10.5f, p.TextFaint);
        const bool submitted = textField("##bundle-prefix", bundleImportPrefix, locales::WorkbenchBundlePrefixLabel(),
                                         -1, Stack::Mono, 11.5f, !bundleImportBusy, ImGui::IsWindowAppearing());
        gapY(6);
        const std::string rule = bundlePrefixProblem(bundleImportPrefix);
        // After git refuses "team", typing "team2" hides the refusal and going back to "team"
        // shows it again, because the reason belongs to that prefix. Both sides are trimmed, so
        // added spaces make no difference.
        const bool refused = base::TrimSpaceCopy(bundleImportPrefix) == bundleImportErrorPrefix;
        // A broken rule wins over git's refusal. With neither, the text is empty and no error line
        // is drawn.
        if (const std::string why = !rule.empty() ? rule : refused ? bundleImportError : ""; !why.empty()) {
          fieldError(why);
          gapY(4);
        }
        drawText(locales::WorkbenchBundleImportNote(base::TrimSpaceCopy(bundleImportPrefix)), 10.5f, p.TextMuted,
                 Stack::UI, Weight::Regular, w);
        const bool ready = !bundleImportBusy && validBundlePrefix(bundleImportPrefix);
        // Cancel is disabled while the import runs, as are the field and the import button.
        const int pressed = bundleFooter(locales::ActionCancel(), !bundleImportBusy, locales::WorkbenchBundleImportAction(),
                                   bundleImportBusy, ready);
        if (pressed == 1) run = [this] {
            bundleImportOpen = false;
            win->redraw();
          };
        // Submitting the field counts as the button only when the button itself is enabled, so a
        // bad prefix or a running import is not started from the keyboard.
        if (pressed == 2 || (submitted && ready)) run = [this] { runImportBundle(); };
      },
      560, 0, "bundleImport");
  if (run) run();
}

void BundleDialogs::bundleImportResultModal() {
  if (!bundleImportResultOpen || !bundleImportResult) return;
  // Keeps this result alive for the whole drawing, even if the member is given another one.
  const std::shared_ptr<const model::BundleImport> shown = bundleImportResult;
  win->designModal(
      bundleImportResultOpen, locales::WorkbenchBundleImportResultTitle(),
      [this, &shown] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        const model::BundleImport& r = *shown;
        drawText(locales::WorkbenchBundleImportResultMessage(base::ToValidUTF8(r.Path)), 11.5f, p.TextMuted,
                 Stack::UI, Weight::Regular, w);
        // Pointers to the lists avoid copying them; they stay valid because shown holds the
        // result.
        const std::pair<const std::vector<std::string>*, std::string> sections[] = {
            {&r.Created, locales::WorkbenchBundleCreated()},
            {&r.Updated, locales::WorkbenchBundleUpdated()},
            {&r.Skipped, locales::WorkbenchBundleSkipped()},
            {&r.Ignored, locales::WorkbenchBundleIgnored()}};
        // Stays false when all four lists are empty, and then one sentence replaces the sections
        // so the dialog is not blank.
        bool any = false;
        for (const auto& [list, label] : sections) {
          if (list->empty()) continue;
          any = true;
          gapY(8);
          drawText(label, 10.5f, p.TextFaint);
          bundleRefBox(base::ToValidUTF8(bundleRefText(*list)), "bundle-section:" + label);
        }
        if (!any) {
          gapY(8);
          drawText(locales::WorkbenchBundleResultEmpty(), 11.5f, p.TextMuted);
          if (win->probing())
            probeItem(locales::WorkbenchBundleResultEmpty(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        // With no secondary text the footer draws one button, and its press comes back as 2.
        if (bundleFooter("", false, locales::ActionClose(), false, true) == 2) {
          bundleImportResultOpen = false;
          win->redraw();
        }
      },
      560, 0, "bundleImportResult");
}

void BundleDialogs::paletteCommands(PaletteSink& sink) {
  // Outside a repository neither command is offered.
  if (!sink.facts().inRepo) return;
  sink.add(paletteSlot::Bundles, locales::WorkbenchExportBundle(), "", "iconDownload", [this] { ExportBundle(); });
  sink.addChanging(paletteSlot::Bundles, locales::WorkbenchImportBundle(), "", "iconFolder",
                   [this] { ImportBundle(); });
}

}  // namespace fq::views
