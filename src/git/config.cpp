// Configuration reads through git config.
#include "git/config.h"

#include "base/text.h"
#include "git/sync.h"

namespace fq::git {

Result<bool> HasPromisorRemote(const ctx::Context& c, const Runner& r) {
  // Run is used here because the exit status decides between "no" and a failure. Matches are
  // printed one to a line, as the key, a space and the value.
  RunResult res = r.Run(c, {"config", "--get-regexp", "^remote\\..*\\.promisor$"});
  if (!res.ok()) {
    // Exit status 1: no such setting.
    const auto* ce = res.Err.As<CommandError>();
    if (ce && ce->ExitCode == 1) return false;
    return res.Err;
  }
  for (std::string_view line : base::Split(res.Stdout, '\n')) {
    // With the line trimmed and lowercased, "remote.origin.promisor TRUE " ends in " true" and
    // counts. One such remote is enough, whatever the other lines say.
    if (base::HasSuffix(base::ToLowerASCII(base::TrimSpace(line)), " true")) return true;
  }
  return false;
}

Result<std::string> ConfigValue(const ctx::Context& c, const Runner& r, const std::string& key) {
  auto out = r.Output(c, {"config", "--get", key});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

Result<std::string> ConfigValueOrEmpty(const ctx::Context& c, const Runner& r, const std::string& key) {
  RunResult res = r.Run(c, {"config", "--get", key});
  if (res.ok()) return base::TrimSpaceCopy(res.Stdout);
  const auto* ce = res.Err.As<CommandError>();
  // Exit status 1 is git's answer for a key that is not set; a different status, such as 3, stays
  // an error.
  if (ce && ce->ExitCode == 1) return std::string();
  return res.Err;
}

Err SetConfigValue(const ctx::Context& c, const Runner& r, bool global, const std::string& key, const std::string& value) {
  // A key such as "--unset" would be read as an option and change what the command does. The value
  // is not checked, so "-me" can be stored.
  if (Err e = CheckNotOption("key", key)) return e;
  return r.RunOK(c, {"config", global ? "--global" : "--local", key, value});
}

Result<int64_t> ConfigInt(const ctx::Context& c, const Runner& r, const std::string& key, int64_t fallback) {
  // git applies both the fallback and the unit suffixes, so what is left to parse is a plain
  // decimal number.
  auto out = r.Output(c, {"config", "--type=int", "--default=" + std::to_string(fallback), "--get", key});
  if (!out) return out.error();
  return parseInt64(*out);
}

Result<bool> ConfigIsTrue(const ctx::Context& c, const Runner& r, const std::string& key) {
  // --bool makes git print its other spellings, such as "yes" or "on", as true or false, so one
  // comparison is enough.
  auto out = r.Output(c, {"config", "--bool", key});
  if (!out) return out.error();
  return base::TrimSpace(*out) == "true";
}

Result<std::string> ConfigListing(const ctx::Context& c, const Runner& r) {
  return r.Output(c, {"config", "--list", "--show-origin", "--null"});
}

}  // namespace fq::git
