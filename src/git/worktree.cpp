// Worktree listing and commands, submodule status.
#include "git/worktree.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "git/sync.h"

namespace fq::git {

namespace {


// Makes a path absolute and then cleans it, so that two spellings of a folder can be compared as
// text. An empty path stands for the process's working folder. A failure gives "", which
// parseWorktrees takes as "no current folder" when it comes in as currentDir.
std::string absoluteClean(const std::string& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(p.empty() ? "." : p, ec);
  if (ec) return {};
  return base::CleanPath(abs.string());
}

// Built on the first call and then shared, so add, remove, lock and unlock report a blank path in
// the same words.
const Err& pathRequired() {
  static const Err e = NewError("worktree path is required");
  return e;
}

}  // namespace

// [SECTION] worktrees

std::vector<WorktreeInfo> parseWorktrees(std::string_view out, const std::string& currentDir) {
  std::vector<WorktreeInfo> list;
  size_t start = 0;
  while (start < out.size()) {
    // With -z each line ends in NUL and an empty line closes the record, hence two NULs in a row.
    // The explicit length 2 matters: without it the literal would end at its first NUL and find
    // would match an empty string at once.
    size_t end = out.find(std::string_view("\0\0", 2), start);
    // A last record without its terminator runs to the end of the output; start then lies past the
    // end and the loop stops.
    if (end == std::string_view::npos) end = out.size();
    std::string_view rec = out.substr(start, end - start);
    start = end + 2;
    if (base::TrimSpace(rec).empty()) continue;
    WorktreeInfo w;
    for (std::string_view line : base::Split(rec, '\0')) {
      if (base::HasPrefix(line, "worktree ")) {
        w.Path = std::string(line.substr(9));
      } else if (base::HasPrefix(line, "HEAD ")) {
        w.Head = std::string(line.substr(5));
      } else if (base::HasPrefix(line, "branch ")) {
        std::string_view b = line.substr(7);
        // "refs/heads/" is 11 characters, so "refs/heads/main" becomes "main"; any other ref keeps
        // its full name.
        if (base::HasPrefix(b, "refs/heads/")) b.remove_prefix(11);
        w.Branch = std::string(b);
      } else if (line == "bare") {
        w.Bare = true;
      } else if (line == "detached") {
        w.Detached = true;
      } else if (base::HasPrefix(line, "locked")) {
        w.Locked = true;
        // The line is "locked" alone or "locked <reason>". Dropping the 6 letters and trimming
        // gives "" for the first form.
        w.LockReason = base::TrimSpaceCopy(line.substr(6));
      }
    }
    // Only a record that names a folder is listed; "HEAD abc" by itself is dropped.
    if (w.Path.empty()) continue;
    w.Current = !currentDir.empty() && absoluteClean(w.Path) == currentDir;
    struct stat st;
    // Any failure of stat counts as stale, so the parser reads the disk and its answer holds for
    // that moment only.
    w.Stale = ::stat(w.Path.c_str(), &st) != 0;
    list.push_back(std::move(w));
  }
  return list;
}

Result<std::vector<WorktreeInfo>> Worktrees(const ctx::Context& c, const Runner& r) {
  // NUL separation keeps a path that holds a newline in one piece. A git that does not know -z for
  // this command fails here, and its error goes to the caller.
  auto out = r.Output(c, {"worktree", "list", "--porcelain", "-z"});
  if (!out) return out.error();
  return parseWorktrees(*out, absoluteClean(r.Dir));
}

Err AddWorktree(const ctx::Context& c, const Runner& r, const std::string& path, const std::string& branch,
                bool newBranch, const std::string& base) {
  std::string p = base::TrimSpaceCopy(path), b = base::TrimSpaceCopy(branch), from = base::TrimSpaceCopy(base);
  if (p.empty()) return pathRequired();
  // The add commands below pass no "--", so each value is checked here instead, before any of them
  // can reach git's option parsing.
  if (Err e = CheckNotOption("worktree path", p)) return e;
  if (Err e = CheckNotOption("worktree branch", b)) return e;
  if (Err e = CheckNotOption("worktree base", from)) return e;
  if (newBranch) {
    if (b.empty()) return NewError("new branch name is required");
    std::vector<std::string> args = {"worktree", "add", "-b", b, p};
    if (!from.empty()) args.push_back(from);
    return r.RunOK(c, args);
  }
  // An existing branch takes precedence: the base is used only for a new branch or, when no branch
  // is given, for a detached checkout.
  if (!b.empty()) return r.RunOK(c, {"worktree", "add", p, b});
  if (!from.empty()) return r.RunOK(c, {"worktree", "add", "--detach", p, from});
  return r.RunOK(c, {"worktree", "add", "--detach", p});
}

Err RemoveWorktree(const ctx::Context& c, const Runner& r, const std::string& path, bool force) {
  std::string p = base::TrimSpaceCopy(path);
  if (p.empty()) return pathRequired();
  std::vector<std::string> args = {"worktree", "remove"};
  if (force) args.push_back("--force");
  // Everything after "--" is an operand, so a folder named "-w" is taken as a path.
  args.push_back("--");
  args.push_back(p);
  return r.RunOK(c, args);
}

Err PruneWorktrees(const ctx::Context& c, const Runner& r) { return r.RunOK(c, {"worktree", "prune"}); }

Err MoveWorktree(const ctx::Context& c, const Runner& r, const std::string& source, const std::string& destination) {
  std::string from = base::TrimSpaceCopy(source), to = base::TrimSpaceCopy(destination);
  if (from.empty() || to.empty()) return NewError("worktree source and destination are required");
  return r.RunOK(c, {"worktree", "move", "--", from, to});
}

Err LockWorktree(const ctx::Context& c, const Runner& r, const std::string& path, const std::string& reason) {
  std::string p = base::TrimSpaceCopy(path), why = base::TrimSpaceCopy(reason);
  if (p.empty()) return pathRequired();
  std::vector<std::string> args = {"worktree", "lock"};
  // A blank reason is left out altogether, so the worktree is locked without one.
  if (!why.empty()) {
    args.push_back("--reason");
    args.push_back(why);
  }
  args.push_back("--");
  args.push_back(p);
  return r.RunOK(c, args);
}

Err UnlockWorktree(const ctx::Context& c, const Runner& r, const std::string& path) {
  std::string p = base::TrimSpaceCopy(path);
  if (p.empty()) return pathRequired();
  return r.RunOK(c, {"worktree", "unlock", "--", p});
}

// [SECTION] submodules

std::vector<Submodule> parseSubmodules(std::string_view out) {
  // Turns CRLF into LF before splitting; a carriage return anywhere else stays.
  std::string text;
  text.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    text += out[i];
  }
  std::vector<Submodule> list;
  for (std::string_view line : base::Split(text, '\n')) {
    if (line.size() <= 2) continue;
    // A line is one status character, the SHA, a blank, the path and perhaps " (description)". The
    // search starts at 1 because the status of a current submodule is itself a blank; a hit at 1
    // means the SHA is empty.
    size_t blank = line.find(' ', 1);
    if (blank == std::string_view::npos || blank == 1) continue;
    Submodule s;
    s.SHA = std::string(line.substr(1, blank - 1));
    std::string_view path = line.substr(blank + 1);
    // For "lib/one (v1.0)" this leaves "lib/one". Without a description find gives npos, and
    // substr keeps the whole rest.
    path = base::TrimSpace(path.substr(0, path.find(" (")));
    if (path.empty()) continue;
    s.Path = std::string(path);
    switch (line[0]) {
      case '+': s.Status = "modified"; break;
      case '-': s.Status = "uninitialized"; break;
      case 'U': s.Status = "conflict"; break;
      default: s.Status = "current"; break;
    }
    list.push_back(std::move(s));
  }
  return list;
}

// The path goes to git as given, untrimmed and without "--", so the option check has to come
// first.
Err RepairWorktree(const ctx::Context& c, const Runner& r, const std::string& path) {
  if (Err e = CheckNotOption("worktree path", path)) return e;
  return r.RunOK(c, {"worktree", "repair", path});
}

Result<std::vector<Submodule>> Submodules(const ctx::Context& c, const Runner& r, const std::string& path) {
  std::vector<std::string> args = {"submodule", "status", "--recursive"};
  // "--" is added only along with a path; with none, git reports every submodule.
  if (!path.empty()) args.insert(args.end(), {"--", path});
  auto out = r.Output(c, args);
  if (!out) return out.error();
  return parseSubmodules(*out);
}

}  // namespace fq::git
