// Application logger set-up and shutdown, and the plain-log adapter.
#include "logging/setup.h"

#include <cerrno>
#include <shared_mutex>

#include "base/os.h"

namespace fq::logging {

// Passes records on until the logger closes; after that they are dropped, so a
// late record cannot reopen a log file.
class AppLogger::Gate final : public Handler {
 public:
  explicit Gate(std::shared_ptr<Handler> next) : next_(std::move(next)) {}
  // Checked without the lock as a cheap early answer; Handle checks again under the lock.
  bool Enabled(Level level) const override { return !closed_.load() && next_->Enabled(level); }
  Err Handle(const Record& r) override {
    // Shared, so threads can log side by side. Shut takes the lock exclusively and therefore waits
    // for records still being handled.
    std::shared_lock lock(mu_);
    if (closed_.load()) return {};
    return next_->Handle(r);
  }
  void Shut() {
    std::unique_lock lock(mu_);
    closed_.store(true);
  }
  // The record is the last one out: records of other threads either went
  // before it or go nowhere.
  Err HandleLast(const Record& r) {
    std::unique_lock lock(mu_);
    // If the gate is already shut, this record is dropped as well.
    if (closed_.exchange(true)) return {};
    return next_->Handle(r);
  }

 private:
  std::shared_ptr<Handler> next_;
  std::atomic<bool> closed_{false};
  std::shared_mutex mu_;
};

namespace {

// Turns each plain log line into an INFO record whose message is the line.
class logWriter final : public Writer {
 public:
  explicit logWriter(Logger logger) : logger_(std::move(logger)) {}
  Result<size_t> Write(std::string_view bytes) override {
    std::string_view msg = bytes;
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.remove_suffix(1);
    // The default source argument is taken here, so these records name this line as their source,
    // not the code that printed.
    logger_.Info(msg);
    // Reports the full length, including the line ends stripped above, so the caller does not see
    // a short write.
    return bytes.size();
  }

 private:
  Logger logger_;
};

}  // namespace

// Names must match exactly in lower case; anything else, "info" included, gives Info.
Level ParseLevel(std::string_view name) {
  if (name == "debug") return Level::Debug;
  if (name == "warn") return Level::Warn;
  if (name == "error") return Level::Error;
  return Level::Info;
}

AppLogger::AppLogger(std::shared_ptr<Gate> gate, std::string dir, std::shared_ptr<RotatingWriter> writer,
                     std::shared_ptr<LevelVar> level, PlainChannel old, Err fileFault)
    : Logger(gate),
      gate_(std::move(gate)),
      dir_(std::move(dir)),
      writer_(std::move(writer)),
      fileFault_(std::move(fileFault)),
      level_(std::move(level)),
      old_(std::move(old)) {}

AppLogger::~AppLogger() { (void)Close(); }

Result<std::vector<std::string>> AppLogger::Tail(const std::string& name, int lines) const {
  // Only a bare file name is accepted, so "../x" is refused like a missing file. A zero byte would
  // cut the path short when it is passed to open.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return base::NewPathError("open", name, ENOENT);
  return logging::Tail(dir_ + "/" + name, kTailWindow, lines);
}

Err AppLogger::CloseWithError(std::string msg, std::source_location where) {
  Record r;
  r.level = Level::Error;
  r.source = where;
  r.msg = std::move(msg);
  (void)gate_->HandleLast(r);
  // The gate is shut by now, but closed_ of the logger is separate, so Close still does the rest
  // of the work.
  return Close();
}

// Only the first call does the work. The order matters: the process-wide loggers are detached,
// then the gate waits out running records, and the file is closed last. A record arriving after
// that would make the writer open a new file.
Err AppLogger::Close() {
  if (closed_.exchange(true)) return {};
  SetPlainState(old_);
  SetDefault(Logger(std::make_shared<DiscardHandler>()));
  gate_->Shut();
  return writer_ ? writer_->Close() : Err{};
}

Result<std::shared_ptr<AppLogger>> Setup(const std::string& dir, Level level, int64_t maxBytes, int maxFiles,
                                         bool toErrorStream, std::shared_ptr<Writer> errorStream) {
  auto writer = NewRotatingWriter(dir, "app", maxBytes, maxFiles);
  // Failing here leaves the default logger and the plain channel as they were.
  if (!writer) return writer.error();
  // The handlers share this one level object.
  auto levelVar = std::make_shared<LevelVar>(level);
  std::vector<std::shared_ptr<Handler>> handlers;
  handlers.push_back(std::make_shared<JSONHandler>(*writer, levelVar, true));
  if (toErrorStream) {
    if (!errorStream) errorStream = std::make_shared<FdWriter>(2);
    handlers.push_back(std::make_shared<TextHandler>(std::move(errorStream), levelVar));
  }
  auto gate = std::make_shared<AppLogger::Gate>(std::make_shared<FanoutHandler>(std::move(handlers)));
  // Read before the channel is replaced below, so that Close can put it back.
  PlainChannel old = PlainState();
  std::shared_ptr<AppLogger> app(new AppLogger(gate, (*writer)->Dir(), *writer, levelVar, old, nullptr));
  // Copies only the Logger part, which shares the gate; the default logger does not keep the
  // AppLogger alive.
  SetDefault(*app);
  // No flags and no prefix, so a plain line becomes the message without a second time stamp.
  SetPlainState(PlainChannel{std::make_shared<logWriter>(Logger(gate)), 0, ""});
  return app;
}

std::shared_ptr<AppLogger> SetupWithoutFiles(const std::string& dir, Level level, Err fault,
                                             std::shared_ptr<Writer> errorStream) {
  auto levelVar = std::make_shared<LevelVar>(level);
  if (!errorStream) errorStream = std::make_shared<FdWriter>(2);
  auto gate = std::make_shared<AppLogger::Gate>(std::make_shared<TextHandler>(std::move(errorStream), levelVar));
  PlainChannel old = PlainState();
  // There is no writer, so Close has no file to close. The folder is still passed on, because Tail
  // reads from it.
  std::shared_ptr<AppLogger> app(new AppLogger(gate, dir, nullptr, levelVar, old, std::move(fault)));
  SetDefault(*app);
  SetPlainState(PlainChannel{std::make_shared<logWriter>(Logger(gate)), 0, ""});
  return app;
}

}  // namespace fq::logging
