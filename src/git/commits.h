// One commit's parts read back (author, message, parents), the index written
// as a tree, and a commit made from a message given on standard input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct CommitAuthor {
  std::string Name, Email;
  std::string Date;  // strict ISO 8601
};
// Each part trimmed; a failure when git's answer has fewer than three parts.
Result<CommitAuthor> ReadCommitAuthor(const ctx::Context& c, const Runner& r, const std::string& commit);
// The raw message body, as git log's %B gives it.
Result<std::string> CommitMessage(const ctx::Context& c, const Runner& r, const std::string& commit);
// The message as the commit object stores it, byte for byte: what follows the
// headers' blank line, unconverted and untrimmed.
Result<std::string> StoredCommitMessage(const ctx::Context& c, const Runner& r, const std::string& commit);
// The commit's parents in order; none for a root commit.
Result<std::vector<std::string>> CommitParents(const ctx::Context& c, const Runner& r, const std::string& commit);
// The tree id of the index, trimmed.
Result<std::string> WriteTree(const ctx::Context& c, const Runner& r);
// Replaces HEAD's message and nothing else: what is staged stays staged.
Err RewordHead(const ctx::Context& c, const Runner& r, const std::string& message);
// Commits the index with the message verbatim (comment lines and blank lines
// kept, an empty message allowed); the identity comes from the runner's environment.
Err CommitVerbatim(const ctx::Context& c, const Runner& r, std::string_view message);

}  // namespace fq::git
