// The markdown preview of the diff viewer: switching it for the selected
// change, loading the work-tree file (or HEAD's when it is gone), the pane, and
// the image loader with its locked cache.
#include "views/diff/diff_view.h"

#include <imgui.h>

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/diff/diff_media.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] Switching and loading

void DiffView::toggleGitMarkdownPreview(const std::string& selectedPath, bool staged) {
  if (!isMarkdownPath(selectedPath)) return;
  DiffMedia& m = media;
  if (m.markdownOn(selectedPath, staged)) {
    m.gitMarkdownPath.clear();
    m.gitMarkdownStaged = false;
    // Raising the number makes a load still running fail the check in its completion, so its text
    // cannot arrive after the switch-off. That completion returns before it touches the loading
    // flag, which is why the flag is cleared here.
    ++m.gitMarkdownSeq;
    m.gitMarkdownLoading = false;
  } else {
    m.gitMarkdownPath = selectedPath;
    m.gitMarkdownStaged = staged;
    m.gitMarkdown = {};
    m.gitMarkdownText.clear();
    m.gitMarkdownOptions = {};
    // The pane's owner string holds at least a separator and the side, so it differs from an empty
    // one and the next draw resets the renderer's options.
    m.gitMarkdownOwner.clear();
    m.gitMarkdownImages->clear();
    loadGitMarkdownPreview(selectedPath, staged);
  }
  win->redraw();
}

void DiffView::loadGitMarkdownPreview(const std::string& selectedPath, bool staged) {
  DiffMedia& m = media;
  // A load runs just for the file and side that are switched on, so the caller sets those fields
  // first, as the toggle does.
  if (!m.markdownOn(selectedPath, staged) || !win->svc().Files) return;
  const std::string repoID = win->shownRepo().ID;
  const std::string path = selectedPath;
  const uint64_t seq = ++m.gitMarkdownSeq;
  m.gitMarkdownLoading = true;
  m.gitMarkdownFailed = false;
  auto files = win->svc().Files;
  auto git = win->svc().RepoTools;
  win->background<model::FilePreview>(
      "git.markdown-preview", {.repo = repoID},
      [files, git, repoID, path](const ctx::Context& c) -> Result<model::FilePreview> {
        auto got = files->RepoPreview(c, repoID, path, 0);
        if (got) return got;
        // HEAD stands in only when the work tree lacks the file. Other errors, such as the one for
        // a bare repository, go back unchanged.
        if (!apperr::Is(got.error(), apperr::Kind::NotFound) || !git) return got.error();
        auto head = git->CommitFilePreview(c, repoID, "HEAD", path);
        if (!head) return head.error();
        return filePreviewFromCommit(*head, path, 0);
      },
      [this, seq](Result<model::FilePreview> out) {
        DiffMedia& m = media;
        // Each load takes a new number and a switch-off raises it too. An answer to an older
        // number changes nothing, not even the loading flag, which may by then belong to a newer
        // request.
        if (m.gitMarkdownSeq != seq) return;
        m.gitMarkdownLoading = false;
        if (!out.ok()) {
          m.gitMarkdownFailed = true;
          win->reportError(out.error());
        } else {
          m.gitMarkdown = std::move(*out);
          m.gitMarkdownText.clear();
          for (size_t i = 0; i < m.gitMarkdown.Lines.size(); ++i) {
            if (i) m.gitMarkdownText += '\n';
            m.gitMarkdownText += m.gitMarkdown.Lines[i];
          }
        }
        win->redraw();
      });
}

// [SECTION] Links and images

void followMarkdownLink(WindowContext& w, const std::string& href) {
  ports::Host* host = w.windowHost();
  if (!host || !openableMarkdownLink(href)) return;
  if (Err err = host->OpenURL(base::TrimSpaceCopy(href))) w.reportError(err);
}

MarkdownImageLoader DiffView::gitMarkdownImageLoader(const std::string& markdownPath, const std::string& repoID) {
  return repoMarkdownImageLoader(win->svc().Files, media.gitMarkdownImages, markdownPath, repoID,
                                 MarkdownImageSource::Repository);
}

void DiffView::openMarkdownLink(const std::string& href) { followMarkdownLink(*win, href); }

// [SECTION] Pane

void DiffView::gitMarkdownPreviewPane(const std::string& selectedPath, bool staged) {
  DiffMedia& m = media;
  // Collecting comes before the early returns, so textures whose images are gone are released also
  // while the spinner, the failure or the empty text shows.
  m.textures.collect(dynamic_cast<TextureHost*>(win->windowHost()));
  if (m.gitMarkdownLoading) return paneSpinner();
  if (m.gitMarkdownFailed) {
    return emptyStateActions(locales::WorkbenchDiffReload(), selectedPath, [&] {
      if (secondaryButton(locales::WorkbenchRefresh(), true)) loadGitMarkdownPreview(selectedPath, staged);
    });
  }
  if (m.gitMarkdown.Lines.empty()) return emptyState(locales::WorkbenchFilesEmptyFile(), selectedPath);

  std::string owner = selectedPath;
  owner += '\0';
  owner += staged ? "true" : "false";
  // The owner is the path, a zero byte and the side. Drawing another file or the other side starts
  // with fresh renderer state, while repeated draws of one document keep theirs.
  if (owner != m.gitMarkdownOwner) {
    m.gitMarkdownOptions.Reset();
    m.gitMarkdownOwner = owner;
  }
  MarkdownOptions& o = m.gitMarkdownOptions;
  // The loader is rebuilt on each draw but shares the image cache held in the media state, so
  // decoded images outlast it.
  o.Loader = gitMarkdownImageLoader(selectedPath, win->shownRepo().ID);
  o.Pictures = &m.textures;
  markdownDocumentPane(*win, {.childID = "##markdownPreview", .imageTask = "git.markdown-image"}, o,
                       m.gitMarkdownText, m.gitMarkdown.Truncated, m.gitMarkdown.CRLF);
}

void markdownDocumentPane(WindowContext& w, const MarkdownPaneSpec& spec, MarkdownOptions& o, std::string_view text,
                          bool truncated, bool crlf) {
  const designPalette& p = frame().pal;
  o.Theme = markdownPreviewTheme(w.windowTheme());
  o.WrapCode = w.settingsView().gitDiffWrap;
  o.Textures = dynamic_cast<TextureHost*>(w.windowHost());
  std::weak_ptr<int> alive = w.lifeToken();
  // The task reports success whatever the work did, so a failure inside it has to reach done by
  // other means. done is skipped once the window's life token has expired.
  o.Run = [&w, spec, alive](std::function<void()> work, std::function<void()> done) {
    w.background(
        spec.imageTask, {.quiet = spec.quietImages},
        [work](const ctx::Context&) -> Err {
          work();
          return nullptr;
        },
        [alive, done](Err) {
          if (!alive.expired()) done();
        });
  };
  o.OpenLink = [&w](const std::string& href) { followMarkdownLink(w, href); };
  o.Redraw = [&w] { w.redraw(); };

  // The notes' height is set aside below the scrolling text: both together take 40, so 600
  // available leaves 560. The floor of 40 keeps a tiny pane from passing ImGui a zero or negative
  // height, which it would take as relative to the remaining space.
  const float notes = (truncated ? 22.f : 0.f) + (crlf ? 18.f : 0.f);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::BeginChild(spec.childID, ImVec2(avail.x, std::max(40.f, avail.y - notes)), false);
  ImGui::SetCursorPosX(24);
  renderMarkdown(text, o, std::max(40.f, ImGui::GetContentRegionAvail().x - 24));
  ImGui::EndChild();
  if (truncated) {
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 10, ImGui::GetCursorPosY() + 4));
    drawText(locales::WorkbenchFilesPreviewTruncated(), 10, p.TextFaint);
  }
  if (crlf) {
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 10, ImGui::GetCursorPosY() + 2));
    drawText(locales::WorkbenchDiffCRLF(), 9.5f, p.Warning);
  }
}

}  // namespace fq::views
