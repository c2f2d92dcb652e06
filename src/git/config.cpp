// Configuration reads through git config.
#include "git/config.h"

#include "base/text.h"

namespace fq::git {

Result<bool> HasPromisorRemote(const ctx::Context& c, const Runner& r) {
  RunResult res = r.Run(c, {"config", "--get-regexp", "^remote\\..*\\.promisor$"});
  if (!res.ok()) {
    // Exit status 1: no such setting.
    const auto* ce = res.Err.As<CommandError>();
    if (ce && ce->ExitCode == 1) return false;
    return res.Err;
  }
  for (std::string_view line : base::Split(res.Stdout, '\n')) {
    if (base::HasSuffix(base::ToLowerASCII(base::TrimSpace(line)), " true")) return true;
  }
  return false;
}

Result<std::string> ConfigValue(const ctx::Context& c, const Runner& r, const std::string& key) {
  auto out = r.Output(c, {"config", "--get", key});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
}

}  // namespace fq::git
