// The diagnostics service.
#include "service/process/diagnostics.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "config/store.h"
#include "logging/export.h"
#include "logging/setup.h"
#include "platform/desktop.h"
#include "store/db.h"

namespace fq::service {

namespace {

// The record names the system the program runs on, in the architecture
// names the record has always used.
const char* osName() {
#if defined(__linux__)
  return "linux";
#elif defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "unknown";
#endif
}

// Chosen when the program is compiled, so it describes the build and not the machine: a 32-bit x86
// build reports "386" even on a 64-bit processor.
const char* archName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

std::vector<model::LogFile> toModel(const std::vector<logging::LogFile>& files) {
  std::vector<model::LogFile> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back({f.Name, f.Size, f.ModTime});
  return out;
}

// Shared by LogFiles and Tail, so both give the same error when Logs is not set.
Err noLogger() { return NewError("logger is not available"); }

}  // namespace

// ordered_json keeps keys in the order they are added, so moving an assignment changes the layout
// of the exported record.
nlohmann::ordered_json systemInfoJSON(const model::SystemInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["appVersion"] = info.AppVersion;
  // Commit and build date are left out when empty; the other keys are written even when their
  // value is empty.
  if (!info.Commit.empty()) j["commit"] = info.Commit;
  if (!info.BuildDate.empty()) j["buildDate"] = info.BuildDate;
  j["os"] = info.OS;
  j["arch"] = info.Arch;
  j["locale"] = info.Locale;
  j["region"] = info.Region;
  j["configVersion"] = info.ConfigVersion;
  j["schemaVersion"] = info.SchemaVersion;
  j["databaseSize"] = info.DatabaseSize;
  nlohmann::ordered_json paths = nlohmann::ordered_json::object();
  for (const auto& [k, v] : info.Paths) paths[k] = v;
  j["paths"] = std::move(paths);
  // Starts as an explicit array so that a record without log files holds [] and not null.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& f : info.LogFiles) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["name"] = f.Name;
    o["size"] = f.Size;
    o["modTime"] = base::FormatRFC3339Nano(f.ModTime);
    files.push_back(std::move(o));
  }
  j["logFiles"] = std::move(files);
  j["exportedAt"] = base::FormatRFC3339Nano(info.ExportedAt, true);
  return j;
}

std::string Diagnostics::backupsDir() const { return Paths.Backups(); }

// The database is the one required part: without it, or when its health check fails, there is no
// record at all. Logs, Config, Locale and Region may be missing, and their fields then keep empty
// or default values.
Result<model::SystemInfo> Diagnostics::Info(const ctx::Context& ctx) const {
  if (!DB) return apperr::New(apperr::Kind::Database, "store.migrate.version", "", NewError("sql: database is closed"));
  auto h = DB->Health(ctx);
  if (!h.ok()) return h.error();
  model::SystemInfo info;
  if (Logs) {
    auto files = Logs->Files();
    // A failed listing is dropped on purpose of the record: the list stays empty and the rest is
    // still filled in.
    if (files.ok()) info.LogFiles = toModel(*files);
  }
  // An AppVersion set on the service wins over the version built in.
  info.AppVersion = AppVersion.empty() ? Version.Version : AppVersion;
  info.Commit = Version.Commit;
  info.BuildDate = Version.BuildDate;
  info.OS = osName();
  info.Arch = archName();
  info.Locale = Locale ? Locale() : std::string();
  info.Region = Region ? Region() : std::string();
  if (Config) info.ConfigVersion = Config->Snapshot().Version;
  info.SchemaVersion = h->Version;
  info.DatabaseSize = h->Size;
  info.Paths = Paths.Map();
  // Stamped on each call, so it holds the time the record was collected even when nothing is
  // exported.
  info.ExportedAt = std::chrono::system_clock::now();
  return info;
}

Result<model::PathCheck> Diagnostics::PathCheck(const ctx::Context&) const {
  model::PathCheck pc;
  const char* path = std::getenv("PATH");
  // getenv returns null for an unset variable, and a string must not be built from null. Unset and
  // empty therefore look the same to the caller.
  pc.AppPath = path ? path : "";
  return pc;
}

// Fails if Info or the archive fails, but the settings are optional: if they cannot be encoded or
// parsed, the export goes ahead without them.
Result<std::string> Diagnostics::Export(const ctx::Context& ctx) const {
  auto info = Info(ctx);
  if (!info.ok()) return info.error();
  logging::ExportOptions opts;
  opts.LogsDir = Logs ? Logs->Dir() : Paths.Logs;
  opts.OutputDir = (std::filesystem::path(Paths.UserData) / "exports" / "logs").string();
  opts.SystemRecord = systemInfoJSON(*info);
  if (Config) {
    auto doc = config::Encode(Config->Snapshot());
    if (doc.ok()) {
      // The final false turns parse exceptions off; bad input comes back as a discarded value,
      // which the next line tests.
      auto parsed = nlohmann::ordered_json::parse(*doc, nullptr, false);
      if (!parsed.is_discarded()) opts.SettingsDoc = std::move(parsed);
    }
  }
  opts.Readme = kDiagnosticsReadme;
  auto path = logging::Export(ctx, std::move(opts));
  if (!path.ok()) return path.error();
  // Logged after the export has finished, so this entry is not in the archive it names.
  Logger().Info("diagnostics exported", {{"path", *path}});
  return path;
}

// Writes to the folder that Backups lists, through the same backupsDir. DB must be set before this
// is called, as it must for ClearNotes and Vacuum.
Result<model::Backup> Diagnostics::Backup(const ctx::Context& ctx) const { return DB->BackupTo(ctx, backupsDir(), 5); }

Result<std::vector<model::Backup>> Diagnostics::Backups() const { return store::ListBackups(backupsDir()); }

Result<int64_t> Diagnostics::ClearNotes(const ctx::Context& ctx) const { return DB->ClearNotes(ctx); }

Err Diagnostics::Vacuum(const ctx::Context& ctx) const { return DB->Vacuum(ctx); }

Err Diagnostics::OpenDataFolder() const { return platform::OpenPath(Paths.UserData); }

// Falls back to the configured log path without a logger, as Export does, so the folder can still
// be opened.
Err Diagnostics::OpenLogFolder() const { return platform::OpenPath(Logs ? Logs->Dir() : Paths.Logs); }

// Unlike Info, which leaves its list empty, this reports a missing logger or a failed listing as
// an error.
Result<std::vector<model::LogFile>> Diagnostics::LogFiles() const {
  if (!Logs) return noLogger();
  auto files = Logs->Files();
  if (!files.ok()) return files.error();
  return toModel(*files);
}

Result<std::vector<std::string>> Diagnostics::Tail(const std::string& name, int lines) const {
  if (!Logs) return noLogger();
  return Logs->Tail(name, lines);
}

// Without Logs this gives a default logger, so callers such as Export need no check before
// logging.
logging::Logger Diagnostics::Logger() const { return Logs ? logging::Logger(*Logs) : logging::Logger(); }

}  // namespace fq::service
