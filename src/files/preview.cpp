// Previews: a window of text lines around a requested line, an image's bytes,
// or only the verdict that the file is binary. Large files are never loaded
// whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os.h"
#include "base/text.h"
#include "files/files.h"
#include "files/internal.h"
#include "model/files.h"

namespace fq::files {

namespace {

constexpr size_t kSniff = 8192;
constexpr int64_t kMaxImage = 8 << 20;
constexpr int kMaxLines = 5000;
constexpr int64_t kMaxBytes = 512 << 10;
constexpr size_t kLineCap = 4096;
constexpr int kContextAbove = 100;

// Opens a regular file for reading without blocking on a FIFO or device that
// may have been swapped in after the caller's stat.
Err rewind(int fd, const std::string& path) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return base::NewPathError("seek", path, errno);
  return nullptr;
}

// Reads at most n bytes, fewer only at the end of the file.
int readUpTo(int fd, std::string& out, size_t n) {
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return 0;
}

}  // namespace

// Opens a regular file for reading without blocking on a FIFO or device that
// may have been swapped in after the caller's stat.
Result<int> openRegularFile(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.open()) {
    if (errno == ELOOP) return ErrInvalidPath;
    return base::NewPathError("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::NewPathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return ErrInvalidPath;
  return fd.release();
}

Result<model::FilePreview> Root::Preview(const ctx::Context& c, std::string_view rel, int line, int maxLines,
                                         int64_t maxBytes) const {
  if (Err e = c.Error()) return e;
  auto a = abs(rel);
  if (!a.ok()) return a.error();
  auto path = ensureWithin(*a, true);
  if (!path.ok()) return path.error();
  struct stat st {};
  if (Err e = statPath(*path, st)) return e;
  // A folder listed as a file is a submodule that was never checked out.
  if (S_ISDIR(st.st_mode)) return ErrIsFolder;
  if (!S_ISREG(st.st_mode)) return ErrInvalidPath;
  auto opened = openRegularFile(*path);
  if (!opened.ok()) return opened.error();
  base::UniqueFd file(*opened);
  const int fd = file.get();

  std::string head;
  if (int err = readUpTo(fd, head, kSniff); err != 0) return base::NewPathError("read", *path, err);

  model::FilePreview p;
  p.Path = cleanRel(rel);
  p.Size = static_cast<int64_t>(st.st_size);
  p.StartLine = 1;

  if (model::IsImagePath(rel) && p.Size >= 1 && p.Size <= kMaxImage) {
    if (Err e = rewind(fd, *path)) return e;
    std::string data;
    if (int err = base::ReadAll(fd, data, kMaxImage); err != 0) return base::NewPathError("read", *path, err);
    p.Binary = true;
    // A file that grew past the cap since the stat is only called binary.
    if (static_cast<int64_t>(data.size()) <= kMaxImage) p.Image.assign(data.begin(), data.end());
    return p;
  }
  if (head.find('\0') != std::string::npos) {
    p.Binary = true;
    return p;
  }

  const int lineBudget = maxLines >= 1 && maxLines <= kMaxLines ? maxLines : kMaxLines;
  const int64_t byteBudget = maxBytes >= 1 && maxBytes <= kMaxBytes ? maxBytes : kMaxBytes;
  if (Err e = rewind(fd, *path)) return e;
  auto reader = std::make_unique<bufReader>(fd, *path);
  auto lines = std::make_unique<lineReader>(*reader, kLineCap);
  int first = line > kContextAbove + 1 ? line - kContextAbove : 1;
  for (int skipped = 1; skipped < first; ++skipped) {
    auto l = lines->next();
    if (l.ok()) continue;
    if (l.error() != errEOF) return l.error();
    // The file is shorter than the window's start: show its top instead.
    if (Err e = rewind(fd, *path)) return e;
    reader = std::make_unique<bufReader>(fd, *path);
    lines = std::make_unique<lineReader>(*reader, kLineCap);
    first = 1;
    break;
  }
  p.StartLine = first;

  int64_t used = 0;
  while (true) {
    if (static_cast<int>(p.Lines.size()) >= lineBudget) {
      auto more = lines->next();
      if (more.ok()) {
        p.Truncated = true;
      } else if (more.error() != errEOF) {
        return more.error();
      }
      break;
    }
    if (Err e = c.Error()) return e;
    auto l = lines->next();
    if (!l.ok()) {
      if (l.error() == errEOF) break;
      return l.error();
    }
    p.FinalNewline = l->Ended;
    if (l->CRLF) p.CRLF = true;
    if (!base::ValidUTF8(l->Text)) {
      if (!l->Cut) {
        p.Binary = true;
        p.Lines.clear();
        break;
      }
      // The cut may have split a character.
      l->Text = toValidUTF8(l->Text);
    }
    if (l->Cut) p.Truncated = true;
    used += static_cast<int64_t>(l->Text.size()) + 1;
    if (used > byteBudget) {
      p.Truncated = true;
      break;
    }
    p.Lines.push_back(std::move(l->Text));
  }
  return p;
}

}  // namespace fq::files
