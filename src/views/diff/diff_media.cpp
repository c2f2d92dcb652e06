// The diff viewer's whole-diff pieces: the rename and submodule labels, the
// patch text, the submodule body and copying a diff as a patch.
#include "views/diff/diff_media.h"
#include "views/frame/shown_repo.h"

#include <fmt/format.h>

#include "base/text.h"
#include "model/files.h"
#include "locales/catalog_gen.h"
#include "views/diff/diff_view.h"
#include "views/frame/palette_command.h"
#include "views/tools/submodules_panel_face.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] State

void DiffMedia::ResetImages() {
  gitImageOld.reset();
  gitImageNew.reset();
  gitImageOldData.clear();
  gitImageNewData.clear();
  gitImageLoading = gitImageTooLarge = gitImageFailed = false;
}

// Unlike ResetImages, this also moves both sequence numbers on, and it leaves gitImageOnion and
// gitImageOpacity alone, so the chosen view mode outlives a repository switch.
void DiffMedia::ResetRepo() {
  ResetImages();
  // ResetImages doesn't touch this number. Without the step, an image request still running for
  // the old repository would match it on completion and fill the fields just emptied.
  ++gitImageSeq;
  gitMarkdownPath.clear();
  gitMarkdownStaged = false;
  gitMarkdown = {};
  gitMarkdownText.clear();
  gitMarkdownLoading = gitMarkdownFailed = false;
  gitMarkdownOptions = {};
  gitMarkdownOwner.clear();
  // Empties the cache in place and keeps the pointer, so every holder of the shared cache sees it
  // empty.
  gitMarkdownImages->clear();
  ++gitMarkdownSeq;
}


// [SECTION] Labels and the patch text

std::string diffRenameLabel(const model::Diff& d) {
  const std::string oldPath = base::TrimSpaceCopy(d.OldPath);
  // Path wins over NewPath when both are set. Both names are trimmed before they are compared, so
  // a difference in outer spaces alone gives no label.
  const std::string newPath = base::TrimSpaceCopy(d.Path.empty() ? d.NewPath : d.Path);
  if (oldPath.empty() || newPath.empty() || oldPath == newPath) return {};
  return locales::WorkbenchDiffRenamed(oldPath, newPath);
}

std::string submoduleOIDLabel(const model::Diff& d) {
  // Trimming comes before the cut, so leading spaces don't use up the 12 characters. A shorter id
  // stays whole.
  auto cut = [](const std::string& oid) { return base::TrimSpaceCopy(oid).substr(0, 12); };
  std::string oldID = cut(d.OldOID), newID = cut(d.NewOID);
  // Only two blank ids give no label. With one blank id, as for a submodule that was just added, a
  // dash stands in for the blank side.
  if (oldID.empty() && newID.empty()) return {};
  const std::string dash = "\u2014";
  return locales::WorkbenchSubmoduleOID(oldID.empty() ? dash : oldID, newID.empty() ? dash : newID);
}

std::string formatUnifiedDiff(const model::Diff& d) {
  // Path stands in for whichever side has no name of its own, so a plain edit with only Path set
  // to "a.txt" gives "--- a/a.txt" and "+++ b/a.txt".
  const std::string& oldName = d.OldPath.empty() ? d.Path : d.OldPath;
  const std::string& newName = d.NewPath.empty() ? d.Path : d.NewPath;
  std::string out;
  out += d.NewFile || oldName == "/dev/null" ? std::string("--- /dev/null\n") : "--- a/" + oldName + "\n";
  out += newName == "/dev/null" ? std::string("+++ /dev/null\n") : "+++ b/" + newName + "\n";
  for (const model::Hunk& h : d.Hunks) {
    std::string header = base::TrimSpaceCopy(h.Header);
    // A header that came with the hunk is used as it is, apart from trimming. Otherwise it is
    // built from the counts: old start 3 with 4 lines and new start 3 with 5 lines give "@@ -3,4
    // +3,5 @@".
    if (header.empty()) header = fmt::format("@@ -{},{} +{},{} @@", h.OldStart, h.OldLines, h.NewStart, h.NewLines);
    out += header + "\n";
    for (const model::DiffLine& l : h.Lines) {
      // Any kind other than '+' or '-' is written as a context line, with a leading space.
      out += l.Kind == '+' || l.Kind == '-' ? l.Kind : ' ';
      out += l.Text;
      out += '\n';
    }
  }
  return out;
}

std::string shellQuotePath(std::string_view path) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '/' || c == '-';
  };
  // An empty path fails this test and comes out as '', which the shell still reads as one
  // argument. Returned bare, it would vanish from the command.
  if (!path.empty() && std::all_of(path.begin(), path.end(), plain)) return std::string(path);
  std::string out = "'";
  // A single quote can't be escaped inside single quotes, so the quoting is closed, an escaped
  // quote is added and the quoting is opened again: it's becomes 'it'\''s'.
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string submoduleUpdateCommand(std::string_view path) {
  // The "--" ends the options, so a path that starts with a dash, which shellQuotePath leaves
  // bare, is still read as a path.
  return "git submodule update --init -- " + shellQuotePath(path);
}

bool isImagePath(std::string_view path) { return model::IsImagePath(path); }

// 55 gives 0.55. 0 gives 0.05, so the after image never vanishes altogether, and anything above
// 100 gives 1.
float imageOverlayFactor(int opacity) { return std::clamp(static_cast<float>(opacity) / 100.f, 0.05f, 1.f); }

// [SECTION] Copying the diff

void DiffView::copySelectedDiff(const model::Diff& diff) {
  // A submodule change may have no hunks and is still copied, then as the two name lines alone.
  if (diff.Binary || (diff.Hunks.empty() && !diff.Submodule)) return;
  const std::string text = formatUnifiedDiff(diff);
  if (base::IsBlank(text)) return;
  win->copyToClipboard(text);
}

// [SECTION] Submodule body

void DiffView::diffSubmoduleBody(const model::Diff& diff, const std::string& selectedPath) {
  const designPalette& p = frame().pal;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const std::string oid = submoduleOIDLabel(diff);
  const std::string hint = locales::WorkbenchSubmoduleHint();
  // Leaves 32 on either side and stops at 420: a pane 300 wide wraps at 236. The floor of 1 keeps
  // the width positive in a very narrow pane.
  const float wrap = std::max(1.f, std::min(420.f, avail.x - 64));
  const std::vector<std::string> buttons = {locales::WorkbenchSubmoduleUpdate(), locales::WorkbenchOpenSubmodule(),
                                            locales::WorkbenchSubmoduleCopyUpdate(), locales::WorkbenchReveal()};
  // The column is centred: measure it first.
  const float gap = 10;
  // This sum has to match the steps of y below: 22 for the badge, the optional id, the hint, and
  // 28 for the button row. A change to one without the other puts the column off centre.
  float height = 22 + gap + textSize(hint, 12, Stack::UI, Weight::Regular, wrap).y;
  if (!oid.empty()) height += gap + textSize(oid, 14, Stack::Mono).y;
  if (!selectedPath.empty()) height += gap + 28;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(origin.x + avail.x, origin.y + avail.y), col(p.Surface));
  float y = origin.y + std::max(24.f, (avail.y - height) / 2);
  // y is captured by reference, so each call places its item at the current height. Content wider
  // than the pane starts 32 from the left instead of running off that edge.
  auto centred = [&](float w) { ImGui::SetCursorScreenPos(ImVec2(origin.x + std::max(32.f, (avail.x - w) / 2), y)); };
  const std::string label = locales::WorkbenchSubmodule();
  centred(textSize(label, 10, Stack::Mono).x + 12);
  badge(label);
  y += 22 + gap;
  if (!oid.empty()) {
    centred(textSize(oid, 14, Stack::Mono).x);
    drawText(oid, 14, p.TextSoft, Stack::Mono);
    y += textSize(oid, 14, Stack::Mono).y + gap;
  }
  centred(textSize(hint, 12, Stack::UI, Weight::Regular, wrap).x);
  drawText(hint, 12, p.TextMuted, Stack::UI, Weight::Regular, wrap);
  y += textSize(hint, 12, Stack::UI, Weight::Regular, wrap).y + gap;
  if (!selectedPath.empty()) {
    // Three gaps of 8 between four buttons, then 30 on top of each label's text width. Another
    // button needs another gap here.
    float rowW = 3 * 8;
    for (const std::string& b : buttons) rowW += textSize(b, 11.5f, Stack::UI, Weight::Medium).x + 30;
    centred(rowW);
    // Only the update button takes the busy state; opening, copying the command and revealing
    // don't depend on it.
    const bool busy = submodulesFace->submodulesPanelBusy();
    if (primaryActionButton(buttons[0], busy, !busy)) submodulesFace->updateSubmodule(selectedPath);
    ImGui::SameLine(0, 8);
    if (secondaryButton(buttons[1], true)) submodulesFace->openSubmodule(selectedPath);
    ImGui::SameLine(0, 8);
    if (secondaryButton(buttons[2], true)) win->copyToClipboard(submoduleUpdateCommand(selectedPath));
    ImGui::SameLine(0, 8);
    if (secondaryButton(buttons[3], false)) win->shown().reveal(selectedPath);
  }
  // The items above were placed at absolute positions. Going back to the origin and claiming the
  // whole area makes the layout advance by exactly the pane's size.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(avail);
}

}  // namespace fq::views
