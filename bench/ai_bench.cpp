// The "ai" group of `make bench`: the AI rail and the explanation dialog
// while 10,000 message chunks stream and over a finished 1 MiB answer, the
// conflict suggestions dialog with 24 cards of 24 KiB, and the change
// review's map and the branch review's scope on the generated repository
// beside the git commands they run.
#include <algorithm>
#include <cstdio>

#include "config/store.h"
#include "rooms_bench.h"
#include "screens.h"
#include "service/agent/ai.h"
#include "service/assembly/gitareas.h"

namespace fq::bench {
namespace {

using namespace screens;

// 10,000 chunks at 100 a frame give 100 timed frames. streamFrames posts in whole steps of
// kChunksPerFrame, so kChunks must stay a multiple of it, or its final count of the chunks fails.
constexpr int kChunks = 10000, kChunksPerFrame = 100, kCards = 24, kCardBytes = 24 * 1024;

// An agent that is always there: the bench hands the rail its events itself.
class StillAgent : public ports::AIAPI, public ports::AIStreamAPI {
 public:
  bool Configured() const override { return true; }
  Err GenerateCommitMessageStream(const ctx::Context&, const std::string&,
                                  const std::function<void(const model::AIEvent&)>&,
                                  ports::CommitSuggestion&) override {
    // A null Err means success: the call ends at once, sends no event and leaves the suggestion as
    // it was.
    return nullptr;
  }
};

// One chunk of about 105 bytes: 10,000 of them make a 1 MiB answer, in
// sentences and paragraphs as an agent writes them.
std::string chunk(int i) {
  char buf[160];
  // Every tenth chunk (9, 19, 29 and so on) ends a paragraph; the others run on into the next one.
  std::snprintf(buf, sizeof buf, "Chunk %05d of the streamed answer explains one more part of the staged change%s",
                i, i % 10 == 9 ? ".\n\n" : ", and then ");
  // The text is 81 bytes with a paragraph end and 89 without, so the padding adds 24 or 16 dashes
  // to reach 105. They go in before the last two characters, which keeps both newlines at the end
  // of a paragraph.
  std::string s = buf;
  while (s.size() < 105) s.insert(s.size() - 2, "-");
  return s;
}

// The window railRows and conflictRows share, with the rail already open and three staged changes
// in its status. Each of them has to put back what it opened, because the next measurement draws
// the same App.
struct AIWindow : PanelWindow {
  explicit AIWindow(const model::Repo& repo) : PanelWindow(services(), repo) {
    model::Worktree st;
    st.Staged = 3;
    app->shownState.gitStatus = st;
    app->aiPane.aiRailOpen = true;
    settle([this] { drop(); });
  }
  // Static because the constructor calls it to build the base class's argument, before any member
  // of this object exists.
  static ports::Services services() {
    ports::Services s;
    s.AI = std::make_shared<StillAgent>();
    return s;
  }
};

// Frames of one turn while its chunks arrive, `kChunksPerFrame` posted before
// each frame; with `dialog`, the explanation dialog shows the same stream.
std::vector<double> streamFrames(AIWindow& w, bool dialog, size_t& joins) {
  views::AIRail& rail = w.app->aiPane;
  rail.generateAISuggestion();
  w.take("ai.rail-draft");
  // Without a running turn the frames below would time an idle rail. The check means something
  // only if the caller left aiBusy false beforehand.
  if (!rail.aiBusy) fail("the rail started no turn");
  rail.aiOpen = dialog;
  const views::AIEventHandler onEvent = rail.aiStreamHandler();
  std::vector<double> cpu;
  size_t lastLen = 0;
  // The inner loop advances `sent`, so one pass here is one frame.
  for (int sent = 0; sent < kChunks;) {
    // The chunks are built and posted before the clock is read, so the figure leaves out the cost
    // of making them.
    for (int k = 0; k < kChunksPerFrame; ++k, ++sent) onEvent(model::AIEvent{model::AIEventKind::Message, chunk(sent), "", ""});
    // Thread CPU time around taking in the posted events and drawing the frame that shows them;
    // the drop() after it is not counted.
    const double c0 = threadCpuMillis();
    w.host->DrainMain();
    w.frame();
    cpu.push_back(threadCpuMillis() - c0);
    w.drop();
    // Joined once per frame: what the frame drew is every chunk so far.
    if (rail.aiStream.size() <= lastLen) fail("a frame did not join the chunks that arrived");
    lastLen = rail.aiStream.size();
    ++joins;
  }
  if (rail.aiStreamChunks.size() != static_cast<size_t>(kChunks)) fail("the rail kept the wrong number of chunks");
  return cpu;
}

void railRows(AIWindow& w, std::vector<Row>& rows) {
  views::AIRail& rail = w.app->aiPane;
  auto between = [&w] { w.drop(); };
  size_t joins = 0;
  rows.push_back(frameRow("AI rail, streaming",
                          "App::View, the rail while 10,000 message chunks of 105 bytes arrive, 100 before each frame "
                          "(1 MiB at the end)",
                          streamFrames(w, false, joins)));
  // Kept before the stream is cleared, to compare with the length of the finished answer below.
  const size_t streamed = rail.aiStream.size();
  // The second run has to start as the first did: streamFrames measures growth from 0, expects
  // exactly 10,000 chunks at the end, and reads aiBusy to learn whether a turn began.
  rail.aiStreamChunks.clear();
  rail.aiBusy = false;
  rail.aiOpen = false;
  rail.aiStream.clear();
  w.settle(between);
  rows.push_back(frameRow("AI explanation, streaming",
                          "App::View, the explanation dialog over the rail while the same 10,000 chunks arrive",
                          streamFrames(w, true, joins)));
  rail.aiBusy = false;
  rail.aiStreamChunks.clear();
  rail.aiStream.clear();

  std::string answer;
  for (int i = 0; i < kChunks; ++i) answer += chunk(i);
  // Both should be 10,000 x 105 = 1,050,000 bytes, so the streaming rows and the finished rows
  // draw the same amount of text. Only the lengths are compared.
  if (answer.size() != streamed) fail("the streamed answer and the finished one differ");
  rail.aiPreview = answer;
  rail.aiOpen = false;
  w.settle(between);
  const std::optional<views::ProbeItem> railBox = w.probe("ai-rail", between);
  if (!railBox) fail("the rail was not drawn");
  // Halfway across the rail and 200 pixels below its top edge, where the wheel is turned.
  const ImVec2 railAt(railBox->X + railBox->W / 2, railBox->Y + 200);
  rows.push_back(frameRow("AI rail, finished 1 MiB",
                          "App::View, the rail holding a finished 1 MiB draft, scrolling by wheel, 5 lines a frame",
                          scrollFrames(w, railAt, 100, 5, between)));
  // The long text moves from the rail's draft to the dialog's output, so the next row does not
  // also pay for the draft.
  rail.aiPreview.clear();
  rail.aiOutput = answer;
  rail.aiOpen = true;
  w.settle(between);
  const std::optional<views::ProbeItem> box = w.probe("ai-explanation", between);
  if (!box) fail("the explanation dialog was not drawn");
  rows.push_back(frameRow("AI explanation, finished 1 MiB",
                          "App::View, the explanation dialog holding a finished 1 MiB answer, scrolling by wheel, 5 "
                          "lines a frame",
                          scrollFrames(w, centre(*box), 100, 5, between)));
  // The rail is closed as well as the dialog, so the conflict rows that follow do not include its
  // drawing.
  rail.aiOpen = false;
  rail.aiOutput.clear();
  rail.aiRailOpen = false;
  w.settle(between);
}

// 24 blocks of 24 KiB a side, each with a suggestion of 24 KiB.
void conflictRows(AIWindow& w, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  views::ConflictDialog& blocks = w.app->conflicts;
  views::ConflictAI& ai = w.app->conflictAI;
  const std::string path = "src/conflicted.txt";
  // Whole lines are added until the side reaches 24,576 bytes, so it ends slightly over: "ours"
  // lines are 50 bytes, which makes 492 lines and 24,600 bytes.
  auto side = [](const char* who, int block) {
    std::string s;
    for (int line = 0; s.size() < static_cast<size_t>(kCardBytes); ++line) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%s line %04d of block %02d, as that side wrote it\n", who, line, block);
      s += buf;
    }
    return s;
  };
  blocks.conflictOpen = true;
  blocks.conflictPath = path;
  for (int i = 0; i < kCards; ++i) {
    model::ConflictBlock b;
    // Sixteen hex digits and the terminating zero. The ids run from 0000000000001000 to
    // 0000000000001017.
    char id[17];
    std::snprintf(id, sizeof id, "%016x", 0x1000 + i);
    b.ID = id;
    b.StartLine = 1 + i * 700;
    b.Ours = side("ours", i);
    b.Theirs = side("theirs", i);
    b.OursLabel = "HEAD";
    b.TheirsLabel = "feature";
    blocks.conflictBlocks.push_back(b);
    // The suggestion carries its block's ID, which is what pairs the two; the probe below looks up
    // the first card by that same ID.
    ai.conflictAISuggestions.push_back({b.ID, side("merged", i), "Keeps both sides' lines in order."});
  }
  ai.conflictAIOpen = true;
  ai.conflictAIPath = path;
  ai.conflictAIRepoID = w.app->shownState.gitRepo.ID;
  ai.conflictAIScope.Path = path;
  ai.conflictAIScope.Blocks = kCards;
  w.settle(between);
  const std::string first = "conflict-ai-edit:" + blocks.conflictBlocks.front().ID;
  const std::optional<views::ProbeItem> edit = w.probe(first, between);
  if (!edit) fail("the suggestions dialog drew no card " + first);
  // 60 pixels above the edit control's top edge, so the pointer is outside that control when the
  // wheel turns.
  const ImVec2 at(edit->X + edit->W / 2, edit->Y - 60);
  if (childScroll("conflict-ai-body") < 0) fail("the suggestions dialog has no scrolling body");
  // Checked before timing, since frames of a list that stands still would give a figure that says
  // nothing about scrolling.
  checkScrolls(w, at, *edit, between);
  rows.push_back(frameRow("AI conflict suggestions, scroll",
                          "App::View, the suggestions dialog with 24 cards of 24 KiB over the blocks dialog, scrolling "
                          "by wheel, 5 lines a frame",
                          scrollFrames(w, at, 200, 5, between)));
  ai.conflictAIOpen = false;
  blocks.conflictOpen = false;
  w.settle(between);
}

// [SECTION] the service rows

void serviceRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows) {
  // The path names no real file, so the settings of the machine running the bench do not affect
  // the figures.
  auto cfg = std::make_shared<config::Store>("/nonexistent/settings.json", logging::Logger{});
  service::AI ai(cfg, service::NewGitAreas(git), logging::Logger{}, "bench");
  const git::Runner runner = runnerOf(*git, id);
  // Filled in by `map`. The recording run comes before the row's text is built, so count(changes)
  // has its value by then.
  size_t changes = 0;
  auto map = [&] {
    auto m = ai.ReviewMap(ctx::Background(), id);
    if (!m.ok()) fail("ReviewMap: " + m.error().Text());
    changes = m->Changes.size();
  };
  const Commands mapCmds = recordCommands(*git, id, map);
  std::string names;
  for (const auto& c : mapCmds) {
    // The subcommand, after git's own options.
    auto sub = std::find_if(c.begin(), c.end(), [](const std::string& a) { return !a.starts_with("-"); });
    // Builds the list for the row's text: commands whose subcommands are "status" and "diff" give
    // "git status + git diff".
    names += (names.empty() ? "git " : " + git ") + (sub == c.end() ? std::string() : *sub);
  }
  // Its ratio moved between 1.02 and 1.20 from one whole run to another in
  // five rounds: eight.
  Row r = pairRow("AI change review, map",
                  "ReviewMap of " + count(changes) + " changes with folder headers and risk tags vs " +
                      gitCommands(mapCmds) + " (" + names + ")",
                  measurePair(8, map, replay(runner, mapCmds)));
  // The service may cost up to 15% more than the git commands it ran, replayed bare.
  r.limit = 1.15;
  rows.push_back(r);

  // A base 97 first-parent commits behind the tip, as a feature branch stands.
  const std::string base = "track0001";
  // Written by `scope` on each run, the recording one included, and read for the row's text.
  int commits = 0, files = 0;
  auto scope = [&] {
    model::BranchReviewScope s;
    if (Err err = ai.ReviewBranchScope(ctx::Background(), id, base, s)) fail("ReviewBranchScope: " + err.Text());
    commits = s.Commits;
    files = s.Files;
  };
  const Commands scopeCmds = recordCommands(*git, id, scope);
  Row b = pairRow("AI branch review, scope",
                  "ReviewBranchScope against " + base + " on the 200,000-commit history, " + count(commits) +
                      " commits and " + count(files) + " files vs " + gitCommands(scopeCmds),
                  measurePair(5, scope, replay(runner, scopeCmds)));
  b.limit = 1.15;
  rows.push_back(b);
  // Closed only after the last measurement, because `map` and `scope` both call `ai` by reference.
  ai.Close();
}

}  // namespace

// Adds the group's rows in a fixed order: rail, conflict suggestions, then service. The inner
// block destroys the window before the service rows start, so no App is alive while those are
// timed against git.
void aiRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows) {
  {
    AIWindow w(repoRecord(*git, id));
    railRows(w, rows);
    conflictRows(w, rows);
  }
  serviceRows(git, id, rows);
}

}  // namespace fq::bench
