// The Files tab's preview pane: the preview and highlight tasks, the deleted
// markdown fallback, the header, and the bodies (numbered lines with a text
// selection across rows, images, rendered markdown, notes).
#include "views/files/files_browser.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/markdown_doc.h"
#include "views/diff/diff_view_face.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] Rules

std::string filesPreviewText(const model::FilePreview& p) { return base::Join(p.Lines, p.CRLF ? "\r\n" : "\n"); }

int filesPreviewScrollRow(int line, int startLine, size_t rows) {
  // Without rows the upper bound below would be -1, under the lower one, which std::clamp does not
  // allow.
  if (rows == 0) return 0;
  const int start = startLine <= 0 ? 1 : startLine;
  return std::clamp(line - start, 0, static_cast<int>(rows) - 1);
}

// The bytes of one row that the selection covers, for a line of `len` bytes, or nothing for a row
// it does not touch. A selection from row 2, column 5 to row 4, column 3 gives 5 to the end in row
// 2, the whole of row 3, and 0 to 3 in row 4.
std::optional<std::pair<int, int>> TextSelection::rowRange(int row, int len) const {
  if (empty()) return std::nullopt;
  const textPos a = first(), b = last();
  if (row < a.Row || row > b.Row) return std::nullopt;
  const int from = row == a.Row ? std::clamp(a.Col, 0, len) : 0;
  const int to = row == b.Row ? std::clamp(b.Col, 0, len) : len;
  // An empty range still counts on a row above the last one, because its line break is selected.
  // An empty line in the middle gives 0 to 0, which the drawing shows as a narrow mark.
  if (from >= to && !(row < b.Row)) return std::nullopt;
  return std::make_pair(from, std::max(from, to));
}

// The selected text with "\n" between rows, also for a file with CRLF line ends. Rows past the end
// of `lines` are left out and columns are held inside their line, so a selection larger than the
// text does no harm.
std::string selectedText(const TextSelection& sel, const std::vector<std::string>& lines) {
  if (sel.empty() || lines.empty()) return "";
  const textPos a = sel.first(), b = sel.last();
  std::string out;
  const int lastRow = std::min(b.Row, static_cast<int>(lines.size()) - 1);
  for (int r = std::max(a.Row, 0); r <= lastRow; ++r) {
    const std::string& text = lines[static_cast<size_t>(r)];
    const int len = static_cast<int>(text.size());
    const int from = r == a.Row ? std::clamp(a.Col, 0, len) : 0;
    const int to = r == b.Row ? std::clamp(b.Col, 0, len) : len;
    // The break goes before a row, not after it, so no break follows the last row. A selection
    // that ends at column 0 of the next row still ends with a "\n".
    if (r > a.Row) out += '\n';
    if (to > from) out.append(text, static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  return out;
}

// The byte offset of the character boundary nearest to `x`, found by adding up character widths
// from the left. With characters 8 wide, x = 3 gives 0 and x = 5 gives 1, as the middle of the
// first one is at 4. Past the end it gives the length of the text.
int textColumnAt(std::string_view text, float x, const std::function<float(std::string_view)>& advance) {
  if (x <= 0) return 0;
  float at = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    // The first byte of a UTF-8 character tells its length, so the result does not fall inside a
    // whole character. A stray byte counts as one character of its own.
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    // A character cut off at the end of the line would otherwise take `i` past the text.
    n = std::min(n, text.size() - i);
    const float w = advance(text.substr(i, n));
    // Past the middle of a character the place is after it.
    if (x < at + w / 2) return static_cast<int>(i);
    at += w;
    i += n;
  }
  return static_cast<int>(text.size());
}

// [SECTION] Loading

namespace {

// What the preview task hands back. The image is decoded inside the task, so the completion has
// only to store it.
struct loadedFilesPreview {
  model::FilePreview preview;
  ImageRef image;
};

constexpr float kPreviewLineFont = 11.5f;
// The column of line numbers, with the rule at its right edge; the text starts kPreviewTextPad
// after it.
constexpr float kPreviewNumberWidth = 44;
constexpr float kPreviewTextPad = 6;
// The fixed height of a row without wrapping, and the least height of a wrapped one.
constexpr float kPreviewRowHeight = 20;

}  // namespace

// Starts reading a file for the pane. With `repository` the path counts from the top level of the
// git repository, otherwise from the opened folder. The earlier preview stays stored until the
// answer lands. Without a file service, a root or a path nothing changes.
void FilesBrowser::loadFilesPreviewFrom(const std::string& path, int line, bool repository) {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  const model::Repo& repo = win->shownRepo();
  if (!files || repo.Root.empty() || base::TrimSpace(path).empty()) return;
  // Copied, because `repo` refers to the repository shown now and another may be shown when the
  // answer comes.
  const std::string id = repo.ID;
  filesPreviewDeleted = false;
  filesPreviewGitPath = repository ? path : gitPathFromTree(repo, path);
  // A requested line is always shown in the source.
  if (line > 0) filesMarkdownRendered = false;
  cancelFilesPreview();
  // Cancelling does not rule out an answer that is already on its way, so each load also takes a
  // new number. Caches of widths, row heights, selection and markdown text compare the same number
  // to learn that the text is new.
  const uint64_t seq = ++filesPreviewSeq;
  filesPreviewLoading = true;
  filesPreviewLine = line;
  // One request to scroll, used up by filesPreviewLines when it next draws the rows.
  filesPreviewScroll = line > 0;
  filesPreviewCancel = win->background<loadedFilesPreview>(
      "files.preview", {.quiet = true},
      [files, id, path, line, repository](const ctx::Context& c) -> Result<loadedFilesPreview> {
        auto got = repository ? files->RepoPreview(c, id, path, line) : files->Preview(c, id, path, line);
        if (!got.ok()) return got.error();
        loadedFilesPreview out{std::move(*got), nullptr};
        // Spans come only from the highlight step, after the text is on screen.
        out.preview.Tokens.clear();
        if (!out.preview.Image.empty())
          out.image = decodeImage(std::string_view(reinterpret_cast<const char*>(out.preview.Image.data()),
                                                   out.preview.Image.size()));
        return out;
      },
      [this, seq, id, path, line, repository](Result<loadedFilesPreview> got) {
        // An answer for an older load or another repository is dropped before anything is touched:
        // the loading flag and the cancel handle belong to the newer load by then.
        if (seq != filesPreviewSeq || id != win->shownRepo().ID) return;
        filesPreviewLoading = false;
        filesPreviewCancel = nullptr;
        if (!got.ok()) {
          const Err& err = got.error();
          // A cancelled read is no error to report, and the last preview is left as it was.
          if (apperr::Is(err, apperr::Kind::Cancelled)) return;
          // A markdown file missing on disk may still be in the last commit, so that is tried
          // before reporting. Other failures empty the preview, its git path and the selection
          // together, so the header does not name a file whose text is gone.
          if (apperr::Is(err, apperr::Kind::NotFound) && isMarkdownPath(path)) {
            loadDeletedMarkdownPreview(path, line, repository);
            return;
          }
          filesPreview = {};
          filesPreviewGitPath.clear();
          filesSelectedPath.clear();
          filesSelectedDir = false;
          filesSelected = -1;
          win->reportError(err);
          win->redraw();
          return;
        }
        filesPreview = std::move(got->preview);
        // A top-level file outside the opened folder has no row in its tree;
        // the pane shows it by the path it was read for.
        filesSelectedPath = repository ? treePathFromGit(win->shownRepo(), path).value_or("") : path;
        if (filesSelectedPath.empty()) filesSelected = -1;
        filesSelectedDir = false;
        filesImage = got->image;
        // An image path that came back as binary with neither bytes nor a decoded picture gets the
        // "too large" note instead of the general one for binary files.
        filesImageTooLarge =
            filesPreview.Binary && filesIsImagePath(path) && filesPreview.Image.empty() && !filesImage;
        // The selection holds rows and columns of the old text.
        filesTextSel.clear();
        win->redraw();
        // Comes last, because it reads the preview just stored and fills in its colours under the
        // same number.
        highlightFilesPreview(seq, path, filesPreview.Lines);
      });
}

// Shows a markdown file that is gone from disk as it was in the HEAD commit. It runs from the
// completion of a failed load and takes a new number of its own, so from here on this task is the
// one whose answer counts.
void FilesBrowser::loadDeletedMarkdownPreview(const std::string& path, int line, bool repository) {
  std::shared_ptr<ports::RepoToolsAPI> git = win->svc().RepoTools;
  const model::Repo& repo = win->shownRepo();
  const std::string id = repo.ID;
  // The commit names paths from the top level; the tree's start at the opened folder.
  const std::string gitPath = repository ? path : gitPathFromTree(repo, path);
  filesPreviewGitPath = gitPath;
  cancelFilesPreview();
  const uint64_t seq = ++filesPreviewSeq;
  filesPreviewLoading = true;
  filesPreviewLine = line;
  filesPreviewCancel = win->background<model::FilePreview>(
      "files.markdown-head", {},
      [git, id, gitPath, path, line](const ctx::Context& c) -> Result<model::FilePreview> {
        // Checked inside the task, so a missing service comes back as an ordinary error and the
        // completion ends the loading state.
        if (!git) return ports::NotConfigured("git.file.commit");
        auto rec = git->CommitFilePreview(c, id, "HEAD", gitPath);
        if (!rec.ok()) return rec.error();
        return filePreviewFromCommit(*rec, path, line);
      },
      [this, seq, id, path, repository](Result<model::FilePreview> got) {
        if (seq != filesPreviewSeq || id != win->shownRepo().ID) return;
        filesPreviewLoading = false;
        filesPreviewCancel = nullptr;
        if (!got.ok()) {
          filesPreview = {};
          filesPreviewGitPath.clear();
          filesSelectedPath.clear();
          filesSelectedDir = false;
          filesSelected = -1;
          win->reportError(got.error());
          win->redraw();
          return;
        }
        filesPreview = std::move(*got);
        // Set on success only; loadFilesPreviewFrom clears it at the start of each load. The
        // header shows a note while it is set.
        filesPreviewDeleted = true;
        // A top-level file outside the opened folder has no row in its tree;
        // the pane shows it by the path it was read for.
        filesSelectedPath = repository ? treePathFromGit(win->shownRepo(), path).value_or("") : path;
        if (filesSelectedPath.empty()) filesSelected = -1;
        filesSelectedDir = false;
        // Drops the picture of a file shown earlier, since the text of a commit brings none.
        filesImage.reset();
        filesImageTooLarge = false;
        filesTextSel.clear();
        win->redraw();
        highlightFilesPreview(seq, path, filesPreview.Lines);
      });
}

// Asks for the syntax colours of text that is already on screen. The lines are copied into the
// task, because the preview may be replaced while it runs. If it fails, the text just stays in one
// colour.
void FilesBrowser::highlightFilesPreview(uint64_t seq, const std::string& path, const std::vector<std::string>& lines) {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  if (!files || lines.empty() || filesPreview.Binary) return;
  using spans = std::pair<std::string, model::SyntaxLines>;
  filesHighlightCancel = win->background<spans>(
      "files.highlight", {.quiet = true, .awaited = false},
      [files, path, lines](const ctx::Context& c) -> Result<spans> { return files->Highlight(c, path, lines); },
      [this, seq](Result<spans> got) {
        // Spans are matched to lines by their row, so spans of an older text would colour the
        // wrong lines.
        if (seq != filesPreviewSeq) return;
        filesHighlightCancel = nullptr;
        if (!got.ok()) return;
        // An empty answer keeps the language that came with the preview.
        if (!got->first.empty()) filesPreview.Language = got->first;
        filesPreview.Tokens = std::move(got->second);
        win->redraw();
      });
}

// Copies the image of an image file, or the loaded lines with the line ends of the file. A binary
// file without image bytes leaves the clipboard alone.
void FilesBrowser::copyFilesPreview() {
  if (filesPreview.Binary) {
    if (filesPreview.Image.empty()) return;
    win->copyImageToClipboard(filesPreview.Image);
    win->ShowToast(locales::WorkbenchCopied());
    return;
  }
  win->copyToClipboard(filesPreviewText(filesPreview));
}

// [SECTION] Pane

namespace {

// Whether the status lists a change of `gitPath`: a file outside the opened
// folder has no letter in the tree to say so.
bool filesStatusChange(const model::Worktree& status, const std::string& gitPath) {
  // The paths are compared exactly, so `gitPath` has to be written as git does, from the top
  // level.
  return std::any_of(status.Changes.begin(), status.Changes.end(),
                     [&gitPath](const model::Change& c) { return c.Path == gitPath; });
}

// A line of the header at the chrome's height: text centred, cut to `width`.
void previewHeaderText(std::string_view text, float size, Color c, Stack stack, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 sz = textSize(text, size, stack);
  // A width of 0 or less means as wide as the text itself, which the short notes of the header
  // use.
  const float w = width > 0 ? width : sz.x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The clip keeps a long path from running into the controls on its right.
  dl->PushClipRect(at, ImVec2(at.x + w, at.y + 26), true);
  drawTextAt(dl, ImVec2(at.x, at.y + (26 - sz.y) / 2), text, size, c, stack);
  dl->PopClipRect();
  // Text in a draw list takes up no room in the layout; this reserves it, so SameLine continues
  // after it.
  ImGui::Dummy(ImVec2(w, 26));
  probeItem(std::string(text), at, ImVec2(at.x + w, at.y + 26));
}

}  // namespace

void FilesBrowser::filesPreviewPane() {
  // Comes before the header, which reads the badges to decide whether to offer the diff.
  ensureFilesBadges();
  ImGui::BeginChild("##files-preview", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  viewerChrome([this] { filesPreviewHeader(); });
  // The body has many early returns; as a method of its own it cannot skip the EndChild that
  // BeginChild needs.
  filesPreviewBody();
  ImGui::EndChild();
}

// Works out which file the pane is about and remembers the answer, since header and body ask on
// each frame. It is worked out again when the selection, its folder flag, the preview's git path
// or one of the two roots differs. The result refers to the stored value, which a later call may
// replace.
const filesShownFile& FilesBrowser::filesShown() {
  const model::Repo& repo = win->shownRepo();
  const bool same = filesShownAt.Selected == filesSelectedPath && filesShownAt.Dir == filesSelectedDir &&
                    filesShownAt.PreviewGitPath == filesPreviewGitPath && filesShownAt.Root == repo.Root &&
                    filesShownAt.GitRoot == repo.GitRoot;
  if (same) return filesShownMemo;
  filesShownAt = {filesSelectedPath, filesPreviewGitPath, repo.Root, repo.GitRoot, filesSelectedDir};
  // The opened folder itself has an empty path but its folder flag set, so it counts as a
  // selection. Only without both does the git path of the preview decide.
  filesShownMemo = !filesSelectedPath.empty() || filesSelectedDir ? filesShownFor(repo, filesSelectedPath, "")
                                                                  : filesShownFor(repo, "", filesPreviewGitPath);
  return filesShownMemo;
}

// Draws the path and the controls on its right. It first decides which controls apply, adds up
// their widths, gives the path what is left, and then draws them in a row. A control added below
// needs its width added to `right` under the same condition, or the row runs over the edge.
void FilesBrowser::filesPreviewHeader() {
  const designPalette& p = frame().pal;
  const Theme& th = frame().theme;
  const filesShownFile& shown = filesShown();
  const std::string& path = shown.Path;
  const bool file = !path.empty() && !filesSelectedDir;
  const model::FilePreview& fp = filesPreview;
  // An empty file has no lines and so gets neither the wrap chip nor the button to copy its
  // contents.
  const bool text = file && !filesPreviewLoading && !fp.Binary && !fp.Lines.empty();
  const bool markdown = text && isMarkdownPath(path);
  const bool image = file && !filesPreviewLoading && fp.Binary && !fp.Image.empty() && filesImage;
  // A file in the tree is changed when it has a badge. One outside the opened folder has none, so
  // the status list is searched for it.
  const bool diff = file && (shown.TreePath.empty() ? filesStatusChange(win->shown().status(), shown.GitPath)
                                                     : !filesBadge(shown.TreePath).empty());
  const std::string lineChip = filesPreviewLine > 0 ? locales::WorkbenchFilesMatchAt(std::to_string(filesPreviewLine)) : "";
  const std::string mdLabel =
      filesMarkdownRendered ? locales::WorkbenchFilesMarkdownSource() : locales::WorkbenchFilesMarkdownRendered();

  // What the path leaves room for, measured before anything is drawn.
  constexpr float gap = 8, tool = 26;
  float right = 0;
  // The 10 are the 5 pixels that the chip leaves on either side of its text.
  if (!lineChip.empty()) right += textSize(lineChip, 9.5f).x + 10 + gap;
  if (filesPreviewDeleted) right += textSize(locales::WorkbenchFilesMarkdownDeleted(), 9.5f).x + gap;
  if (file) {
    if (diff) right += textSize(locales::WorkbenchDiff(), 11.5f).x + 12 + gap;
    if (markdown) right += ghostButtonWidth(mdLabel) + gap;
    if (text && !fp.Language.empty()) right += textSize(fp.Language, 9.5f, Stack::Mono).x + gap;
    // Room for the wrap chip and the button that copies the contents.
    if (text) right += 28 + gap + tool + gap;
    if (image) right += tool + gap;
    // The four buttons that each file gets: copy path, reveal, open in an editor, refresh.
    right += 4 * (tool + gap);
  }
  const float avail = ImGui::GetContentRegionAvail().x - 14;
  // With 600 pixels available and 250 taken by controls the path gets 350. In a narrow pane it
  // keeps at least 40.
  previewHeaderText(path.empty() ? locales::WorkbenchFilesTab() : path, 11.5f, p.Text, Stack::Mono,
             std::max(40.f, avail - right));
  if (!lineChip.empty()) {
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 sz = textSize(lineChip, 9.5f);
    // The box is 2 pixels higher than its text, so both are taken off the 26 of the header before
    // halving.
    const ImVec2 min(at.x, at.y + (26 - sz.y - 2) / 2), max(at.x + sz.x + 10, min.y + sz.y + 2);
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, col(p.AccentSoft), 2);
    drawTextAt(ImGui::GetWindowDrawList(), ImVec2(min.x + 5, min.y + 1), lineChip, 9.5f, th.Accent);
    ImGui::Dummy(ImVec2(max.x - at.x, 26));
    probeItem(lineChip, min, max);
  }
  if (filesPreviewDeleted) {
    ImGui::SameLine();
    previewHeaderText(locales::WorkbenchFilesMarkdownDeleted(), 9.5f, th.Warning, Stack::UI, 0);
  }
  if (!file) return;
  if (diff) {
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 1);
    if (linkButton(locales::WorkbenchDiff())) openFilesGitDiff(shown.GitPath);
  }
  if (markdown) {
    ImGui::SameLine();
    // The label names the view that a click switches to, not the one shown now.
    if (ghostButton(mdLabel)) {
      filesMarkdownRendered = !filesMarkdownRendered;
      win->redraw();
    }
  }
  if (text && !fp.Language.empty()) {
    ImGui::SameLine();
    previewHeaderText(fp.Language, 9.5f, p.TextFaint, Stack::Mono, 0);
  }
  if (text) {
    ImGui::SameLine();
    diffFace->wrapChip();
    ImGui::SameLine();
    if (toolButton("iconCopy", "", "", false, locales::WorkbenchCopyContents().c_str())) copyFilesPreview();
  }
  if (image) {
    ImGui::SameLine();
    if (toolButton("iconCopy", "", "", false, locales::WorkbenchCopyImage().c_str())) copyFilesPreview();
  }
  ImGui::SameLine();
  if (toolButton("iconCopy", "", "", false, locales::WorkbenchCopyPath().c_str())) copyFilesPath(path);
  ImGui::SameLine();
  if (toolButton("iconFolder", "", "", false, locales::WorkbenchReveal().c_str())) {
    if (ports::Host* h = win->windowHost()) h->Reveal(shown.Abs);
  }
  ImGui::SameLine();
  filesOpenEditorButton(shown.Abs, filesPreviewLine);
  ImGui::SameLine();
  // Reads the file again by the kind of path it has: from the top level when it is not in the
  // tree, otherwise from the opened folder. The marked line goes along, and a line above 0 also
  // switches markdown back to its source.
  if (toolButton("iconRefresh", "", "", false, locales::WorkbenchRefresh().c_str())) {
    if (shown.TreePath.empty())
      loadFilesPreviewFrom(shown.GitPath, filesPreviewLine, true);
    else
      loadFilesPreviewFrom(shown.TreePath, filesPreviewLine, false);
  }
}

// Picks what to show; the first match wins, so the order matters. The folder and loading checks
// come before those on the preview, which still holds the last file at that point. The cases for
// binary files come before the check for no lines, so a binary file without lines is not called
// empty.
void FilesBrowser::filesPreviewBody() {
  const filesShownFile& shown = filesShown();
  const std::string& path = shown.Path;
  const model::FilePreview& fp = filesPreview;
  TextureHost* th = dynamic_cast<TextureHost*>(win->windowHost());
  // Stands before the early returns, so it runs on each frame of the pane, even when no image is
  // shown.
  filesTextures.collect(th);
  if (path.empty()) {
    // While the tree or the repository is still loading, an empty selection does not yet mean that
    // the user has to choose.
    if (filesLoading || win->repoOpening()) return paneSpinner();
    return emptyState(locales::WorkbenchFilesSelectFile(), "");
  }
  if (filesSelectedDir) return emptyState(locales::WorkbenchFilesDirectory(), path);
  if (filesPreviewLoading) return paneSpinner();
  auto openExternal = [this, &shown] {
    if (secondaryButton(locales::WorkbenchOpenExternal(), false)) editorChoice.openPathExternal(shown.Abs);
  };
  if (fp.Binary && filesImage) {
    const designPalette& p = frame().pal;
    const ImVec2 at = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + avail.x, at.y + avail.y), col(p.Surface));
    // The 24 leave a margin of 12 pixels on each side. The lower bound of 1 keeps the size above
    // zero in a very small pane.
    const auto [w, h] = fitImage(filesImage->W, filesImage->H, std::max(avail.x - 24, 1.f), std::max(avail.y - 24, 1.f));
    const ImVec2 min(at.x + (avail.x - w) / 2, at.y + (avail.y - h) / 2);
    // Without a texture the surface stays blank for this frame, but its space is still taken
    // below.
    if (uintptr_t tex = filesTextures.get(th, filesImage))
      dl->AddImage(reinterpret_cast<ImTextureID>(tex), min, ImVec2(min.x + w, min.y + h));
    ImGui::Dummy(avail);
    probeItem("files-image", min, ImVec2(min.x + w, min.y + h));
    return;
  }
  // Such a file is binary too, so this has to come before the general note.
  if (fp.Binary && filesImageTooLarge) return emptyStateActions(locales::WorkbenchImageTooLarge(), path, openExternal);
  if (fp.Binary) return emptyStateActions(locales::WorkbenchFilesBinary(), path, openExternal);
  if (fp.Lines.empty()) return emptyState(locales::WorkbenchFilesEmptyFile(), path);
  // The choice between source and rendered view is kept from file to file, so the path is checked
  // again here.
  if (filesMarkdownRendered && isMarkdownPath(path)) return markdownPreviewPane();
  filesPreviewLines();
}

// The width of the longest row, or 0 when rows are as wide as the pane: with wrapping on, or
// without lines. The caller offers a horizontal scrollbar for widths above 0.
float FilesBrowser::filesPreviewRowWidth() {
  if (win->settingsView().gitDiffWrap || filesPreview.Lines.empty()) return 0;
  // Measuring goes through the whole text, so it is done once per load. The body shows a spinner
  // while a load runs, so the old lines are not measured under the new number.
  if (filesPreviewWidthSeq != filesPreviewSeq) {
    // The row needs 54 pixels besides its text: 44 for the number, 6 before the text and 4 after
    // it. The other 12 are room to spare at the end of the longest line.
    filesPreviewWidth = widestMonoWidth(filesPreview.Lines, kPreviewLineFont) + 66;
    filesPreviewWidthSeq = filesPreviewSeq;
  }
  return filesPreviewWidth;
}

// [SECTION] Lines and the text selection

namespace {

// The font and size that wrapping, pointer places and drawing share; if they measured differently,
// the selection would not sit on the characters.
struct previewLineFont {
  ImFont* font = nullptr;
  float size = kPreviewLineFont;

  // The width on one line: the wrap width of 0 turns wrapping off.
  float width(std::string_view s) const {
    if (s.empty() || !font) return 0;
    return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
  }
};

previewLineFont previewMonoLine() {
  FontPick f = PickFont(Stack::Mono, kPreviewLineFont);
  return {f.font ? f.font : ImGui::GetFont(), kPreviewLineFont};
}

// The byte ranges a line breaks into at `wrap` pixels; one range without wrapping.
std::vector<std::pair<int, int>> previewLineSegments(const previewLineFont& f, std::string_view text, float wrap) {
  std::vector<std::pair<int, int>> out;
  // An empty line gives the one range 0 to 0, so callers can count on at least one range: the last
  // index is worked out as size minus one.
  if (wrap <= 0 || text.empty() || !f.font) {
    out.emplace_back(0, static_cast<int>(text.size()));
    return out;
  }
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* s = begin;
  while (s < end) {
    // ImGui wants the scale against the size the font was loaded at, not the size in pixels.
    const char* e = f.font->CalcWordWrapPositionA(f.size / f.font->FontSize, s, end, wrap);
    // When not even one character fits, the wrap place does not move on; without this step the
    // loop would not end.
    if (e <= s) e = s + 1;
    out.emplace_back(static_cast<int>(s - begin), static_cast<int>(e - begin));
    // The next range starts where this one ended, so the ranges cover the line without gaps and
    // byte columns can be found through them.
    s = e;
  }
  return out;
}

// The colour of a kind of span; a kind without a colour of its own gets `text`.
Color previewSpanColor(model::SyntaxKind k, const designPalette& p, Color text) {
  switch (k) {
    case model::SyntaxKind::Keyword: return p.Accent;
    case model::SyntaxKind::String: return p.Success;
    case model::SyntaxKind::Comment: return p.TextFaint;
    case model::SyntaxKind::Number: return p.Warning;
    case model::SyntaxKind::ClassName: return p.Accent;
    case model::SyntaxKind::Function: return p.TextSoft;
    case model::SyntaxKind::Operator: return p.TextMuted;
    default: return text;
  }
}

// Draws bytes [from, to) of the line at `pos`, coloured by its spans when they
// spell out the line.
void drawPreviewLineRange(ImDrawList* dl, const previewLineFont& f, ImVec2 pos, std::string_view text,
                   const std::vector<model::SyntaxSpan>* spans, int from, int to, const designPalette& p) {
  if (to <= from) return;
  NoteGlyphs(f.font, text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
  // Spans carry their text but no position, so places in the line come from adding up their
  // lengths. If the sum is not the length of the line, those places would be wrong, and the range
  // is drawn in one colour.
  size_t spelled = 0;
  if (spans)
    for (const model::SyntaxSpan& s : *spans) spelled += s.Text.size();
  if (!spans || spans->empty() || spelled != text.size()) {
    dl->AddText(f.font, f.size, pos, col(p.Text), text.data() + from, text.data() + to);
    return;
  }
  // `at` counts the bytes of the spans passed, also those outside the range, while `x` moves on
  // only for what is drawn. For bytes 4 to 10 and spans of 6 and 8 bytes, the first draws 4 to 6
  // and the second 6 to 10.
  int at = 0;
  float x = pos.x;
  for (const model::SyntaxSpan& s : *spans) {
    const int b = at, e = at + static_cast<int>(s.Text.size());
    at = e;
    const int lo = std::max(b, from), hi = std::min(e, to);
    if (lo >= hi) continue;
    dl->AddText(f.font, f.size, ImVec2(x, pos.y), col(previewSpanColor(s.Kind, p, p.Text)), text.data() + lo, text.data() + hi);
    x += f.width(text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)));
  }
}

}  // namespace

// Draws the numbered lines and handles the text selection in them. Only rows in view are drawn; an
// item as high as the whole text gives the scrollbar its range. The row positions come first,
// since scrolling, finding the place under the pointer and drawing all use them, and the pointer
// is handled before drawing so that a drag shows in the same frame.
void FilesBrowser::filesPreviewLines() {
  const designPalette& p = frame().pal;
  const Theme& th = frame().theme;
  const model::FilePreview& fp = filesPreview;
  const bool wrap = win->settingsView().gitDiffWrap;
  // Height kept free under the rows for the notes drawn at the end: 22 for a cut-off preview, 18
  // for CRLF line ends.
  const float notes = (fp.Truncated ? 22.f : 0.f) + (fp.CRLF ? 18.f : 0.f);
  const float rowW = filesPreviewRowWidth();
  const previewLineFont f = previewMonoLine();
  const size_t n = fp.Lines.size();
  const int start = fp.StartLine <= 0 ? 1 : fp.StartLine;
  // Clears the selection also when the text changed without a completion having done so; its rows
  // belong to one load.
  if (filesTextSelSeq != filesPreviewSeq) {
    filesTextSel.clear();
    filesTextSelSeq = filesPreviewSeq;
  }

  // Rows are placed by plain arithmetic from the top corner, so no padding or spacing may come
  // between. Both values are popped together after EndChild.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("##files-lines", ImVec2(0, std::max(40.f, ImGui::GetContentRegionAvail().y - notes)), false,
                    rowW > 0 ? ImGuiWindowFlags_HorizontalScrollbar : 0);
  const float viewW = ImGui::GetContentRegionAvail().x;
  // At least the width of the view, so the marking of a line reaches the right edge even when the
  // lines are short.
  const float lineW = rowW > 0 ? std::max(rowW, viewW) : viewW;
  const float textW = std::max(lineW - kPreviewNumberWidth - kPreviewTextPad - 4, 20.f);
  // Row tops: fixed rows, or each wrapped line's own height, measured once per preview and width.
  std::vector<float>& tops = filesPreviewTops;
  const float lineH = f.font ? f.size + 3 : kPreviewRowHeight;
  // `tops` has one entry more than there are rows, so the last row's height can be read like the
  // others. A change of the pane's width moves the wraps, so the heights are measured again.
  if (wrap && (filesPreviewTopsSeq != filesPreviewSeq || filesPreviewTopsW != textW || tops.size() != n + 1)) {
    tops = rowTops(n, [&](size_t i) {
      // At 14.5 pixels per text line, a line in one piece would need 18.5 and gets 20, while one
      // in three pieces gets 47.5. The 4 are 2 above and 2 below the text.
      const float h = static_cast<float>(previewLineSegments(f, fp.Lines[i], textW).size()) * lineH + 4;
      return std::max(h, kPreviewRowHeight);
    });
    filesPreviewTopsSeq = filesPreviewSeq;
    filesPreviewTopsW = textW;
  }
  auto rowTop = [&](size_t i) { return wrap ? tops[i] : static_cast<float>(i) * kPreviewRowHeight; };
  auto rowHeight = [&](size_t i) { return wrap ? tops[i + 1] - tops[i] : kPreviewRowHeight; };
  const float total = n == 0 ? 0 : rowTop(n - 1) + rowHeight(n - 1);

  if (filesPreviewScroll) {
    const size_t row = static_cast<size_t>(filesPreviewScrollRow(filesPreviewLine, start, n));
    // Puts the middle of the row in the middle of the view. Row 30 with fixed heights in a view of
    // 400 gives 600 + 10 - 200 = 410. The next line keeps this between the top and the last full
    // view.
    const float y = rowTop(row) + rowHeight(row) / 2 - ImGui::GetWindowHeight() / 2;
    ImGui::SetScrollY(std::clamp(y, 0.f, std::max(total - ImGui::GetWindowHeight(), 0.f)));
    // Used once; left set, it would pull the view back to the line on each frame and the user
    // could not scroll away.
    filesPreviewScroll = false;
  }

  // The place of the first row on the screen with the scrolling already taken in, so adding a
  // row's top gives its place on the screen.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float scrollY = ImGui::GetScrollY();
  const float winTop = ImGui::GetWindowPos().y, winH = ImGui::GetWindowHeight();
  const float textX = origin.x + kPreviewNumberWidth + kPreviewTextPad;
  size_t first = wrap ? rowAt(tops, scrollY) : static_cast<size_t>(std::max(scrollY, 0.f) / kPreviewRowHeight);
  first = std::min(first, n == 0 ? 0 : n - 1);
  // Ends one past the last row in view. A row that shows only in part is included.
  size_t last = first;
  while (last < n && rowTop(last) < scrollY + winH) ++last;

  // The place under the pointer, for the rows whatever their scroll.
  auto placeAt = [&](ImVec2 m) -> textPos {
    if (n == 0) return {};
    const float y = m.y - origin.y;
    // Above the text the first row is taken and below it the last, so a drag that leaves the view
    // still has a place in the text.
    size_t row = y <= 0 ? 0 : (wrap ? rowAt(tops, y) : std::min(static_cast<size_t>(y / kPreviewRowHeight), n - 1));
    row = std::min(row, n - 1);
    const std::string& text = fp.Lines[row];
    auto advance = [&](std::string_view s) { return f.width(s); };
    if (!wrap) return {static_cast<int>(row), textColumnAt(text, m.x - textX, advance)};
    const auto segs = previewLineSegments(f, text, textW);
    // The 2 are the space above the text of a wrapped row, the same as where it is drawn.
    const float inRow = y - rowTop(row) - 2;
    const size_t k = std::min(static_cast<size_t>(std::max(inRow, 0.f) / lineH), segs.size() - 1);
    const auto [b, e] = segs[k];
    const std::string_view seg(text.data() + b, static_cast<size_t>(e - b));
    // The column found counts from the start of the piece, so the piece's own offset is added to
    // get a column of the line.
    return {static_cast<int>(row), b + textColumnAt(seg, m.x - textX, advance)};
  };

  const ImGuiIO& io = ImGui::GetIO();
  // A press on the line numbers starts no selection, but the small gap before the text does count.
  if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0) && io.MousePos.x >= textX - kPreviewTextPad) {
    filesTextSel.Active = filesTextSel.Dragging = true;
    // Both ends start at the same place, so a new press also replaces an earlier selection.
    filesTextSel.Anchor = filesTextSel.Head = placeAt(io.MousePos);
  }
  if (filesTextSel.Dragging) {
    // Depends on the drag, not on the pointer being over the rows, so the selection goes on
    // outside the view until the button is released.
    if (ImGui::IsMouseDown(0)) {
      filesTextSel.Head = placeAt(io.MousePos);
      // Held above or below the view, the rows scroll towards the pointer.
      if (io.MousePos.y < winTop) ImGui::SetScrollY(std::max(scrollY - kPreviewRowHeight, 0.f));
      if (io.MousePos.y > winTop + winH) ImGui::SetScrollY(scrollY + kPreviewRowHeight);
      // Asks for another frame, so the scrolling goes on while the pointer is held still outside
      // the view.
      win->redraw();
    } else {
      filesTextSel.Dragging = false;
    }
  }
  // Needs a selection, so the shortcut does not replace the clipboard with nothing.
  if (ImGui::IsWindowFocused() && io.KeyCtrl && !io.KeyShift && !io.KeyAlt && ImGui::IsKeyPressed('C', false) &&
      !filesTextSel.empty())
    win->copyToClipboard(selectedText(filesTextSel, fp.Lines));

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float spaceW = f.width(" ");
  for (size_t i = first; i < last; ++i) {
    const std::string& text = fp.Lines[i];
    const float y0 = origin.y + rowTop(i), h = rowHeight(i);
    const int number = filesLineNumber(i, start);
    if (number == filesPreviewLine)
      dl->AddRectFilled(ImVec2(origin.x, y0), ImVec2(origin.x + lineW, y0 + h), col(p.AccentSoft));
    // A whole pixel column: a line at a fractional x smears into two faint ones.
    const float ruleX = std::floor(origin.x + kPreviewNumberWidth) - 1;
    dl->AddRectFilled(ImVec2(ruleX, y0), ImVec2(ruleX + 1, y0 + h), col(p.BorderSoft));
    const std::string num = std::to_string(number);
    const ImVec2 numSz = textSize(num, 10, Stack::Mono);
    // In a wrapped row the number stands beside the first piece of the line, otherwise in the
    // middle of the row.
    const float numY = wrap ? y0 + 2 + (lineH - numSz.y) / 2 : y0 + (h - numSz.y) / 2;
    drawTextAt(dl, ImVec2(origin.x + kPreviewNumberWidth - 8 - numSz.x, numY), num, 10, th.TextMuted, Stack::Mono);
    // The colours arrive after the text, so there may be no spans yet for this row; the line is
    // then drawn in one colour.
    const std::vector<model::SyntaxSpan>* spans =
        i < fp.Tokens.size() && !fp.Tokens[i].empty() ? &fp.Tokens[i] : nullptr;
    const auto segs = previewLineSegments(f, text, wrap ? textW : 0);
    const auto sel = filesTextSel.rowRange(static_cast<int>(i), static_cast<int>(text.size()));
    for (size_t k = 0; k < segs.size(); ++k) {
      const auto [b, e] = segs[k];
      const float ty = wrap ? y0 + 2 + static_cast<float>(k) * lineH : y0 + (h - f.size) / 2 - 1;
      if (sel) {
        // The part of the selection inside this piece. The selection counts bytes from the start
        // of the line, and so do `b` and `e`.
        const int lo = std::max(sel->first, b), hi = std::min(sel->second, e);
        // True for the last piece of a row when the selection goes on to a later one: its line
        // break is selected too and is shown as one blank.
        const bool toEnd = k + 1 == segs.size() && static_cast<int>(i) < filesTextSel.last().Row;
        // The second condition is for a row where the break is all that is selected. On an empty
        // line `lo` and `hi` are both 0, and a mark as wide as a blank is drawn.
        if (lo < hi || (toEnd && sel->second >= e)) {
          const float x0 = textX + f.width(std::string_view(text).substr(static_cast<size_t>(b), static_cast<size_t>(std::max(lo - b, 0))));
          const float x1 = textX + f.width(std::string_view(text).substr(static_cast<size_t>(b), static_cast<size_t>(std::max(hi - b, 0)))) +
                           (toEnd ? spaceW : 0);
          dl->AddRectFilled(ImVec2(x0, ty - 1), ImVec2(x1, ty + f.size + 2), col(p.Selection));
        }
      }
      // Drawn after the selection's background, which would otherwise cover the text.
      drawPreviewLineRange(dl, f, ImVec2(textX, ty), text, spans, b, e, p);
    }
    if (win->probing() && i < first + 60) probeItem("line:" + num, ImVec2(origin.x, y0), ImVec2(origin.x + lineW, y0 + h));
  }
  ImGui::SetCursorScreenPos(origin);
  // The rows were drawn without taking up room; this gives the child window its full height and
  // width to scroll through.
  ImGui::Dummy(ImVec2(lineW, std::max(total, 1.f)));
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  if (fp.Truncated) {
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 10, ImGui::GetCursorPosY() + 4));
    drawText(locales::WorkbenchFilesPreviewTruncated(), 10, p.TextFaint);
  }
  if (fp.CRLF) {
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 10, ImGui::GetCursorPosY() + 2));
    drawText(locales::WorkbenchDiffCRLF(), 9.5f, th.Warning);
  }
}

// [SECTION] Rendered markdown

MarkdownImageLoader FilesBrowser::markdownImageLoader(const std::string& path, const std::string& repoID,
                                                      bool repository) {
  return repoMarkdownImageLoader(win->svc().Files, filesMarkdownImages, path, repoID,
                                 repository ? MarkdownImageSource::Repository : MarkdownImageSource::WorkTree);
}

// Shows the loaded lines as a rendered document. The document's state is kept for one path, the
// joined text for one load, so a refresh reads new text without resetting the state.
void FilesBrowser::markdownPreviewPane() {
  const filesShownFile& shown = filesShown();
  if (filesMarkdownOwner != shown.Path) {
    // Each file starts with a fresh document state.
    filesMarkdown = {};
    filesMarkdownOwner = shown.Path;
    filesMarkdownImages->clear();
  }
  // Joined once per load instead of on each frame, and with "\n" whatever the file uses; CRLF is
  // passed on as a flag.
  if (filesMarkdownTextSeq != filesPreviewSeq) {
    filesMarkdownText = base::Join(filesPreview.Lines, "\n");
    filesMarkdownTextSeq = filesPreviewSeq;
    // A reload reads the images again: one may have changed with the file.
    filesMarkdownImages->clear();
  }
  MarkdownOptions& o = filesMarkdown;
  // Set on each frame, after the reset above, because a fresh document state has lost its loader.
  // A file outside the tree reads its images from the top level of the repository, other files
  // from the work tree.
  o.Loader = shown.TreePath.empty() ? markdownImageLoader(shown.GitPath, win->shownRepo().ID, true)
                                     : markdownImageLoader(shown.TreePath, win->shownRepo().ID);
  // The same textures as the image view, where filesPreviewBody collects them once per frame.
  o.Pictures = &filesTextures;
  markdownDocumentPane(*win, {.childID = "##files-markdown", .imageTask = "files.markdown-image", .quietImages = true},
                       o, filesMarkdownText, filesPreview.Truncated, filesPreview.CRLF);
}

}  // namespace fq::views
