// Conflict block parsing and resolution texts.
#include "git/conflicts.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/os.h"
#include "base/text.h"
#include "git/rebasetodo.h"

namespace fq::git {

namespace {

enum class Marker { None, Open, Base, Sep, Close };

// Looks only at the first seven bytes, which must all be the same marker character. A label or a
// carriage return after them does not matter, and a shorter line is plain text.
Marker markerOf(std::string_view line) {
  if (line.size() < 7) return Marker::None;
  const char c = line[0];
  if (c != '<' && c != '|' && c != '=' && c != '>') return Marker::None;
  for (size_t i = 1; i < 7; ++i) {
    if (line[i] != c) return Marker::None;
  }
  switch (c) {
    case '<': return Marker::Open;
    case '|': return Marker::Base;
    case '=': return Marker::Sep;
    default: return Marker::Close;
  }
}

// Call it only on a line markerOf has recognised: substr(7) throws on a line shorter than seven
// bytes. A marker with nothing after it gives an empty label.
std::string labelOf(std::string_view line) { return std::string(base::TrimSpace(line.substr(7))); }

// The id is the first 8 bytes of the SHA-256 of the block's lines, markers included, written as 16
// hex digits. It depends on the text and not on the position, so edits elsewhere in the file leave
// it valid, while a change inside the block makes it stale. Two identical blocks share one id.
std::string blockID(const std::vector<std::string>& raw) {
  const std::string joined = base::Join(raw, "\n");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  char hex[17];
  // Each call writes two digits and a NUL, and the next call overwrites that NUL; the last one
  // lands in hex[16], hence the 17 bytes.
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 16);
}

Err unterminated(int line) {
  return NewError("unterminated conflict block at line " + std::to_string(line));
}

// Appends views and not copies, so the blocks that own the strings must live until the output is
// joined.
void appendLines(std::vector<std::string_view>& out, const std::vector<std::string>& lines) {
  for (const auto& l : lines) out.emplace_back(l);
}

Err notPresent(std::string_view id) {
  return NewError("conflict block " + std::string(id) + " is no longer present");
}

}  // namespace

// Walks the lines once, taking each block from its opening marker to its closing one. Raw receives
// every line of the block, markers included, so StartLine - 1 + Raw.size() is the index of the
// first line after it; both Apply functions rely on this to cut the block out.
Result<std::vector<ConflictBlock>> ParseConflictBlocks(std::string_view content) {
  auto lines = base::Split(content, '\n');
  std::vector<ConflictBlock> blocks;
  size_t i = 0;
  while (i < lines.size()) {
    if (markerOf(lines[i]) != Marker::Open) {
      ++i;
      continue;
    }
    ConflictBlock b;
    b.StartLine = static_cast<int>(i) + 1;
    b.OursLabel = labelOf(lines[i]);
    b.Raw.emplace_back(lines[i]);
    ++i;
    while (i < lines.size()) {
      Marker m = markerOf(lines[i]);
      // Our side ends at the base marker or, in a block without a base section, straight at the
      // separator. Other lines that look like markers are kept as text.
      if (m == Marker::Sep || m == Marker::Base) break;
      b.Ours.emplace_back(lines[i]);
      b.Raw.emplace_back(lines[i]);
      ++i;
    }
    if (i < lines.size() && markerOf(lines[i]) == Marker::Base) {
      b.BaseLabel = labelOf(lines[i]);
      b.Raw.emplace_back(lines[i]);
      ++i;
      while (i < lines.size() && markerOf(lines[i]) != Marker::Sep) {
        b.Base.emplace_back(lines[i]);
        b.Raw.emplace_back(lines[i]);
        ++i;
      }
    }
    // The text ran out before a separator. Past this check lines[i] is the separator, which goes
    // into Raw but into neither side.
    if (i >= lines.size()) return unterminated(b.StartLine);
    b.Raw.emplace_back(lines[i]);
    ++i;
    // Only a closing marker ends their side, so a further separator line here is kept as content.
    while (i < lines.size() && markerOf(lines[i]) != Marker::Close) {
      b.Theirs.emplace_back(lines[i]);
      b.Raw.emplace_back(lines[i]);
      ++i;
    }
    if (i >= lines.size()) return unterminated(b.StartLine);
    b.TheirsLabel = labelOf(lines[i]);
    b.Raw.emplace_back(lines[i]);
    ++i;
    // The id has to wait until the closing marker is in Raw, as it covers the whole block.
    b.ID = blockID(b.Raw);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

Result<std::string> ApplyConflictResult(std::string_view content, std::string_view id, std::string_view replacement) {
  // Blocks are parsed again from the content given, so an id the caller got earlier matches only
  // if that block's text is still the same.
  auto parsed = ParseConflictBlocks(content);
  if (!parsed.ok()) return parsed.error();
  const ConflictBlock* found = nullptr;
  for (const auto& b : *parsed) {
    if (b.ID == id) {
      found = &b;
      break;
    }
  }
  if (found == nullptr) return notPresent(id);
  auto repl = base::Split(replacement, '\n');
  // Lines are trimmed first, so an indented marker is refused as well. The separator has to be the
  // whole line, which lets a longer row of equals signs through as ordinary text.
  for (auto l : repl) {
    std::string_view t = base::TrimSpace(l);
    if (base::HasPrefix(t, "<<<<<<<") || base::HasPrefix(t, "|||||||") || base::HasPrefix(t, ">>>>>>>") ||
        t == "=======")
      return NewError("result still contains conflict markers");
  }
  auto lines = base::Split(content, '\n');
  std::vector<std::string_view> out(lines.begin(), lines.begin() + (found->StartLine - 1));
  out.insert(out.end(), repl.begin(), repl.end());
  // For a block with StartLine 3 and 5 raw lines, indexes 0 and 1 are kept in front and copying
  // resumes at index 2 + 5 = 7.
  const size_t after = static_cast<size_t>(found->StartLine - 1) + found->Raw.size();
  out.insert(out.end(), lines.begin() + static_cast<long>(after), lines.end());
  return base::Join(out, "\n");
}

Result<std::string> ApplyConflictChoices(std::string_view content, const std::map<std::string, std::string>& choices) {
  auto parsed = ParseConflictBlocks(content);
  if (!parsed.ok()) return parsed.error();
  const auto& blocks = *parsed;
  // Every choice is checked before any output is built, so one stale id or unknown word fails the
  // whole call and no partly resolved text is returned.
  for (const auto& [id, choice] : choices) {
    const ConflictBlock* b = nullptr;
    for (const auto& x : blocks) {
      if (x.ID == id) {
        b = &x;
        break;
      }
    }
    if (b == nullptr) return notPresent(id);
    if (choice == "base" && b->BaseLabel.empty())
      return NewError("conflict block " + id + " has no base section");
    if (choice != "ours" && choice != "theirs" && choice != "both" && choice != "base")
      return NewError("unknown conflict choice " + base::Quote(choice));
  }
  // This is the same split the parser made, so StartLine and Raw.size() index these lines
  // directly.
  auto lines = base::Split(content, '\n');
  std::vector<std::string_view> out;
  out.reserve(lines.size());
  size_t next = 0;  // first line not yet copied
  for (const auto& b : blocks) {
    const size_t start = static_cast<size_t>(b.StartLine - 1);
    out.insert(out.end(), lines.begin() + static_cast<long>(next), lines.begin() + static_cast<long>(start));
    // A block with StartLine 2 and 5 raw lines moves next to 1 + 5 = 6, the line after its closing
    // marker.
    next = start + b.Raw.size();
    auto it = choices.find(b.ID);
    if (it == choices.end()) {
      // A block without a choice goes back unchanged, markers included, so a file can be resolved
      // in several passes.
      appendLines(out, b.Raw);
    } else if (it->second == "ours") {
      appendLines(out, b.Ours);
    } else if (it->second == "theirs") {
      appendLines(out, b.Theirs);
    } else if (it->second == "both") {
      appendLines(out, b.Ours);
      appendLines(out, b.Theirs);
    } else {
      // The check above admits four words, so only "base" is left here.
      appendLines(out, b.Base);
    }
  }
  // Copies what follows the last block, or the whole text when there was none, as next is then
  // still 0.
  out.insert(out.end(), lines.begin() + static_cast<long>(next), lines.end());
  return base::Join(out, "\n");
}

bool bytesContainConflictMarker(std::string_view content) {
  size_t start = 0;
  // start may equal the size when the text ends in a newline; substr then gives an empty view and
  // the search ends.
  while (start <= content.size()) {
    if (content.substr(start, 7) == "<<<<<<<") return true;
    size_t nl = content.find('\n', start);
    if (nl == std::string_view::npos) return false;
    start = nl + 1;
  }
  return false;
}

bool FileHasConflictMarkers(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; anything but a regular
  // file is not a conflicted text file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The file is read in pieces and never held whole. carry and atLineStart outlive each piece, so
  // a marker split between two reads is still found.
  char buf[64 * 1024];
  std::string carry;  // the start of the current line, up to 7 bytes
  bool atLineStart = true;
  bool found = false;
  while (!found) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the scan just as the end of the file does, and the answer is whatever was
    // found up to then.
    if (n <= 0) break;
    for (ssize_t k = 0; k < n && !found; ++k) {
      const char c = buf[k];
      if (c == '\n') {
        atLineStart = true;
        carry.clear();
        continue;
      }
      if (!atLineStart) continue;
      carry += c;
      // One other byte among the first seven rules the line out, and the rest of it is skipped up
      // to the next newline.
      if (c != '<') {
        atLineStart = false;
        carry.clear();
      } else if (carry.size() == 7) {
        found = true;
      }
    }
  }
  ::close(fd);
  return found;
}

// Reads "ls-files -u -z" records, which hold mode, object id and stage, then a tab and the path.
// "100644 abc 2\tf.txt" sets Unmerged and Ours; stage 1 stands for the base and 3 for their side.
ConflictStages ParseUnmerged(std::string_view out) {
  ConflictStages st;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\0', start);
    if (end == std::string_view::npos) end = out.size();
    std::string_view rec = out.substr(start, end - start);
    start = end + 1;
    if (rec.empty()) continue;
    // Cutting at the tab keeps a path with spaces from adding words.
    std::string_view head = rec.substr(0, rec.find('\t'));
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < head.size()) {
      while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
      size_t s = i;
      while (i < head.size() && head[i] != ' ' && head[i] != '\t') ++i;
      if (i > s) words.push_back(head.substr(s, i - s));
    }
    if (words.size() < 3) continue;
    st.Unmerged = true;
    if (words[2] == "1") st.Base = true;
    if (words[2] == "2") st.Ours = true;
    if (words[2] == "3") st.Theirs = true;
  }
  return st;
}

// Keeps our lines followed by their lines for each block and drops the markers and the base
// section. With "a" on our side, "o" as the base and "b" on theirs, the result is "a", "b"; text
// outside the blocks is copied as it stands.
Result<std::string> mergeConflictMarkers(std::string_view content) {
  auto lines = base::Split(content, '\n');
  std::vector<std::string_view> out;
  out.reserve(lines.size());
  bool any = false;
  size_t i = 0;
  while (i < lines.size()) {
    if (markerOf(lines[i]) != Marker::Open) {
      out.push_back(lines[i++]);
      continue;
    }
    any = true;
    ++i;
    // The section only moves forward, so a marker that comes out of turn, such as a second
    // separator, is treated as a line of the current section.
    enum { Ours, Base, Theirs } section = Ours;
    bool closed = false;
    for (; i < lines.size(); ++i) {
      Marker m = markerOf(lines[i]);
      if (m == Marker::Close) {
        closed = true;
        ++i;
        break;
      }
      if (m == Marker::Base && section == Ours) {
        section = Base;
        continue;
      }
      if (m == Marker::Sep && section != Theirs) {
        section = Theirs;
        continue;
      }
      if (section != Base) out.push_back(lines[i]);
    }
    // Failing here keeps ResolveConflict from writing back a file whose last block was cut off.
    if (!closed) return NewError("unterminated conflict block");
  }
  if (!any) return NewError("no conflict markers found");
  return base::Join(out, "\n");
}

// [SECTION] conflicted files

namespace {

bool within(std::string_view path, std::string_view root) {
  if (root == "/") return true;
  // The byte after the root must be a slash, or "/repo2/f" would count as inside "/repo".
  return path == root || (base::HasPrefix(path, root) && path.size() > root.size() && path[root.size()] == '/');
}

// Gives an empty string when the path cannot be resolved, for instance because it does not exist;
// callers test for that.
std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return {};
  return buf;
}

std::string repoRoot(const Runner& r) {
  if (!r.WorkTree.empty()) return r.WorkTree;
  return r.Dir.empty() ? "." : r.Dir;
}

// Returns the resolved parent directory joined with the last name, which is itself left
// unresolved. The file need not exist, which ResolveConflict depends on when a side deleted it,
// but its parent directory must.
Result<std::string> insideWorkTree(const std::string& root, const std::string& path) {
  if (base::TrimSpace(path).empty()) return NewError("conflict path is required");
  std::string absRoot = realPath(root);
  if (absRoot.empty()) return NewError("work tree " + base::Quote(root) + " is unavailable");
  std::string full = path.front() == '/' ? base::CleanPath(path) : base::CleanPath(absRoot + "/" + path);
  // A relative path is judged against the resolved root too, so that "x/../../y" cannot leave it.
  std::string lexRoot = path.front() == '/' ? base::CleanPath(root) : absRoot;
  // An absolute path may be spelled through the root as given or through its resolved form, so
  // either match will do.
  if (!within(full, lexRoot) && !within(full, absRoot))
    return NewError("conflict path " + base::Quote(path) + " is outside the work tree");
  size_t slash = full.rfind('/');
  std::string parent = slash == 0 ? "/" : full.substr(0, slash);
  // The test above compares text only. Resolving the parent catches a directory inside the tree
  // that is a symlink leading out of it.
  std::string realParent = realPath(parent);
  if (realParent.empty() || !within(realParent, absRoot))
    return NewError("conflict path " + base::Quote(path) + " is outside the work tree");
  std::string leaf = full.substr(slash + 1);
  if (leaf.empty()) return NewError("conflict path " + base::Quote(path) + " is outside the work tree");
  return (realParent == "/" ? "" : realParent) + "/" + leaf;
}

}  // namespace

Result<std::string> conflictFilePath(const std::string& root, const std::string& path) {
  auto file = insideWorkTree(root, path);
  if (!file) return file;
  struct stat st;
  // insideWorkTree leaves the last name unresolved, so lstat sees a symlink itself and not its
  // target.
  if (::lstat(file->c_str(), &st) != 0)
    return NewError("stat " + base::Quote(path) + ": " + std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return NewError("conflict path " + base::Quote(path) + " is a symlink");
  if (!S_ISREG(st.st_mode)) return NewError("conflict path " + base::Quote(path) + " is not a regular file");
  return file;
}

Result<std::string> ReadConflictFile(const std::string& root, const std::string& path) {
  auto file = conflictFilePath(root, path);
  if (!file) return file;
  // O_NOFOLLOW makes the open fail if the name has become a symlink since the lstat.
  int fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return NewError("open " + base::Quote(path) + ": " + std::strerror(errno));
  std::string out;
  // The error number is kept in e, so the close that follows cannot overwrite it before the
  // message is built.
  int e = base::ReadAll(fd, out);
  ::close(fd);
  if (e != 0) return NewError("read " + base::Quote(path) + ": " + std::strerror(e));
  return out;
}

Err WriteConflictFile(const std::string& root, const std::string& path, std::string_view data) {
  auto file = conflictFilePath(root, path);
  if (!file) return file.error();
  return replaceFile(*file, data);
}

Result<ConflictStages> ReadConflictStages(const ctx::Context& c, const Runner& r, const std::string& path) {
  // -z ends records with NUL and leaves paths unquoted, the form ParseUnmerged expects.
  auto out = r.Output(c, {"ls-files", "-u", "-z", "--", path});
  if (!out) return out.error();
  return ParseUnmerged(*out);
}

Err ResolveConflict(const ctx::Context& c, const Runner& r, const std::string& path, const std::string& choice) {
  if (choice != "ours" && choice != "theirs" && choice != "both")
    return NewError("unknown conflict choice " + base::Quote(choice));
  const std::string root = repoRoot(r);
  // The path is checked before any git command runs, and without asking that the file exist, since
  // one side may have deleted it.
  if (auto inside = insideWorkTree(root, path); !inside) return inside.error();
  if (choice == "both") {
    auto content = ReadConflictFile(root, path);
    if (!content) return content.error();
    auto merged = mergeConflictMarkers(*content);
    if (!merged) return merged.error();
    if (Err e = WriteConflictFile(root, path, *merged)) return e;
    // Staging comes last, so a failed merge or write leaves the path unmerged in the index.
    return r.RunOK(c, {"add", "--", path});
  }
  auto stages = ReadConflictStages(c, r, path);
  if (!stages) return stages.error();
  bool sidePresent = choice == "ours" ? stages->Ours : stages->Theirs;
  // The path is in conflict but the chosen side has no stage, meaning that side deleted the file.
  // There is no version to check out, so taking the side means removing the path.
  if (stages->Unmerged && !sidePresent) return r.RunOK(c, {"rm", "-f", "--ignore-unmatch", "--", path});
  if (Err e = r.RunOK(c, {"checkout", "--" + choice, "--", path})) return e;
  // Checking out one side updates the work tree file but leaves the conflict stages in the index;
  // add replaces them with the resolved entry.
  return r.RunOK(c, {"add", "--", path});
}

}  // namespace fq::git
