// Unattended reads: the filter drivers a folder's configuration names and the
// environment that keeps every program a repository configures from running.
#include "git/unattended.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "base/text.h"

namespace fq::git {

std::vector<std::string> parseFilterDrivers(std::string_view out) {
  std::vector<std::string> names;
  for (std::string_view key : base::Split(out, '\0')) {
    // "filter.<driver>.<variable>": the driver is everything between the
    // first and the last dot, dots of its own included.
    constexpr std::string_view kPrefix = "filter.";
    if (!base::HasPrefix(key, kPrefix)) continue;
    const size_t last = key.rfind('.');
    if (last <= kPrefix.size() - 1) continue;
    std::string name(key.substr(kPrefix.size(), last - kPrefix.size()));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

Result<std::vector<std::string>> FilterDrivers(const ctx::Context& c, const Runner& r) {
  auto res = r.Run(c, {"config", "--null", "--name-only", "--get-regexp", "^filter\\."});
  if (res.ok()) return parseFilterDrivers(res.Stdout);
  // Exit 1 is git's "no such key": no driver is defined.
  if (const auto* ce = res.Err.As<CommandError>(); ce && ce->ExitCode == 1 && !c.IsDone())
    return std::vector<std::string>{};
  return res.Err;
}

std::vector<std::string> unattendedEnv(const std::vector<std::string>& filterDrivers, size_t first) {
  std::vector<std::pair<std::string, std::string>> config = {
      {"core.fsmonitor", "false"},
      // A folder that cannot exist: git finds no hook at all.
      {"core.hooksPath", "/dev/null"},
      {"log.showSignature", "false"},
      {"status.submoduleSummary", "false"},
  };
  for (const auto& d : filterDrivers) {
    // An empty command is no command; a required driver without one would
    // make git fail the read instead of reading the file as it is.
    config.emplace_back("filter." + d + ".clean", "");
    config.emplace_back("filter." + d + ".smudge", "");
    config.emplace_back("filter." + d + ".process", "");
    config.emplace_back("filter." + d + ".required", "false");
  }
  std::vector<std::string> env = {"GIT_OPTIONAL_LOCKS=0",
                                  "GIT_CONFIG_COUNT=" + std::to_string(first + config.size())};
  for (size_t i = 0; i < config.size(); ++i) {
    env.push_back("GIT_CONFIG_KEY_" + std::to_string(first + i) + "=" + config[i].first);
    env.push_back("GIT_CONFIG_VALUE_" + std::to_string(first + i) + "=" + config[i].second);
  }
  return env;
}

size_t configCount(const std::vector<std::string>& env) {
  constexpr std::string_view kName = "GIT_CONFIG_COUNT=";
  std::optional<std::string_view> value;
  if (const char* inherited = std::getenv("GIT_CONFIG_COUNT")) value = inherited;
  for (const auto& e : env)
    if (std::string_view(e).substr(0, kName.size()) == kName) value = std::string_view(e).substr(kName.size());
  size_t n = 0;
  if (!value) return n;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  return ec == std::errc() && end == value->data() + value->size() ? n : 0;
}

Result<Runner> Unattended(const ctx::Context& c, Runner r, std::vector<std::string>* names) {
  auto drivers = FilterDrivers(c, r);
  if (!drivers.ok()) return drivers.error();
  if (names) *names = *drivers;
  // Entries already given (the user's, the runner's) keep their numbers; ours
  // come after them and so win.
  auto env = unattendedEnv(*drivers, configCount(r.Env));
  r.Env.insert(r.Env.end(), env.begin(), env.end());
  return r;
}

std::vector<ScopedConfigEntry> parseScopedConfig(std::string_view out) {
  std::vector<ScopedConfigEntry> entries;
  const auto fields = base::Split(out, '\0');
  // Pairs of fields: the scope, then "key\nvalue" (a key given without "="
  // has no newline and no value).
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    const std::string_view item = fields[i + 1];
    const size_t nl = item.find('\n');
    ScopedConfigEntry e;
    e.Scope = std::string(fields[i]);
    e.Key = std::string(item.substr(0, nl));
    if (nl != std::string_view::npos) e.Value = std::string(item.substr(nl + 1));
    if (!e.Key.empty()) entries.push_back(std::move(e));
  }
  return entries;
}

Result<std::vector<ScopedConfigEntry>> ScopedConfig(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"config", "--show-scope", "-z", "--list"});
  if (!out) return out.error();
  return parseScopedConfig(*out);
}

bool repositoryScope(std::string_view scope) { return scope == "local" || scope == "worktree"; }

bool parseAnyFiltered(std::string_view out, const std::vector<std::string>& drivers) {
  // Records of three fields: path, attribute, value.
  size_t pos = 0;
  for (int field = 0; pos < out.size(); field = (field + 1) % 3) {
    size_t end = out.find('\0', pos);
    if (end == std::string_view::npos) end = out.size();
    const std::string_view value = out.substr(pos, end - pos);
    pos = end + 1;
    if (field == 2 && std::find(drivers.begin(), drivers.end(), value) != drivers.end()) return true;
  }
  return false;
}

Result<bool> AnyFiltered(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths,
                         const std::vector<std::string>& drivers) {
  if (paths.empty() || drivers.empty()) return false;
  // The paths are the status's, relative to the top; check-attr reads them
  // relative to the folder, which may lie inside the work tree.
  auto cdup = r.Output(c, {"rev-parse", "--show-cdup"});
  if (!cdup) return cdup.error();
  const std::string up(base::TrimSpace(*cdup));
  std::string input;
  for (const auto& p : paths) {
    input += up + p;
    input.push_back('\0');
  }
  auto res = r.RunStdin(c, input, {"check-attr", "--stdin", "-z", "filter"});
  if (!res.ok()) return res.Err;
  return parseAnyFiltered(res.Stdout, drivers);
}

}  // namespace fq::git
