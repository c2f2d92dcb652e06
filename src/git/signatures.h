// Signatures on commits and tags: the raw objects that carry them, what git's
// log reads of a commit's signature, and the two verify commands.
#pragma once

#include <string>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The commit object as stored, headers and message (a signature is a header).
Result<std::string> CommitObjectText(const ctx::Context& c, const Runner& r, const std::string& commit);
// The tag object refs/tags/<tag> names, as cat-file prints it.
Result<std::string> TagObjectText(const ctx::Context& c, const Runner& r, const std::string& tag);
// Four lines: the verdict letter, the signer, the key and its fingerprint.
Result<std::string> CommitSignatureFields(const ctx::Context& c, const Runner& r, const std::string& commit);
// The verify commands' whole result: their output says why a check failed.
RunResult VerifyCommitSignature(const ctx::Context& c, const Runner& r, const std::string& commit);
RunResult VerifyTagSignature(const ctx::Context& c, const Runner& r, const std::string& tag);

}  // namespace fq::git
