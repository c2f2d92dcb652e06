// The benchmark harness.
#include "harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fq::bench {

// Spawns commands, times them against each other and turns the figures into table rows. runProgram
// is the one place that starts a measured child directly, and bareGit feeds it git's command line.
// measureSide and measurePair take their samples through timed, which reads cpuMillis and the
// steady clock around each call. pairRow reduces a Pair to medians and a ratio, and printRows and
// writeRows output the finished rows. Nothing is shared between calls except the process's own CPU
// counters, so only differences between two readings mean anything.
ChildRun runProgram(const git::Runner& r, const std::string& program, const std::vector<std::string>& args,
                    const std::string* input) {
  ChildRun out;
  std::string inputPath = "/dev/null";
  if (input) {
    char tmpl[] = "/tmp/fq-bench-stdin-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) return out;
    // A short write counts as a failure, so the child is not started on truncated input; the
    // caller then gets a ChildRun with no bytes.
    const bool written = ::write(fd, input->data(), input->size()) == static_cast<ssize_t>(input->size());
    ::close(fd);
    inputPath = tmpl;
    if (!written) {
      ::unlink(tmpl);
      return out;
    }
  }
  std::vector<std::string> env = r.env();
  // argv and envp hold bare pointers into these strings, so both vectors must stay alive and
  // unchanged until the spawn has returned. `args` excludes the program name, which goes in as
  // argv[0].
  std::vector<std::string> line = args;
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (auto& a : line) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return out;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // File actions run in the child in the order added: standard output must become the pipe before
  // the program starts.
  posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
  if (input) posix_spawn_file_actions_addopen(&fa, 0, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
  if (!r.Dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, r.Dir.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The child has already opened the file by now, so removing its name leaves its standard input
  // readable and no file behind.
  if (input) ::unlink(inputPath.c_str());
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return out;
  }
  char chunk[65536];
  ssize_t n;
  // The pipe is drained before wait4, because a child that fills it would block on its write and
  // never exit. The loop ends once the write ends are closed, this process's own copy included.
  while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) {
    // Each append takes at most 256 bytes and happens only below 256, so head can reach 511 bytes:
    // 255 held, then 256 more.
    if (out.head.size() < 256) out.head.append(chunk, std::min<size_t>(static_cast<size_t>(n), 256));
    out.bytes += static_cast<size_t>(n);
  }
  ::close(pipeFds[0]);
  struct rusage ru {};
  ::wait4(pid, &out.status, 0, &ru);
  // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB.
  out.maxRssMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return out;
}

ChildRun bareGit(const git::Runner& r, const std::vector<std::string>& args, const std::string* input) {
  return runProgram(r, r.Path.empty() ? "git" : r.Path, r.commandLine(args), input);
}

double millisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sorts its own copy, so the caller's samples keep their round order, which roundRatio relies on.
// An even count averages the middle two: 4, 1, 3, 2 gives 2.5. No samples give 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double cpuMillis() {
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  struct rusage self {}, children {};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// Both readings of a difference must come from the same thread, since each thread has its own
// clock.
double threadCpuMillis() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string makeRepo(const std::string& name, const std::string& stream, const std::vector<std::string>& then) {
  const char* data = std::getenv("FQ_BENCH_DATA");
  if (!data) {
    std::fprintf(stderr, "bench: FQ_BENCH_DATA is not set (run scripts/bench.sh)\n");
    std::exit(2);
  }
  const std::string dir = std::string(data) + "/" + name;
  // The helper writes fast-import's counted form, so data(b"hi") emits "data 2", a line end, "hi"
  // and a line end. The count is in bytes, not characters.
  const std::string script = "import sys\nout = sys.stdout.buffer\n"
                             "def data(b):\n"
                             "    out.write(b\"data %d\\n\" % len(b)); out.write(b); out.write(b\"\\n\")\n" +
                             stream;
  // The script sits inside single quotes for the shell, so `stream` must contain none. An older
  // repository of the same name is deleted first. fast-import writes objects and refs but leaves
  // the work tree alone, hence the hard reset to "work".
  std::string cmd = "rm -rf '" + dir + "' && git init -q -b work '" + dir + "' && python3 -c '" + script +
                    "' | git -C '" + dir + "' fast-import --quiet && git -C '" + dir + "' reset -q --hard work";
  // Each entry is pasted in as shell text, so its arguments need their own quoting; the first that
  // fails stops the chain.
  for (const std::string& t : then) cmd += " && git -C '" + dir + "' " + t;
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "bench: cannot generate the %s repository\n", name.c_str());
    std::exit(1);
  }
  return dir;
}

namespace {

void timed(const std::function<void()>& fn, std::vector<double>& cpu, std::vector<double>& wall) {
  // The CPU readings enclose the wall-clock ones. A child's time shows up only once it has been
  // waited for, so fn must reap whatever it starts.
  const double c0 = cpuMillis();
  auto t0 = Clock::now();
  fn();
  wall.push_back(millisSince(t0));
  cpu.push_back(cpuMillis() - c0);
}

}  // namespace

Side measureSide(int rounds, const std::function<void()>& fn) {
  Side s;
  for (int i = 0; i < rounds; ++i) timed(fn, s.cpu, s.wall);
  return s;
}

Pair measurePair(int rounds, const std::function<void()>& ours, const std::function<void()>& git,
                 const std::function<void()>& before) {
  Pair p;
  auto side = [&](const std::function<void()>& fn, std::vector<double>& cpu, std::vector<double>& wall) {
    if (before) before();
    timed(fn, cpu, wall);
  };
  // As many rounds of each order: with one more of either, a machine that
  // slows or warms up through the rounds leans every figure toward that order,
  // the median of the rounds' ratios included.
  rounds += rounds % 2;
  for (int i = 0; i < rounds; ++i) {
    // Even rounds run git first and odd rounds ours, so 5 requested rounds become 6 with three of
    // each order.
    if (i % 2 == 0) {
      side(git, p.git, p.gitWall);
      side(ours, p.ours, p.oursWall);
    } else {
      side(ours, p.ours, p.oursWall);
      side(git, p.git, p.gitWall);
    }
  }
  return p;
}

double Pair::roundRatio() const {
  std::vector<double> each;
  // Index i is the same round in both vectors, as each side adds one sample per round. Ours 10 and
  // 30 against git 5 and 20 give 2 and 1.5, so 1.75. Rounds where git measured 0 are skipped; if
  // none remain the result is 0 and Row::ratio falls back to the medians.
  for (size_t i = 0; i < ours.size() && i < git.size(); ++i)
    if (git[i] > 0) each.push_back(ours[i] / git[i]);
  return median(std::move(each));
}

Row pairRow(const std::string& goal, const std::string& what, const Pair& p, double limit) {
  Row r{goal, what, p.oursMedian(), p.gitMedian(), "ms CPU", limit};
  r.oursWall = median(p.oursWall);
  r.gitWall = median(p.gitWall);
  r.roundRatio = p.roundRatio();
  return r;
}

void printRows(const std::vector<Row>& rows) {
  std::printf("\n%-34s %12s %12s %8s %6s %12s %12s  %s\n", "goal", "ours", "git", "ratio", "limit", "ours wall",
              "git wall", "what");
  for (const Row& r : rows) {
    // For a measured pair this is the median of the rounds' ratios, so it can differ from the
    // quotient of the two figures printed beside it.
    const double ratio = r.ratio();
    char ours[32], git[32], ratioText[16], limit[16], oursWall[32], gitWall[32];
    std::snprintf(ours, sizeof ours, "%.1f %s", r.ours, r.unit.c_str());
    if (r.git > 0) {
      std::snprintf(git, sizeof git, "%.1f %s", r.git, r.unit.c_str());
      std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
    } else {
      std::snprintf(git, sizeof git, "-");
      std::snprintf(ratioText, sizeof ratioText, "-");
    }
    if (r.limit > 0)
      std::snprintf(limit, sizeof limit, "%.2fx", r.limit);
    else if (r.budget > 0)
      std::snprintf(limit, sizeof limit, "<%g", r.budget);
    else
      std::snprintf(limit, sizeof limit, "-");
    std::snprintf(oursWall, sizeof oursWall, "-");
    std::snprintf(gitWall, sizeof gitWall, "-");
    if (r.oursWall > 0) std::snprintf(oursWall, sizeof oursWall, "%.1f ms", r.oursWall);
    if (r.gitWall > 0) std::snprintf(gitWall, sizeof gitWall, "%.1f ms", r.gitWall);
    // A limit takes precedence over a budget. Meeting the limit exactly is ok, while a figure
    // equal to its budget is OVER. The unrounded ratio is compared, so 1.104 against 1.10 prints
    // as 1.10x and still reads OVER.
    const char* verdict = r.limit > 0    ? (ratio <= r.limit ? " ok" : " OVER")
                          : r.budget > 0 ? (r.ours < r.budget ? " ok" : " OVER")
                                         : "";
    std::printf("%-34s %12s %12s %8s %6s %12s %12s  %s%s\n", r.goal.c_str(), ours, git, ratioText, limit, oursWall,
                gitWall, r.what.c_str(), verdict);
  }
  std::fflush(stdout);
}

void writeRows(const std::string& path, const std::vector<std::string>& groups, const std::vector<Row>& rows) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    return;
  }
  // Tabs and line ends inside a text would break the line format.
  auto clean = [](std::string t) {
    std::replace(t.begin(), t.end(), '\t', ' ');
    std::replace(t.begin(), t.end(), '\n', ' ');
    return t;
  };
  for (const auto& g : groups) std::fprintf(f, "group\t%s\n", g.c_str());
  for (const Row& r : rows) {
    // Fields are positional, so their order must match what the reader of the file expects. A
    // ratio of 0 means the row has no git figure to compare with.
    std::fprintf(f, "row\t%s\t%s\t%s\t%.3f\t%.3f\t%s\t%.2f\t%g\t%.4f\n", r.group.c_str(), clean(r.goal).c_str(),
                 clean(r.what).c_str(), r.ours, r.git, clean(r.unit).c_str(), r.limit, r.budget, r.ratio());
  }
  std::fclose(f);
}

}  // namespace fq::bench
