// The planted repository: programs named by a repository's own configuration,
// each of which leaves a canary when it runs.
#include "testing/planted.h"

#include <algorithm>

namespace fq::testing {

namespace {

// A shell program that leaves the named canary and then behaves as `tail`.
void writeProgram(const std::filesystem::path& at, const std::filesystem::path& canaries, const std::string& name,
                  const std::string& tail) {
  // The canary is touched before `tail` runs, so even a program ending in `exit 1` leaves one.
  WriteFile(at, "#!/bin/sh\ntouch '" + (canaries / name).string() + "'\n" + tail + "\n");
  // A file written through a stream has no execute bit, and git could not start the program
  // without it.
  std::filesystem::permissions(at, std::filesystem::perms::owner_all);
}

}  // namespace

// The commit comes before the planting because adding a.txt with filter.clean.clean set would run
// that filter and leave a canary before any test began.
PlantedRepo::PlantedRepo() {
  const auto canaries = tmp_ / "canaries";
  const auto bin = tmp_ / "bin";
  const auto hooks = tmp_ / "hooks";
  std::filesystem::create_directories(canaries);
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(hooks);

  repo_.Init("main");
  // These drivers have no configuration yet, and git passes content through unchanged for a filter
  // that is named but not defined.
  repo_.Write(".gitattributes", "*.txt filter=clean diff=tx\n*.md filter=proc\n");
  repo_.Write("a.txt", "a\n");
  repo_.Write("b.md", "b\n");
  repo_.Commit("first");

  // `cat` copies standard input to output, so a filtered a.txt keeps its content; textconv instead
  // gets a file name as its argument, hence `$1` below.
  writeProgram(bin / "clean", canaries, "clean", "cat");
  writeProgram(bin / "smudge", canaries, "smudge", "cat");
  writeProgram(bin / "process", canaries, "process", "exit 1");
  writeProgram(bin / "fsmonitor", canaries, "fsmonitor", "exit 1");
  writeProgram(bin / "external", canaries, "diff.external", "exit 0");
  writeProgram(bin / "textconv", canaries, "textconv", "cat \"$1\"");
  // Git finds a hook by its file name within core.hooksPath, so these names must be git's own; the
  // canary reads, for example, "hook post-checkout".
  for (const char* hook : {"post-index-change", "reference-transaction", "post-checkout", "pre-auto-gc"})
    writeProgram(hooks / hook, canaries, std::string("hook ") + hook, "exit 0");

  // In filter.clean.clean the first `clean` is the driver named in .gitattributes, the second its
  // command.
  const std::pair<std::string, std::string> planted[] = {
      {"filter.clean.clean", (bin / "clean").string()},
      {"filter.clean.smudge", (bin / "smudge").string()},
      {"filter.clean.required", "true"},
      {"filter.proc.process", (bin / "process").string()},
      {"core.hooksPath", hooks.string()},
      {"core.fsmonitor", (bin / "fsmonitor").string()},
      {"diff.external", (bin / "external").string()},
      {"diff.tx.textconv", (bin / "textconv").string()},
  };
  for (const auto& [key, value] : planted) repo_.Git({"config", key, value});
  Touch();
}

// Directory order is unspecified, so the names are sorted to compare with a fixed list. A program
// run twice still shows once.
std::vector<std::string> PlantedRepo::Canaries() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(tmp_ / "canaries")) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

std::string PlantedRepo::IndexBytes() const { return ReadFile(repo_ / ".git/index"); }

// Two seconds ahead of the clock keeps the new time apart from the one the index recorded at the
// commit, even where file times are coarse.
void PlantedRepo::Touch() const {
  const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2);
  for (const char* f : {"a.txt", "b.md"}) std::filesystem::last_write_time(repo_ / f, later);
}

}  // namespace fq::testing
