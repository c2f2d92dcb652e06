// The application logger: structured records into rotating JSON-line files,
// optionally copied as key=value text to the error stream, or into the error
// stream alone when the logs folder takes no files.
#pragma once

#include <source_location>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "logging/handler.h"
#include "logging/logging.h"
#include "logging/plainlog.h"
#include "logging/rotate.h"

#ifndef FQ_RELEASE
#define FQ_RELEASE 0
#endif

namespace fq::logging {

// Builds that are not packaged for release also print every record on the
// error stream; start-up passes this as Setup's toErrorStream.
inline constexpr bool kCopyToErrorStream = !FQ_RELEASE;

// "debug", "warn" and "error" map to their levels; anything else is INFO.
Level ParseLevel(std::string_view name);

// Owns the log file writer and the level. It is itself the process's
// structured logger: copies sliced to Logger share its output.
class AppLogger final : public Logger {
 public:
  ~AppLogger();
  AppLogger(const AppLogger&) = delete;
  AppLogger& operator=(const AppLogger&) = delete;

  // Applies to the next record, on every output.
  void SetLevel(Level level) { level_->Set(level); }
  Level GetLevel() const { return level_->Get(); }
  void SetLimits(int64_t maxBytes, int maxFiles) {
    if (writer_) writer_->SetLimits(maxBytes, maxFiles);
  }

  const std::string& Dir() const { return dir_; }
  Result<std::vector<LogFile>> Files() const { return ListLogFiles(dir_); }
  // Why the folder takes no log files; null while the files are written.
  const Err& FileFault() const { return fileFault_; }
  // The last `lines` lines of the last MiB of one log file of the folder.
  // Only plain file names are accepted: a name that would reach outside the
  // logs folder is reported as not found.
  Result<std::vector<std::string>> Tail(const std::string& name, int lines) const;
  // Null when the folder takes no files.
  const std::shared_ptr<RotatingWriter>& FileWriter() const { return writer_; }

  // Gives the plain log channel its old destination back, makes the default
  // logger drop records, and closes the file. Records through this logger
  // after Close go nowhere.
  Err Close();
  // One ERROR record that nothing logged afterwards, on any thread, follows;
  // then Close.
  Err CloseWithError(std::string msg, std::source_location where = std::source_location::current());

 private:
  class Gate;
  friend Result<std::shared_ptr<AppLogger>> Setup(const std::string&, Level, int64_t, int, bool,
                                                  std::shared_ptr<Writer>);
  friend std::shared_ptr<AppLogger> SetupWithoutFiles(const std::string&, Level, Err, std::shared_ptr<Writer>);
  AppLogger(std::shared_ptr<Gate> gate, std::string dir, std::shared_ptr<RotatingWriter> writer,
            std::shared_ptr<LevelVar> level, PlainChannel old, Err fileFault);

  std::shared_ptr<Gate> gate_;
  std::string dir_;
  std::shared_ptr<RotatingWriter> writer_;
  Err fileFault_;
  std::shared_ptr<LevelVar> level_;
  PlainChannel old_;
  std::atomic<bool> closed_{false};
};

// Opens the writer in `dir` ("app" files), builds the JSON file handler and,
// when toErrorStream is set, the text copy on `errorStream` (the process's
// error stream when null); installs the result as the default logger and takes
// over the plain log channel. Fails only when the folder or the first file
// cannot be made.
Result<std::shared_ptr<AppLogger>> Setup(const std::string& dir, Level level, int64_t maxBytes, int maxFiles,
                                         bool toErrorStream, std::shared_ptr<Writer> errorStream = {});

// What start-up falls back to when Setup failed (`fault`): the same logger
// with the text copy on `errorStream` (the process's error stream when null)
// as its only output, whatever the build. `dir` stays the folder the logs
// page and the diagnostics look in.
std::shared_ptr<AppLogger> SetupWithoutFiles(const std::string& dir, Level level, Err fault,
                                             std::shared_ptr<Writer> errorStream = {});

}  // namespace fq::logging
