// The repository's names: branch list with upstream counts, tags, remotes,
// clone and the one-call workspace summary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "ctx/context.h"
#include "git/log.h"
#include "git/opstate.h"
#include "git/runner.h"
#include "git/status.h"
#include "model/repo.h"
#include "model/repotools.h"
#include "model/sync.h"

namespace fq::git {

using BranchInfo = model::Branch;

using Tag = model::Tag;

// The URLs as git holds them, credentials included: the service strips them
// before a window sees one.
using Remote = model::Remote;

struct CloneOptions {
  int Depth = 0;  // 0 or less: full history
  bool RecurseSubmodules = false;
  bool Partial = false;
  bool SingleBranch = false;
  std::string Branch;
};

struct WorkspaceState {
  git::Status Status;
  git::Operation Operation;
  LogEntry Last;
  bool HasLast = false;
  int StashCount = 0;
};

// The short names are left out (the second field is empty, the upstream is
// its full name): git's check of each against every kind of ref costs a
// third of the listing with many loose refs; shortRefName makes them from
// the list of every ref name instead.
inline constexpr std::string_view kBranchFormat =
    "--format=%(refname)%00%00%(objectname)%00%(upstream)%00%(HEAD)%00"
    "%(committerdate:unix)%00%(subject)%00%(upstream:track,nobracket)%00";
inline constexpr std::string_view kTagFormat =
    "--format=%(refname:short)%00%(objectname)%00%(objecttype)%00%(*objectname)%00%(taggername)%00"
    "%(subject)%00%(creatordate:unix)%00";

Result<std::vector<BranchInfo>> Branches(const ctx::Context& c, const Runner& r);
// The for-each-ref lines without counts, in git's order. A line without its
// short name, and a full upstream name, are shortened against `refs`, the
// set of every ref name.
std::vector<BranchInfo> parseBranchLines(std::string_view out, const std::unordered_set<std::string_view>& refs = {});
// The name %(refname:short) gives with core.warnAmbiguousRefs on: the first
// form, from the shortest, that no other kind of ref could be read as; the
// full name when every form could. A pseudo-ref that is there (ORIG_HEAD...)
// is in `refs` under its bare name.
std::string shortRefName(std::string_view full, const std::unordered_set<std::string_view>& refs);
// Ahead and behind from "%(upstream:track,nobracket)": "ahead 1, behind 2",
// "ahead 1", "behind 2"; an even, missing or gone upstream counts nothing.
std::pair<int, int> parseUpstreamTrack(std::string_view track);
void sortBranches(std::vector<BranchInfo>& list);
Result<std::vector<std::string>> BranchesContaining(const ctx::Context& c, const Runner& r, const std::string& commit);
std::vector<std::string> parseBranchNames(std::string_view out);
Result<int64_t> CommitCount(const ctx::Context& c, const Runner& r, const std::string& revision);
// CommitCount in two steps: the count's git starts at once, on the caller's
// thread, and its answer is read, and waited for, on any other.
Result<std::unique_ptr<Stream>> StartCommitCount(const ctx::Context& c, const Runner& r, const std::string& revision);
Result<int64_t> ReadCommitCount(const ctx::Context& c, Stream& count);

Result<std::vector<Tag>> Tags(const ctx::Context& c, const Runner& r);
// The newest tag that `revision` has in its history, trimmed; a failure when there is none.
Result<std::string> NearestTag(const ctx::Context& c, const Runner& r, const std::string& revision);
// Every tag by name, a line each: its name, its object's type and id, and the
// id and type of what that object names one level down, tab-separated.
Result<std::string> TagObjectListing(const ctx::Context& c, const Runner& r);
std::vector<Tag> parseTags(std::string_view out);
std::vector<std::string> tagArgs(const std::string& name, const std::string& target, const std::string& message,
                                 bool annotated, bool sign);
Err CreateTag(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& target,
              const std::string& message, bool annotated, bool sign);
Err DeleteTag(const ctx::Context& c, const Runner& r, const std::string& name);
Err CreateAnnotatedTag(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& target,
                       const std::string& message);
Result<std::string> TagMessage(const ctx::Context& c, const Runner& r, const std::string& name);

// An annotated tag as its object holds it.
struct TagObject {
  std::string Object;  // what the tag points to
  std::string TaggerName, TaggerEmail;
  std::string TaggerDate;  // "<seconds> <zone>", as the object has it
  std::string Message;     // byte for byte, without the signature
  bool Signed = false;
};
// The text of "cat-file tag": headers, a blank line, then the message with
// any signature block at its end (from the last line that opens one).
TagObject ParseTagObject(std::string_view raw);
Result<TagObject> ReadTagObject(const ctx::Context& c, const Runner& r, const std::string& name);
// A new annotated tag with the old one's message, tagger and date: the
// message goes in verbatim on standard input, and nothing signs it whatever
// tag.gpgSign says.
std::vector<std::string> copyTagArgs(const std::string& name, const std::string& object);
Err CopyAnnotatedTag(const ctx::Context& c, const Runner& r, const std::string& name, const TagObject& from);
// A lightweight tag at `object`, never turned into a signed one by tag.gpgSign.
Err CopyLightweightTag(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& object);
Err PushAllTags(const ctx::Context& c, const Runner& r, const std::string& remote);
Err PushTag(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& tag);
Err DeleteRemoteTag(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& tag);

Result<std::vector<Remote>> Remotes(const ctx::Context& c, const Runner& r);
std::vector<Remote> parseRemotes(std::string_view out);
Err AddRemote(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& url);
Err SetRemoteURL(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& url);
Err RemoveRemote(const ctx::Context& c, const Runner& r, const std::string& name);
Err RenameRemote(const ctx::Context& c, const Runner& r, const std::string& oldName, const std::string& newName);

std::vector<std::string> cloneArgs(const std::string& url, const std::string& destination, const CloneOptions& o);
// A URL's user information is used for the transfer only: the new
// repository's remote is set to the URL without it.
Err Clone(const ctx::Context& c, const Runner& r, const std::string& url, const std::string& destination,
          ProgressFunc progress, const CloneOptions& opts);

// Makes a new repository in the runner's folder with `branch` as its first branch.
Err InitRepository(const ctx::Context& c, const Runner& r, const std::string& branch);

// The one-line state of a folder the workspace lists; submodules are left out.
Result<git::WorkspaceState> ReadWorkspaceState(const ctx::Context& c, const Runner& r);

}  // namespace fq::git
