// Defaults, repair rules and the palette list helpers of the settings record.
#include "config/settings.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <set>

#include "base/text.h"
#include "config/envname.h"

namespace fq::config {

namespace {

// Takes decoded code points, not bytes. U+2000 to U+200A are the typographic spaces; the
// zero-width space U+200B lies just outside and counts as text.
bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Unicode-aware trim: stored texts may come from any editor, and a no-break
// space around a key id must not survive.
std::string trim(std::string_view s) {
  size_t begin = 0, end = 0;
  bool started = false;
  for (size_t i = 0; i < s.size();) {
    base::Rune r = base::DecodeRune(s, i);
    // An invalid byte counts as content, so it is kept and ends the run of spaces. `end` moves on
    // with each non-space character, so inner spaces survive: for a no-break space (2 bytes), "ab"
    // and a tab, begin is 2, end is 4 and "ab" remains.
    bool invalid = r.size == 1 && static_cast<unsigned char>(s[i]) >= 0x80;
    if (invalid || !isUnicodeSpace(r.cp)) {
      if (!started) begin = i;
      started = true;
      end = i + static_cast<size_t>(r.size);
    }
    i += static_cast<size_t>(r.size);
  }
  return started ? std::string(s.substr(begin, end - begin)) : std::string();
}

// Simple per-code-point lower-casing; invalid bytes become U+FFFD.
std::string lower(std::string_view s) {
  std::string out;
  // Only an estimate: an invalid byte grows from one byte to the three of U+FFFD.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::Rune r = base::DecodeRune(s, i);
    bool invalid = r.size == 1 && static_cast<unsigned char>(s[i]) >= 0x80;
    if (!invalid && r.cp < 0x80) {
      char c = s[i];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      base::AppendUTF8(out, invalid ? U'\uFFFD' : static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    }
    i += static_cast<size_t>(r.size);
  }
  return out;
}

// The match is exact, case included, so "Dark" as a theme falls back to "system". N has to equal
// the number of values listed: with a larger N the spare elements would be empty strings, and an
// empty setting would pass as allowed.
template <size_t N>
void choice(std::string& v, const std::array<std::string_view, N>& allowed, std::string_view fallback) {
  if (std::find(allowed.begin(), allowed.end(), v) == allowed.end()) v = std::string(fallback);
}

template <class T>
void clamp(T& v, T lo, T hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
}

}  // namespace

// Tests ASCII ranges directly, so the result does not depend on the locale. "_KEY2" passes;
// "2KEY", "A=b" and the empty name do not.
bool EnvVarName(std::string_view name) {
  auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
  if (name.empty() || !letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char ch) { return letter(ch) || (ch >= '0' && ch <= '9'); });
}

namespace {

// Trims, drops empty elements and repeats, keeps first occurrences in order.
std::vector<std::string> cleanStringList(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& raw : in) {
    std::string v = trim(raw);
    if (v.empty() || !seen.insert(v).second) continue;
    out.push_back(std::move(v));
  }
  return out;
}

// Rebuilds each profile so that afterwards every ID is non-empty and unique, which the lookup by
// ActiveProfile relies on. `n` is the 1-based position in the input and supplies missing names: a
// third profile without ID or name becomes "profile-3" and "Profile 3".
std::vector<AgentProfile> normalizeAgentProfiles(const std::vector<AgentProfile>& in) {
  std::vector<AgentProfile> out;
  out.reserve(in.size());
  std::set<std::string> taken;
  int n = 0;
  for (const auto& src : in) {
    ++n;
    AgentProfile p;
    p.ID = trim(src.ID);
    p.Name = trim(src.Name);
    p.Command = trim(src.Command);
    p.Model = trim(src.Model);
    p.Args = cleanStringList(src.Args);
    p.EnvKeys = cleanStringList(src.EnvKeys);
    // Runs after the trimming, so " KEY " is kept as "KEY", while "KEY=value" is dropped whole and
    // never gets into the saved file.
    std::erase_if(p.EnvKeys, [](const std::string& k) { return !EnvVarName(k); });
    if (p.ID.empty()) p.ID = "profile-" + std::to_string(n);
    const std::string base = p.ID;
    // The first holder keeps its ID and later ones get a suffix, tried until it is free. The IDs
    // "a", "a", "a-2" become "a", "a-2", "a-2-2". Made-up IDs go through the same loop, as a user
    // may have chosen "profile-2" already.
    for (int counter = 2; taken.count(p.ID) != 0; ++counter) p.ID = base + "-" + std::to_string(counter);
    taken.insert(p.ID);
    if (p.Name.empty()) p.Name = "Profile " + std::to_string(n);
    out.push_back(std::move(p));
  }
  return out;
}

// A slash or a space shows that a whole URL or some other text was entered. A port, as in
// "host:8443", is let through.
bool wellFormedHost(std::string_view host) {
  return !host.empty() && host.find_first_of("/\\ \t\r\n") == std::string_view::npos;
}

std::map<std::string, std::string> normalForgeProviders(const std::map<std::string, std::string>& in) {
  static const std::set<std::string, std::less<>> kProviders = {"github", "gitlab", "gitea", "bitbucket"};
  std::map<std::string, std::string> out;
  for (const auto& [rawHost, rawProvider] : in) {
    std::string host = trim(rawHost);
    if (!host.empty() && host.back() == '.') host.pop_back();
    host = lower(host);
    std::string provider = lower(trim(rawProvider));
    if (!wellFormedHost(host) || kProviders.count(provider) == 0) continue;
    // Spellings of the same host fall together here, and the last one in key order wins:
    // "Git.Local." and "git.local" share one entry, and the latter sets it because capitals sort
    // first.
    out[host] = provider;
  }
  return out;
}

// Needs the profiles already normalized, since that step may trim or change IDs. Afterwards the
// active ID is empty only if there are no profiles.
void normalizeActiveProfile(AISettings& ai) {
  auto named = [&](const AgentProfile& p) { return p.ID == ai.ActiveProfile; };
  if (!ai.ActiveProfile.empty() && std::none_of(ai.Profiles.begin(), ai.Profiles.end(), named))
    ai.ActiveProfile.clear();
  if (ai.ActiveProfile.empty() && !ai.Profiles.empty()) ai.ActiveProfile = ai.Profiles.front().ID;
}

}  // namespace

const Settings& Defaults() {
  // Built on the first call and shared from then on; callers that want to change something take a
  // copy.
  static const Settings kDefaults;
  return kDefaults;
}

// Returns a copy of the profile. The flag is false only when the list is empty; an unset or
// unknown active ID gives the first profile.
std::pair<AgentProfile, bool> AISettings::ActiveAgent() const {
  if (Profiles.empty()) return {AgentProfile{}, false};
  for (const auto& p : Profiles) {
    if (!ActiveProfile.empty() && p.ID == ActiveProfile) return {p, true};
  }
  return {Profiles.front(), true};
}

// Repairs values in place instead of refusing them, so the result is always success. A version
// newer than the current one is left alone for ValidateReadable to report.
Err Settings::Validate() {
  if (Version <= 0) Version = kCurrentVersion;
  choice<3>(Theme, {"system", "light", "dark"}, "system");
  choice<6>(Accent, {"system", "rose", "amber", "indigo", "violet", "emerald"}, "system");
  choice<2>(Density, {"compact", "comfortable"}, "comfortable");
  choice<2>(Motion, {"off", "system"}, "system");
  choice<4>(Logging.Level, {"debug", "info", "warn", "error"}, "info");
  clamp<int64_t>(Logging.MaxSizeMB, 1, 100);
  clamp<int64_t>(Logging.MaxFiles, 1, 50);
  General.GlobalShortcut = trim(General.GlobalShortcut);
  if (General.GlobalShortcut.empty()) General.GlobalShortcutEnabled = false;
  General.PaletteRecent = NormalizePaletteRecent(General.PaletteRecent);
  choice<3>(Git.PullMode, {"merge", "rebase", "ff-only"}, "merge");
  clamp<int64_t>(Git.DiffContext, 0, 20);
  // Out-of-range values go to the nearer limit: a width of 0 becomes 220, one of 1000 becomes 720.
  clamp<float>(Git.QueueWidth, 220, 720);
  clamp<float>(Git.RepoTabsHeight, 40, 302);
  clamp<int64_t>(Git.AutoFetchMinutes, 0, 240);
  clamp<int64_t>(Git.PushLargeFileMB, 1, 2048);
  clamp<int64_t>(Git.ChangesSortMode, 0, 2);
  clamp<int64_t>(Git.FilesSearchMode, 0, 1);
  Git.Binary = trim(Git.Binary);
  Git.SigningKey = trim(Git.SigningKey);
  Git.ForgeProviders = normalForgeProviders(Git.ForgeProviders);
  // Lower-cased first because choice compares exactly: " SSH" is accepted as "ssh".
  Git.SigningFormat = lower(trim(Git.SigningFormat));
  choice<2>(Git.SigningFormat, {"openpgp", "ssh"}, "openpgp");
  AI.Command = trim(AI.Command);
  AI.Profiles = normalizeAgentProfiles(AI.Profiles);
  clamp<int64_t>(MCP.Port, 1024, 65535);
  normalizeActiveProfile(AI);
  choice<2>(AI.CommitStyle, {"conventional", "plain"}, "conventional");
  // The assistant stays enabled only if there is a command to run, its own or the active
  // profile's. This has to follow the profile steps above, which settle which profile is active.
  if (AI.Command.empty()) {
    auto [agent, found] = AI.ActiveAgent();
    if (!found || trim(agent.Command).empty()) AI.Enabled = false;
  }
  Language = trim(Language);
  return nullptr;
}

Err Settings::ValidateReadable() const {
  if (Version <= kCurrentVersion) return nullptr;
  return NewError("settings version " + std::to_string(Version) + " is newer than " +
                  std::to_string(kCurrentVersion));
}

// Must run before Validate, which sets a missing version itself; after that this function would
// see nothing to do and report no change. The result tells the caller whether the record was
// changed.
bool Migrate(Settings& s, const logging::Logger& logger) {
  if (s.Version > 0) return false;
  const int64_t from = s.Version;
  s.Version = kCurrentVersion;
  logger.Info("settings migrated", {{"from", from}, {"to", kCurrentVersion}});
  return true;
}

std::vector<std::string> NormalizePaletteRecent(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& raw : list) {
    // The limit counts the entries kept, so blanks and repeats in the input do not use up places.
    if (out.size() >= kMaxPaletteRecent) break;
    std::string v = trim(raw);
    if (v.empty() || !seen.insert(v).second) continue;
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> RememberPaletteRecent(const std::vector<std::string>& list, std::string_view id) {
  std::string v = trim(id);
  if (v.empty()) return NormalizePaletteRecent(list);
  std::vector<std::string> joined;
  joined.reserve(list.size() + 1);
  // The new ID goes in front, and the normalizing drops its older occurrence: "b" added to "a",
  // "b" gives "b", "a", "b" and then "b", "a". When the list is full, the entry at the end falls
  // off.
  joined.push_back(std::move(v));
  joined.insert(joined.end(), list.begin(), list.end());
  return NormalizePaletteRecent(joined);
}

}  // namespace fq::config
