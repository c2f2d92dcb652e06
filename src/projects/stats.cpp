// Reading one repository's upstream, ahead/behind, dirty and detached state.
#include "projects/stats.h"

#include <charconv>
#include <chrono>
#include <vector>

#include "projects/scan.h"

namespace fq::projects {

namespace {

// Turns git's short status into a RepoStat: statOf runs the command, and parsePorcelainBranch
// takes the branch facts from the first line and counts the rest as dirty. No state is kept
// between calls. Numbers must fill their whole text, so "12" gives 12, while "x", "12a" or a value
// too large for int gives 0.
int atoiOrZero(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

// Without a "## " header first, the result stays at its defaults, even if change lines follow.
RepoStat parsePorcelainBranch(std::string_view output) {
  RepoStat st;
  auto lines = base::Split(output, '\n');
  std::string_view first = base::TrimSpace(lines.front());
  if (!base::HasPrefix(first, "## ")) return st;
  std::string_view r = first.substr(3);
  if (base::HasPrefix(r, "HEAD (no branch)") || r == "HEAD") {
    st.DetachedHead = true;
  } else if (auto dots = r.find("..."); dots != std::string_view::npos) {
    // Set even when the bracket holds no counts: "main...origin/main [gone]" has an upstream with
    // 0 ahead and 0 behind.
    st.Upstream = true;
    std::string_view t = r.substr(dots + 3);
    if (auto br = t.find(" ["); br != std::string_view::npos) {
      std::string_view inner = t.substr(br + 2);
      while (!inner.empty() && inner.front() == ']') inner.remove_prefix(1);
      while (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
      for (auto part : base::Split(inner, ',')) {
        part = base::TrimSpace(part);
        if (base::HasPrefix(part, "ahead ")) st.Ahead = atoiOrZero(part.substr(6));
        if (base::HasPrefix(part, "behind ")) st.Behind = atoiOrZero(part.substr(7));
      }
    }
  }
  // Starts after the header; the empty piece behind the final newline is not counted.
  for (size_t i = 1; i < lines.size(); ++i)
    if (!base::TrimSpace(lines[i]).empty()) ++st.Dirty;
  return st;
}

std::pair<RepoStat, bool> statOf(const ctx::Context& ctx, const std::string& gitExe, const std::string& path) {
  // Taken before git runs, so a change made during the run is later than Read.
  auto started = std::chrono::system_clock::now();
  // A submodule's status would run in a repository whose filter drivers were
  // never listed: the count leaves submodules out.
  auto out = runGit(ctx, gitExe, path,
                    {"-c", "core.quotepath=false", "status", "--porcelain=v1", "-b", "--untracked-files=normal",
                     "--ignore-submodules=all"});
  // Callers must check the flag, since the default RepoStat would look like a tidy repository.
  if (!out.ok()) return {RepoStat{}, false};
  RepoStat st = parsePorcelainBranch(*out);
  st.Read = started;
  return {st, true};
}

}  // namespace fq::projects
