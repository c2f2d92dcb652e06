// Plan-file transformations for interactive rebases.
#include "git/rebasetodo.h"

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/os.h"
#include "base/text.h"
#include "git/opstate.h"

namespace fq::git {

namespace {

// Owned lines: the editors below rewrite and swap them in place.
std::vector<std::string> splitLines(std::string_view text) {
  const auto pieces = base::Split(text, '\n');
  return {pieces.begin(), pieces.end()};
}

// Blank lines and "#" comments are not entries. Every index in this code counts entries only, not
// file lines.
bool isEntry(std::string_view line) {
  std::string_view t = base::TrimSpace(line);
  return !t.empty() && t.front() != '#';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The views point into s, so its text must outlive the result.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Positions of the entry lines in file order.
std::vector<size_t> entrySlots(const std::vector<std::string>& lines) {
  std::vector<size_t> slots;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (isEntry(lines[i])) slots.push_back(i);
  }
  return slots;
}

const Err& indexOutOfRange() {
  static const Err e = NewError("todo index out of range");
  return e;
}
const Err& moveOutOfRange() {
  static const Err e = NewError("todo move out of range");
  return e;
}

// Applies the fixup!/squash! prefix test; returns the command and the text
// after the prefix, or an empty command when there is no prefix.
std::pair<std::string, std::string> prefixTest(std::string_view subject) {
  std::string_view t = base::TrimSpace(subject);
  // Seven bytes are enough for the longer prefix, "squash!". Lower-casing them lets "Fixup! x"
  // match, while the returned text keeps its case.
  std::string lower = base::ToLowerASCII(t.substr(0, 7));
  if (base::HasPrefix(lower, "fixup!")) return {"fixup", std::string(base::TrimSpace(t.substr(6)))};
  if (base::HasPrefix(lower, "squash!")) return {"squash", std::string(base::TrimSpace(t.substr(7)))};
  return {"", ""};
}

}  // namespace

std::string todoEntry::render() const {
  // An entry with fewer than two words has no sha and goes out as its trimmed line.
  if (sha.empty()) return raw;
  std::string out = cmd + " " + sha;
  if (!rest.empty()) out += " " + rest;
  return out;
}

// Takes the first word as command, the second as sha and what follows as rest. "pick abc # Fix"
// gives pick, abc, "# Fix" and the subject "Fix".
todoEntry parseTodoEntry(std::string_view line) {
  todoEntry e;
  e.raw = std::string(base::TrimSpace(line));
  auto words = fields(e.raw);
  if (!words.empty()) e.cmd = base::ToLowerASCII(words[0]);
  if (words.size() >= 2) {
    e.sha = std::string(words[1]);
    size_t at = e.raw.find(e.sha);
    e.rest = std::string(base::TrimSpace(std::string_view(e.raw).substr(at + e.sha.size())));
    std::string_view subj = e.rest;
    // Only the subject loses the "#"; rest keeps it, so render writes it back.
    if (!subj.empty() && subj.front() == '#') subj.remove_prefix(1);
    e.subject = std::string(base::TrimSpace(subj));
  }
  return e;
}

// Returns the trimmed, lower-case word itself and not a long form: " P " gives "p". An empty
// result means the command is not accepted.
std::string normalizeTodoCommand(std::string_view command) {
  static const char* const kAccepted[] = {"pick", "p",   "reword", "r",   "edit", "e",   "squash",
                                          "s",    "fixup", "f",    "fix", "drop", "d"};
  std::string c = base::ToLowerASCII(base::TrimSpace(command));
  for (const char* a : kAccepted) {
    if (c == a) return c;
  }
  return {};
}

Result<std::string> rewriteTodoCommand(std::string_view text, int index, std::string_view command) {
  if (index < 0) return indexOutOfRange();
  auto lines = splitLines(text);
  int n = 0;
  for (auto& line : lines) {
    if (!isEntry(line)) continue;
    // The counter moves on for every entry, so it equals index at just one of them.
    if (n++ != index) continue;
    std::string_view trimmed = base::TrimSpace(line);
    auto words = fields(trimmed);
    if (words.size() <= 1) {
      line = std::string(command);
    } else {
      // The trimmed line starts with its first word, so that word's length is where the rest
      // begins: "pick abc Fix" with drop becomes "drop abc Fix".
      std::string_view after = trimmed.substr(words[0].size());
      line = std::string(command) + " " + std::string(base::TrimSpace(after));
    }
    return base::Join(lines, "\n");
  }
  return indexOutOfRange();
}

Result<std::string> moveTodoAt(std::string_view text, int index, int step) {
  if (index < 0 || (step != -1 && step != 1)) return moveOutOfRange();
  auto lines = splitLines(text);
  auto slots = entrySlots(lines);
  if (static_cast<size_t>(index) >= slots.size()) return indexOutOfRange();
  int target = index + step;
  if (target < 0 || static_cast<size_t>(target) >= slots.size()) return moveOutOfRange();
  // Only the two entry lines trade places; comments and blank lines between them stay where they
  // are.
  std::swap(lines[slots[index]], lines[slots[target]]);
  return base::Join(lines, "\n");
}

// The target is a gap between entries, from 0 before the first to n after the last, not the index
// of an entry.
Result<std::string> reorderTodoAt(std::string_view text, int from, int to) {
  auto lines = splitLines(text);
  auto slots = entrySlots(lines);
  const int n = static_cast<int>(slots.size());
  if (from < 0 || from >= n) return indexOutOfRange();
  to = std::clamp(to, 0, n);
  // The gaps just before and just after the entry both leave it in place, so the text goes back
  // unchanged.
  if (to == from || to == from + 1) return std::string(text);
  std::vector<std::string> entries;
  entries.reserve(slots.size());
  for (size_t s : slots) entries.push_back(lines[s]);
  std::string moved = entries[from];
  entries.erase(entries.begin() + from);
  // Removing the entry shifts later gaps down by one. With a, b, c, d, moving 0 to gap 3 leaves b,
  // c, d and inserts at 2, giving b, c, a, d.
  const int at = from < to ? to - 1 : to;
  entries.insert(entries.begin() + at, moved);
  // The new order goes into the old slots, so comments and blank lines keep their line numbers.
  for (size_t i = 0; i < slots.size(); ++i) lines[slots[i]] = entries[i];
  return base::Join(lines, "\n");
}

// Moves each picked fixup or squash entry below the nearest earlier entry with the subject it
// names. The new text holds entries only, without comments and blank lines.
AutosquashResult autosquashTodo(std::string_view text) {
  std::vector<todoEntry> entries;
  for (const auto& line : splitLines(text)) {
    if (isEntry(line)) entries.push_back(parseTodoEntry(line));
  }
  std::vector<bool> moved(entries.size(), false);
  std::vector<std::vector<todoEntry>> followers(entries.size());
  AutosquashResult result;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].cmd != "pick" && entries[i].cmd != "p") continue;
    auto [cmd, target] = prefixTest(entries[i].subject);
    if (cmd.empty()) continue;
    // Nested prefixes ("squash! fixup! x") name the innermost subject; the
    // outermost prefix decides the command.
    for (int k = 0; k < 8; ++k) {
      auto [inner, innerTarget] = prefixTest(target);
      if (inner.empty()) break;
      target = innerTarget;
    }
    for (size_t j = i; j-- > 0;) {
      // A moved entry cannot be a target: the output loop skips it, and its followers would be
      // lost with it. For x, "fixup! x" and "squash! fixup! x", both later ones therefore land
      // under x.
      if (moved[j] || base::TrimSpace(entries[j].subject) != target) continue;
      todoEntry copy = entries[i];
      copy.cmd = cmd;
      followers[j].push_back(std::move(copy));
      moved[i] = true;
      ++result.moved;
      break;
    }
  }
  // With nothing moved the text stays empty, so callers must check the count before writing it.
  if (result.moved == 0) return result;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (moved[i]) continue;
    result.text += entries[i].render() + "\n";
    // Followers were collected from top to bottom, so several for one target keep their order.
    for (const auto& f : followers[i]) result.text += f.render() + "\n";
  }
  return result;
}

// [SECTION] the plan file

namespace {

// The error number is passed in, because cleanup calls before this one may change errno.
Err todoFileError(std::string_view op, const std::string& path, int errnum) {
  return NewError(std::string(op) + " " + path + ": " + std::strerror(errnum));
}

// The plan file of the paused interactive rebase, or the refusal.
Result<std::string> todoPath(const ctx::Context& c, const Runner& r) {
  std::string g = AbsoluteGitDir(c, r);
  if (g.empty()) return NewError("git dir unavailable");
  std::string p = g + "/rebase-merge/git-rebase-todo";
  struct stat st;
  // Git keeps this file while an interactive rebase is paused, so a failed stat is reported as no
  // rebase.
  if (::stat(p.c_str(), &st) != 0) return NewError("no interactive rebase todo");
  return p;
}

Result<std::string> readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return todoFileError("open", path, errno);
  std::string out;
  int e = base::ReadAll(fd, out);
  ::close(fd);
  // The descriptor is closed before this check, so a failed read does not leak it.
  if (e != 0) return todoFileError("read", path, e);
  return out;
}

// The common frame: find the plan, read it, transform, write it back.
template <class F>
Err editTodo(const ctx::Context& c, const Runner& r, F transform) {
  // A failure in any step before replaceFile returns with the plan untouched.
  auto path = todoPath(c, r);
  if (!path) return path.error();
  auto text = readWhole(*path);
  if (!text) return text.error();
  Result<std::string> next = transform(*text);
  if (!next) return next.error();
  return replaceFile(*path, *next);
}

}  // namespace

// Writes a temporary file in the target's own folder and renames it over the target. A rename is
// atomic only within one file system, so a reader finds either the old or the new content, never
// half of it.
Err replaceFile(const std::string& path, std::string_view data) {
  namespace fs = std::filesystem;
  fs::path target(path);
  std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
  mode_t mode = 0644;
  struct stat st;
  // A file made by mkstemp is readable by its owner only, so the old permission bits are put on it
  // below; a new file gets 0644.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string tmpl = dir + "/." + target.filename().string() + ".tmp-XXXXXX";
  // Writes the chosen name into tmpl, which the later calls and messages rely on.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return todoFileError("create temp file in", dir, errno);
  auto fail = [&](std::string_view op, int e) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return todoFileError(op, tmpl, e);
  };
  size_t off = 0;
  // A write may take only part of the data, so the loop goes on from off; an interrupted call is
  // repeated.
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write", errno);
    off += static_cast<size_t>(n);
  }
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  // The data must reach the disk before the rename, or a crash could leave the plan's name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail("fsync", errno);
  // The descriptor must not be closed a second time, so this branch does its own cleanup instead
  // of calling fail.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return todoFileError("close", tmpl, e);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return todoFileError("rename", tmpl, e);
  }
  // The rename itself reaches the disk with the folder.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return nullptr;
}

// The command is checked before the plan is looked up, and its normalized form is what gets
// written.
Err SetRebaseTodoCommand(const ctx::Context& c, const Runner& r, int index, const std::string& command) {
  std::string cmd = normalizeTodoCommand(command);
  if (cmd.empty()) return NewError("unsupported rebase todo command");
  return editTodo(c, r, [&](const std::string& text) { return rewriteTodoCommand(text, index, cmd); });
}

Err DropRebaseTodo(const ctx::Context& c, const Runner& r, int index) {
  if (index < 0) return indexOutOfRange();
  return SetRebaseTodoCommand(c, r, index, "drop");
}

Err KeepRebaseTodo(const ctx::Context& c, const Runner& r, int index) {
  if (index < 0) return indexOutOfRange();
  return SetRebaseTodoCommand(c, r, index, "pick");
}

Err MoveRebaseTodo(const ctx::Context& c, const Runner& r, int index, int step) {
  // moveTodoAt makes the same check, but here a bad step is refused before any file is read.
  if (index < 0 || (step != -1 && step != 1)) return moveOutOfRange();
  return editTodo(c, r, [&](const std::string& text) { return moveTodoAt(text, index, step); });
}

Err ReorderRebaseTodo(const ctx::Context& c, const Runner& r, int from, int to) {
  return editTodo(c, r, [&](const std::string& text) { return reorderTodoAt(text, from, to); });
}

// Stays outside editTodo because it returns the number of moved entries and leaves the file alone
// when that is zero.
Result<int> AutosquashRebaseTodo(const ctx::Context& c, const Runner& r) {
  auto path = todoPath(c, r);
  if (!path) return path.error();
  auto text = readWhole(*path);
  if (!text) return text.error();
  AutosquashResult res = autosquashTodo(*text);
  if (res.moved == 0) return 0;
  if (Err e = replaceFile(*path, res.text)) return e;
  return res.moved;
}

}  // namespace fq::git
