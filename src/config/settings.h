// The user's settings record, its defaults and the rules that repair it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "logging/logging.h"

namespace fq::config {

// The file format version this build writes; files above it are refused.
inline constexpr int64_t kCurrentVersion = 1;
inline constexpr size_t kMaxPaletteRecent = 12;

struct LoggingSettings {
  std::string Level = "info";  // "debug", "info", "warn", "error"
  int64_t MaxSizeMB = 10;      // 1..100
  int64_t MaxFiles = 5;        // 1..50, the current file included
  std::string ExportPath;      // kept and written back only

  friend bool operator==(const LoggingSettings&, const LoggingSettings&) = default;
};

struct UpdateSettings {
  bool AutoCheck = true;
  bool AutoDownload = false;

  friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
};

struct GeneralSettings {
  bool OpenAtLogin = false;
  bool GlobalShortcutEnabled = true;
  std::string GlobalShortcut = "CmdOrCtrl+Shift+O";
  bool CloseToTray = false;
  std::vector<std::string> PaletteRecent;  // command labels, newest first, at most 12

  friend bool operator==(const GeneralSettings&, const GeneralSettings&) = default;
};

struct GitSettings {
  std::string Binary;               // empty: FERNQUILL_GIT or detection
  std::string PullMode = "merge";   // "merge", "rebase", "ff-only"
  int64_t DiffContext = 3;          // 0..20
  bool DiffSplit = false;
  bool DiffWrap = false;
  bool DiffIgnoreWhitespace = false;
  bool StageAllByDefault = false;
  int64_t AutoFetchMinutes = 0;     // 0..240, 0 is off
  int64_t ChangesSortMode = 0;      // 0 path, 1 status, 2 time
  bool ChangesTreeMode = false;
  int64_t FilesSearchMode = 0;      // 0 names, 1 contents
  bool HistoryAll = false;
  bool WriteCommitGraph = true;     // for an opened repository that has none
  bool ShowUntracked = true;
  float QueueWidth = 300;           // 220..720
  std::string ExternalEditor;       // editor id or "system"
  bool RepoRailCollapsed = false;
  bool RepoTabsCollapsed = false;
  float RepoTabsHeight = 112;       // 40..302
  bool CommitSign = false;
  std::string SigningKey;
  std::string SigningFormat = "openpgp";  // "openpgp" or "ssh"
  std::vector<std::string> OpenRepos;
  int64_t PushLargeFileMB = 10;     // 1..2048
  // Remote host to forge kind ("github", "gitlab", "gitea", "bitbucket").
  std::map<std::string, std::string> ForgeProviders;

  friend bool operator==(const GitSettings&, const GitSettings&) = default;
};

struct AgentProfile {
  std::string ID;
  std::string Name;
  std::string Command;
  std::vector<std::string> Args;
  std::string Model;
  // Environment variables whose values come from the credential store.
  std::vector<std::string> EnvKeys;

  friend bool operator==(const AgentProfile&, const AgentProfile&) = default;
};

struct AISettings {
  bool Enabled = false;
  std::string Command;  // the agent when no profile gives one; FERNQUILL_ACP_COMMAND only names it in receipts
  // Absent and empty differ on disk (null versus []), so the absence is kept.
  std::optional<std::vector<std::string>> Args;
  std::string Model;
  std::vector<AgentProfile> Profiles;
  std::string ActiveProfile;
  std::string CommitStyle = "conventional";  // "conventional" or "plain"

  // The profile in use: the one named by ActiveProfile, else the first; an
  // empty profile and false when there are none.
  std::pair<AgentProfile, bool> ActiveAgent() const;

  friend bool operator==(const AISettings&, const AISettings&) = default;
};

struct MCPSettings {
  bool Enabled = false;
  int64_t Port = 47123;  // 1024..65535

  friend bool operator==(const MCPSettings&, const MCPSettings&) = default;
};

// The whole of the user's preferences. A default-constructed record holds the
// defaults. Secrets never live here.
struct Settings {
  int64_t Version = kCurrentVersion;
  std::string Language;             // "en", "zh-Hans"; empty follows the system
  std::string Theme = "system";     // "system", "light", "dark"
  std::string Accent = "system";    // "system", "rose", "amber", "indigo", "violet", "emerald"
  std::string Density = "comfortable";  // "compact", "comfortable"
  std::string Motion = "system";    // "off", "system"
  LoggingSettings Logging;
  UpdateSettings Updates;
  GeneralSettings General;
  GitSettings Git;
  AISettings AI;
  MCPSettings MCP;
  bool OnboardingDone = false;

  // Repairs every value in place (clamps, unknown choices, lists); never fails.
  Err Validate();
  // Refuses records from a newer format version.
  Err ValidateReadable() const;
  Settings Clone() const { return *this; }

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The constant default record.
const Settings& Defaults();

// Raises a version of 0 or less to the current one; true when it did.
bool Migrate(Settings& s, const logging::Logger& logger = {});

std::vector<std::string> NormalizePaletteRecent(const std::vector<std::string>& list);
// Puts `id` in front, dropping its older occurrence, and cuts the list to 12.
std::vector<std::string> RememberPaletteRecent(const std::vector<std::string>& list, std::string_view id);

// The JSON form of "settings.json": members in record order, two-blank indent,
// one final line feed, byte-compatible with earlier writers.
Result<std::string> Encode(const Settings& s);
// Decodes `data` over `into` (normally the defaults): absent keys and nulls
// keep what is there; a value of the wrong JSON type fails the whole decode.
Err Decode(std::string_view data, Settings& into);

}  // namespace fq::config
