// Recorded conflict resolutions over git's rerere command.
#include "git/rerere.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/text.h"
#include "git/status.h"
#include "git/sync.h"
#include "git/worktreefile.h"

namespace fq::git {

namespace {

// Keeps the unsupported sentinel in the chain and drops the command error,
// whose text is already part of the message.
class unsupportedError final : public ErrorNode {
 public:
  explicit unsupportedError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  // Lets a caller recognise the failure by the sentinel with ErrIs, whatever the message says.
  Err Unwrap() const override { return ErrRerereUnsupported(); }

 private:
  std::string text_;
};

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// A resolution larger than this is not compared; rerere works on text files.
constexpr int64_t kResolutionCap = 4 << 20;

// The size is taken while listing, so that sameContent can rule out most candidates without
// opening them.
struct resolutionFile {
  std::filesystem::path path;
  uintmax_t size = 0;
};

// Every recorded resolution under the rr-cache folder: one folder per conflict
// id, holding "postimage" and, for further variants, "postimage.<n>".
std::vector<resolutionFile> recordedResolutions(const std::filesystem::path& cache) {
  std::vector<resolutionFile> out;
  std::error_code ec;
  // The error_code overloads keep the walk from throwing. A cache folder that does not exist sets
  // ec at once, and the result is simply empty.
  for (std::filesystem::directory_iterator d(cache, ec), end; !ec && d != end; d.increment(ec)) {
    if (!d->is_directory(ec)) continue;
    // A separate code for the inner walk: a conflict folder that cannot be read ends only its own
    // loop, and the next folder is still visited.
    std::error_code inner;
    for (std::filesystem::directory_iterator f(d->path(), inner), fend; !inner && f != fend; f.increment(inner)) {
      const std::string name = f->path().filename().string();
      // "postimage" and "postimage.1" pass; "preimage" does not, since it holds the conflict and
      // not its resolution.
      if (name != "postimage" && !base::HasPrefix(name, "postimage.")) continue;
      std::error_code sizeErr;
      if (!f->is_regular_file(sizeErr)) continue;
      const uintmax_t size = f->file_size(sizeErr);
      if (!sizeErr) out.push_back({f->path(), size});
    }
  }
  return out;
}

bool sameContent(const resolutionFile& f, const std::string& data) {
  // Different sizes cannot hold equal content, which spares the read.
  if (f.size != data.size()) return false;
  WorktreeFile read = readWorktreeFile(f.path.parent_path().string(), f.path.filename().string(), kResolutionCap);
  return read.outcome == WorktreeFile::Ok && read.data == data;
}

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

// Reads one setting of the repository itself, ignoring the user's global one. The --bool flag
// makes git print "yes", "on" or "1" as "true", so one comparison is enough.
Result<bool> localBool(const ctx::Context& c, const Runner& r, const std::string& key) {
  auto out = r.Output(c, {"config", "--local", "--get", "--bool", key});
  if (out) return base::TrimSpace(*out) == "true";
  const auto* ce = out.error().As<CommandError>();
  // Exit code 1 with nothing on standard error is how git config reports a key that is not set,
  // which counts as false. A value that is not a boolean comes with a message and stays an error.
  if (ce && ce->ExitCode == 1 && base::TrimSpace(ce->Stderr).empty()) return false;
  return out.error();
}

Result<std::vector<std::string>> resolvedFromMemory(const ctx::Context& c, const Runner& r,
                                                    const std::vector<std::string>& conflicted) {
  if (conflicted.empty()) return std::vector<std::string>{};
  // One command answers both questions, in argument order: the first line is the top of the work
  // tree, the second the rr-cache path.
  auto out = r.Output(c, {"rev-parse", "--show-toplevel", "--git-path", "rr-cache"});
  if (!out) return out.error();
  const std::vector<std::string_view> lines = base::Split(base::TrimSpace(*out), '\n');
  if (lines.size() != 2) return std::vector<std::string>{};
  const std::string top(base::TrimSpace(lines[0]));
  std::filesystem::path cache(std::string(base::TrimSpace(lines[1])));
  // The git path is relative to the folder git ran in.
  if (cache.is_relative() && !r.Dir.empty()) cache = std::filesystem::path(r.Dir) / cache;
  // The cache is listed once, then each conflicted file is compared with the whole list. A file
  // that cannot be read within the cap is left out.
  const std::vector<resolutionFile> recorded = recordedResolutions(cache);
  std::vector<std::string> found;
  if (recorded.empty()) return found;
  for (const std::string& path : conflicted) {
    const WorktreeFile f = readWorktreeFile(top, path, kResolutionCap);
    if (f.outcome != WorktreeFile::Ok) continue;
    if (std::any_of(recorded.begin(), recorded.end(), [&](const auto& rf) { return sameContent(rf, f.data); }))
      found.push_back(path);
  }
  return found;
}

Result<RerereConfig> ReadRerereConfig(const ctx::Context& c, const Runner& r) {
  auto enabled = localBool(c, r, "rerere.enabled");
  if (!enabled) return enabled.error();
  auto autoUpdate = localBool(c, r, "rerere.autoupdate");
  if (!autoUpdate) return autoUpdate.error();
  return RerereConfig{*enabled, *autoUpdate};
}

Err SetRerereConfig(const ctx::Context& c, const Runner& r, bool enabled, bool autoUpdate) {
  // The second setting is written only once the first has succeeded.
  if (Err e = r.RunOK(c, {"config", "--local", "--bool", "rerere.enabled", enabled ? "true" : "false"})) return e;
  return r.RunOK(c, {"config", "--local", "--bool", "rerere.autoupdate", autoUpdate ? "true" : "false"});
}

// Lines are not trimmed, because a path may begin with a space. The set holds views into `out`,
// which outlives it; "b\na\n\nb\n" gives b, a.
std::vector<std::string> ParseRererePaths(std::string_view out) {
  std::vector<std::string> paths;
  std::set<std::string_view> seen;
  for (std::string_view line : base::Split(out, '\n')) {
    if (line.empty() || !seen.insert(line).second) continue;
    paths.emplace_back(line);
  }
  return paths;
}

// Recognises a git without rerere by its message, in either output stream and any letter case.
// Other errors, and the success ApplyRerere passes in, come back unchanged.
Err rerereCommandError(Err err) {
  const auto* ce = err.As<CommandError>();
  if (!ce) return err;
  std::string text = base::ToLowerASCII(ce->Stderr + "\n" + ce->Stdout);
  if (!contains(text, "is not a git command") && !contains(text, "unknown subcommand")) return err;
  return Err(std::make_shared<unsupportedError>(ErrRerereUnsupported().Text() + ": " + err.Text()));
}

// Combines the settings, rerere's two path lists and the index's conflicts. The first read that
// fails ends it, so a state is never returned half filled.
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
  s.Recorded = std::move(*recorded);
  if (s.Enabled) {
    // A conflict git resolved from memory is in neither of its lists, so its
    // resolution could not be forgotten.
    std::vector<std::string> untracked;
    // Collects the conflicts missing from both lists. With conflicts a and b, and only b in either
    // list, only a is looked up in the cache.
    for (const std::string& p : conflicted) {
      if (std::find(remaining->begin(), remaining->end(), p) == remaining->end() &&
          std::find(s.Recorded.begin(), s.Recorded.end(), p) == s.Recorded.end())
        untracked.push_back(p);
    }
    auto reused = resolvedFromMemory(c, r, untracked);
    if (!reused) return reused.error();
    s.Recorded.insert(s.Recorded.end(), reused->begin(), reused->end());
  }
  // With rerere disabled its own list says nothing about the conflicts, so the index's are used.
  // The moves come last because the search above still reads both lists.
  s.Remaining = s.Enabled ? std::move(*remaining) : std::move(conflicted);
  return s;
}

Result<std::string> RerereDiff(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"rerere", "diff"});
  if (!out) return rerereCommandError(out.error());
  std::string text = std::move(*out);
  // Cuts the diff to 262144 bytes.
  if (text.size() > kRerereDiffLimit) text.resize(kRerereDiffLimit);
  return text;
}

Err ApplyRerere(const ctx::Context& c, const Runner& r) { return rerereCommandError(r.RunOK(c, {"rerere"})); }

// Git exits with 0 whether or not it had something to forget, so its standard error decides.
// Without either message the answer is false.
Result<bool> ForgetRerere(const ctx::Context& c, const Runner& r, const std::string& path) {
  RunResult res = r.Run(c, {"rerere", "forget", "--", path});
  if (res.Err) return rerereCommandError(res.Err);
  if (contains(res.Stderr, "no remembered resolution")) return false;
  return contains(res.Stderr, "Forgot resolution");
}

}  // namespace fq::git
