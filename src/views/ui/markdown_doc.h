// A markdown file shown rendered, as the diff and the Files preview show it:
// its path rules, the cache and loader of its images, and what sets one pane
// of it apart.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "model/files.h"
#include "views/ui/markdown.h"
#include "views/ui/textures.h"

namespace fq::ports {
class FilesAPI;
}

namespace fq::views {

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
MarkdownImageLoader repoMarkdownImageLoader(std::shared_ptr<ports::FilesAPI> files,
                                            std::shared_ptr<MarkdownImageCache> cache, std::string markdownPath,
                                            std::string repoID, MarkdownImageSource source);
// What sets one screen's rendered document apart: its child window's id and
// the task its images are read on.
struct MarkdownPaneSpec {
  const char* childID;
  const char* imageTask;
  bool quietImages = false;
};
}  // namespace fq::views
