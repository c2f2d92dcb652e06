// State of the diff viewer's whole-file bodies: the submodule body, the image
// and binary body and the markdown preview, with the plain rules behind them.
//
// Index:
//   diff_media.cpp           labels, the patch text, submodule commands, copy as patch
//   diff_media_image.cpp     image request, decoding, the binary and image body
//   diff_media_markdown.cpp  markdown preview: switch, load, pane, image loader
//   markdown.cpp             the markdown renderer
//   textures.cpp             decoding with bounds, window textures
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/diff.h"
#include "model/files.h"
#include "model/repoadmin.h"
#include "views/ui/markdown.h"
#include "views/ui/textures.h"

namespace fq::window {
class FilesAPI;
}

namespace fq::views {

class WindowContext;

// Decoded markdown images, keyed by the markdown file's path, a NUL byte and
// the image's resolved path. Filled by the loader on its own tasks while the
// interface thread may empty it, so every access holds the lock.
class MarkdownImageCache {
 public:
  ImageRef find(const std::string& key) const;
  void put(const std::string& key, ImageRef img);
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, ImageRef> images_;
};

struct DiffMedia {
  // Image and binary body.
  ImageRef gitImageOld, gitImageNew;
  std::vector<uint8_t> gitImageOldData, gitImageNewData;
  bool gitImageLoading = false;
  bool gitImageTooLarge = false;
  bool gitImageFailed = false;
  uint64_t gitImageSeq = 0;
  bool gitImageOnion = false;  // lives as long as the window
  int gitImageOpacity = 0;     // percent; 0 until the overlay is first drawn

  // Markdown preview.
  std::string gitMarkdownPath;  // empty while the preview is off
  bool gitMarkdownStaged = false;
  model::FilePreview gitMarkdown;
  std::string gitMarkdownText;  // its lines joined, made once per load for the renderer
  bool gitMarkdownLoading = false;
  bool gitMarkdownFailed = false;
  uint64_t gitMarkdownSeq = 0;
  MarkdownOptions gitMarkdownOptions;
  std::string gitMarkdownOwner;  // path, NUL, "true" or "false" for the side
  std::shared_ptr<MarkdownImageCache> gitMarkdownImages = std::make_shared<MarkdownImageCache>();

  TextureSet textures;

  // What a new diff load empties before it asks for the images again.
  void ResetImages();
  // What a repository switch or close empties.
  void ResetRepo();
  bool markdownOn(const std::string& selectedPath, bool staged) const {
    return !gitMarkdownPath.empty() && gitMarkdownPath == selectedPath && gitMarkdownStaged == staged;
  }
};

// [SECTION] Submodule diff and patch text
std::string diffRenameLabel(const model::Diff& d);
std::string submoduleOIDLabel(const model::Diff& d);
// The hunks of the diff as a unified patch: two name lines and the hunks, no
// "diff --git" or index lines and no end-of-file marker.
std::string formatUnifiedDiff(const model::Diff& d);
// A path as one word of a POSIX shell: as it is when it holds only
// [A-Za-z0-9._/-], else single-quoted.
std::string shellQuotePath(std::string_view path);
// The command "Copy update command" puts on the clipboard.
std::string submoduleUpdateCommand(std::string_view path);

// [SECTION] Images
bool isImagePath(std::string_view path);
// The overlay's factor for the after image: percent / 100 within 0.05..1.
float imageOverlayFactor(int opacity);

// [SECTION] Markdown files
bool isMarkdownPath(std::string_view path);
// The repository path an image reference of `base` names; none for an empty
// reference, one with ":" anywhere, one starting with "/" or "\", and one that
// climbs out of the repository.
std::optional<std::string> markdownImagePath(std::string_view base, std::string_view ref);
model::FilePreview filePreviewFromCommit(const model::CommitFilePreview& rec, const std::string& path, int line);
// The cache key of an image of a markdown file.
std::string markdownImageKey(std::string_view markdownPath, std::string_view resolved);
// Whether a link of a rendered document may be opened: web and mail addresses only.
bool openableMarkdownLink(std::string_view href);

// The preview a markdown document's images are read through: the work tree's,
// or the repository's (which also reads a tracked file the work tree lost).
enum class MarkdownImageSource { WorkTree, Repository };
// The image loader of the markdown file `markdownPath`: only a path inside the
// repository, read through the confined preview, decoded once and kept in
// `cache` until its owner empties it.
MarkdownImageLoader repoMarkdownImageLoader(std::shared_ptr<window::FilesAPI> files,
                                            std::shared_ptr<MarkdownImageCache> cache, std::string markdownPath,
                                            std::string repoID, MarkdownImageSource source);
// Opens a link of a rendered document on the desktop when it may be opened.
void followMarkdownLink(WindowContext& w, const std::string& href);
// What sets one screen's rendered document apart: its child window's id and
// the task its images are read on.
struct MarkdownPaneSpec {
  const char* childID;
  const char* imageTask;
  bool quietImages = false;
};
// A rendered document filling the space left, with the notes of a truncated
// read and of CRLF line endings under it. `o` brings its loader and pictures;
// the rest is wired to the window here.
void markdownDocumentPane(WindowContext& w, const MarkdownPaneSpec& spec, MarkdownOptions& o, std::string_view text,
                          bool truncated, bool crlf);

}  // namespace fq::views
