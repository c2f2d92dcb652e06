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

// [SECTION] Rules

namespace {

// The extension of the last path component, lower-cased; empty without one.
std::string lastExtension(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : base::ToLowerASCII(name.substr(dot));
}

Err fileDoesNotExist(const char* op) { return apperr::New(apperr::Kind::NotFound, op, "file does not exist"); }

}  // namespace

bool isMarkdownPath(std::string_view path) {
  const std::string ext = lastExtension(path);
  return ext == ".md" || ext == ".markdown";
}

std::optional<std::string> markdownImagePath(std::string_view base, std::string_view ref) {
  ref = base::TrimSpace(ref);
  if (ref.empty() || ref.find(':') != std::string_view::npos || ref.front() == '/' || ref.front() == '\\')
    return std::nullopt;
  const size_t sep = base.find_last_of('/');
  const std::string folder = sep == std::string_view::npos ? std::string() : std::string(base.substr(0, sep));
  // The file service reads "\" as a separator too: cleaned as one, "..\.." climbs as "../.." does.
  std::string link(ref);
  std::replace(link.begin(), link.end(), '\\', '/');
  std::string joined = folder.empty() ? link : folder + "/" + link;
  std::string clean = base::CleanPath(joined);
  if (clean == ".." || base::HasPrefix(clean, "../") || clean == "." || clean.empty()) return std::nullopt;
  return clean;
}

model::FilePreview filePreviewFromCommit(const model::CommitFilePreview& rec, const std::string& path, int line) {
  model::FilePreview out;
  out.Path = path;
  out.Size = rec.Size;
  out.Truncated = rec.Truncated;
  out.CRLF = rec.Content.find("\r\n") != std::string::npos;
  std::string text;
  text.reserve(rec.Content.size());
  for (size_t i = 0; i < rec.Content.size(); ++i) {
    if (rec.Content[i] == '\r' && i + 1 < rec.Content.size() && rec.Content[i + 1] == '\n') continue;
    text += rec.Content[i];
  }
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.Lines.push_back(text.substr(start));
      break;
    }
    out.Lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (line >= 2) {
    const int c = std::min(line, static_cast<int>(out.Lines.size()));
    out.Lines.erase(out.Lines.begin(), out.Lines.begin() + (c - 1));
    out.StartLine = c;
  }
  return out;
}

std::string markdownImageKey(std::string_view markdownPath, std::string_view resolved) {
  std::string key(markdownPath);
  key += '\0';
  key += resolved;
  return key;
}

bool openableMarkdownLink(std::string_view href) {
  const std::string h = base::ToLowerASCII(base::TrimSpace(href));
  return base::HasPrefix(h, "http://") || base::HasPrefix(h, "https://") || base::HasPrefix(h, "mailto:");
}

// [SECTION] Switching and loading

void DiffView::toggleGitMarkdownPreview(const std::string& selectedPath, bool staged) {
  if (!isMarkdownPath(selectedPath)) return;
  DiffMedia& m = media;
  if (m.markdownOn(selectedPath, staged)) {
    m.gitMarkdownPath.clear();
    m.gitMarkdownStaged = false;
    ++m.gitMarkdownSeq;
    m.gitMarkdownLoading = false;
  } else {
    m.gitMarkdownPath = selectedPath;
    m.gitMarkdownStaged = staged;
    m.gitMarkdown = {};
    m.gitMarkdownText.clear();
    m.gitMarkdownOptions = {};
    m.gitMarkdownOwner.clear();
    m.gitMarkdownImages->clear();
    loadGitMarkdownPreview(selectedPath, staged);
  }
  win->redraw();
}

void DiffView::loadGitMarkdownPreview(const std::string& selectedPath, bool staged) {
  DiffMedia& m = media;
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
        if (!apperr::Is(got.error(), apperr::Kind::NotFound) || !git) return got.error();
        auto head = git->CommitFilePreview(c, repoID, "HEAD", path);
        if (!head) return head.error();
        return filePreviewFromCommit(*head, path, 0);
      },
      [this, seq](Result<model::FilePreview> out) {
        DiffMedia& m = media;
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

// [SECTION] Image loader

MarkdownImageLoader repoMarkdownImageLoader(std::shared_ptr<window::FilesAPI> files,
                                            std::shared_ptr<MarkdownImageCache> cache, std::string markdownPath,
                                            std::string repoID, MarkdownImageSource source) {
  return [files = std::move(files), cache = std::move(cache), markdownPath = std::move(markdownPath),
          repoID = std::move(repoID), source](const std::string& ref) -> Result<ImageRef> {
    const bool repository = source == MarkdownImageSource::Repository;
    const char* op = repository ? "files.repo-preview" : "files.preview";
    auto resolved = markdownImagePath(markdownPath, ref);
    if (!resolved || !files) return fileDoesNotExist(op);
    const std::string key = markdownImageKey(markdownPath, *resolved);
    if (ImageRef hit = cache->find(key)) return hit;
    // Nothing cancels an image read: the renderer asks for it once.
    auto got = repository ? files->RepoPreview(ctx::Background(), repoID, *resolved, 0)
                          : files->Preview(ctx::Background(), repoID, *resolved, 0);
    if (!got) return got.error();
    ImageRef img;
    if (!got->Image.empty()) {
      img = decodeImage(std::string_view(reinterpret_cast<const char*>(got->Image.data()), got->Image.size()));
    } else if (!got->Lines.empty()) {
      img = decodeImage(base::Join(got->Lines, "\n"));
    } else {
      return fileDoesNotExist(op);
    }
    if (!img) return apperr::New(apperr::Kind::Validation, op, "image could not be decoded");
    cache->put(key, img);
    return img;
  };
}

void followMarkdownLink(WindowContext& w, const std::string& href) {
  window::Host* host = w.windowHost();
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
  if (owner != m.gitMarkdownOwner) {
    m.gitMarkdownOptions.Reset();
    m.gitMarkdownOwner = owner;
  }
  MarkdownOptions& o = m.gitMarkdownOptions;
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
