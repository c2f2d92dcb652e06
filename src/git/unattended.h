// Reading a repository the user has not opened: the switches that keep its own
// configuration from running programs and the read from writing its files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The filter drivers the configuration seen in the runner's folder defines
// (the repository's own files, what they include, and the user's), each once,
// in the order git lists them. Listing configuration runs nothing.
Result<std::vector<std::string>> FilterDrivers(const ctx::Context& c, const Runner& r);
// The driver names of `git config --null --name-only --get-regexp` output.
std::vector<std::string> parseFilterDrivers(std::string_view out);

// The environment entries of an unattended read: no optional locks (so the
// index is never rewritten and no lock file comes and goes), no fsmonitor, no
// hooks, no signature checks, no submodule summary, and every named filter
// driver without a command and not required. Config entries travel as
// GIT_CONFIG_KEY_n/VALUE_n so that any driver name, even one holding "=", is
// taken as it is; they outrank every configuration file.
// `first` is the number of config entries the environment already holds.
std::vector<std::string> unattendedEnv(const std::vector<std::string>& filterDrivers, size_t first = 0);
// The GIT_CONFIG_COUNT the child gets: the last one in `env`, else the
// process's own, else 0.
size_t configCount(const std::vector<std::string>& env);

// One entry of the configuration seen in a folder, with the scope git gives
// it ("system", "global", "local", "worktree", "command"); an entry from an
// included file has the scope of the file that included it.
struct ScopedConfigEntry {
  std::string Scope;
  std::string Key;  // as git prints it: section and variable lower-cased
  std::string Value;
  bool operator==(const ScopedConfigEntry&) const = default;
};
// Every entry in git's order. Listing configuration runs nothing.
Result<std::vector<ScopedConfigEntry>> ScopedConfig(const ctx::Context& c, const Runner& r);
// The entries of `git config --show-scope -z --list` output.
std::vector<ScopedConfigEntry> parseScopedConfig(std::string_view out);
// Whether the scope is the repository's own (its config file, a worktree's,
// or what they include) rather than the user's or the system's.
bool repositoryScope(std::string_view scope);

// A copy of `r` for an unattended read of its folder (the environment above);
// `drivers`, when given, receives the filter drivers switched off.
Result<Runner> Unattended(const ctx::Context& c, Runner r, std::vector<std::string>* drivers = nullptr);

// Whether any of the paths (relative to the work tree's top) is given one of the
// drivers by the attributes: its content was read without its filter, so a
// change counted for it may be none. Reading attributes runs nothing.
Result<bool> AnyFiltered(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths,
                         const std::vector<std::string>& drivers);
// The check-attr output of `--stdin -z filter`: whether a path is given one of the drivers.
bool parseAnyFiltered(std::string_view out, const std::vector<std::string>& drivers);

}  // namespace fq::git
