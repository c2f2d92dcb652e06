// The change review: path rules and risk tags, the file choice, the agent
// identity, the change map of a real repository, and reviews sent to the
// scripted agent with their receipts, budgets and fingerprints; and the diff
// explanation, which sends one file the same way.
#include <filesystem>

#include "base/text.h"
#include "service/agent/ai_fixture_test.h"
#include "service/recovery/snapfs.h"

namespace fq::service {
namespace {

using testsupport::AIFeatureTest;

// Checks the change review and the diff explanation at two levels. The plain tests feed tables of
// paths, changes and settings to the rule functions, with no repository. The fixture tests edit a
// small committed repository, open it and call the AI service. Those that need replies or read
// requests first configure the scripted agent, then look at its log to see the prompt that arrived
// and the reads that were answered. Prompts are compared to the byte where digests depend on them.
TEST(AIReviewRules, PathTests) {
  struct pathCase {
    std::string path;
    bool secret, generated, source;
  };
  const std::vector<pathCase> cases = {
      {".env", true, false, false},
      {"conf/.env.local", true, false, false},
      {".envrc", false, false, false},
      {"CREDENTIALS.md", false, false, false},
      {"docs/credentials.txt", true, false, false},
      {"keys/server.PEM", true, false, false},
      {"a/b.key", true, false, false},
      {"id_ed25519", true, false, false},
      {"id_ed25519.pub", false, false, false},
      {"dist/app.js", false, true, true},
      {"build", false, true, false},
      {"src/build.go", false, false, true},
      {"Cargo.lock", false, true, false},
      {"web/node_modules/x/index.js", false, true, true},
      {"ui/app.min.js", false, true, true},
      {"api/v1.pb.go", false, true, true},
      {"x/types.generated.ts", false, true, true},
      {"store_test.go", false, false, false},
      {"test_util.py", false, false, false},
      {"a.spec.ts", false, false, false},
      {"a.spec.jsx", false, false, true},
      {"MAIN.GO", false, false, false},
      {"lib.mjs", false, false, true},
      {"notes.txt", false, false, false},
      {"dir/", false, false, false},
  };
  // Every path goes through all three rules, so a row also shows which of them must stay silent.
  // "dist/app.js" is generated and source at once, while "store_test.go" is neither.
  for (const auto& c : cases) {
    EXPECT_EQ(looksSecretPath(c.path), c.secret) << c.path;
    EXPECT_EQ(looksGeneratedPath(c.path), c.generated) << c.path;
    EXPECT_EQ(isSourcePath(c.path), c.source) << c.path;
  }
}

// The lists are compared in order and must have the clean form of change paths: a file in the root
// gets "test_util.py", not "./test_util.py". Files of other kinds, or without an extension, have
// no candidates.
TEST(AIReviewRules, TestCandidates) {
  struct candCase {
    std::string path;
    std::vector<std::string> want;
  };
  const std::vector<candCase> cases = {
      {"util.py", {"test_util.py", "util_test.py"}},
      {"pkg/store.go", {"pkg/store_test.go"}},
      {"src/App.tsx", {"src/App.test.tsx", "src/App.spec.tsx", "src/__tests__/App.test.tsx", "src/__tests__/App.spec.tsx"}},
      {"a/b/x.cjs", {"a/b/x.test.cjs", "a/b/x.spec.cjs", "a/b/__tests__/x.test.cjs", "a/b/__tests__/x.spec.cjs"}},
      {"README.md", {}},
      {"Makefile", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(testCandidates(c.path), c.want) << c.path;
}

TEST(AIReviewRules, RiskTags) {
  struct riskCase {
    std::string path;
    bool binary;
    int lines;
    // The paths changed along with this one; they stand in for the candidate set.
    std::set<std::string> others;
    std::vector<std::string> want;
  };
  // The rows sit on the borders: 399 lines are not large and 400 are, one of several possible test
  // names is enough, and a test name differing only in case does not count.
  const std::vector<riskCase> cases = {
      {"store.go", false, 10, {"store_test.go"}, {}},
      {"store.go", false, 10, {"other_test.go"}, {"test-missing"}},
      {"util.py", false, 1, {"util_test.py"}, {}},
      {"src/App.tsx", false, 1, {"src/__tests__/App.spec.tsx"}, {}},
      {"src/App.tsx", false, 1, {"src/__tests__/app.spec.tsx"}, {"test-missing"}},
      {"dist/app.js", false, 0, {}, {"generated", "test-missing"}},
      {"dist/logo.png", true, 400, {}, {"binary", "generated", "large"}},
      {".env", false, 399, {}, {"secret"}},
      {"notes.txt", false, 400, {}, {"large"}},
      {"a.spec.ts", false, 0, {}, {}},
  };
  for (const auto& c : cases) {
    model::Change ch;
    ch.Path = c.path;
    ch.Binary = c.binary;
    // An odd count is split unevenly, 399 into 199 and 200, so neither half reaches the limit and
    // the tag must come from their sum.
    ch.Additions = c.lines / 2;
    ch.Deletions = c.lines - c.lines / 2;
    // The map's candidate set holds the file itself too, and that must not pass for its test.
    std::set<std::string> all = c.others;
    all.insert(c.path);
    EXPECT_EQ(reviewRisks(all, ch), c.want) << c.path;
  }
}

TEST(AIReviewRules, FileChoice) {
  std::vector<model::Change> cands(3);
  cands[0].Path = "a";
  cands[1].Path = "b";
  cands[2].Path = "c";
  struct choiceCase {
    std::vector<std::string> paths;
    std::string msg;
    std::vector<std::string> want;
  };
  // A list holding only blanks is not an empty list, so it gets the message for unmatched files.
  // The last row shows trimming, a duplicate and an order that comes from the candidates: "c", " a
  // ", "c" gives "a", "c".
  const std::vector<choiceCase> cases = {
      {{}, "no files selected", {}},
      {{" ", ""}, "selected files are not in the current changes", {}},
      {{"z"}, "selected files are not in the current changes", {}},
      {{"a", "z"}, "some selected files are no longer changed", {}},
      {{"c", " a ", "c"}, "", {"a", "c"}},
  };
  for (const auto& c : cases) {
    auto r = selectChanges(cands, c.paths);
    // A row with a message expects a refusal and ends there; an empty message marks the row that
    // succeeds.
    if (!c.msg.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::Validation));
      EXPECT_EQ(apperr::AsError(r.error())->Msg, c.msg);
      EXPECT_EQ(apperr::AsError(r.error())->Op, "ai.review");
      continue;
    }
    ASSERT_OK(r);
    std::vector<std::string> got;
    for (const auto& ch : *r) got.push_back(ch.Path);
    EXPECT_EQ(got, c.want);
  }
}

TEST(AIReviewRules, Identity) {
  fq::testing::TempDir t;
  auto cfg = std::make_shared<config::Store>((t / "settings.json").string(), logging::Logger{});
  // No git areas are needed, because the identity is read from settings and environment alone.
  auto ai = NewAI(cfg, {}, logging::Logger{}, "1");
  struct identityCase {
    std::string name;
    std::function<void(config::Settings&)> set;
    const char* env;
    std::string agent, model;
  };
  // The rows climb the order of precedence: nothing, environment, section, profile. The section
  // row sets the variable as well and expects it to lose.
  const std::vector<identityCase> cases = {
      {"nothing", [](config::Settings&) {}, nullptr, ".", ""},
      {"environment only", [](config::Settings&) {}, " /opt/agents/envagent ", "envagent", ""},
      {"section", [](config::Settings& s) {
         s.AI.Command = " /usr/bin/sect ";
         s.AI.Model = " m1 ";
       }, "envagent", "sect", "m1"},
      {"active profile over the section", [](config::Settings& s) {
         s.AI.Command = "sect";
         s.AI.Model = "m1";
         s.AI.Profiles = {config::AgentProfile{"a", "A", "C:\\tools\\first.exe", {}, "", {}},
                          config::AgentProfile{"b", "B", "/x/second", {}, "m2", {}}};
         s.AI.ActiveProfile = "b";
       }, nullptr, "second", "m2"},
      {"unknown active profile takes the first", [](config::Settings& s) {
         s.AI.Model = "m1";
         // The blank model counts as unset after trimming, so "m1" from the section stays while
         // the command comes from the profile.
         s.AI.Profiles = {config::AgentProfile{"a", "A", "C:\\tools\\first.exe", {}, " ", {}}};
         s.AI.ActiveProfile = "zz";
       }, nullptr, "first.exe", "m1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(cfg->Update([&](config::Settings& s) {
      // The section is reset before each row, otherwise the profiles of one row would decide the
      // next.
      s.AI = config::AISettings{};
      c.set(s);
      return Err();
    }).second);
    // Scoped to the loop body, so the value lasts for one row.
    fq::testing::ScopedEnv env("FERNQUILL_ACP_COMMAND", c.env);
    auto [agent, model] = ai->reviewIdentity();
    EXPECT_EQ(agent, c.agent);
    EXPECT_EQ(model, c.model);
  }
}

// Gives each test a repository with one commit named "base". Tests write over these files or add
// new ones, so the expected counts and hunks follow from the contents below.
class AIReviewTest : public AIFeatureTest {
 protected:
  void SetUp() override {
    AIFeatureTest::SetUp();
    repo.FromTemplate("ai-review", [](fq::testing::GitRepo& r) {
      r.Init();
      std::string big;
      // Numbered lines are all different, so rewriting every one of them must show as 300 added
      // and 300 deleted.
      for (int i = 0; i < 300; ++i) big += "line " + std::to_string(i) + "\n";
      r.Write("README.md", "readme\n");
      r.Write("a/b/c.txt", "c\n");
      r.Write("a/top.txt", "t\n");
      r.Write("big.txt", big);
      r.Write("store.go", "package x\n");
      // The length is spelled out because the data holds zero bytes, where a plain C string would
      // end: eight bytes of signature and three more make 11. The zeros also make git treat the
      // file as binary.
      r.Write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
      r.Commit("base");
    });
  }
};

TEST_F(AIReviewTest, MapOfTheUncommittedChanges) {
  std::string changed;
  for (int i = 0; i < 300; ++i) changed += "LINE " + std::to_string(i) + "\n";
  repo.Write("a/b/c.txt", "c\nc2\n");
  repo.Write("a/top.txt", "t\nt2\n");
  repo.Write("big.txt", changed);
  repo.Write("store.go", "package x\n\nfunc F() {}\n");
  repo.Write("conf/.env.local", "KEY=1\n");
  repo.Write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\1\1", 11));
  repo.Write("dist/app.js", "x()\n");
  // The last line has no line break and must still count, which makes 301 lines.
  repo.Write("notes/long.md", changed + "no newline at the end");
  const std::string id = open();

  auto m = ai->ReviewMap(ctx::Background(), id);
  ASSERT_OK(m);
  EXPECT_FALSE(m->StagedOnly);
  std::vector<std::string> rows;
  for (const auto& r : m->Changes) {
    std::string row = r.Path + " " + r.Dir + " +" + std::to_string(r.Additions) + " -" + std::to_string(r.Deletions);
    for (const auto& t : r.Risks) row += " " + t;
    if (r.Untracked) row += " untracked";
    rows.push_back(row);
  }
  // Rows come in path order. "big.txt" is large with 600 changed lines, while the 301 of
  // "notes/long.md" stay below the limit.
  const std::vector<std::string> want = {
      "a/b/c.txt a/b +1 -0",
      "a/top.txt a +1 -0",
      "big.txt . +300 -300 large",
      "conf/.env.local conf +1 -0 secret untracked",
      "dist/app.js dist +1 -0 generated test-missing untracked",
      "logo.png . +0 -0 binary",
      "notes/long.md notes +301 -0 untracked",
      "store.go . +2 -0 test-missing",
  };
  EXPECT_EQ(rows, want) << "an untracked file counts its lines as added";
  EXPECT_EQ(m->Files, 8);
  // 1 + 1 + 300 + 1 + 1 + 0 + 301 + 2; the binary file adds nothing.
  EXPECT_EQ(m->Additions, 607);
  EXPECT_EQ(m->Deletions, 300);
  std::vector<std::string> dirs;
  for (const auto& d : m->Dirs)
    dirs.push_back(d.Path + " " + std::to_string(d.Files) + " " + std::to_string(d.Additions) + " " +
                   std::to_string(d.Risky));
  // Each row reads folder, files, additions, risky files. The root has "big.txt", "logo.png" and
  // "store.go", all three tagged, with 300 + 0 + 2 additions; "a" does not include "a/b".
  EXPECT_EQ(dirs, (std::vector<std::string>{". 3 302 3", "a 1 1 0", "a/b 1 1 0", "conf 1 1 1", "dist 1 1 1",
                                            "notes 1 301 0"}));

  // Something staged: only the staged changes are candidates.
  repo.Git({"add", "store.go"});
  m = ai->ReviewMap(ctx::Background(), id);
  ASSERT_OK(m);
  EXPECT_TRUE(m->StagedOnly);
  ASSERT_EQ(m->Changes.size(), 1u);
  EXPECT_TRUE(m->Changes[0].Staged);
  EXPECT_EQ(m->Changes[0].Path, "store.go");
  model::ReviewOutcome out;
  // "big.txt" is still changed but not staged, so it is no candidate now. Both refusals come from
  // the file choice, before an agent is needed; none is configured here.
  Err err = ai->ReviewChangesStream(ctx::Background(), id, {"big.txt"}, nullptr, out);
  EXPECT_EQ(apperr::AsError(err)->Msg, "selected files are not in the current changes");
  err = ai->ReviewChangesStream(ctx::Background(), id, {"store.go", "big.txt"}, nullptr, out);
  EXPECT_EQ(apperr::AsError(err)->Msg, "some selected files are no longer changed");
  EXPECT_TRUE(apperr::Is(ai->ReviewMap(ctx::Background(), "nope").error(), apperr::Kind::GitNotRepo));
}

TEST_F(AIReviewTest, ReviewSendsTheChosenDiffsAndItsReceiptStaysFreshUntilAFileChanges) {
  FQ_REQUIRE_PEER(peer);
  repo.Write("a/top.txt", "t\nt2\n");
  repo.Write("store.go", "package x\n\nfunc F() {}\n");
  repo.Write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\1\1", 11));
  repo.Write("new.txt", "fresh\n");
  const std::string id = open();

  // Without an agent the map and the fingerprint still work.
  const std::vector<std::string> chosen = {"store.go", "new.txt", "logo.png"};
  // Taken before any agent is configured, to show further down that the agent's settings have no
  // part in the digest.
  auto before = ai->ReviewFingerprint(ctx::Background(), id, chosen);
  ASSERT_OK(before);
  model::ReviewOutcome out;
  Err err = ai->ReviewChangesStream(ctx::Background(), id, chosen, nullptr, out);
  ASSERT_TRUE(apperr::Is(err, apperr::Kind::AIUnconfigured));
  EXPECT_EQ(apperr::AsError(err)->Op, "ai.run");
  // The receipt is filled although the run failed; with no command set, the agent's name is ".".
  EXPECT_EQ(out.Receipt.Agent, ".");

  std::vector<std::string> args = reply("## Summary\nFine.\n\n## Risks\nNone.\n");
  // Of the three reads tried, "a/top.txt" is changed but was not chosen, so it must be the one
  // without an answer.
  args.insert(args.end(), {"--try-read", "store.go,a/top.txt,new.txt"});
  configure(args);
  std::vector<model::AIEvent> events;
  ASSERT_OK(ai->ReviewChangesStream(ctx::Background(), id, chosen, [&](const model::AIEvent& e) { events.push_back(e); },
                                    out));
  EXPECT_EQ(out.Text, "## Summary\nFine.\n\n## Risks\nNone.");
  EXPECT_FALSE(events.empty());
  EXPECT_EQ(out.Scope.Files, 3);
  EXPECT_EQ(out.Scope.Binary, 1);
  EXPECT_EQ(out.Scope.FilesLimit, 40);
  EXPECT_EQ(out.Scope.BytesLimit, 98304);
  EXPECT_FALSE(out.Scope.Truncated);
  EXPECT_FALSE(out.Receipt.StagedOnly);
  EXPECT_EQ(out.Receipt.Agent, "node");

  const std::string sent = lastPrompt();
  // The prompt names the resolved root, which can differ from the test's own path when the
  // temporary folder is reached through a link.
  const std::string root = std::filesystem::canonical(repo.Root()).string();
  // The whole prompt is written out, since digest and byte count hang on each character of it. The
  // files stand in candidate order, "logo.png" first, although "store.go" was chosen first.
  const std::string want =
      "Review these uncommitted changes as one delivery unit.\n\n"
      "Output exactly these sections, terse and concrete:\n"
      "## Summary\n## Risks\n## Suggested checks\n## Suggested commit groups\n"
      "For each commit group give a subject line and the exact file paths. Only propose a plan.\n"
      "Do not stage, commit, push or modify files. Do not claim to have run tests.\n"
      "Mark any statement that is an inference, not visible in the diff.\n\n"
      "Repository: " + root + "\nBranch: main\n"
      "Scope: all uncommitted changes\nFiles: 3\n\n"
      "~~~diff\n"
      "diff --git a/logo.png b/logo.png\n[binary file]\n"
      "diff --git a/new.txt b/new.txt\n@@ -0,0 +1,1 @@\n+fresh\n"
      "diff --git a/store.go b/store.go\n@@ -1 +1,3 @@\n package x\n+\n+func F() {}\n"
      "\n~~~\n";
  EXPECT_EQ(sent, want);
  EXPECT_EQ(out.Scope.Bytes, static_cast<int>(want.size()));
  EXPECT_EQ(out.Receipt.Digest, snapfs::sha256Hex(want));
  ASSERT_EQ(out.Receipt.Files.size(), 3u);
  EXPECT_EQ(out.Receipt.Files[0].Path, "logo.png");
  // Path, zero byte, body: 8 + 1 + 14 makes 23 bytes. The length must be given, or the string
  // would stop after the path.
  EXPECT_EQ(out.Receipt.Files[0].Digest, snapfs::sha256Hex(std::string("logo.png\0[binary file]\n", 23)));
  // The same layout for a text file: 7 + 1 + 16 + 7 makes 31 bytes. The "diff --git" line is in
  // the prompt but not in this digest.
  EXPECT_EQ(out.Receipt.Files[1].Digest, snapfs::sha256Hex(std::string("new.txt\0@@ -0,0 +1,1 @@\n+fresh\n", 31)));
  // All three attempts were logged, so the shorter list below means a refused read and not one
  // that was never tried.
  EXPECT_EQ(fq::testing::PeerEvents(log, "read").size(), 3u);
  EXPECT_EQ(readsAllowed(), (std::vector<std::string>{"store.go", "new.txt"}));
  EXPECT_NE(logs->find("ai changes reviewed files=3 bytes=" + std::to_string(want.size()) + " digest=" +
                       out.Receipt.Digest.substr(0, 8)),
            "");

  // The receipt matches the fingerprint until a sent file changes.
  std::vector<std::string> sentPaths;
  for (const auto& f : out.Receipt.Files) sentPaths.push_back(f.Path);
  EXPECT_EQ(*before, out.Receipt.Digest);
  // Asks with the receipt's own paths, in another order than the choice was made; the digest must
  // not depend on that.
  auto now = ai->ReviewFingerprint(ctx::Background(), id, sentPaths);
  ASSERT_OK(now);
  EXPECT_EQ(*now, out.Receipt.Digest);
  repo.Write("new.txt", "fresh\nedited\n");
  now = ai->ReviewFingerprint(ctx::Background(), id, sentPaths);
  ASSERT_OK(now);
  EXPECT_NE(*now, out.Receipt.Digest);
  // The file was never committed, so deleting it removes it from the changes altogether; a tracked
  // file would still be listed, as deleted.
  std::filesystem::remove(repo / "new.txt");
  auto gone = ai->ReviewFingerprint(ctx::Background(), id, sentPaths);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(apperr::AsError(gone.error())->Msg, "some selected files are no longer changed");
}

TEST_F(AIReviewTest, PromptBudgets) {
  const std::string id = open();
  // Takes the same steps as a review up to the prompt, so the budgets can be checked without an
  // agent.
  auto build = [&](std::vector<std::string> paths) {
    auto sel = ai->commitInputs(ctx::Background(), id);
    EXPECT_TRUE(sel.ok());
    auto picked = selectChanges(sel->changes, paths);
    EXPECT_TRUE(picked.ok()) << picked.error().Text();
    return ai->buildReviewPrompt(ctx::Background(), id, *sel, *picked);
  };
  // Gives the body as the prompt builder gets it, with the same three lines of context, so its
  // size can be set against the per-file limit.
  auto bodyOf = [&](const std::string& path) {
    model::DiffRequest req;
    req.RepoID = id;
    req.Path = path;
    req.Context = 3;
    auto d = areas.Changes->Diff(ctx::Background(), req);
    EXPECT_TRUE(d.ok());
    return diffText(*d);
  };

  // A body of exactly 16,384 bytes is sent whole; one byte more is cut.
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::string(70, 'x') + "\n";
  repo.Write("edge.txt", text);
  const size_t first = bodyOf("edge.txt").size();
  // Guards the subtraction below, which is unsigned and would wrap around if the first body were
  // already too long.
  ASSERT_LT(first, 16384u);
  // The 2 stands for the "+" and the line break. The hunk header keeps its length, because the
  // count goes from 200 to 201 and stays at three digits.
  text += std::string(16384 - first - 2, 'y') + "\n";  // one more line: "+" and its text
  repo.Write("edge.txt", text);
  ASSERT_EQ(bodyOf("edge.txt").size(), 16384u);
  reviewPrompt p = build({"edge.txt"});
  EXPECT_FALSE(p.scope.Truncated);
  EXPECT_EQ(p.prompt.find(kTruncationMarker), std::string::npos);
  text.insert(text.size() - 1, "\xc3\xa9");  // now 16,386, the cut falls inside the two bytes
  repo.Write("edge.txt", text);
  p = build({"edge.txt"});
  EXPECT_TRUE(p.scope.Truncated);
  // Two line breaks follow the marker: one is added with the per-file cut, the other opens the
  // closing fence.
  EXPECT_NE(p.prompt.find(std::string(kTruncationMarker) + "\n\n~~~\n"), std::string::npos);
  EXPECT_TRUE(base::ValidUTF8(p.prompt));
  std::filesystem::remove(repo / "edge.txt");

  // Seven files of about 15,000 bytes: all seven go in, the buffer is cut to
  // 98,304 bytes, and that cut alone does not mark the scope truncated.
  std::vector<std::string> seven;
  for (int f = 0; f < 7; ++f) {
    // A row of 12 bytes is repeated 1,250 times. With a "+" on each line and the headers, a file
    // takes about 16,300 bytes, just under the per-file limit. Six files stay below 98,304, so the
    // seventh is still let in and carries the buffer over.
    std::string body;
    while (body.size() < 15000) body += "seven " + std::to_string(f) + " \xe4\xb8\xad\n";
    repo.Write("s" + std::to_string(f) + ".txt", body);
    seven.push_back("s" + std::to_string(f) + ".txt");
  }
  p = build(seven);
  EXPECT_EQ(p.scope.Files, 7);
  EXPECT_FALSE(p.scope.Truncated);
  EXPECT_EQ(p.scope.Skipped, 0);
  EXPECT_TRUE(base::HasSuffix(p.prompt, std::string(kTruncationMarker) + "\n~~~\n"));
  // The rows hold three-byte characters, so a cut at a plain byte count could leave half of one
  // behind.
  EXPECT_TRUE(base::ValidUTF8(p.prompt));
  for (const auto& s : seven) std::filesystem::remove(repo / s);

  // 41 files: 40 are sent, one is skipped.
  std::vector<std::string> many;
  for (int f = 0; f < 41; ++f) {
    // Starting at 100 keeps the names equally long, so their byte order is their number order and
    // "m140.txt" is the one left out.
    repo.Write("m" + std::to_string(100 + f) + ".txt", "m\n");
    many.push_back("m" + std::to_string(100 + f) + ".txt");
  }
  p = build(many);
  EXPECT_EQ(p.scope.Files, 40);
  EXPECT_EQ(p.scope.Skipped, 1);
  EXPECT_TRUE(p.scope.Truncated);
  EXPECT_EQ(p.files.size(), 40u);
  EXPECT_EQ(p.prompt.find("m140.txt"), std::string::npos);
}

TEST_F(AIReviewTest, ReadScopeNamesEveryChosenFile) {
  FQ_REQUIRE_PEER(peer);
  std::vector<std::string> many;
  for (int f = 0; f < 41; ++f) {
    repo.Write("m" + std::to_string(100 + f) + ".txt", "m\n");
    many.push_back("m" + std::to_string(100 + f) + ".txt");
  }
  const std::string id = open();
  // "m140.txt" was chosen but exceeds the file budget, and "README.md" was not chosen. Only the
  // first may be read, which shows that the read scope follows the choice and not the prompt.
  configure({"--try-read", "m140.txt,README.md"});
  model::ReviewOutcome out;
  ASSERT_OK(ai->ReviewChangesStream(ctx::Background(), id, many, nullptr, out));
  EXPECT_EQ(out.Receipt.Files.size(), 40u);
  EXPECT_EQ(readsAllowed(), std::vector<std::string>{"m140.txt"});
  auto fp = ai->ReviewFingerprint(ctx::Background(), id, many);
  ASSERT_OK(fp);
  EXPECT_EQ(*fp, out.Receipt.Digest) << "the prompt carries no count of skipped files";
}

// [SECTION] diff explanation

TEST_F(AIReviewTest, ExplanationSendsOneFile) {
  FQ_REQUIRE_PEER(peer);
  repo.Write("store.go", "package x\n\nfunc F() {}\n");
  repo.Write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\1\1", 11));
  repo.Write("new.txt", "fresh\n");
  const std::string id = open();
  std::vector<std::string> extra = reply("  Summary: adds F.\n\n");
  // One path is the explained file, the other exists in the repository but lies outside the
  // request.
  extra.insert(extra.end(), {"--try-read", "store.go,README.md"});
  configure(extra);

  model::DiffRequest req;
  req.RepoID = id;
  req.Path = "store.go";
  req.Context = 3;
  std::vector<model::AIEvent> events;
  std::string text;
  ASSERT_OK(ai->ExplainDiffStream(ctx::Background(), req, [&](const model::AIEvent& e) { events.push_back(e); }, text));
  EXPECT_EQ(text, "Summary: adds F.");
  EXPECT_FALSE(events.empty());
  EXPECT_EQ(lastPrompt(),
            "Explain this Git diff to a developer. Output three short sections: Summary, Risks, Suggested checks.\n"
            "Do not claim to have run tests. Do not output shell commands unless the user asked for them.\n\n"
            "File: store.go\n~~~diff\n@@ -1 +1,3 @@\n package x\n+\n+func F() {}\n\n~~~\n");
  EXPECT_EQ(readsAllowed(), std::vector<std::string>{"store.go"});
  // The log counts the reply as it arrived, 20 bytes; trimming leaves the 16 that were compared
  // above.
  EXPECT_NE(logs->find("ai diff explained bytes=20"), "");

  req.Path = "new.txt";
  // The variant without events takes the same way; the file is untracked, so its hunk starts from
  // nothing.
  ASSERT_OK(ai->ExplainDiff(ctx::Background(), req, text));
  EXPECT_NE(lastPrompt().find("File: new.txt\n~~~diff\n@@ -0,0 +1,1 @@\n+fresh\n"), std::string::npos);

  struct refuseCase {
    std::string path, msg;
  };
  // The agent is configured by now, so these errors come from the checks on the diff: "logo.png"
  // is changed but binary, and "README.md" was never edited, so its diff is empty.
  for (const auto& c : std::vector<refuseCase>{{"logo.png", "binary diffs cannot be explained"},
                                               {"README.md", "there is no diff to explain"}}) {
    req.Path = c.path;
    Err err = ai->ExplainDiff(ctx::Background(), req, text);
    ASSERT_TRUE(apperr::Is(err, apperr::Kind::Validation)) << c.path;
    EXPECT_EQ(apperr::AsError(err)->Msg, c.msg);
    EXPECT_EQ(apperr::AsError(err)->Op, "ai.explain");
  }
  // An unknown repository is refused when its state is looked up, before a diff is asked for.
  req.RepoID = "nope";
  EXPECT_TRUE(apperr::Is(ai->ExplainDiff(ctx::Background(), req, text), apperr::Kind::GitNotRepo));
}

// The limit of 98,304 bytes would split the two-byte character, so the cut steps back by one byte
// and drops it whole; the marker follows the 98,303 letters directly.
TEST(AIExplainRules, LongDiffIsCutAtACharacter) {
  std::string diff(98303, 'a');
  diff += "\xc3\xa9rest";  // the character spans bytes 98,303 and 98,304
  const std::string p = buildExplainPrompt("f", diff);
  EXPECT_TRUE(base::HasSuffix(p, std::string(98303, 'a') + kTruncationMarker + "\n~~~\n"));
  // Exactly at the limit nothing is cut, and the fence follows the text without a marker.
  const std::string whole(98304, 'b');
  EXPECT_TRUE(base::HasSuffix(buildExplainPrompt("f", whole), whole + "\n~~~\n"));
}

}  // namespace
}  // namespace fq::service
