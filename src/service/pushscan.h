// The push preflight's building blocks: target resolution, the added-line
// content rules, the report digest and the small parsers of the scan.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/sync.h"
#include "service/seams.h"

namespace fq::service {

inline constexpr std::string_view kPreflightOp = "git.push.preflight";
inline constexpr std::string_view kGateOp = "git.push.gate";

// Limits of one range scan.
inline constexpr int kPreflightMaxCommits = 5000;
inline constexpr int kPreflightMaxFiles = 20000;
inline constexpr int kPreflightMaxIssues = 200;
inline constexpr int kPreflightMaxPerPath = 20;
inline constexpr int64_t kPreflightMaxStreamBytes = 32 << 20;
inline constexpr int64_t kPreflightMaxStreamLines = 400000;

struct preflightTagRef {
  std::string name;
  std::string commit;
};

struct preflightBlob {
  std::string path;
  int64_t size = 0;
};

// Appends an issue and counts it, or drops it and marks the report truncated
// once the report is full.
void addPreflightIssue(model::PushPreflight& report, model::PushPreflightIssue issue);

// The commit a revision names ("rev-parse --verify --quiet R^{commit}");
// empty when git fails or prints nothing.
std::string preflightCommit(const ctx::Context& c, const git::Runner& r, const std::string& rev);

// Resolves a push target to its commit (or, for "tags", the tag fingerprint);
// every failure under "git.push.preflight".
Result<PushVerdict> preflightResolveTarget(const ctx::Context& c, const git::Runner& r,
                                           const model::PushTarget& target);

// The local tags in ref order with the commit each points at.
Result<std::vector<preflightTagRef>> preflightTagList(const ctx::Context& c, const git::Runner& r);
std::vector<preflightTagRef> parsePreflightTagList(std::string_view out);
// "tags:" and the hex SHA-256 of every name and commit, each NUL-terminated.
std::string preflightTagFingerprint(const std::vector<preflightTagRef>& tags);
std::vector<std::string> splitPreflightNUL(std::string_view s);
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
bool preflightHighEntropy(std::string_view value);
double preflightShannon(std::string_view value);

// Reads unified diff (or log -p) output one line at a time into a report.
// A "+" line inside a hunk body is always an added line, so an added line that
// reads like a "+++ " header cannot end the file's scan; headers are read only
// between hunks.
class preflightLineScanner {
 public:
  // `perPath` is shared by every pass over one range. With `skipKnown`, a
  // finding whose path and code the report already holds is not added again.
  preflightLineScanner(model::PushPreflight& report, std::map<std::string, int>& perPath, bool skipKnown)
      : report_(report), perPath_(perPath), skipKnown_(skipKnown) {}
  // False once the stream budget is spent (the report is then truncated).
  bool Line(std::string_view line);

 private:
  void added(std::string_view text);
  void record(model::PushPreflightIssue issue);
  void header(std::string_view line);

  model::PushPreflight& report_;
  std::map<std::string, int>& perPath_;
  bool skipKnown_;
  int64_t bytes_ = 0, lines_ = 0;
  std::string path_;
  int line_ = 0;
  bool inConflict_ = false;
  int oldLeft_ = 0, newLeft_ = 0;  // lines still to come in the current hunk body
};

// The SHA-256 over the report's reviewed content, 64 lower-case hex characters.
std::string pushReportDigest(const model::PushPreflight& report);

}  // namespace fq::service
