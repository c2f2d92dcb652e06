// Operation state from the git folder's marker files.
#include "git/opstate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/os.h"
#include "base/text.h"

namespace fq::git {

namespace {

// Works out which git operation is unfinished from the files git leaves in its folder, without
// asking git for a status. AbsoluteGitDir finds that folder and keeps it in the runner's cache;
// operationAt then tests the markers in a fixed order and fills an Operation, with step numbers
// and details for a rebase or am. Files that cannot be opened or parsed become empty strings or
// zeros. A note stored beside the rebase state uses the same folder lookup.
constexpr size_t kDetailLimit = 80;
constexpr size_t kTodoLimit = 32;
// Marker files are small; a larger one is not ours to read whole.
constexpr size_t kMaxMarker = 4 << 20;

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Regular files only, without blocking on a FIFO placed where a marker belongs.
std::string readSmall(const std::string& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  std::string out;
  // Checking the open descriptor rather than the path means the file tested is the file read, even
  // if the path is replaced in between.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    (void)base::ReadAll(fd, out, kMaxMarker);
  }
  ::close(fd);
  return out;
}

int readInt(const std::string& p) {
  std::string s = readSmall(p);
  std::string_view t = base::TrimSpace(s);
  int v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole trimmed text must be a number: "12\n" gives 12, while "12x", an empty file or an
  // overflowing value gives 0.
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return 0;
  return v;
}

std::string firstNonEmptyLine(std::string_view s) {
  size_t i = 0;
  for (;;) {
    size_t nl = s.find('\n', i);
    std::string_view l = base::TrimSpace(s.substr(i, nl == std::string_view::npos ? std::string_view::npos : nl - i));
    if (!l.empty()) return std::string(l);
    if (nl == std::string_view::npos) return {};
    i = nl + 1;
  }
}

std::string rebaseStepDetail(const std::string& d) {
  std::string msg = firstNonEmptyLine(readSmall(d + "/message"));
  if (!msg.empty()) return truncateDetail(msg);
  auto todos = rebaseTodoLines(readSmall(d + "/git-rebase-todo"));
  if (!todos.empty()) return truncateDetail(todos.front());
  std::string sha(base::TrimSpace(readSmall(d + "/stopped-sha")));
  return sha.substr(0, 12);
}

void rebaseStoppedCommit(const std::string& d, Operation& op) {
  op.Stopped = std::string(base::TrimSpace(readSmall(d + "/stopped-sha")));
  // The done list is only consulted when a commit is recorded as stopped, so EditStop is left
  // alone otherwise.
  if (!op.Stopped.empty()) op.EditStop = lastDoneCommandIsEdit(readSmall(d + "/done"));
}

}  // namespace

std::string truncateDetail(std::string_view s) {
  s = base::TrimSpace(s);
  if (base::RuneCount(s) <= kDetailLimit) return std::string(s);
  size_t i = 0;
  // Steps over whole characters, so the cut never splits a UTF-8 sequence. A text of 81 characters
  // keeps 80 and gains an ellipsis.
  for (size_t n = 0; n < kDetailLimit; ++n) i += base::DecodeRune(s, i).size;
  return std::string(s.substr(0, i)) + "\xE2\x80\xA6";
}

std::vector<std::string> rebaseTodoLines(std::string_view content) {
  std::vector<std::string> out;
  size_t i = 0;
  // The limit counts kept lines only; blank lines and comments do not use it up.
  while (out.size() < kTodoLimit) {
    size_t nl = content.find('\n', i);
    std::string_view l =
        base::TrimSpace(content.substr(i, nl == std::string_view::npos ? std::string_view::npos : nl - i));
    if (!l.empty() && l[0] != '#') out.emplace_back(l);
    if (nl == std::string_view::npos) break;
    i = nl + 1;
  }
  return out;
}

// Walks the lines from the end to the last real command. For "pick a\nedit b\n" it passes the
// empty piece after the final newline, then reads "edit b" and returns true.
bool lastDoneCommandIsEdit(std::string_view content) {
  size_t end = content.size();
  for (;;) {
    // At end 0 the subtraction would wrap around and search the whole text again, so the start of
    // the content is handled apart.
    size_t nl = end == 0 ? std::string_view::npos : content.rfind('\n', end - 1);
    size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view l = base::TrimSpace(content.substr(start, end - start));
    if (!l.empty() && l[0] != '#') {
      size_t w = 0;
      while (w < l.size() && !std::isspace(static_cast<unsigned char>(l[w]))) ++w;
      std::string word = base::ToLowerASCII(l.substr(0, w));
      return word == "edit" || word == "e";
    }
    if (nl == std::string_view::npos) return false;
    end = nl;
  }
}

std::string AbsoluteGitDir(const ctx::Context& c, const Runner& r) {
  runnerCache& cache = r.cache();
  // The lock is held while git runs, so callers sharing this cache wait for one answer instead of
  // each asking.
  std::lock_guard lock(cache.mu);
  if (!cache.absGitDir.empty()) return cache.absGitDir;
  auto out = r.Output(c, {"rev-parse", "--absolute-git-dir"});
  // A failure is not cached, and the next call asks git again.
  if (!out) return {};
  cache.absGitDir = std::string(base::TrimSpace(*out));
  return cache.absGitDir;
}

Operation operationAt(const std::string& g) {
  Operation op;
  if (g.empty()) return op;
  std::string merge = g + "/rebase-merge", apply = g + "/rebase-apply";
  // The rebase folders are tested before the single-commit markers, because a rebase stopped on a
  // conflict can leave CHERRY_PICK_HEAD as well.
  if (exists(merge)) {
    op.Kind = "rebase";
    op.Step = readInt(merge + "/msgnum");
    op.Total = readInt(merge + "/end");
    op.Detail = rebaseStepDetail(merge);
    op.Todos = rebaseTodoLines(readSmall(merge + "/git-rebase-todo"));
    rebaseStoppedCommit(merge, op);
    return op;
  }
  if (exists(apply)) {
    op.Kind = exists(apply + "/applying") ? "am" : "rebase";
    op.Step = readInt(apply + "/next");
    op.Total = readInt(apply + "/last");
    op.Detail = rebaseStepDetail(apply);
    rebaseStoppedCommit(apply, op);
    return op;
  }
  if (exists(g + "/MERGE_HEAD"))
    op.Kind = "merge";
  else if (exists(g + "/CHERRY_PICK_HEAD"))
    op.Kind = "cherry-pick";
  else if (exists(g + "/REVERT_HEAD"))
    op.Kind = "revert";
  else if (exists(g + "/BISECT_LOG"))
    op.Kind = "bisect";
  return op;
}

Operation ReadOperation(const ctx::Context& c, const Runner& r) { return operationAt(AbsoluteGitDir(c, r)); }

namespace {

// Git deletes rebase-merge when the rebase ends, and the note goes with it.
constexpr std::string_view kRebaseNote = "/rebase-merge/fernquill-note";

}  // namespace

// Replaces any earlier note. It needs the rebase-merge folder, so a rebase kept in rebase-apply is
// refused. O_NOFOLLOW makes the open fail if the note's name is a symbolic link.
Err WriteRebaseNote(const ctx::Context& c, const Runner& r, std::string_view text) {
  const std::string g = AbsoluteGitDir(c, r);
  if (g.empty() || !exists(g + "/rebase-merge")) return NewError("no interactive rebase in progress");
  const std::string path = g + std::string(kRebaseNote);
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.open()) return base::NewPathError("open", path, errno);
  // One write may take only part of the text, so the loop drops what was written and goes on; an
  // interrupted call is repeated.
  while (!text.empty()) {
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::NewPathError("write", path, errno);
    text.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result is checked too.
  if (::close(fd.release()) != 0) return base::NewPathError("close", path, errno);
  return nullptr;
}

// A missing note and an empty one both come back as an empty string.
std::string ReadRebaseNote(const ctx::Context& c, const Runner& r) {
  const std::string g = AbsoluteGitDir(c, r);
  if (g.empty()) return {};
  return readSmall(g + std::string(kRebaseNote));
}

}  // namespace fq::git
