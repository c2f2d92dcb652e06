// The push preflight's building blocks: target resolution, the added-line
// content rules, the report digest and the small parsers of the scan.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/push_limits.h"
#include "model/sync.h"
#include "service/core/seams.h"

namespace fq::service {

inline constexpr std::string_view kPreflightOp = "git.push.preflight";
inline constexpr std::string_view kGateOp = "git.push.gate";

// Limits of one range scan.
inline constexpr int kPreflightMaxCommits = model::kPushPreflightMaxCommits;
inline constexpr int kPreflightMaxFiles = model::kPushPreflightMaxFiles;
inline constexpr int kPreflightMaxIssues = 200;
inline constexpr int kPreflightMaxPerPath = 20;
// What one pass of the content scan reads before it stops (the range's added
// lines, then the commits' own patches, each with its own budget): far more
// than an ordinary push adds, so such pushes are scanned whole. Measured with
// the push bench (one 96 MiB added file of 64-byte lines, read whole by both
// passes, on the shared 8-core machine at load 25): 12.4 s of CPU for the
// scan against 11.5 s for the bare git commands it runs, so git producing the
// diffs sets the pace and the rules add under a tenth. A pass at this budget
// is about 8 s of CPU on that machine; past it the report says where the scan
// stopped.
inline constexpr int64_t kPreflightMaxStreamBytes = int64_t{128} << 20;
inline constexpr int64_t kPreflightMaxStreamLines = 2000000;

struct preflightBudget {
  int64_t bytes = kPreflightMaxStreamBytes;
  int64_t lines = kPreflightMaxStreamLines;
};

struct preflightTagRef {
  std::string name;
  std::string commit;  // the peeled object: a commit, or the blob or tree of a tag that names one
  std::string type = "commit";
};

struct preflightBlob {
  std::string path;
  int64_t size = 0;
};

// Appends an issue and counts it. Only warnings are capped: past the report's
// limit a warning is dropped and the report marked truncated, while blocking
// findings and the notes of an incomplete scan are always kept.
void addPreflightIssue(model::PushPreflight& report, model::PushPreflightIssue issue);

// The commit a revision names ("rev-parse --verify --quiet R^{commit}");
// empty when git fails or prints nothing.
std::string preflightCommit(const ctx::Context& c, const git::Runner& r, const std::string& rev);

// The remote a push of `branch` goes to when none is named, in git's own
// order: the branch's push remote, remote.pushDefault, the branch's remote,
// the only remote, "origin". Fails when that names no configured remote.
Result<std::string> preflightPushRemote(const ctx::Context& c, const git::Runner& r, const std::string& branch);

// Resolves a push target to its commit (or, for "tags", the tag fingerprint);
// every failure under "git.push.preflight".
Result<PushVerdict> preflightResolveTarget(const ctx::Context& c, const git::Runner& r,
                                           const model::PushTarget& target);

// The local tags in ref order with the commit each points at.
Result<std::vector<preflightTagRef>> preflightTagList(const ctx::Context& c, const git::Runner& r);
std::vector<preflightTagRef> parsePreflightTagList(std::string_view out);
// The id and type of the object a revision names ("cat-file --batch-check");
// empty when it names none.
std::pair<std::string, std::string> preflightObject(const ctx::Context& c, const git::Runner& r,
                                                    const std::string& rev);
// "tags:" and the hex SHA-256 of every name and commit, each NUL-terminated.
std::string preflightTagFingerprint(const std::vector<preflightTagRef>& tags);
// The large-file threshold in bytes for a pushLargeFileMB setting.
int64_t preflightThresholdBytes(int64_t megabytes);
// "%.1f MiB" of a byte count.
std::string preflightMiB(int64_t bytes);

// [SECTION] content rules

// The path a "+++ " header names; empty for /dev/null.
std::string preflightDiffPath(std::string_view header);
// The new-file start line of a unified hunk header.
std::optional<int> preflightHunkStart(std::string_view line);
// The marker at the start of `text`, or empty; opening and closing markers move `inConflict`.
std::string preflightConflictMarker(std::string_view text, bool& inConflict);
struct preflightSecret {
  std::string code;
  std::string severity;
};
std::optional<preflightSecret> preflightSecretMatch(std::string_view text);
// Which secret rules a line could match. Each rule's expression needs a
// literal (the armour's opening, a key-id or token prefix, a secret's name
// before an assignment sign) that a plain search finds in a fraction of the
// time the expression takes, and almost no line holds one; only the rules
// marked here are then run. Never false for a rule whose expression matches.
struct preflightSecretCandidates {
  bool privateKey = false, cloudAccessKey = false, codeHostToken = false, chatToken = false, assignedSecret = false;
};
preflightSecretCandidates preflightSecretLiterals(std::string_view text);
bool preflightHighEntropy(std::string_view value);
double preflightShannon(std::string_view value);

// Reads unified diff (or log -p) output one line at a time into a report.
// A "+" line inside a hunk body is always an added line, so an added line that
// reads like a "+++ " header cannot end the file's scan; headers are read only
// between hunks.
//
// The diff is asked for as text whatever the repository's attributes say, so
// the scanner itself tells binary files apart the way git's content check
// does: a NUL byte in the first 8000 bytes of either side. A file's findings
// are therefore held until the file ends and dropped when it proved binary.
// Warnings fill the report's caps. A file's first finding of each blocking
// rule is never dropped, so no cap hides that a file is blocked; further
// blocking findings are kept while the report holds fewer than its cap.
class preflightLineScanner {
 public:
  // `perPath` is shared by every pass over one range. With `skipKnown`, a
  // finding whose path and code the report already holds is not added again.
  preflightLineScanner(model::PushPreflight& report, std::map<std::string, int>& perPath, bool skipKnown,
                       preflightBudget budget = {});
  // False once the stream budget is spent: the report is then truncated and
  // holds a warning naming where the scan stopped.
  bool Line(std::string_view line);
  // Starts a file outside any diff whose every line is new content (a blob
  // that a tag names); its lines arrive through AddedLine.
  void BeginAddedFile(std::string path);
  bool AddedLine(std::string_view text);
  // Ends the last file. Call once the stream is over.
  void Finish();

 private:
  bool spend(std::string_view line);
  void startFile();
  void added(std::string_view text);
  void content(std::string_view text, int64_t& seen);
  void record(model::PushPreflightIssue issue);
  void flush();
  void dropPending();
  void header(std::string_view line);
  bool known(const model::PushPreflightIssue& issue) const;

  model::PushPreflight& report_;
  std::map<std::string, int>& perPath_;
  bool skipKnown_;
  preflightBudget budget_;
  std::set<std::pair<std::string, std::string>> known_;  // path and code already in the report
  int64_t bytes_ = 0, lines_ = 0;
  bool stopped_ = false;
  std::string path_, lastPath_;
  int line_ = 0;
  bool inConflict_ = false;
  int oldLeft_ = 0, newLeft_ = 0;  // lines still to come in the current hunk body
  // Bytes of each side read from its first line on; -1 when the hunk does not
  // start at the side's first line, so its offset is unknown.
  int64_t oldSeen_ = -1, newSeen_ = -1;
  bool binary_ = false;
  std::vector<model::PushPreflightIssue> pending_;
  std::map<std::string, int> pendingBlocks_;  // the current file's blocking findings by code
  int pendingBlocking_ = 0, pendingWarnings_ = 0;
  bool overflow_ = false;  // the current file had findings past its caps
};

// The SHA-256 over the report's reviewed content, 64 lower-case hex characters.
std::string pushReportDigest(const model::PushPreflight& report);

}  // namespace fq::service
