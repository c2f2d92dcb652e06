// git's stash command lines: the list, an entry's files and the commands.
#include "git/stash.h"

#include <algorithm>

#include "base/text.h"
#include "git/diff.h"
#include "git/sync.h"

namespace fq::git {

// Builds git's stash commands and turns their output into lists, counts and object names. Listing
// and file details go through parsers that work on plain text, so they need no repository, while
// the commands that change stashes return only success or an error. A stash or commit name passes
// CheckNotOption before it joins the arguments. The list parser matches the format string in
// Stashes: records end in 0x1e, fields are split by 0x1f, the newline git adds between records is
// trimmed, and a record with under three fields is skipped.
std::vector<Stash> parseStashes(std::string_view out) {
  std::vector<Stash> list;
  for (std::string_view piece : base::Split(out, '\x1e')) {
    while (!piece.empty() && (piece.front() == '\n' || piece.front() == '\r')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
    if (piece.empty()) continue;
    auto f = base::Split(piece, '\x1f');
    if (f.size() < 3) continue;
    Stash s{std::string(f[0]), std::string(f[1]), {}};
    if (auto t = parseInt64(f[2])) s.Time = base::SysTime(std::chrono::seconds(*t));
    list.push_back(std::move(s));
  }
  return list;
}

Result<std::vector<Stash>> Stashes(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"stash", "list", "--format=%gd%x1f%gs%x1f%ct%x1e"});
  if (!out) return out.error();
  return parseStashes(*out);
}

Err CreateStash(const ctx::Context& c, const Runner& r, const std::string& message, bool includeUntracked,
                bool stagedOnly, const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"stash", "push"};
  // git refuses -u together with --staged, and that refusal comes back as this function's error.
  if (includeUntracked) args.push_back("-u");
  if (stagedOnly) args.push_back("--staged");
  // With a blank message -m is left out and git writes its own description.
  if (!base::IsBlank(message)) {
    args.push_back("-m");
    args.push_back(message);
  }
  // After "--" a path with a leading dash is still a path. With no paths the stash covers the
  // whole tree.
  if (!paths.empty()) {
    args.push_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
  }
  return r.RunOK(c, args);
}

namespace {

// apply and pop take the same arguments; pop drops the entry once it applied.
Err applyOrPop(const ctx::Context& c, const Runner& r, const char* verb, const std::string& stash, bool restoreIndex) {
  if (Err e = CheckNotOption("stash", stash)) return e;
  std::vector<std::string> args = {"stash", verb};
  if (restoreIndex) args.push_back("--index");
  args.push_back(stash);
  return r.RunOK(c, args);
}

}  // namespace

Err ApplyStash(const ctx::Context& c, const Runner& r, const std::string& stash, bool restoreIndex) {
  return applyOrPop(c, r, "apply", stash, restoreIndex);
}

Err PopStash(const ctx::Context& c, const Runner& r, const std::string& stash, bool restoreIndex) {
  return applyOrPop(c, r, "pop", stash, restoreIndex);
}

// git starts the branch at the commit the stash was made on, applies the entry there and drops it
// if that worked.
Err StashBranch(const ctx::Context& c, const Runner& r, const std::string& branch, const std::string& stash) {
  if (Err e = CheckNotOption("branch", branch)) return e;
  if (Err e = CheckNotOption("stash", stash)) return e;
  return r.RunOK(c, {"stash", "branch", branch, stash});
}

// Dropping renumbers the older entries: once stash@{0} is gone, stash@{1} becomes stash@{0}, so
// names from an earlier listing are stale.
Err DropStash(const ctx::Context& c, const Runner& r, const std::string& stash) {
  if (Err e = CheckNotOption("stash", stash)) return e;
  return r.RunOK(c, {"stash", "drop", stash});
}

// The object name keeps pointing at the same stash commit when the stash@{n} numbers shift.
Result<std::string> StashOID(const ctx::Context& c, const Runner& r, const std::string& stash) {
  if (Err e = CheckNotOption("stash", stash)) return e;
  auto out = r.Output(c, {"rev-parse", stash});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

Err StoreStash(const ctx::Context& c, const Runner& r, const std::string& message, const std::string& commit) {
  if (Err e = CheckNotOption("commit", commit)) return e;
  std::vector<std::string> args = {"stash", "store"};
  if (!base::IsBlank(message)) {
    args.push_back("-m");
    args.push_back(message);
  }
  args.push_back(commit);
  return r.RunOK(c, args);
}

// Makes the stash commit without listing it or touching the work tree; StoreStash puts it on the
// list. With nothing to stash git prints nothing and succeeds, so the result is an empty string
// that callers must check for.
Result<std::string> CreateStashCommit(const ctx::Context& c, const Runner& r, const std::string& message) {
  std::vector<std::string> args = {"stash", "create"};
  if (!base::IsBlank(message)) args.push_back(message);
  auto out = r.Output(c, args);
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

std::vector<StashFile> stashFilesFromPatch(std::string_view patch) {
  std::vector<StashFile> files;
  for (const Diff& d : ParseDiffFiles(patch)) {
    StashFile f;
    if (d.NewFile) {
      f.Status = "A";
    } else if (d.DeletedFile) {
      f.Status = "D";
    } else if (!d.OldPath.empty() && d.OldPath != d.NewPath) {
      f.Status = "R";
    } else {
      f.Status = "M";
    }
    f.Path = d.Path;
    f.Binary = d.Binary;
    for (const Hunk& h : d.Hunks) {
      for (const DiffLine& l : h.Lines) {
        // Context lines count for neither side: one ' ', one '-' and two '+' lines add 2 additions
        // and 1 deletion.
        if (l.Kind == '+') ++f.Additions;
        if (l.Kind == '-') ++f.Deletions;
      }
    }
    files.push_back(std::move(f));
  }
  // Paths compare by byte, so "B" sorts before "a"; entries with equal paths keep their patch
  // order.
  std::stable_sort(files.begin(), files.end(), [](const StashFile& a, const StashFile& b) { return a.Path < b.Path; });
  return files;
}

Result<std::vector<StashFile>> StashFiles(const ctx::Context& c, const Runner& r, const std::string& stash) {
  if (Err e = CheckNotOption("stash", stash)) return e;
  // Without --include-untracked git would leave out the files stashed with -u.
  auto out = r.Output(c, {"stash", "show", "--patch", "--no-color", "--find-renames", "--include-untracked", stash});
  if (!out) return out.error();
  return stashFilesFromPatch(*out);
}

Result<int> StashCount(const ctx::Context& c, const Runner& r) {
  // Stash entries are the reflog of refs/stash, so the reflog is counted, not the commits
  // reachable from it. With no stash the ref is missing and git's failure is returned, not 0.
  auto out = r.Output(c, {"rev-list", "--walk-reflogs", "--count", "refs/stash"});
  if (!out) return out.error();
  std::string_view s = base::TrimSpace(*out);
  // At most nine digits, so the largest value, 999999999, fits an int and stoi cannot throw.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) || s.size() > 9)
    return NewError("unexpected stash count " + base::Quote(s));
  return std::stoi(std::string(s));
}

Result<int> StashFileCount(const ctx::Context& c, const Runner& r, const std::string& stash) {
  if (Err e = CheckNotOption("stash", stash)) return e;
  auto out = r.Output(c, {"stash", "show", "--name-only", "-z", "--format=", "--no-color", "--find-renames",
                          "--include-untracked", stash});
  if (!out) return out.error();
  // -z ends each name with a NUL, so "a\0b\0" counts 2, and a newline in a name cannot disturb the
  // count.
  return static_cast<int>(std::count(out->begin(), out->end(), '\0'));
}

}  // namespace fq::git
