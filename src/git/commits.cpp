// Commit reads through log and rev-list; write-tree and the verbatim commit.
#include "git/commits.h"

#include "base/text.h"
#include "git/log.h"

namespace fq::git {

Result<CommitAuthor> ReadCommitAuthor(const ctx::Context& c, const Runner& r, const std::string& commit) {
  // %x00 has git print a NUL between the fields, a byte that cannot occur in a name or an address,
  // so names with spaces or punctuation split correctly.
  auto out = r.Output(c, {"log", "-1", "--format=%an%x00%ae%x00%aI", commit});
  if (!out) return out.error();
  std::string_view text = *out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const auto parts = base::Split(text, '\0');
  // "Ann\0a@x\n" splits into two parts and is refused, while a blank address between two NULs
  // still counts as a part and comes back empty.
  if (parts.size() < 3) return NewError("unreadable commit author");
  return CommitAuthor{base::TrimSpaceCopy(parts[0]), base::TrimSpaceCopy(parts[1]), base::TrimSpaceCopy(parts[2])};
}

Result<std::string> CommitMessage(const ctx::Context& c, const Runner& r, const std::string& commit) {
  return r.Output(c, {"log", "-1", "--format=%B", commit});
}

Result<std::string> StoredCommitMessage(const ctx::Context& c, const Runner& r, const std::string& commit) {
  // The id is passed as a bare argument, so one that looks like an option has to be refused before
  // git runs.
  if (Err e = CheckNotOption("commit", commit)) return e;
  auto out = r.Output(c, {"cat-file", "commit", commit});
  if (!out) return out.error();
  // A signature header's blank lines are continued with a space, so the
  // first empty line ends the headers.
  const size_t end = out->find("\n\n");
  if (end == std::string::npos) return std::string();
  return out->substr(end + 2);
}

Result<std::vector<std::string>> CommitParents(const ctx::Context& c, const Runner& r, const std::string& commit) {
  auto out = r.Output(c, {"rev-list", "--parents", "-n", "1", commit});
  if (!out) return out.error();
  std::vector<std::string> ids = splitFields(*out);
  // rev-list prints the commit's own id ahead of its parents: "m p1 p2" becomes p1, p2, and a root
  // commit's "m" leaves an empty list.
  if (!ids.empty()) ids.erase(ids.begin());
  return ids;
}

Result<std::string> WriteTree(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"write-tree"});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

Err RewordHead(const ctx::Context& c, const Runner& r, const std::string& message) {
  // The message is the argument of -m, so even "-m new" is taken as text and not as an option.
  return r.RunOK(c, {"commit", "--amend", "--only", "-m", message});
}

Err CommitVerbatim(const ctx::Context& c, const Runner& r, std::string_view message) {
  // "-F -" reads the message from standard input, which keeps it out of the argument list.
  return r.RunStdin(c, message, {"commit", "-F", "-", "--cleanup=verbatim", "--allow-empty-message"}).Err;
}

}  // namespace fq::git
