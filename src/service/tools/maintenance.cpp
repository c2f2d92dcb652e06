// Object statistics, garbage collection and the object integrity check.
#include <charconv>

#include "base/text.h"
#include "git/maintenance.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

constexpr size_t kFsckTextBytes = 65536;

// Accepts a value only when from_chars consumes all of it: "42" gives 42, while an empty value,
// "42 KiB" or a number too large for int64_t gives 0.
int64_t parseCount(std::string_view v) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return 0;
  return n;
}

}  // namespace

// Reads "key: value" lines in whatever order they come. Unknown keys are skipped, an absent key
// leaves its field at the model's default, and a repeated key keeps the last value. The two sizes
// stay text, exactly as printed apart from trimming.
model::RepoStats ParseRepoStats(std::string_view text) {
  model::RepoStats s;
  size_t pos = 0;
  // With `<=`, the scan ends by stepping past the text: "count: 3" has no newline, so nl becomes
  // 8, pos becomes 9 and the loop stops after that line.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = base::TrimSpace(line.substr(colon + 2));
    if (key == "count") s.Count = parseCount(value);
    else if (key == "size") s.Size = std::string(value);
    else if (key == "in-pack") s.InPack = parseCount(value);
    else if (key == "packs") s.Packs = parseCount(value);
    else if (key == "size-pack") s.SizePack = std::string(value);
    else if (key == "prune-packable") s.PrunePackable = parseCount(value);
    else if (key == "garbage") s.Garbage = parseCount(value);
  }
  return s;
}

Result<model::RepoStats> RepoTools::RepoStats(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Without a git folder the answer is default statistics, not an error, and git is not run.
  if (st.repo.GitDir.empty()) return model::RepoStats{};
  auto out = git::CountObjects(c, st.runner);
  if (!out.ok()) return classify(c, "git.maintenance.stats", out.error());
  return ParseRepoStats(*out);
}

Err RepoTools::RunGC(const ctx::Context& c, const std::string& id) {
  // The whole gc under the write lock: it repacks and prunes what another
  // writer may be making.
  auto held = begin(id);
  if (!held.ok()) return held.error();
  return classify(c, "git.maintenance.gc", git::GarbageCollect(c, held->st().runner));
}

Err RepoTools::FSCK(const ctx::Context& c, const std::string& id, std::string& text) {
  // Cleared before anything can fail, so an early return never leaves the caller's old text
  // behind.
  text.clear();
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  git::RunResult r = git::Fsck(c, st.runner);
  // Standard output comes first; trimming also drops the joining newline when either stream is
  // empty.
  text = std::string(base::TrimSpace(r.Stdout + "\n" + r.Stderr));
  // The limit counts bytes before the marker: 70000 bytes become the first 65536 plus "\n…".
  if (text.size() > kFsckTextBytes) {
    text.resize(kFsckTextBytes);
    text += "\n…";
  }
  return classify(c, "git.maintenance.fsck", r.Err);
}

}  // namespace fq::service
