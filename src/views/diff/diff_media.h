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
#include "views/ui/markdown_doc.h"
#include "views/ui/textures.h"

namespace fq::ports {
class FilesAPI;
}

namespace fq::views {

class WindowContext;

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

}  // namespace fq::views
