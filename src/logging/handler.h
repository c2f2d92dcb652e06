// Record handlers: the JSON-line file form, the key=value error-stream form,
// the fan-out that joins them, and the byte sinks they write to.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "logging/logging.h"

namespace fq::logging {

// A byte sink. Write hands the bytes on in one piece or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<size_t> Write(std::string_view bytes) = 0;
};

// Writes to a file descriptor it does not own (the error stream by default).
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd = 2) : fd_(fd) {}
  Result<size_t> Write(std::string_view bytes) override;

 private:
  int fd_;
};

// The current level, shared by every output and read on every record.
class LevelVar {
 public:
  explicit LevelVar(Level l = Level::Info) : level_(static_cast<int>(l)) {}
  Level Get() const { return static_cast<Level>(level_.load(std::memory_order_relaxed)); }
  void Set(Level l) { level_.store(static_cast<int>(l), std::memory_order_relaxed); }

 private:
  std::atomic<int> level_;
};

// "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view LevelName(Level l);

// The time stamp every output writes: local RFC 3339 with milliseconds.
std::string RecordTime();

// One JSON object per line: "time", "level", "source" {"function", "file",
// "line"}, "msg", then the attributes in call order.
class JSONHandler final : public Handler {
 public:
  JSONHandler(std::shared_ptr<Writer> out, std::shared_ptr<const LevelVar> level, bool addSource = true)
      : out_(std::move(out)), level_(std::move(level)), addSource_(addSource) {}
  bool Enabled(Level level) const override;
  Err Handle(const Record& r) override;
  // The line Handle writes, line feed included.
  std::string Format(const Record& r) const;

 private:
  std::shared_ptr<Writer> out_;
  std::shared_ptr<const LevelVar> level_;
  bool addSource_;
};

// One key=value line per record: time, level, msg, then the attributes; values
// with blanks, quotes, "=" or unprintable characters are quoted.
class TextHandler final : public Handler {
 public:
  TextHandler(std::shared_ptr<Writer> out, std::shared_ptr<const LevelVar> level)
      : out_(std::move(out)), level_(std::move(level)) {}
  bool Enabled(Level level) const override;
  Err Handle(const Record& r) override;
  std::string Format(const Record& r) const;

 private:
  std::shared_ptr<Writer> out_;
  std::shared_ptr<const LevelVar> level_;
};

// Hands each record to every handler enabled for its level, in list order, and
// stops at the first failure: a record the file did not take is not shown on
// the error stream either.
class FanoutHandler final : public Handler {
 public:
  explicit FanoutHandler(std::vector<std::shared_ptr<Handler>> handlers) : handlers_(std::move(handlers)) {}
  bool Enabled(Level level) const override;
  Err Handle(const Record& r) override;

 private:
  std::vector<std::shared_ptr<Handler>> handlers_;
};

// Drops everything.
class DiscardHandler final : public Handler {
 public:
  bool Enabled(Level) const override { return false; }
  Err Handle(const Record&) override { return {}; }
};

}  // namespace fq::logging
