// The file patterns Git LFS tracks: listing, tracking and untracking through
// git-lfs, which keeps them in the attributes files; the service never edits
// those itself.
#include <unordered_set>

#include "base/text.h"
#include "git/lfs.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/lfslocks.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

constexpr size_t kLFSPatternMax = 512;

// Any failure of the probe, a cancelled one included, reads as git-lfs
// missing: the pattern commands have no deadline of their own to tell apart.
Err requireLFSTrack(const ctx::Context& c, repoState& st) {
  if (git::LFSVersion(c, st.runner).ok()) return nullptr;
  return apperr::New(apperr::Kind::GitLFS, "git.lfs.track", "git-lfs is not installed");
}

}  // namespace

Result<std::string> validateLFSPattern(std::string_view pattern) {
  const std::string_view p = base::TrimSpace(pattern);
  if (p.empty() || p.size() > kLFSPatternMax || p.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
      p.front() == '-')
    return apperr::New(apperr::Kind::Validation, "git.lfs.track", "invalid pattern");
  return std::string(p);
}

std::vector<std::string> ParseLFSPatterns(std::string_view out) {
  std::vector<std::string> patterns;
  std::unordered_set<std::string> seen;
  for (std::string_view raw : base::Split(out, '\n')) {
    // TrimSpace also takes the carriage return of a "\r\n" line end.
    std::string_view line = base::TrimSpace(raw);
    const std::string lower = base::ToLowerASCII(line);
    if (base::HasPrefix(lower, "listing excluded patterns")) break;
    if (line.empty() || base::HasPrefix(lower, "listing ")) continue;
    // "    *.psd (.gitattributes)": the attributes file is git-lfs's note.
    if (base::HasSuffix(line, ")")) {
      const size_t cut = line.rfind(" (");
      if (cut != std::string_view::npos) line = base::TrimSpace(line.substr(0, cut));
    }
    if (line.empty()) continue;
    std::string p(line);
    if (seen.insert(p).second) patterns.push_back(std::move(p));
  }
  return patterns;
}

Result<std::vector<std::string>> RepoTools::LFSPatterns(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (Err e = requireLFSTrack(c, st)) return e;
  auto out = git::LFSTrackedPatterns(c, st.runner);
  if (!out.ok()) return classify(c, "git.lfs.patterns", out.error());
  return ParseLFSPatterns(*out);
}

Err RepoTools::changeLFSPattern(const ctx::Context& c, const std::string& id, std::string_view rawPattern,
                                bool track) {
  auto pattern = validateLFSPattern(rawPattern);
  if (!pattern.ok()) return pattern.error();
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (Err e = requireLFSTrack(c, st)) return e;
  held->lockWrite();
  if (Err e = track ? git::LFSTrack(c, st.runner, *pattern) : git::LFSUntrack(c, st.runner, *pattern))
    return classify(c, track ? "git.lfs.track" : "git.lfs.untrack", e);
  logger_.Info(track ? "lfs pattern tracked" : "lfs pattern untracked");
  return nullptr;
}

Err RepoTools::TrackLFS(const ctx::Context& c, const std::string& id, const std::string& pattern) {
  return changeLFSPattern(c, id, pattern, true);
}

Err RepoTools::UntrackLFS(const ctx::Context& c, const std::string& id, const std::string& pattern) {
  return changeLFSPattern(c, id, pattern, false);
}

}  // namespace fq::service
