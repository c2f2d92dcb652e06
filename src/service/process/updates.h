// The updates service and the program's own updater: a check of an update
// manifest over HTTPS whose address comes from the caller (empty: no update).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "apperr/error.h"
#include "base/text.h"
#include "logging/logging.h"
#include "ports/desktop.h"

namespace fq::service {

// What the updates service needs of an application updater.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual void CheckNow() = 0;
  virtual bool AutomaticChecks() const = 0;
  virtual void SetAutomaticChecks(bool on) = 0;
  virtual bool AutomaticDownloads() const = 0;
  virtual void SetAutomaticDownloads(bool on) = 0;
  // The zero time before the first completed check.
  virtual base::SysTime LastCheck() const = 0;
  // Whether there is an update source to check.
  virtual bool Configured() const = 0;
};

// The outcome of the last check.
struct UpdateResult {
  std::string Outcome;  // "no-update", "available", "failed" or "unconfigured"
  std::string Version;  // the manifest's version when one was read
  std::string URL;      // where the manifest says the update is
  Err Error;
};

// Version texts compared by their dot-separated numbers ("1.10.0" > "1.9.2");
// anything from the first character that is neither digit nor dot is ignored.
int compareVersions(std::string_view a, std::string_view b);
// Reads {"version": "...", "url": "..."}; the URL must be https.
Result<UpdateResult> parseManifest(std::string_view body, std::string_view current);

class ManifestUpdater : public Updater {
 public:
  // `manifestURL` is asked at every check; only https addresses are fetched.
  ManifestUpdater(std::function<std::string()> manifestURL, std::string currentVersion, logging::Logger logger);
  ~ManifestUpdater() override;

  void CheckNow() override;
  bool AutomaticChecks() const override { return autoCheck_; }
  void SetAutomaticChecks(bool on) override { autoCheck_ = on; }
  bool AutomaticDownloads() const override { return autoDownload_; }
  void SetAutomaticDownloads(bool on) override { autoDownload_ = on; }
  base::SysTime LastCheck() const override;
  bool Configured() const override;
  UpdateResult Last() const;
  // Waits for a running check (tests, shutdown).
  void Wait();

  // Fetches one address; replaceable so tests need no network.
  std::function<Result<std::string>(const std::string& url)> Fetch;

 private:
  void check();

  std::function<std::string()> manifestURL_;
  std::string current_;
  logging::Logger logger_;
  std::atomic<bool> autoCheck_{true};
  std::atomic<bool> autoDownload_{false};
  mutable std::mutex mu_;
  base::SysTime lastCheck_{};
  UpdateResult last_;
  std::thread worker_;
  bool running_ = false;
};

// Fetches an https address with a size and time limit.
Result<std::string> fetchHTTPS(const std::string& url);

class Updates : public ports::UpdatesAPI {
 public:
  Updates(logging::Logger logger, std::shared_ptr<Updater> updater)
      : logger_(std::move(logger)), updater_(std::move(updater)) {}

  void Check() override;
  bool AutomaticChecks() const { return updater_->AutomaticChecks(); }
  void SetAutomaticChecks(bool on) override;
  bool AutomaticDownloads() const { return updater_->AutomaticDownloads(); }
  void SetAutomaticDownloads(bool on) override;
  base::SysTime LastCheck() const override { return updater_->LastCheck(); }
  bool Configured() const override { return updater_->Configured(); }

 private:
  logging::Logger logger_;
  std::shared_ptr<Updater> updater_;
};

}  // namespace fq::service
