// Diff and log commands of the content scans.
#include "git/contentscan.h"

#include "base/text.h"

namespace fq::git {

namespace {

// A user's diff.noprefix or diff.mnemonicPrefix would otherwise change the
// headers the scanner reads. --text: the repository's diff attributes
// ("-diff", a driver marked binary) would otherwise turn a text file into
// "Binary files differ" and hide what it adds; the scanner makes git's
// content test for binary files itself.
const std::vector<std::string> kScanDiffOptions = {
    "--text", "--no-ext-diff", "--no-textconv", "--no-color", "--no-renames", "--unified=0", "--diff-filter=AM",
    "--src-prefix=a/", "--dst-prefix=b/"};

}  // namespace

Result<std::vector<std::string>> AddedFiles(const ctx::Context& c, const Runner& r, const std::string& base,
                                            const std::string& head) {
  auto out = r.Output(c, {"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--no-renames", "--name-only",
                          "-z", "--diff-filter=A", base, head});
  if (!out) return out.error();
  std::vector<std::string> names;
  for (std::string_view piece : base::Split(*out, '\0')) {
    if (!piece.empty()) names.emplace_back(piece);
  }
  return names;
}

Err StreamScanDiff(const ctx::Context& c, const Runner& r, const std::string& base, const std::string& head,
                   const LineFunc& line) {
  std::vector<std::string> args = {"diff"};
  args.insert(args.end(), kScanDiffOptions.begin(), kScanDiffOptions.end());
  args.push_back(base);
  args.push_back(head);
  return r.StreamStdout(c, line, args);
}

Err StreamScanPatches(const ctx::Context& c, const Runner& r, const std::string& range, int maxCount,
                      const LineFunc& line) {
  // Only the commit id as a header: a message could pose as diff lines.
  std::vector<std::string> args = {"log", "-p", "--format=%H", "--diff-merges=first-parent",
                                   "--max-count=" + std::to_string(maxCount)};
  args.insert(args.end(), kScanDiffOptions.begin(), kScanDiffOptions.end());
  args.push_back(range);
  return r.StreamStdout(c, line, args);
}

}  // namespace fq::git
