// Blame of a 10,000-line file whose lines were changed by 1,000 commits: the
// service's blame beside the bare git command it runs, the porcelain parse on
// its own, and on the interface thread the completion that takes the lines and
// frames of the blame dialog scrolling through them, headless with real fonts.
#include "blame_bench.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "config/store.h"
#include "git/blame.h"
#include "service/core/git.h"
#include "service/repositories/repositories.h"
#include "service/tools/repotools.h"
#include "views/frame/app.h"
#include "views/frame/testhost.h"

namespace fq::bench {
namespace {

// The script below spells 10000 out by itself, in its range and in its modulo, so a change here
// must be made there too or the size check in blameRows ends the run.
constexpr int kLines = 10000;
constexpr int kFrames = 300;

// big.txt of 10,000 lines; each of 1,000 commits by one of five authors
// rewrites ten lines spread over the file.
std::string makeBlameRepo() {
  // FQ_BENCH_DATA must be set, since a string cannot be built from getenv's null. The blame
  // directory under it is deleted and rebuilt on every call.
  const std::string dir = std::string(std::getenv("FQ_BENCH_DATA")) + "/blame";
  // The script travels inside single quotes in a shell command, so it must contain none itself.
  // Commit 0 writes the whole file and commits 1 to 1,000 each chain to the one before. For k = 1
  // the rewritten lines start at index 7919, then 8916, 9913 and, wrapping round, 910.
  const std::string script = R"PY(
import sys
out = sys.stdout.buffer
def data(b):
    out.write(b"data %d\n" % len(b)); out.write(b); out.write(b"\n")
lines = [b"    value_%05d = compute(alpha, beta, gamma) + offset;\n" % i for i in range(10000)]
t = 1700000000
for k in range(1001):
    if k:
        for j in range(10):
            i = (k * 7919 + j * 997) % 10000
            lines[i] = b"    value_%05d = compute(alpha, beta, gamma) + revision_%04d;\n" % (i, k)
    t += 60
    who = b"Author %d <author%d@example.com>" % (k % 5, k % 5)
    out.write(b"commit refs/heads/work\nmark :%d\n" % (k + 1))
    out.write(b"author %s %d +0000\ncommitter %s %d +0000\n" % (who, t, who, t))
    data(b"change %d" % k)
    if k: out.write(b"from :%d\n" % k)
    out.write(b"M 100644 inline big.txt\n"); data(b"".join(lines))
)PY";
  // fast-import writes objects and the branch but no working files; the closing reset --hard puts
  // big.txt on disk, where a blame without a revision looks for it.
  const std::string cmd = "rm -rf '" + dir + "' && git init -q -b work '" + dir + "' && python3 -c '" + script +
                          "' | git -C '" + dir + "' fast-import --quiet && git -C '" + dir + "' reset -q --hard work";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "bench: cannot generate the blame repository\n");
    std::exit(1);
  }
  return dir;
}

// The window's service: the lines the real blame produced, handed over as the
// task's work would.
class BlameLines : public ports::RepoToolsAPI {
 public:
  Result<bool> BlameIgnoreRevs(const ctx::Context&, const std::string&) override { return false; }
  // Ignores every argument and returns a copy, so each of the repeated openings gets the full set.
  Result<std::vector<model::BlameLine>> Blame(const ctx::Context&, const std::string&, const std::string&, bool,
                                              bool) override {
    return lines;
  }
  std::vector<model::BlameLine> lines;
};

Row cpuRow(const std::string& goal, const std::string& what, std::vector<double> cpu, double budget) {
  Row r{goal, what, median(cpu), 0, "ms CPU", 0};
  r.budget = budget;
  return r;
}

}  // namespace

void blameRows(std::vector<Row>& rows) {
  const std::string dir = makeBlameRepo();
  auto cfg = std::make_shared<config::Store>("/nonexistent/settings.json", logging::Logger{});
  auto git = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
  service::RepoTools tools(git);
  auto opened = service::Repositories(git).Open(ctx::Background(), dir);
  if (!opened.ok()) {
    std::fprintf(stderr, "bench: %s\n", opened.error().Text().c_str());
    std::exit(1);
  }
  const std::string id = opened->ID;
  git::Runner runner;
  if (auto st = git->state(id); st.ok()) runner = (*st)->runner;
  // The runner is a copy, so clearing Record here leaves the service's own runner as it was.
  runner.Record = nullptr;

  std::vector<model::BlameLine> lines;
  auto p = measurePair(
      3,
      [&] {
        auto r = tools.Blame(ctx::Background(), id, "big.txt", false, false);
        if (r.ok()) lines = std::move(*r);
      },
      [&] { bareGit(runner, {"blame", "--porcelain", "--", "big.txt"}); });
  // A failed Blame leaves the vector untouched, so failures in all passes show up here as 0 lines.
  // Passing this check also makes the later uses of lines[0] valid.
  if (lines.size() != kLines) {
    std::fprintf(stderr, "bench: blame returned %zu lines\n", lines.size());
    std::exit(1);
  }
  rows.push_back(pairRow("blame, 10,000 lines", "Blame (git, parse, records) vs git blame --porcelain, 1,001 commits", p));

  // git runs once outside the measurement, so the seven passes time only ParseBlame on text
  // already in memory.
  auto porcelain = runner.Output(ctx::Background(), {"blame", "--porcelain", "--", "big.txt"});
  if (!porcelain.ok()) std::exit(1);
  const std::string text = *porcelain;
  const Side parse = measureSide(7, [&] { (void)git::ParseBlame(text); });
  rows.push_back(cpuRow("blame parse", "ParseBlame of the " + std::to_string(text.size() / 1024) +
                                           " KiB porcelain output, in the task",
                        parse.cpu, 0));

  // The dialog: the task's work runs off the timed thread part, its completion
  // and every frame are timed in this thread's CPU time.
  views::testing::LoadCatalogue();
  auto host = std::make_shared<views::testing::TestHost>();
  auto fake = std::make_shared<BlameLines>();
  fake->lines = lines;
  ports::Services services;
  services.Settings = std::make_shared<views::testing::MemorySettings>();
  views::testing::UseGit(services, fake);
  views::testing::Headless gui(1280, 800, true);
  auto app = views::App::New(host, ports::Meta{"bench", false, true}, services);
  // Drops whatever tasks creating the app queued, so that the loop below finds only those started
  // by openBlameRev.
  host->tasks.clear();
  // The open repository is faked by setting the state directly. The path need not exist, because
  // the BlameLines service never looks at it.
  app->shownState.gitRepo.ID = app->shownState.gitRepo.Root = "/bench/blame";
  app->shownState.gitOpening = false;
  std::vector<double> done;
  for (int i = 0; i < 5; ++i) {
    app->blame.openBlameRev("big.txt", "");
    std::shared_ptr<views::testing::TestHost::Task> task;
    for (auto& t : host->tasks)
      if (t->name == "git.blame") task = t;
    // The shared pointer taken above keeps the task alive after the list is emptied, and the next
    // pass starts with no old git.blame task to find.
    host->tasks.clear();
    if (!task) std::exit(1);
    Err err = task->work(ctx::Background());
    const double c0 = threadCpuMillis();
    task->done(err);
    done.push_back(threadCpuMillis() - c0);
  }
  rows.push_back(cpuRow("blame completion", "the git.blame completion taking 10,000 lines", done, 8));

  auto frame = [&] { gui.Frame([&] { app->View(); }); };
  // Two untimed frames let the dialog appear and lay itself out; the third runs with probes on, so
  // the position of the first row can be looked up.
  frame();
  frame();
  app->probeEnabled = true;
  frame();
  const views::ProbeItem* first = views::testing::FindProbe(*app, "blame:1 " + lines[0].Hash.substr(0, 7));
  if (!first) {
    std::fprintf(stderr, "bench: the blame dialog drew no rows\n");
    std::exit(1);
  }
  // Halfway across the first row and 60 pixels below its top, so the pointer rests over the list
  // and the wheel goes to it.
  const ImVec2 over(first->X + first->W / 2, first->Y + 60);
  // Probes stay off during the timed frames so that recording them does not count towards the
  // cost.
  app->probeEnabled = false;
  std::vector<double> frames;
  for (int i = 0; i < kFrames; ++i) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = over;
    // Negative values scroll down. ImGui resets the wheel at the end of each frame, so it has to
    // be set again every time; 300 frames give 1,500 steps in all.
    io.MouseWheel = -5;
    const double c0 = threadCpuMillis();
    frame();
    frames.push_back(threadCpuMillis() - c0);
  }
  // The scrolling reached the far part of the file.
  app->probeEnabled = true;
  frame();
  // Here finding the first row is the failure: it would still be drawn only if the list had stayed
  // near the top.
  if (views::testing::FindProbe(*app, "blame:1 " + lines[0].Hash.substr(0, 7))) {
    std::fprintf(stderr, "bench: the blame list did not scroll\n");
    std::exit(1);
  }
  // Ascending order puts the slowest frame last, where back() reads it for the label; the median
  // does not depend on the order.
  std::sort(frames.begin(), frames.end());
  char what[160];
  std::snprintf(what, sizeof what, "App::View, blame dialog scrolling 10,000 rows by wheel; %d frames, worst %.2f ms",
                kFrames, frames.back());
  rows.push_back(cpuRow("blame dialog frame", what, frames, 8));
}

}  // namespace fq::bench
