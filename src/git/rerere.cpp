// Recorded conflict resolutions over git's rerere command.
#include "git/rerere.h"

#include <set>

#include "base/text.h"
#include "git/status.h"
#include "git/sync.h"

namespace fq::git {

namespace {

// Keeps the unsupported sentinel in the chain and drops the command error,
// whose text is already part of the message.
class unsupportedError final : public ErrorNode {
 public:
  explicit unsupportedError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  Err Unwrap() const override { return ErrRerereUnsupported(); }

 private:
  std::string text_;
};

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

Result<std::vector<std::string>> rererePaths(const ctx::Context& c, const Runner& r, const std::string& sub) {
  auto out = r.Output(c, {"rerere", sub});
  if (!out) return rerereCommandError(out.error());
  return ParseRererePaths(*out);
}

}  // namespace

const Err& ErrRerereUnsupported() {
  static const Err e = NewError("git rerere is not supported");
  return e;
}

Result<bool> localBool(const ctx::Context& c, const Runner& r, const std::string& key) {
  auto out = r.Output(c, {"config", "--local", "--get", "--bool", key});
  if (out) return base::TrimSpace(*out) == "true";
  const auto* ce = out.error().As<CommandError>();
  if (ce && ce->ExitCode == 1 && base::TrimSpace(ce->Stderr).empty()) return false;
  return out.error();
}

Result<RerereConfig> ReadRerereConfig(const ctx::Context& c, const Runner& r) {
  auto enabled = localBool(c, r, "rerere.enabled");
  if (!enabled) return enabled.error();
  auto autoUpdate = localBool(c, r, "rerere.autoupdate");
  if (!autoUpdate) return autoUpdate.error();
  return RerereConfig{*enabled, *autoUpdate};
}

Err SetRerereConfig(const ctx::Context& c, const Runner& r, bool enabled, bool autoUpdate) {
  if (Err e = r.RunOK(c, {"config", "--local", "--bool", "rerere.enabled", enabled ? "true" : "false"})) return e;
  return r.RunOK(c, {"config", "--local", "--bool", "rerere.autoupdate", autoUpdate ? "true" : "false"});
}

std::vector<std::string> ParseRererePaths(std::string_view out) {
  std::vector<std::string> paths;
  std::set<std::string_view> seen;
  for (std::string_view line : base::Split(out, '\n')) {
    if (line.empty() || !seen.insert(line).second) continue;
    paths.emplace_back(line);
  }
  return paths;
}

Err rerereCommandError(Err err) {
  const auto* ce = err.As<CommandError>();
  if (!ce) return err;
  std::string text = base::ToLowerASCII(ce->Stderr + "\n" + ce->Stdout);
  if (!contains(text, "is not a git command") && !contains(text, "unknown subcommand")) return err;
  return Err(std::make_shared<unsupportedError>(ErrRerereUnsupported().Text() + ": " + err.Text()));
}

Result<RerereState> ReadRerereState(const ctx::Context& c, const Runner& r) {
  auto cfg = ReadRerereConfig(c, r);
  if (!cfg) return cfg.error();
  auto remaining = rererePaths(c, r, "remaining");
  if (!remaining) return remaining.error();
  auto recorded = rererePaths(c, r, "status");
  if (!recorded) return recorded.error();
  auto st = ReadStatus(c, r);
  if (!st) return st.error();
  RerereState s;
  s.Enabled = cfg->Enabled;
  s.AutoUpdate = cfg->AutoUpdate;
  std::vector<std::string> conflicted;
  for (const FileStatus& f : st->Files) {
    if (!f.Conflict) continue;
    s.HasConflict = true;
    conflicted.push_back(f.Path);
  }
  s.Remaining = s.Enabled ? std::move(*remaining) : std::move(conflicted);
  s.Recorded = std::move(*recorded);
  return s;
}

Result<std::string> RerereDiff(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"rerere", "diff"});
  if (!out) return rerereCommandError(out.error());
  std::string text = std::move(*out);
  if (text.size() > kRerereDiffLimit) text.resize(kRerereDiffLimit);
  return text;
}

Err ApplyRerere(const ctx::Context& c, const Runner& r) { return rerereCommandError(r.RunOK(c, {"rerere"})); }

Result<bool> ForgetRerere(const ctx::Context& c, const Runner& r, const std::string& path) {
  RunResult res = r.Run(c, {"rerere", "forget", "--", path});
  if (res.Err) return rerereCommandError(res.Err);
  if (contains(res.Stderr, "no remembered resolution")) return false;
  return contains(res.Stderr, "Forgot resolution");
}

}  // namespace fq::git
