// Signature reads through cat-file, log, verify-commit and tag -v.
#include "git/signatures.h"

namespace fq::git {

// Turns commit and tag names into git command lines that read signatures. A name passed as a bare
// argument goes through CheckNotOption first, and a refused one never reaches the runner. Reads
// return git's output text, verify calls its whole RunResult.
Result<std::string> CommitObjectText(const ctx::Context& c, const Runner& r, const std::string& commit) {
  if (Err e = CheckNotOption("commit", commit)) return e;
  return r.Output(c, {"cat-file", "commit", commit});
}

// The refs/tags/ prefix keeps a tag name with a leading dash from being read as an option.
Result<std::string> TagObjectText(const ctx::Context& c, const Runner& r, const std::string& tag) {
  return r.Output(c, {"cat-file", "-p", "refs/tags/" + tag});
}

Result<std::string> CommitSignatureFields(const ctx::Context& c, const Runner& r, const std::string& commit) {
  if (Err e = CheckNotOption("commit", commit)) return e;
  return r.Output(c, {"log", "-1", "--format=%G?%n%GS%n%GK%n%GF", commit});
}

RunResult VerifyCommitSignature(const ctx::Context& c, const Runner& r, const std::string& commit) {
  if (Err e = CheckNotOption("commit", commit)) return {{}, {}, 0, e};
  return r.Run(c, {"verify-commit", "--raw", commit});
}

RunResult VerifyTagSignature(const ctx::Context& c, const Runner& r, const std::string& tag) {
  if (Err e = CheckNotOption("tag", tag)) return {{}, {}, 0, e};
  return r.Run(c, {"tag", "-v", tag});
}

}  // namespace fq::git
