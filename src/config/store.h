// The settings store: owner of "settings.json" and the process's current settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

#include "apperr/error.h"
#include "config/settings.h"
#include "logging/logging.h"

namespace fq::config {

class Store {
 public:
  // Changes the copy it is given; runs under the store's write lock, so it must
  // not call the store.
  using EditFunc = std::function<Err(Settings&)>;

  // Always returns a usable store; the error, when set, says why the defaults
  // are in force (a missing file is no error).
  static std::pair<std::shared_ptr<Store>, Err> Open(std::string path, logging::Logger logger = {});

  const std::string& Path() const { return path_; }
  // The copy Open kept of a settings file it could not use; empty when it kept
  // none (no such file, or the copy could not be written).
  const std::string& Backup() const { return backup_; }
  Settings Snapshot() const;
  // Number of successful updates since Open.
  uint64_t Revision() const;

  // Edits a copy, validates it and writes it whole; only then does it become
  // current. Returns the validated record, or the current one with the error.
  std::pair<Settings, Err> Update(const EditFunc& edit);
  // Update to the defaults.
  std::pair<Settings, Err> Reset();

  Store(std::string path, logging::Logger logger) : path_(std::move(path)), logger_(std::move(logger)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

 private:
  void backupCorrupt(const std::string& raw);

  std::string path_;
  std::string backup_;
  logging::Logger logger_;
  mutable std::shared_mutex mu_;
  Settings cur_;
  uint64_t rev_ = 0;
};

// Writes `s` to `path` through a temporary file in the same folder, synced and
// renamed over the target (mode 0600).
Err writeAtomic(const std::string& path, const Settings& s);

}  // namespace fq::config
