// Benchmark of the repository service's Status with its enrichment beside the
// bare git commands it runs, on the generated repository (FQ_BENCH_REPO) with
// 1,000 files changed for the run and restored afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "config/store.h"
#include "git/runner.h"
#include "service/git.h"

namespace {

// Times a service's Status plus its change enrichment against plain git processes doing the
// comparable work, on the repository named by an environment variable. Both benchmarks share one
// lazily opened session, whose runner gives the plain git side its command line, environment and
// folder. The main function changes the files before the runs and restores them afterwards. With
// the variable unset, nothing is touched and each benchmark skips with an error.
const char* repoPath() { return std::getenv("FQ_BENCH_REPO"); }

// Git with the runner's exact command line and environment, output read whole.
size_t bareGit(const fq::git::Runner& r, const std::vector<std::string>& args) {
  // These vectors own the strings that argv and envp point into, so they must stay alive and
  // unmodified until the spawn call returns.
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
  // A read returns 0 only once no write end is open, which is why the parent's copy is closed
  // first. Draining before waitpid keeps git from blocking on a full pipe.
  size_t total = 0;
  char chunk[65536];
  ssize_t n;
  while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) total += static_cast<size_t>(n);
  ::close(out[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return total;
}

struct Session {
  std::shared_ptr<fq::config::Store> cfg;
  std::unique_ptr<fq::service::Git> git;
  std::string id;
  fq::git::Runner runner;
};

// Built once, on the first call, and kept for the whole process. Callers check repoPath() first,
// since Open needs a path. A failed open is kept too, and shows as an empty id.
Session* session() {
  static Session* s = [] {
    auto* out = new Session();
    out->cfg = std::make_shared<fq::config::Store>("/nonexistent/settings.json", fq::logging::Logger{});
    out->git = std::make_unique<fq::service::Git>(out->cfg, fq::service::GitDeps{}, fq::logging::Logger{});
    auto opened = out->git->Open(fq::ctx::Background(), repoPath());
    if (!opened.ok()) return out;
    out->id = opened->ID;
    auto st = out->git->state(out->id);
    if (st.ok()) out->runner = (*st)->runner;
    out->runner.Record = nullptr;
    return out;
  }();
  return s;
}

// Picks every tenth folder: d = 0 gives /d001 and d = 99 gives /d991, each with f01 to f10, so 100
// x 10 files. The path must be set, as a null root cannot become a string.
void dirty(bool on) {
  const std::string root = repoPath();
  for (int d = 0; d < 100; ++d) {
    for (int f = 0; f < 10; ++f) {
      char rel[32];
      std::snprintf(rel, sizeof rel, "/d%03d/f%02d", d * 10 + 1, f + 1);
      if (on) std::ofstream(root + rel, std::ios::app) << "bench change\n";
    }
  }
  // The checkout takes tracked files back to their indexed content, so it also discards unstaged
  // edits that were there before the run.
  if (!on) {
    fq::git::Runner r;
    r.Path = "git";
    r.Dir = root;
    (void)r.RunOK(fq::ctx::Background(), {"checkout", "--", "."});
  }
}

void BM_ServiceStatus_Ours(benchmark::State& state) {
  if (!repoPath()) return state.SkipWithError("FQ_BENCH_REPO not set");
  Session* s = session();
  if (s->id.empty()) return state.SkipWithError("repository did not open");
  size_t changes = 0;
  for (auto _ : state) {
    auto w = s->git->Status(fq::ctx::Background(), s->id);
    if (!w.ok()) return state.SkipWithError(w.error().Text().c_str());
    auto e = s->git->EnrichChangeStats(fq::ctx::Background(), s->id, w->Changes);
    if (!e.ok()) return state.SkipWithError(e.error().Text().c_str());
    changes = e->size();
    benchmark::DoNotOptimize(changes);
  }
  // Holds the size from the last iteration, not a sum.
  state.counters["changes"] = static_cast<double>(changes);
}

void BM_ServiceStatus_Git(benchmark::State& state) {
  if (!repoPath()) return state.SkipWithError("FQ_BENCH_REPO not set");
  Session* s = session();
  if (s->id.empty()) return state.SkipWithError("repository did not open");
  // The first option stops status from writing a refreshed index back, so iterations don't alter
  // the repository.
  const std::vector<std::string> status = {"--no-optional-locks", "status", "--porcelain=v2", "--branch",
                                           "-z", "--untracked-files=all", "--find-renames"};
  const std::vector<std::string> numstat = {"diff", "--numstat", "-z", "--find-renames"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(bareGit(s->runner, status));
    benchmark::DoNotOptimize(bareGit(s->runner, numstat));
  }
}

// Ours and git's alternate so both see the same cache state.
BENCHMARK(BM_ServiceStatus_Git)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ServiceStatus_Ours)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (repoPath()) dirty(true);
  benchmark::RunSpecifiedBenchmarks();
  if (repoPath()) dirty(false);
  benchmark::Shutdown();
  return 0;
}
