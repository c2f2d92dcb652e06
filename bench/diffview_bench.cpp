// The diff viewer on the interface thread with a 200,000-line diff: the
// completion that applies a loaded diff, and frames scrolling through it in the
// unified, side-by-side and wrapped layouts, with and without a selection of
// the code text, headless. Prints one table.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "views/frame/app.h"
#include "views/ui/diff_find.h"
#include "views/frame/testhost.h"

namespace {

using clk = std::chrono::steady_clock;
using namespace fq;

// The diff the bench repository gives for its big file (scripts/bench.sh and
// scripts/bench-changes.py): every one of its 100,000 lines rewritten, so git
// writes one hunk of the 100,000 removed lines followed by the 100,000 added
// ones, "big line N" and "big line N changed". Short lines are the hard case
// for memory over the text: what each line costs beyond its bytes weighs most.
model::Diff bigDiff() {
  constexpr int kFileLines = 100000;
  model::Diff d;
  d.Path = d.OldPath = d.NewPath = "d000/f00";
  d.Fingerprint = "fp";
  d.Additions = d.Deletions = kFileLines;
  model::Hunk h;
  h.Header = "@@ -1,100000 +1,100000 @@";
  h.OldStart = h.NewStart = 1;
  h.OldLines = h.NewLines = kFileLines;
  h.Lines.reserve(2 * kFileLines);
  for (int i = 0; i < kFileLines; ++i)
    h.Lines.push_back({.Kind = '-', .Text = "big line " + std::to_string(i), .OldNo = i + 1, .NewNo = 0});
  for (int i = 0; i < kFileLines; ++i)
    h.Lines.push_back({.Kind = '+', .Text = "big line " + std::to_string(i) + " changed", .OldNo = 0, .NewNo = i + 1});
  d.Hunks.push_back(std::move(h));
  return d;
}

class BenchGit : public ports::ChangesAPI {
 public:
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest&) override { return diff; }
  model::Diff diff;
};

double ms(clk::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

long rssKiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// Resident memory once the allocator has handed its free pages back, so what
// a freed diff left behind in the heap does not count as held.
long heldKiB() {
  malloc_trim(0);
  return rssKiB();
}

// The diff's text: every line's and header's bytes, without markers.
size_t textBytes(const model::Diff& d) {
  size_t n = 0;
  for (const model::Hunk& h : d.Hunks) {
    n += h.Header.size();
    for (const model::DiffLine& l : h.Lines) n += l.Text.size();
  }
  return n;
}

void printHeld(const char* when, long kib, size_t text) {
  const double mib = static_cast<double>(kib) / 1024;
  std::printf("| memory over the opened state %s | %.0f MiB, %.1f× the diff text (%.1f MB) |\n", when, mib,
              static_cast<double>(kib) * 1024 / static_cast<double>(text), static_cast<double>(text) / 1e6);
}

}  // namespace

int main() {
  views::testing::LoadCatalogue();
  auto host = std::make_shared<views::testing::TestHost>();
  auto git = std::make_shared<BenchGit>();
  git->diff = bigDiff();
  ports::Services s;
  s.Settings = std::make_shared<views::testing::MemorySettings>();
  views::testing::UseGit(s, git);
  views::testing::Headless gui(1280, 800, true);
  auto app = views::App::New(host, ports::Meta{"bench", false, true}, s);
  host->tasks.clear();
  app->shownState.gitRepo.ID = app->shownState.gitRepo.Root = "/bench";
  app->shownState.gitSelectedPath = "d000/f00";
  app->workbench.workbenchTab = views::WorkbenchTab::Changes;
  // The opened state: the window drawn once, before any diff is loaded.
  gui.Frame([&] { app->View(); });
  const size_t text = textBytes(git->diff);
  const long before = heldKiB();

  std::printf("| Diff viewer, 200,000-line diff, headless | Figure |\n|---|---|\n");
  for (bool split : {false, true}) {
    app->prefs.gitDiffSplit = split;
    app->diffView.loadGitDiff();
    auto task = host->tasks.back();
    host->tasks.clear();
    const auto w0 = clk::now();
    ctx::Context c = ctx::Background();
    Err err = task->work(c);
    const auto w1 = clk::now();
    task->done(err);
    const auto w2 = clk::now();
    // The shown diff it replaced is freed by a task of its own.
    for (auto& t : host->tasks)
      if (t->name == "git.diff.release") (void)t->work(c);
    host->tasks.clear();
    std::printf("| %s: load work (rows, the widest text, change runs%s), off the interface thread | %.1f ms |\n",
                split ? "split" : "unified", split ? ", side-by-side rows" : "", ms(w1 - w0));
    std::printf("| %s: completion applying it on the interface thread | %.2f ms |\n", split ? "split" : "unified",
                ms(w2 - w1));
    // Each layout's own figure: the split load replaces the unified one.
    task.reset();
    printHeld(split ? "after the split load" : "after the unified load", heldKiB() - before, text);
  }

  // 300 frames scrolled by the mouse wheel, each one's time.
  auto scrollFrames = [&] {
    std::vector<double> frames;
    for (int i = 0; i < 300; ++i) {
      ImGui::GetIO().MouseWheel = -5;
      ImGui::GetIO().MousePos = ImVec2(800, 400);
      const auto t0 = clk::now();
      gui.Frame([&] { app->View(); });
      frames.push_back(ms(clk::now() - t0));
    }
    return frames;
  };
  struct layout {
    const char* name;
    bool split, wrap;
  };
  for (const layout& l : {layout{"unified", false, false}, layout{"split", true, false}, layout{"wrapped unified", false, true}}) {
    app->prefs.gitDiffSplit = l.split;
    app->prefs.gitDiffWrap = l.wrap;
    // The first frame measures widths and heights for this layout.
    const auto f0 = clk::now();
    gui.Frame([&] { app->View(); });
    const double first = ms(clk::now() - f0);
    const std::vector<double> frames = scrollFrames();
    std::printf("| %s: first frame (measures this layout) | %.1f ms |\n", l.name, first);
    std::printf("| %s: scrolling frames, median / 99th percentile / max | %.2f / %.2f / %.2f ms |\n", l.name,
                percentile(frames, 0.5), percentile(frames, 0.99), percentile(frames, 1.0));
  }

  // What the frames handed to workers to free, freed as a worker would.
  for (auto& t : host->tasks)
    if (t->name == "git.diff.release") (void)t->work(ctx::Background());
  host->tasks.clear();
  printHeld("after the frames of every layout", heldKiB() - before, text);

  // The code text's selection: frames without one, then every row selected
  // and copied, then frames scrolling with every row selected.
  app->prefs.gitDiffSplit = app->prefs.gitDiffWrap = false;
  app->diffView.codeSelection.clear();
  gui.Frame([&] { app->View(); });
  const std::vector<double> plain = scrollFrames();
  std::printf("| diff 200k lines, no selection: frame, median / 99th percentile / max | %.2f / %.2f / %.2f ms |\n",
              percentile(plain, 0.5), percentile(plain, 0.99), percentile(plain, 1.0));
  // Select all, then Copy: the interface thread's part of each step, and the
  // worker's that builds the text, in CPU time of the thread that runs it.
  host->tasks.clear();
  const double s0 = threadCpuMs();
  app->diffView.codeSelection.selectAll(app->diffView.diffTextRows());
  const double selectMs = threadCpuMs() - s0;
  const double c0 = threadCpuMs();
  app->diffView.copyDiffSelection();
  const double copyMs = threadCpuMs() - c0;
  if (host->tasks.size() != 1 || host->tasks.back()->name != "diff.copy") {
    std::fprintf(stderr, "bench: the copy of every row went to no worker\n");
    return 1;
  }
  auto copyTask = host->tasks.back();
  host->tasks.clear();
  const double w0 = threadCpuMs();
  ctx::Context cc = ctx::Background();
  Err copyErr = copyTask->work(cc);
  const double workMs = threadCpuMs() - w0;
  const double d0 = threadCpuMs();
  copyTask->done(copyErr);
  const double doneMs = threadCpuMs() - d0;
  const size_t copiedBytes = host->copied.empty() ? 0 : host->copied.back().size();
  std::printf("| select all + copy 200k lines (%.1f MB), interface thread: select all / copy / its completion | %.2f / %.2f / %.2f ms CPU |\n",
              static_cast<double>(copiedBytes) / 1e6, selectMs, copyMs, doneMs);
  std::printf("| select all + copy 200k lines: the worker building the text | %.1f ms CPU |\n", workMs);
  const std::vector<double> selected = scrollFrames();
  std::printf("| diff 200k lines, every row selected: frame, median / 99th percentile / max | %.2f / %.2f / %.2f ms |\n",
              percentile(selected, 0.5), percentile(selected, 0.99), percentile(selected, 1.0));
  app->diffView.codeSelection.clear();

  // The find bar: one search per change of its key, then frames drawing the
  // highlighted rows with the result taken from the cache.
  app->prefs.gitDiffWrap = false;
  app->diffView.openDiffFind();
  // The query is set here, not typed: a focused field would keep its own copy.
  app->diffView.gitDiffFindFocus = false;
  struct find {
    const char* name;
    const char* query;
  };
  for (bool split : {false, true}) {
    app->prefs.gitDiffSplit = split;
    gui.Frame([&] { app->View(); });  // the side-by-side rows are built by the layout, not by the search
    for (const find& f : {find{"every line", "BIG"}, find{"one line", "line 12345 "}, find{"no line", "zeta"}}) {
      app->diffView.gitDiffFindQuery = f.query;
      const auto s0 = clk::now();
      const size_t n = app->diffView.diffFindMatches().size();
      const double search = ms(clk::now() - s0);
      const std::vector<double> frames = scrollFrames();
      std::printf("| find, %s, %s (%zu rows): the search / frames median, 99th percentile, max | %.1f ms / %.2f, %.2f, %.2f ms |\n",
                  split ? "split" : "unified", f.name, n, search, percentile(frames, 0.5), percentile(frames, 0.99),
                  percentile(frames, 1.0));
    }
  }
  // Lines with non-ASCII bytes take the Unicode lower case.
  std::vector<std::string> accented;
  accented.reserve(200000);
  for (int i = 0; i < 200000; ++i)
    accented.push_back("    Éléments_" + std::to_string(i) + " = compute(alpha, beta, gamma) + décalage;");
  const std::string lower = views::lowerText("BETA");
  const auto a0 = clk::now();
  size_t hits = 0;
  for (const std::string& line : accented) hits += views::lineContainsLower(line, lower);
  std::printf("| find: matching 200,000 lines with non-ASCII letters (Unicode lower case, %zu hits) | %.1f ms |\n", hits,
              ms(clk::now() - a0));
  return 0;
}
