// Record encoding for the file and error-stream outputs, and the fan-out.
#include "logging/handler.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/json.h"
#include "base/text.h"

namespace fq::logging {

namespace {

// The structured JSON form escapes like the log encoder of the Go runtime the
// format comes from: controls other than \n \r \t as \u00XX, no HTML escaping.
constexpr base::JSONStringOptions kJSONText{.escapeHTML = false, .shortControls = false};

// The branch is chosen at compile time by the type held. bool needs its own, since to_string would
// turn true into "1"; whatever is left must be a number that to_string accepts.
void appendJSONValue(std::string& out, const Attr::Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          base::AppendJSONString(out, x, kJSONText);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          out += base::FormatJSONFloat(x);
        } else {
          out += std::to_string(x);
        }
      },
      v);
}

// strconv.FormatFloat(f, 'g', -1, 64): shortest digits, exponent form when the
// decimal exponent is below -4 or at least 6 ("1e+06", "123456").
std::string formatFloatG(double f) {
  // These values are settled first because their scientific form has no "e", which the exponent
  // search below relies on.
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  // Zero compares equal to negative zero, so the sign bit decides between "0" and "-0".
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double.
  auto sci = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  // Reads the exponent from the text: 1e6 gives "1e+06", so 6, and is returned in that form; 0.25
  // gives "2.5e-01", so -1, and is written again as "0.25".
  int exp = std::atoi(s.c_str() + s.find('e') + 1);
  if (exp < -4 || exp >= 6) return s;
  auto fix = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return std::string(buf, fix.ptr);
}

// Whether a key or value must be quoted on the error stream: empty, or holding
// a blank, "=", a quote, a control character, invalid UTF-8 or anything else
// that is not printable.
bool needsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // A backslash is not among these, so C:\x stays bare.
      if (b == ' ' || b == '=' || b == '"' || b < 0x20) return true;
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    // A failed decode gives U+FFFD with size 1. The same character really present in the text
    // takes three bytes and is judged like others by IsPrint.
    if ((r.cp == 0xFFFD && r.size == 1) || !base::IsPrint(r.cp)) return true;
    i += static_cast<size_t>(r.size);
  }
  return false;
}

void appendTextString(std::string& out, std::string_view s) {
  if (needsQuoting(s)) {
    out += base::Quote(s);
  } else {
    out += s;
  }
}

// Only strings can hold characters that need quoting; the text of numbers and booleans is appended
// as it is.
void appendTextValue(std::string& out, const Attr::Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          appendTextString(out, x);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          out += formatFloatG(x);
        } else {
          out += std::to_string(x);
        }
      },
      v);
}

}  // namespace

// write may take only part of the bytes, so the loop goes on from where it stopped. Empty input
// returns 0 without a system call. After a failure the part already written stays in the output,
// and the caller gets the error, not the count.
Result<size_t> FdWriter::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal interrupted the call before a byte was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      return NewError(std::string("write: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

std::string_view LevelName(Level l) {
  switch (l) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  // Reached by a number cast to Level that matches none of the names.
  return "INFO";
}

std::string RecordTime() { return base::FormatRFC3339Millis(std::chrono::system_clock::now()); }

// The level is read anew on each call, so a change through the shared LevelVar applies from the
// next record on.
bool JSONHandler::Enabled(Level level) const { return static_cast<int>(level) >= static_cast<int>(level_->Get()); }

// The object is put together by hand, which fixes the order of the members. Attributes are not
// checked against the fixed names or each other, so a repeated key is written twice.
std::string JSONHandler::Format(const Record& r) const {
  std::string out;
  out.reserve(256);
  out += "{\"time\":";
  base::AppendJSONString(out, r.time.empty() ? RecordTime() : r.time, kJSONText);
  // The level needs no escaping, as LevelName returns one of four plain words.
  out += ",\"level\":\"";
  out += LevelName(r.level);
  out += '"';
  if (addSource_ && r.source.line() != 0) {
    out += ",\"source\":{\"function\":";
    base::AppendJSONString(out, r.source.function_name(), kJSONText);
    out += ",\"file\":";
    base::AppendJSONString(out, r.source.file_name(), kJSONText);
    out += ",\"line\":";
    out += std::to_string(r.source.line());
    out += '}';
  }
  out += ",\"msg\":";
  base::AppendJSONString(out, r.msg, kJSONText);
  for (const Attr& a : r.attrs) {
    out += ',';
    base::AppendJSONString(out, a.key, kJSONText);
    out += ':';
    appendJSONValue(out, a.value);
  }
  // Line feeds inside strings are escaped, so this is the only one in the line and a record never
  // spans two.
  out += "}\n";
  return out;
}

// Does not look at the level; that is left to the caller through Enabled. The finished line goes
// out in a single Write, so the writer sees whole records.
Err JSONHandler::Handle(const Record& r) {
  auto n = out_->Write(Format(r));
  return n.error();
}

bool TextHandler::Enabled(Level level) const { return static_cast<int>(level) >= static_cast<int>(level_->Get()); }

// Unlike the JSON form this leaves out the source. Keys go through the same quoting as values, so
// a blank or "=" in a key cannot blur where the value starts.
std::string TextHandler::Format(const Record& r) const {
  std::string out;
  out.reserve(128);
  out += "time=";
  out += r.time.empty() ? RecordTime() : r.time;
  out += " level=";
  out += LevelName(r.level);
  out += " msg=";
  appendTextString(out, r.msg);
  for (const Attr& a : r.attrs) {
    out += ' ';
    appendTextString(out, a.key);
    out += '=';
    appendTextValue(out, a.value);
  }
  out += '\n';
  return out;
}

Err TextHandler::Handle(const Record& r) {
  auto n = out_->Write(Format(r));
  return n.error();
}

// True as soon as one handler wants the level, which is why Handle has to ask each of them again.
// An empty list takes nothing.
bool FanoutHandler::Enabled(Level level) const {
  for (const auto& h : handlers_) {
    if (h->Enabled(level)) return true;
  }
  return false;
}

Err FanoutHandler::Handle(const Record& r) {
  // Both outputs show the same moment for one record.
  Record rec = r;
  // Set on the copy before the loop, as each handler would otherwise read the clock for itself. A
  // time the caller supplied is kept.
  if (rec.time.empty()) rec.time = RecordTime();
  for (const auto& h : handlers_) {
    if (!h->Enabled(rec.level)) continue;
    if (Err e = h->Handle(rec)) return e;
  }
  return {};
}

}  // namespace fq::logging
