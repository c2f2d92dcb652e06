// Benchmarks of the git layer against git itself: status and the first log
// page end to end beside the bare git command with the same arguments, and the
// diff reader's throughput. FQ_BENCH_REPO names the generated repository and
// FQ_BENCH_DIFF a saved diff text (scripts/bench.sh makes both).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "git/diff.h"
#include "git/log.h"
#include "git/status.h"
#include "model/graph.h"

namespace {

using fq::git::Runner;

const char* repoPath() { return std::getenv("FQ_BENCH_REPO"); }

Runner benchRunner() {
  Runner r;
  r.Path = "git";
  r.Dir = repoPath() ? repoPath() : "";
  return r;
}

// Runs git with the runner's exact command line and environment and reads its
// standard output whole: what our layer adds is everything else.
size_t bareGit(const Runner& r, const std::vector<std::string>& args) {
  std::vector<std::string> line = r.commandLine(args);
  std::vector<std::string> env = r.env();
  std::vector<char*> argv = {const_cast<char*>("git")};
  for (auto& a : line) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addchdir_np(&fa, r.Dir.c_str());
  pid_t pid;
  posix_spawnp(&pid, "git", &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string buf;
  char chunk[65536];
  ssize_t n;
  while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) buf.append(chunk, n);
  ::close(out[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return buf.size();
}

const std::vector<std::string> kStatusArgs = {"--no-optional-locks", "status", "--porcelain=v2", "--branch",
                                              "-z", "--untracked-files=all", "--find-renames"};

std::vector<fq::model::CommitInfo> logPageWithGraph(const Runner& r, benchmark::State& state) {
  auto page = fq::git::Log(fq::ctx::Background(), r, "", 0, 200, false, {});
  if (!page) {
    state.SkipWithError(page.error().Text().c_str());
    return {};
  }
  std::vector<fq::model::CommitInfo> rows;
  rows.reserve(page->size());
  for (auto& e : *page) {
    fq::model::CommitInfo c;
    c.Hash = std::move(e.Hash);
    c.Short = std::move(e.Short);
    c.Author = std::move(e.Author);
    c.Email = std::move(e.Email);
    c.Subject = std::move(e.Subject);
    c.Time = e.Time;
    c.Parents = std::move(e.Parents);
    c.Refs = std::move(e.Refs);
    rows.push_back(std::move(c));
  }
  fq::model::AnnotateCommitGraph(rows);
  return rows;
}

// Each iteration runs the bare git command and then ours, so that both meet
// the same machine load and cache state; the counters hold both means and the
// overhead in percent.
template <class Ours>
void pair(benchmark::State& state, const std::vector<std::string>& gitArgs, Ours ours) {
  if (!repoPath()) return state.SkipWithError("FQ_BENCH_REPO not set");
  Runner r = benchRunner();
  using Clock = std::chrono::steady_clock;
  Clock::duration gitTime{}, ourTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(bareGit(r, gitArgs));
    auto t1 = Clock::now();
    ours(r, state);
    auto t2 = Clock::now();
    gitTime += t1 - t0;
    ourTime += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  double g = std::chrono::duration<double, std::milli>(gitTime).count() / n;
  double o = std::chrono::duration<double, std::milli>(ourTime).count() / n;
  state.counters["git_ms"] = g;
  state.counters["ours_ms"] = o;
  state.counters["overhead_pct"] = (o / g - 1) * 100;
}

void BM_Status(benchmark::State& state) {
  pair(state, kStatusArgs, [](const Runner& r, benchmark::State& st) {
    auto status = fq::git::ReadStatus(fq::ctx::Background(), r);
    if (!status) return st.SkipWithError(status.error().Text().c_str());
    benchmark::DoNotOptimize(status->Files.data());
  });
}

void BM_LogPage(benchmark::State& state) {
  pair(state, {"log", std::string(fq::git::kLogFormat), "--skip=0", "--max-count=200"},
       [](const Runner& r, benchmark::State& st) { benchmark::DoNotOptimize(logPageWithGraph(r, st).data()); });
}

void BM_ParseDiff(benchmark::State& state) {
  const char* path = std::getenv("FQ_BENCH_DIFF");
  if (!path) return state.SkipWithError("FQ_BENCH_DIFF not set");
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  size_t lines = 0;
  for (auto _ : state) {
    fq::git::Diff d = fq::git::ParseDiff(text);
    lines = 0;
    for (const auto& h : d.Hunks) lines += h.Lines.size();
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["lines"] = static_cast<double>(lines);
}

BENCHMARK(BM_Status)->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_LogPage)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ParseDiff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
