// The rotating log file writer, the log file listing and the tail reader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apperr/error.h"
#include "base/text.h"
#include "logging/handler.h"

namespace fq::logging {

inline constexpr int64_t kDefaultMaxBytes = 10 * 1024 * 1024;
inline constexpr int kDefaultMaxFiles = 5;
inline constexpr int64_t kTailWindow = 1024 * 1024;
inline constexpr int kTailLines = 500;

// One file of the logs folder as listed.
struct LogFile {
  std::string Name;  // "name", without folder
  int64_t Size = 0;  // "size", bytes
  base::SysTime ModTime;  // "modTime"
};

// {"name", "size", "modTime"}, the time as local RFC 3339 with nanoseconds.
nlohmann::ordered_json ToJSON(const LogFile& f);

// Every ".log" entry of `dir` that is not a folder (whoever wrote it, the
// crash log included), newest first.
Result<std::vector<LogFile>> ListLogFiles(const std::string& dir);

// Writes records into "<prefix>-yyyymmdd-hhmmss.mmm.log" files, starting a new
// one before a write would take the current one past the size limit, and keeps
// at most maxFiles log files in the folder. Every call takes the writer's lock,
// so a record is never split across files.
class RotatingWriter final : public Writer {
 public:
  using Clock = std::function<base::SysTime()>;

  ~RotatingWriter() override;
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // After Close, the next write opens a fresh file.
  Result<size_t> Write(std::string_view bytes) override;
  // Zero or less gives the defaults; prunes at once. A smaller size limit
  // takes effect at the next write.
  void SetLimits(int64_t maxBytes, int maxFiles);
  Err Close();

  const std::string& Dir() const { return dir_; }
  // The current file's full path, or empty when none is open.
  std::string CurrentPath() const;
  int64_t MaxBytes() const;
  int MaxFiles() const;
  // The folder's log files, newest first; takes no lock.
  Result<std::vector<LogFile>> Files() const { return ListLogFiles(dir_); }

 private:
  friend Result<std::shared_ptr<RotatingWriter>> NewRotatingWriter(const std::string&, const std::string&, int64_t,
                                                                   int, Clock);
  RotatingWriter(std::string dir, std::string prefix, int64_t maxBytes, int maxFiles, Clock clock);
  Err rotateLocked();
  Err pruneLocked();

  const std::string dir_;
  const std::string prefix_;
  const Clock clock_;
  mutable std::mutex mu_;
  int64_t maxBytes_;
  int maxFiles_;
  int fd_ = -1;
  int64_t size_ = 0;
  std::string name_;
};

// Creates `dir` (mode 0700) and opens the first file, so a new writer always
// has an open, empty file. An empty prefix means "app". `clock` stands in for
// the wall clock in tests.
Result<std::shared_ptr<RotatingWriter>> NewRotatingWriter(const std::string& dir, const std::string& prefix,
                                                          int64_t maxBytes, int maxFiles, RotatingWriter::Clock clock = {});

// The last `lines` lines (500 when 0 or less) of the last `maxBytes` bytes
// (1 MiB when 0 or less) of a file. When the window does not start at the
// beginning, its first piece is taken as a partial line and dropped; empty
// pieces at the end are dropped; carriage returns stay.
Result<std::vector<std::string>> Tail(const std::string& path, int64_t maxBytes, int lines);

}  // namespace fq::logging
