// The repository operations the automation tools reach, and the callback that
// asks the user about a mutating one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/diff.h"
#include "model/files.h"
#include "model/mcp.h"
#include "model/sync.h"

namespace fq::mcp {

// Declares the repository operations behind the automation tools as pure virtual methods, so the
// code that calls them does not depend on who answers. Every operation takes the caller's context
// first, then either a repository id or a request record that describes the query. Operations that
// produce data return a Result holding a value or an error, while Fetch and Stage return a bare
// Err that is null on success. Approval is no part of these signatures; it comes through the
// separate Approver callback. GuardedServer answers requests on several workers, so an
// implementation has to expect overlapping calls.
class Source {
 public:
  // Lets an implementation be deleted through a Source pointer, which would be undefined behaviour
  // without a virtual destructor.
  virtual ~Source() = default;
  virtual Result<std::vector<model::BlameLine>> Blame(const ctx::Context& c, const std::string& repoID,
                                                      const std::string& rev, const std::string& path) = 0;
  virtual Result<std::vector<model::Branch>> Branches(const ctx::Context& c, const std::string& repoID) = 0;
  virtual Result<model::CommitDetail> CommitDetail(const ctx::Context& c, const std::string& repoID,
                                                   const std::string& hash) = 0;
  virtual Result<model::Diff> Diff(const ctx::Context& c, const model::DiffRequest& req) = 0;
  // Takes the two revisions directly and returns the diff as one string, where Diff takes a
  // request record and returns a model::Diff.
  virtual Result<std::string> DiffRefs(const ctx::Context& c, const std::string& repoID, const std::string& oldRev,
                                       const std::string& newRev) = 0;
  virtual Err Fetch(const ctx::Context& c, const std::string& repoID, const std::string& remote) = 0;
  virtual Result<model::HistoryPage> Log(const ctx::Context& c, const model::HistoryRequest& req) = 0;
  virtual Result<model::FilePreview> ReadFile(const ctx::Context& c, const std::string& repoID,
                                              const std::string& path, int aroundLine) = 0;
  virtual Result<std::vector<model::Remote>> Remotes(const ctx::Context& c, const std::string& repoID) = 0;
  virtual Result<model::FileSearchResult> SearchFiles(const ctx::Context& c, const model::FileSearchRequest& req) = 0;
  // One method serves both directions, so a caller has to pass the right `unstage` value: the path
  // alone does not tell them apart.
  virtual Err Stage(const ctx::Context& c, const std::string& repoID, const std::string& path, bool unstage) = 0;
  virtual Result<std::vector<model::Stash>> Stashes(const ctx::Context& c, const std::string& repoID) = 0;
  virtual Result<model::Worktree> Status(const ctx::Context& c, const std::string& repoID) = 0;
  virtual Result<std::vector<model::Tag>> Tags(const ctx::Context& c, const std::string& repoID) = 0;
};

// Asks the user; only true without an error approves.
using Approver = std::function<Result<bool>(const ctx::Context& c, const model::MCPApprovalRequest& req)>;

}  // namespace fq::mcp
