// The file-browser service of one window: listings, previews, highlighting,
// the quick-open list, searches and the changes to a repository's work tree,
// each through a confined root made per call, with error codes for the
// interface. The automation server reads through `Search` and `RepoPreview`.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "files/files.h"
#include "logging/logging.h"
#include "model/files.h"
#include "ports/files.h"

namespace fq::service {

class Git;

// One cached quick-open list.
struct quickFilesEntry {
  model::QuickFileList files;
  std::chrono::steady_clock::time_point at{};
};

// The error record of a files failure: an Error already in the chain passes
// unchanged; otherwise the code follows the failure (cancelled, files_outside,
// files_exists, not_found, files_too_large, validation, files).
Err filesError(std::string_view op, const Err& failure);

class Files : public ports::FilesAPI {
 public:
  Files(std::shared_ptr<Git> git, logging::Logger logger);
  virtual ~Files() = default;
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Always available: the file browser needs no setup of its own.
  Err Available() const { return nullptr; }
  const std::shared_ptr<Git>& git() const { return git_; }

  // Operations that make entries fill `made` with the new paths, also those
  // made before a failure.
  Err Copy(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
           const std::string& dest, std::vector<std::string>& made) override;
  Err Create(const ctx::Context& c, const std::string& repoID, const std::string& path, bool folder) override;
  // Saves what git cannot give back first; refuses when that copy would not
  // fit the store, and DeleteWithoutCopy is the user's choice to go on then.
  Err Delete(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths) override;
  Err DeleteWithoutCopy(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths) override;
  // Never fails; a cancelled context or no lines give nothing.
  std::pair<std::string, model::SyntaxLines> Highlight(const ctx::Context& c, const std::string& path,
                                                       const std::vector<std::string>& lines) override;
  Err Import(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& sources,
             const std::string& dest, std::vector<std::string>& made) override;
  // Drops the cached list of a repository; an empty id drops them all.
  void InvalidateQuickFiles(const std::string& repoID) override;
  Result<model::FileListing> List(const ctx::Context& c, const std::string& repoID, const std::string& path) override;
  Err Move(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
           const std::string& dest, std::vector<std::string>& made) override;
  // Paths relative to the opened folder; line 0 is the top.
  Result<model::FilePreview> Preview(const ctx::Context& c, const std::string& repoID, const std::string& path,
                                     int line) override;
  // Tracked and untracked files of the top-level folder, cached 3 seconds.
  Result<std::vector<std::string>> QuickFiles(const ctx::Context& c, const std::string& repoID) override;
  Result<model::QuickFileList> QuickFileList(const ctx::Context& c, const std::string& repoID) override;
  Result<std::string> Rename(const ctx::Context& c, const std::string& repoID, const std::string& from,
                             const std::string& to) override;
  // Entry point of quick open and the automation server: paths relative to
  // the repository's top-level folder, whatever folder the window opened.
  Result<model::FilePreview> RepoPreview(const ctx::Context& c, const std::string& repoID, const std::string& path,
                                         int line) override;
  // Entry point of the file search pane and the automation server: names or
  // contents of the opened folder, paths relative to it.
  Result<model::FileSearchResult> Search(const ctx::Context& c, const model::FileSearchRequest& req) override;
  Result<std::string> WriteFile(const ctx::Context& c, const std::string& repoID, const std::string& dest,
                                const std::string& name, const std::string& data) override;

  // The clock of the quick-open cache; tests move it.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

 protected:
  // The confined root of the window's folder for a repository.
  Result<files::Root> root(const std::string& repoID);
  Result<model::FilePreview> previewFromRoot(const ctx::Context& c, const files::Root& r, const std::string& path,
                                             int line, std::string_view op);
  Err deleteItems(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
                  bool keepCopy);

  std::shared_ptr<Git> git_;
  logging::Logger logger_;
  std::mutex write_;    // held by every change to the disk
  std::mutex quickMu_;  // guards quickCache_ only, never while git runs
  std::map<std::string, quickFilesEntry> quickCache_;
};

}  // namespace fq::service
