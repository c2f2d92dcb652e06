// Structured logging: one JSON object per line, the call site as "source",
// attributes in call order.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apperr/error.h"

namespace fq::logging {

enum class Level : int { Debug = -4, Info = 0, Warn = 4, Error = 8 };

// One key/value attribute of a record. Errors are written as their text.
struct Attr {
  using Value = std::variant<std::string, int64_t, uint64_t, double, bool>;
  std::string key;
  Value value;

  Attr(std::string_view k, std::string_view v) : key(k), value(std::string(v)) {}
  Attr(std::string_view k, const char* v) : key(k), value(std::string(v)) {}
  Attr(std::string_view k, const std::string& v) : key(k), value(v) {}
  Attr(std::string_view k, const Err& e) : key(k), value(e.Text()) {}
  Attr(std::string_view k, bool v) : key(k), value(v) {}
  Attr(std::string_view k, double v) : key(k), value(v) {}
  // Durations are written as integer nanoseconds.
  template <class Rep, class Period>
  Attr(std::string_view k, std::chrono::duration<Rep, Period> d)
      : key(k), value(static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count())) {}
  template <class I, class = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
  Attr(std::string_view k, I v) : key(k) {
    if constexpr (std::is_signed_v<I>)
      value = static_cast<int64_t>(v);
    else
      value = static_cast<uint64_t>(v);
  }
};
using Attrs = std::vector<Attr>;

struct Record {
  std::string time;  // filled by the handler
  Level level = Level::Info;
  std::source_location source;
  std::string msg;
  Attrs attrs;
};

// Where records go. Handlers are shared by loggers and must be thread-safe.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual bool Enabled(Level level) const = 0;
  virtual Err Handle(const Record& r) = 0;
};

// A logger handle; copies share the handler. A default-constructed logger
// drops every record, so code can log without checking for an absent logger.
class Logger {
 public:
  Logger() = default;
  explicit Logger(std::shared_ptr<Handler> h) : handler_(std::move(h)) {}

  void Log(Level level, std::string_view msg, const Attrs& attrs = {},
           std::source_location loc = std::source_location::current()) const;
  void Debug(std::string_view msg, const Attrs& attrs = {},
             std::source_location loc = std::source_location::current()) const {
    Log(Level::Debug, msg, attrs, loc);
  }
  void Info(std::string_view msg, const Attrs& attrs = {},
            std::source_location loc = std::source_location::current()) const {
    Log(Level::Info, msg, attrs, loc);
  }
  void Warn(std::string_view msg, const Attrs& attrs = {},
            std::source_location loc = std::source_location::current()) const {
    Log(Level::Warn, msg, attrs, loc);
  }
  void Error(std::string_view msg, const Attrs& attrs = {},
             std::source_location loc = std::source_location::current()) const {
    Log(Level::Error, msg, attrs, loc);
  }

  bool Enabled(Level level) const { return handler_ && handler_->Enabled(level); }
  const std::shared_ptr<Handler>& handler() const { return handler_; }

 private:
  std::shared_ptr<Handler> handler_;
};

// The process-wide default logger: drops records until Setup installs the
// application's, and again after its Close.
Logger Default();
void SetDefault(Logger logger);

}  // namespace fq::logging
