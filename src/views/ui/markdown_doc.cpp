// A markdown file shown rendered: its path rules, its image cache and the
// loader that reads its images through the confined preview.
#include "views/ui/markdown_doc.h"

#include <algorithm>

#include "apperr/error.h"
#include "base/text.h"
#include "ports/files.h"

namespace fq::views {

// Decides which files count as markdown, which paths and links they may refer to, and loads their
// images. The function made by `repoMarkdownImageLoader` ties the parts together: it resolves a
// reference against the markdown file's folder, looks in the cache, and only on a miss reads the
// file's preview, decodes it and stores the image. The cache is the state shared between threads;
// `find` hands out its result by value, so no caller holds the lock while using an image.
ImageRef MarkdownImageCache::find(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = images_.find(key);
  return it == images_.end() ? nullptr : it->second;
}

void MarkdownImageCache::put(const std::string& key, ImageRef img) {
  std::lock_guard lock(mu_);
  images_[key] = std::move(img);
}

void MarkdownImageCache::clear() {
  std::lock_guard lock(mu_);
  images_.clear();
}

size_t MarkdownImageCache::size() const {
  std::lock_guard lock(mu_);
  return images_.size();
}

// [SECTION] Rules

namespace {

// The extension of the last path component, lower-cased; empty without one.
std::string lastExtension(std::string_view path) {
  // The name is cut off first so that a dot in a folder doesn't count: "notes.md/readme" has no
  // extension.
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
  // A colon marks a scheme such as "https:" or a drive such as "C:", neither of which is a path
  // relative to the file.
  if (ref.empty() || ref.find(':') != std::string_view::npos || ref.front() == '/' || ref.front() == '\\')
    return std::nullopt;
  const size_t sep = base.find_last_of('/');
  const std::string folder = sep == std::string_view::npos ? std::string() : std::string(base.substr(0, sep));
  // The file service reads "\" as a separator too: cleaned as one, "..\.." climbs as "../.." does.
  std::string link(ref);
  std::replace(link.begin(), link.end(), '\\', '/');
  // References are relative to the markdown file's folder: "../img/b.png" in "docs/guide/a.md"
  // becomes "docs/img/b.png".
  std::string joined = folder.empty() ? link : folder + "/" + link;
  std::string clean = base::CleanPath(joined);
  // Checked after cleaning, when climbing shows at the front: "../../x.png" from "docs/a.md"
  // leaves "../x.png" and is refused. A result of "." is the root folder itself, not a file.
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
    // Drops a carriage return only before a line feed; a lone one stays in the text.
    if (rec.Content[i] == '\r' && i + 1 < rec.Content.size() && rec.Content[i + 1] == '\n') continue;
    text += rec.Content[i];
  }
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      // The rest after the last line feed is a line too, even when empty, so "a\nb\n" gives three
      // lines and empty content gives one. The clamp below relies on there being at least one.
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
  // File paths can't hold a NUL, so two different pairs of paths can't run together into the same
  // key.
  key += '\0';
  key += resolved;
  return key;
}

bool openableMarkdownLink(std::string_view href) {
  const std::string h = base::ToLowerASCII(base::TrimSpace(href));
  return base::HasPrefix(h, "http://") || base::HasPrefix(h, "https://") || base::HasPrefix(h, "mailto:");
}

// [SECTION] Image loader

MarkdownImageLoader repoMarkdownImageLoader(std::shared_ptr<ports::FilesAPI> files,
                                            std::shared_ptr<MarkdownImageCache> cache, std::string markdownPath,
                                            std::string repoID, MarkdownImageSource source) {
  // Captures by value, since the loader runs on a task after this call has returned.
  return [files = std::move(files), cache = std::move(cache), markdownPath = std::move(markdownPath),
          repoID = std::move(repoID), source](const std::string& ref) -> Result<ImageRef> {
    const bool repository = source == MarkdownImageSource::Repository;
    const char* op = repository ? "files.repo-preview" : "files.preview";
    auto resolved = markdownImagePath(markdownPath, ref);
    // A refused reference gets the same answer as a missing file.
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
    // Only a decoded image is stored; after a failure, another call reads the file again.
    cache->put(key, img);
    return img;
  };
}

}  // namespace fq::views
