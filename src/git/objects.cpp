// cat-file, hash-object and check-attr over objects and paths.
#include "git/objects.h"

#include "base/text.h"

namespace fq::git {

// Answers questions about stored objects and path attributes by running git through the Runner and
// reading its reply. Apart from the syntax check on ids, each function runs at most one command,
// with names passed as arguments or, for batch queries, on stdin. The yes-or-no functions fold a
// git failure into false, while the others hand the error back to the caller.
Result<std::string> BatchCheck(const ctx::Context& c, const Runner& r, const std::string& names,
                               std::string_view format) {
  std::string mode = "--batch-check";
  if (!format.empty()) mode += "=" + std::string(format);
  RunResult res = r.RunStdin(c, names, {"cat-file", mode});
  if (!res.ok()) return res.Err;
  return std::move(res.Stdout);
}

Result<std::string> ObjectSize(const ctx::Context& c, const Runner& r, const std::string& object) {
  return r.Output(c, {"cat-file", "-s", object});
}

Result<std::string> ShowObject(const ctx::Context& c, const Runner& r, const std::string& object) {
  return r.Output(c, {"show", object});
}

bool IsObjectID(std::string_view s) {
  // An abbreviated id such as "4b825dc" fails here on length alone; uppercase digits fail in the
  // test below.
  if (s.size() != 40 && s.size() != 64) return false;
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool ObjectExists(const ctx::Context& c, const Runner& r, const std::string& spec) {
  if (CheckNotOption("object", spec)) return false;
  // cat-file -e answers through its exit status, so the absence of an error means the object
  // exists.
  return !r.RunOK(c, {"cat-file", "-e", spec});
}

Result<std::string> BlobContent(const ctx::Context& c, const Runner& r, const std::string& spec) {
  if (Err e = CheckNotOption("object", spec)) return e;
  return r.Output(c, {"cat-file", "blob", spec});
}

bool TreeHasPath(const ctx::Context& c, const Runner& r, const std::string& revision, const std::string& path) {
  if (CheckNotOption("revision", revision)) return false;
  // With -z git prints names raw instead of quoting unusual ones, and "--" keeps a path from being
  // taken for an option.
  auto out = r.Literal().Output(c, {"ls-tree", "--name-only", "-z", revision, "--", path});
  if (!out) return false;
  std::string_view s = *out;
  while (!s.empty() && (s.front() == '\0' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\0' || s.back() == '\n')) s.remove_suffix(1);
  return !s.empty();
}

Result<std::string> EmptyTree(const ctx::Context& c, const Runner& r) {
  // Without -w git only computes the hash and stores nothing.
  RunResult res = r.RunStdin(c, "", {"hash-object", "-t", "tree", "--stdin"});
  if (!res.ok()) return res.Err;
  return base::TrimSpaceCopy(res.Stdout);
}

Err StreamBlob(const ctx::Context& c, const Runner& r, const std::string& object, const LineFunc& line) {
  return r.StreamStdout(c, line, {"cat-file", "blob", object});
}

Result<std::vector<std::string>> LFSFilteredPaths(const ctx::Context& c, const Runner& r,
                                                  const std::vector<std::string>& paths) {
  std::string input;
  for (const auto& p : paths) {
    // NUL ends each path, so a name that contains a newline stays one entry.
    input += p;
    input.push_back('\0');
  }
  RunResult res = r.RunStdin(c, input, {"check-attr", "-z", "--stdin", "filter"});
  if (!res.ok()) return res.Err;
  // "<path>\0filter\0<value>\0" per path; an empty value is a field too.
  std::vector<std::string_view> parts;
  std::string_view a = res.Stdout;
  size_t p = 0;
  while (p < a.size()) {
    size_t z = a.find('\0', p);
    if (z == std::string_view::npos) z = a.size();
    parts.push_back(a.substr(p, z - p));
    p = z + 1;
  }
  std::vector<std::string> lfs;
  // Fields come in threes: for "a\0filter\0lfs\0" i = 0 reads path "a", attribute "filter" and
  // value "lfs". An incomplete last group is skipped.
  for (size_t i = 0; i + 2 < parts.size(); i += 3)
    if (parts[i + 1] == "filter" && parts[i + 2] == "lfs") lfs.emplace_back(parts[i]);
  return lfs;
}

}  // namespace fq::git
