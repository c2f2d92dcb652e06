// The window's file browser over a repository's work tree.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/files.h"
#include "ports/host.h"

namespace fq::ports {

// The window's file browser: every path is relative to the repository's
// folder and stays inside its work tree. Operations that make entries fill
// `made` with the new paths, also those made before a failure.
class FilesAPI {
 public:
  virtual ~FilesAPI() = default;
  virtual Err Copy(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& paths,
                   const std::string& dest, std::vector<std::string>& made) {
    (void)repoID, (void)paths, (void)dest, made.clear();
    return NotConfigured("files.copy");
  }
  virtual Err Create(const ctx::Context&, const std::string& repoID, const std::string& path, bool folder) {
    (void)repoID, (void)path, (void)folder;
    return NotConfigured("files.create");
  }
  virtual Err Delete(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& paths) {
    (void)repoID, (void)paths;
    return NotConfigured("files.delete");
  }
  // The delete the user chose to make without a recovery copy, after Delete
  // refused because the copy would not fit the store.
  virtual Err DeleteWithoutCopy(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& paths) {
    (void)repoID, (void)paths;
    return NotConfigured("files.delete");
  }
  // The language name and per-line spans; never fails.
  virtual std::pair<std::string, model::SyntaxLines> Highlight(const ctx::Context&, const std::string& path,
                                                               const std::vector<std::string>& lines) {
    (void)path, (void)lines;
    return {};
  }
  virtual Err Import(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& sources,
                     const std::string& dest, std::vector<std::string>& made) {
    (void)repoID, (void)sources, (void)dest, made.clear();
    return NotConfigured("files.import");
  }
  virtual void InvalidateQuickFiles(const std::string& repoID) { (void)repoID; }
  virtual Result<model::FileListing> List(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("files.list");
  }
  virtual Err Move(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& paths,
                   const std::string& dest, std::vector<std::string>& made) {
    (void)repoID, (void)paths, (void)dest, made.clear();
    return NotConfigured("files.move");
  }
  virtual Result<model::FilePreview> Preview(const ctx::Context&, const std::string& repoID, const std::string& path,
                                             int line) {
    (void)repoID, (void)path, (void)line;
    return NotConfigured("files.preview");
  }
  virtual Result<std::vector<std::string>> QuickFiles(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("files.quick");
  }
  // The same list and whether it was cut at the cap.
  virtual Result<model::QuickFileList> QuickFileList(const ctx::Context& c, const std::string& repoID) {
    auto paths = QuickFiles(c, repoID);
    if (!paths.ok()) return paths.error();
    return model::QuickFileList{std::move(*paths), false};
  }
  virtual Result<std::string> Rename(const ctx::Context&, const std::string& repoID, const std::string& from,
                                     const std::string& to) {
    (void)repoID, (void)from, (void)to;
    return NotConfigured("files.rename");
  }
  virtual Result<model::FilePreview> RepoPreview(const ctx::Context&, const std::string& repoID,
                                                 const std::string& path, int line) {
    (void)repoID, (void)path, (void)line;
    return NotConfigured("files.repo-preview");
  }
  virtual Result<model::FileSearchResult> Search(const ctx::Context&, const model::FileSearchRequest& req) {
    (void)req;
    return NotConfigured("files.search");
  }
  virtual Result<std::string> WriteFile(const ctx::Context&, const std::string& repoID, const std::string& dest,
                                        const std::string& name, const std::string& data) {
    (void)repoID, (void)dest, (void)name, (void)data;
    return NotConfigured("files.write");
  }
};

}  // namespace fq::ports
