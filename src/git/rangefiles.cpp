// Tree paths, name-status and numstat of a range, with no external diff or textconv.
#include "git/rangefiles.h"

#include "base/text.h"

namespace fq::git {

Result<std::map<std::string, std::string>> RangeStatusLetters(const ctx::Context& c, const Runner& r,
                                                               const std::string& base, const std::string& head) {
  // With -z the fields end in NUL and paths come unquoted. Without --no-renames a rename would
  // print two paths after its letter and break the reading in pairs.
  auto out = r.Output(c, {"diff", "--name-status", "-z", "--no-renames", "--no-ext-diff", "--no-textconv",
                          std::string(kEndOfOptions), base, head});
  if (!out) return out.error();
  std::map<std::string, std::string> letters;
  const auto parts = base::Split(*out, '\0');
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    // An empty field skips the whole pair, so the step of two stays in line with the letters.
    if (parts[i].empty() || parts[i + 1].empty()) continue;
    // Only the first character is kept, so "T100" becomes "T". If a path came twice, the first
    // letter would stay.
    letters.emplace(std::string(parts[i + 1]), std::string(parts[i].substr(0, 1)));
  }
  return letters;
}

Result<std::vector<std::string>> TreeDiffPaths(const ctx::Context& c, const Runner& r, const std::string& a,
                                               const std::string& b) {
  // With -r git goes down into folders and names "d/b" instead of just "d".
  auto out = r.Output(c, {"diff-tree", "-r", "--name-only", "-z", "--no-renames", a, b});
  if (!out) return out.error();
  std::vector<std::string> paths;
  for (std::string_view p : base::Split(*out, '\0')) {
    if (!p.empty()) paths.emplace_back(p);
  }
  return paths;
}

Result<std::vector<RangeFileCount>> RangeFileCounts(const ctx::Context& c, const Runner& r, const std::string& base,
                                                    const std::string& head) {
  auto out = r.Output(c, {"diff", "--numstat", "-z", "--no-renames", "--no-ext-diff", "--no-textconv",
                          std::string(kEndOfOptions), base, head});
  if (!out) return out.error();
  std::vector<RangeFileCount> files;
  for (std::string_view rec : base::Split(*out, '\0')) {
    if (rec.empty()) continue;
    // Only the first two tabs separate fields. In "3\t1\ta\tb.txt" the counts are 3 and 1, and the
    // path keeps its own tab. A record with fewer than two tabs is skipped.
    const size_t t1 = rec.find('\t');
    if (t1 == std::string_view::npos) continue;
    const size_t t2 = rec.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    files.push_back({std::string(rec.substr(0, t1)), std::string(rec.substr(t1 + 1, t2 - t1 - 1)),
                     std::string(rec.substr(t2 + 1))});
  }
  return files;
}

}  // namespace fq::git
