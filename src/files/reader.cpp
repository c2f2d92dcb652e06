// Buffered reading of files and child output: pieces, capped records and
// capped lines, and the capped error-stream buffer.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os.h"
#include "base/text.h"
#include "files/internal.h"

namespace fq::files {

// Reads a source in pieces through one fixed buffer and builds capped records and lines from them.
// bufReader::piece refills the buffer and hands out views into it; readDelimited and
// lineReader::next join pieces up to the delimiter, keep a limited part and drop the rest, so the
// next call starts at the next record. errEOF comes back only when nothing was left to read.
// limitedBuffer stands apart: it keeps the start of what is written to it, under a lock.
const Err errEOF = NewError("EOF");

std::string toValidUTF8(std::string_view s) { return base::ToValidUTF8(s); }

bufReader::bufReader(int fd, const std::string& name, size_t size)
    : source_([fd, name](char* dst, size_t room) -> Result<size_t> {
        while (true) {
          ssize_t n = ::read(fd, dst, room);
          if (n >= 0) return static_cast<size_t>(n);
          if (errno != EINTR) return base::NewPathError("read", name, errno);
        }
      }),
      buf_(size) {}

// The view in out is valid only until the next call, which may move or overwrite the buffer. found
// is false for a full buffer without delim and for an unended tail: with a 4-byte buffer,
// "abcdef\n" comes as "abcd", then as "ef\n" with found set.
Err bufReader::piece(char delim, std::string_view& out, bool& found) {
  found = false;
  size_t scanned = r_;
  while (true) {
    if (const void* hit = std::memchr(buf_.data() + scanned, delim, w_ - scanned)) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(hit) - buf_.data()) + 1;
      out = std::string_view(buf_.data() + r_, end - r_);
      r_ = end;
      found = true;
      return nullptr;
    }
    scanned = w_;
    if (w_ - r_ == buf_.size() || (eof_ && w_ > r_)) {
      out = std::string_view(buf_.data() + r_, w_ - r_);
      r_ = w_ = 0;
      return nullptr;
    }
    if (eof_) return errEOF;
    // Makes room at the back. Without it the read could be offered 0 bytes, and its 0 result would
    // pass for the end.
    if (r_ > 0) {
      std::memmove(buf_.data(), buf_.data() + r_, w_ - r_);
      w_ -= r_;
      scanned -= r_;
      r_ = 0;
    }
    auto n = source_(buf_.data() + w_, buf_.size() - w_);
    if (!n.ok()) return n.error();
    if (*n == 0) {
      eof_ = true;
      continue;
    }
    w_ += *n;
  }
}

Result<std::string> readDelimited(bufReader& r, char delim, size_t max) {
  std::string kept;
  bool any = false;
  while (true) {
    std::string_view p;
    bool found = false;
    Err e = r.piece(delim, p, found);
    if (e == errEOF) break;
    if (e) return e;
    any = true;
    if (kept.size() < max) kept.append(p.substr(0, max - kept.size()));
    if (found) {
      // The delimiter is in kept only if it fit under max.
      if (!kept.empty() && kept.back() == delim) kept.pop_back();
      return kept;
    }
  }
  if (!any) return errEOF;
  return kept;
}

Result<Line> lineReader::next() {
  Line ln;
  bool any = false;
  size_t restLen = 0;
  std::string restHead;  // enough of the thrown-away rest to tell "\n" and "\r\n"
  while (true) {
    std::string_view p;
    bool found = false;
    Err e = buf_.piece('\n', p, found);
    if (e == errEOF) break;
    if (e) return e;
    any = true;
    const size_t room = max_ - std::min(max_, ln.Text.size());
    const size_t take = std::min(room, p.size());
    ln.Text.append(p.substr(0, take));
    if (take < p.size()) {
      restLen += p.size() - take;
      if (restHead.size() < 3) restHead.append(p.substr(take, 3 - restHead.size()));
    }
    if (found) {
      ln.Ended = true;
      break;
    }
  }
  if (!any) return errEOF;
  // A line end alone past the cap is no cut: with a cap of 4096, 4096 bytes plus \r\n leave a rest
  // of 2 and stay whole, while 5000 plus \n leave 905.
  if (restLen > 0 && !(restLen <= 2 && (restHead == "\n" || restHead == "\r\n"))) ln.Cut = true;
  if (!ln.Text.empty() && ln.Text.back() == '\n') ln.Text.pop_back();
  if (!ln.Text.empty() && ln.Text.back() == '\r') {
    ln.Text.pop_back();
    ln.CRLF = true;
  }
  if (ln.Cut) ln.Text += "\xE2\x80\xA6";
  return ln;
}

size_t limitedBuffer::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  if (buf_.size() < max_) buf_.append(data.substr(0, max_ - buf_.size()));
  // Counts dropped bytes as written too, so the caller sees no short write.
  return data.size();
}

std::string limitedBuffer::String() const {
  std::lock_guard lock(mu_);
  return buf_;
}

}  // namespace fq::files
