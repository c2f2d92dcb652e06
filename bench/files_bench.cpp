// Benchmarks of the file browser's reads: the quick-open list and a content
// search beside the bare git command with the same arguments and environment,
// cut at the same record count, and highlighting and previewing a 5,000-line
// source file. FQ_BENCH_REPO names the generated repository.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/internal.h"
#include "git/grep.h"
#include "git/runner.h"
#include "highlight/highlight.h"
#include "platform/spawn.h"
#include "platform/tool.h"

namespace {

// Times reads of a repository and of generated source text. The two repository benchmarks hand
// pair a bare git run and the matching Root call, and pair clocks both inside each iteration and
// reports their means as counters. Both take the repository from the environment and end with an
// error when the variable is unset. The highlighting and preview benchmarks need no repository:
// they work on the lines sourceLines builds, one in memory and the other through a temporary file.
const char* repoPath() { return std::getenv("FQ_BENCH_REPO"); }

// Git itself with the runner's own command line and environment, read until
// `records` ends of `delim` arrived, then killed.
size_t bareGit(const fq::git::Runner& r, const std::vector<std::string>& args, char delim, size_t records) {
  std::vector<std::string> argv = {r.Path};
  for (std::string& a : r.commandLine(args)) argv.push_back(std::move(a));
  fq::platform::SpawnSpec spec;
  spec.Argv = std::move(argv);
  spec.Dir = repoPath();
  spec.Env = r.env();
  spec.Stdout = fq::platform::Stdio::Pipe;
  auto child = fq::platform::Spawn(spec);
  // A failed start returns 0 bytes, the same as a run with no output.
  if (!child.ok()) return 0;
  const int out = child->Stdout().get();
  size_t seen = 0, bytes = 0;
  char chunk[65536];
  ssize_t n;
  // Ends at the record count, at end of output or on a read error. Records are counted a whole
  // chunk at a time, so seen may pass the limit.
  while (seen < records && (n = ::read(out, chunk, sizeof chunk)) > 0) {
    bytes += static_cast<size_t>(n);
    for (ssize_t i = 0; i < n; ++i) seen += chunk[i] == delim;
  }
  // Git stopped early may still have output to write; killing it first keeps Wait from lasting
  // until it has finished.
  child->Kill(SIGKILL);
  child->Stdout().reset();
  child->Wait();
  return bytes;
}

// The runner the Files tab reads the repository with.
fq::git::Runner repoRunner() {
  fq::git::Runner r;
  r.Path = fq::platform::LookPath("git");
  // repoPath() can be null, so both callers check it before building the runner.
  r.Dir = repoPath();
  return r;
}

// Git runs first and ours second in every iteration, so the benchmark's own time column is the sum
// of both; the counters set at the end tell them apart.
template <class Ours, class Bare>
void pair(benchmark::State& state, Bare bare, Ours ours) {
  using Clock = std::chrono::steady_clock;
  Clock::duration gitTime{}, ourTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(bare());
    auto t1 = Clock::now();
    ours(state);
    auto t2 = Clock::now();
    gitTime += t1 - t0;
    ourTime += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double g = std::chrono::duration<double, std::milli>(gitTime).count() / n;
  const double o = std::chrono::duration<double, std::milli>(ourTime).count() / n;
  state.counters["git_ms"] = g;
  state.counters["ours_ms"] = o;
  // Extra time relative to git: 40 ms for git and 50 ms for ours give (50 / 40 - 1) * 100 = 25.
  // The figure is negative when ours is faster.
  state.counters["overhead_pct"] = (o / g - 1) * 100;
}

void BM_QuickFiles(benchmark::State& state) {
  if (!repoPath()) return state.SkipWithError("FQ_BENCH_REPO not set");
  auto root = fq::files::Root::Open(repoPath());
  const fq::git::Runner git = repoRunner();
  // With -z each path ends in a NUL, which is why bareGit counts '\0' here; a newline inside a
  // path adds no record.
  const std::vector<std::string> args = {"ls-files", "-z", "--cached", "--others", "--exclude-standard"};
  pair(
      state, [&] { return bareGit(git, args, '\0', fq::files::kQuickCap); },
      [&](benchmark::State& st) {
        auto files = root->QuickFiles(fq::ctx::Background(), git, fq::files::kQuickCap);
        if (!files.ok()) return st.SkipWithError(files.error().Text().c_str());
        benchmark::DoNotOptimize(files->data());
      });
}

void BM_SearchContent(benchmark::State& state) {
  if (!repoPath()) return state.SkipWithError("FQ_BENCH_REPO not set");
  auto root = fq::files::Root::Open(repoPath());
  const fq::git::Runner git = repoRunner();
  fq::git::GrepQuery q;
  q.Pattern = "second";
  q.CaseSensitive = false;
  // Here -z only changes what follows the file name; each match still ends in a newline, so that
  // is the delimiter counted.
  const std::vector<std::string> args =
      fq::git::GrepArgs({"grep", "--untracked", "-n", "-I", "-z", "--column", "--no-color"}, q);
  pair(
      state, [&] { return bareGit(git, args, '\n', fq::files::kSearchCap + 1); },
      [&](benchmark::State& st) {
        auto r = root->Search(fq::ctx::Background(), git, "second", true, false, false, fq::files::kSearchCap);
        if (!r.ok()) return st.SkipWithError(r.error().Text().c_str());
        benchmark::DoNotOptimize(r->Matches.data());
      });
}

std::vector<std::string> sourceLines() {
  std::vector<std::string> lines;
  // Each pass adds eight lines, so 625 passes give exactly 5,000 and the resize below cuts nothing
  // unless the block changes length.
  for (int i = 0; lines.size() < 5000; ++i) {
    lines.push_back("// Block " + std::to_string(i) + " of the generated source, with a \"string\" and 0x" +
                    std::to_string(i));
    lines.push_back("static int compute_" + std::to_string(i) + "(const std::vector<int>& values, double scale) {");
    // The comment closes on the next line, so that line can't be tokenised correctly by itself.
    lines.push_back("  /* sums the values");
    lines.push_back("     and scales them */");
    lines.push_back("  int total = 0;");
    lines.push_back("  for (size_t k = 0; k < values.size(); ++k) total += values[k] * 3 + " + std::to_string(i) + ";");
    lines.push_back("  return static_cast<int>(total * scale);  // done");
    lines.push_back("}");
  }
  lines.resize(5000);
  return lines;
}

void BM_LineTokens(benchmark::State& state) {
  const auto lines = sourceLines();
  for (auto _ : state) {
    auto h = fq::highlight::LineTokens("bench.cpp", lines);
    benchmark::DoNotOptimize(h.Lines.data());
  }
}

void BM_Preview(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "fq-files-bench";
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the stream, so its buffered text is on disk before the preview reads
    // it.
    std::ofstream out(dir / "bench.cpp");
    for (const auto& l : sourceLines()) out << l << '\n';
  }
  auto root = fq::files::Root::Open(dir.string());
  for (auto _ : state) {
    // 5000 matches the number of lines sourceLines returns; change the two together.
    auto p = root->Preview(fq::ctx::Background(), "bench.cpp", 0, 5000, 512 << 10);
    if (!p.ok()) return state.SkipWithError(p.error().Text().c_str());
    benchmark::DoNotOptimize(p->Lines.data());
  }
  std::filesystem::remove_all(dir);
}

// At least three seconds of iterations, each covering both the git run and ours.
BENCHMARK(BM_QuickFiles)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SearchContent)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LineTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
