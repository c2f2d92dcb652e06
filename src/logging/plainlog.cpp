// The plain line log channel.
#include "logging/plainlog.h"

#include <chrono>
#include <mutex>

#include "base/text.h"

namespace fq::logging {

namespace {

std::mutex& plainMu() {
  static std::mutex mu;
  return mu;
}

// The initial state writes to file descriptor 2 with the date and time stamp. Callers must hold
// plainMu while they use the reference.
PlainChannel& plainState() {
  // Never destroyed, so lines printed while the process exits stay safe.
  static auto* s = new PlainChannel{std::make_shared<FdWriter>(2), kPlainStdFlags, ""};
  return *s;
}

}  // namespace

PlainChannel PlainState() {
  std::lock_guard lock(plainMu());
  return plainState();
}

void SetPlainState(PlainChannel state) {
  std::lock_guard lock(plainMu());
  plainState() = std::move(state);
}

void PlainPrint(std::string_view text) {
  // Printing uses a copy, so the lock is not held during the write, and the shared pointer keeps
  // the destination alive if another thread replaces the channel.
  PlainChannel ch = PlainState();
  if (!ch.out) return;
  std::string line = ch.prefix;
  auto now = std::chrono::system_clock::now();
  if (ch.flags & kPlainDate) line += base::FormatLocal(now, "%Y/%m/%d ");
  if (ch.flags & kPlainTime) line += base::FormatLocal(now, "%H:%M:%S ");
  line += text;
  // The empty check comes first because back() needs at least one character.
  if (line.empty() || line.back() != '\n') line += '\n';
  (void)ch.out->Write(line);
}

}  // namespace fq::logging
