// The benchmark harness: bare git runs with the runner's exact command line,
// wall-clock pairs that alternate which side runs first, medians and ratios.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "git/runner.h"

namespace fq::bench {

struct ChildRun {
  size_t bytes = 0;      // standard output read
  std::string head;      // its first bytes
  // Peak resident memory as wait4 reports it: since the child was spawned
  // through vfork, never below this bench process's own peak at that time.
  double maxRssMiB = 0;
  int status = 0;
};

// Runs `program` (git when empty) with the runner's full command line and
// environment in its folder, reads standard output whole and reports the
// child's peak memory: what our layer adds is everything else.
// `input`, when given, is the child's standard input (read from a file, so a
// large one cannot stall against the output pipe).
ChildRun bareGit(const git::Runner& r, const std::vector<std::string>& args, const std::string* input = nullptr);
// Runs an arbitrary program with the runner's environment and folder.
ChildRun runProgram(const git::Runner& r, const std::string& program, const std::vector<std::string>& argv,
                    const std::string* input = nullptr);

using Clock = std::chrono::steady_clock;
double millisSince(Clock::time_point t0);
double median(std::vector<double> v);

// One measured pair: `rounds` rounds (an odd count rounded up to the next even
// one), each running both sides once, the side that goes first alternating
// from round to round so both meet the same load
// and cache state. Each side is timed twice: wall clock, and CPU time (user
// and system, of this process and of every child it waited for), so git's
// children count on both sides. CPU time is what the table judges: on a
// machine shared with other work it moves far less than wall time does.
struct Pair {
  std::vector<double> ours, git;        // CPU milliseconds
  std::vector<double> oursWall, gitWall;
  double oursMedian() const { return median(ours); }
  double gitMedian() const { return median(git); }
  double ratio() const { return oursMedian() / gitMedian(); }
  // The median of each round's own ratio: both sides of a round met the
  // same load, so a burst of other work moves a round's two figures together
  // where it would move one side's median alone.
  double roundRatio() const;
};
// `before`, when given, runs untimed ahead of every timed side: it puts back
// what a side changed (a rewritten branch), so each side starts the same.
Pair measurePair(int rounds, const std::function<void()>& ours, const std::function<void()>& git,
                 const std::function<void()>& before = {});
// One side alone, for a figure with no git command beside it: the CPU and the
// wall-clock milliseconds of each of `rounds` calls.
struct Side {
  std::vector<double> cpu, wall;
};
Side measureSide(int rounds, const std::function<void()>& fn);
// CPU milliseconds used so far by this process and its waited-for children.
double cpuMillis();
// CPU milliseconds used so far by the calling thread alone: what a frame or a
// completion costs the interface thread, without the logger's or other threads' work.
double threadCpuMillis();

// Makes FQ_BENCH_DATA/<name> a new repository on branch "work" from the
// fast-import stream that `stream` writes (Python, given `out` and
// `data(b)`), checked out; each of `then` is one more git command run in it.
std::string makeRepo(const std::string& name, const std::string& stream, const std::vector<std::string>& then);

// One row of the printed table.
struct Row {
  std::string goal;     // e.g. "diff, big file"
  std::string what;     // what the two sides do
  double ours = 0, git = 0;
  std::string unit;     // "ms", "MiB", "MB/s"
  double limit = 0;     // the goal's ratio; 0 for a figure without one
  double budget = 0;    // the goal's ceiling in `unit`, for a figure judged on its own; 0 for none
  double oursWall = 0, gitWall = 0;  // wall-clock medians of a timed row
  std::string group = {};  // the group that measured it ("status"), set by main
  double roundRatio = 0;   // of a measured pair: the median of its rounds' ratios
  // What the row is judged on: its rounds' median ratio where it has rounds,
  // its two figures' ratio otherwise.
  double ratio() const { return roundRatio > 0 ? roundRatio : git > 0 ? ours / git : 0; }
};
// A row of a measured pair: both sides' CPU medians, their wall-clock medians
// and the median of the rounds' ratios.
Row pairRow(const std::string& goal, const std::string& what, const Pair& p, double limit = 0);
void printRows(const std::vector<Row>& rows);
// The groups run and their rows, tab-separated, for scripts/bench.sh to turn
// into the README's table: "group\tNAME" per group run, then one line per row:
// "row\tgroup\tgoal\twhat\tours\tgit\tunit\tlimit\tbudget\tratio".
void writeRows(const std::string& path, const std::vector<std::string>& groups, const std::vector<Row>& rows);

}  // namespace fq::bench
