// Conflict suggestions: the fence grammar, the reply parser and its notes,
// the context lines and budgets of the prompt, and a request in a real merge
// conflict answered by the scripted agent.
#include <filesystem>

#include "base/text.h"
#include "service/agent/ai_fixture_test.h"

namespace fq::service {
namespace {

using testsupport::AIFeatureTest;

// Builds the spelling that the prompt asks for. The ID and keyword go in unchecked, so tests can
// also form sections with unknown IDs or stray ends.
std::string fence(const std::string& id, const std::string& kind) {
  return "<<<FERNQUILL-SUGGESTION " + id + " " + kind + ">>>";
}

// Feeds single lines to conflictFence. Accepted lines show how loosely an agent may write a fence;
// refused ones differ from an accepted form mostly in one detail.
TEST(AIConflictRules, FenceGrammar) {
  struct fenceCase {
    std::string line;
    bool isFence;
    std::string id, kind;
  };
  // 64 characters is the longest ID these cases accept; the refused row adds one more letter to
  // this same string.
  const std::string id64(64, 'a');
  // Two, three and four brackets pass, one does not. The two words may be joined by a hyphen or
  // one space, but not by an underscore or two spaces. Quotes around the ID are dropped from the
  // result, a dot in it is refused, and other text before or after the fence makes the line
  // ordinary text.
  const std::vector<fenceCase> cases = {
      {"<<<FERNQUILL-SUGGESTION ab12 BEGIN>>>", true, "ab12", "begin"},
      {"  <<<FERNQUILL-SUGGESTION ab12 END>>>  ", true, "ab12", "end"},
      {"<<fernquill suggestion 'Blk_1' begin>>", true, "Blk_1", "begin"},
      {"<<<< FernQuill-Suggestion   \"x-y\"   End   >>>>", true, "x-y", "end"},
      {"<<" + std::string("fernquill-suggestion ") + id64 + " end>>", true, id64, "end"},
      {"<<fernquill-suggestion " + id64 + "a end>>", false, "", ""},
      {"<fernquill-suggestion a begin>", false, "", ""},
      {"<<fernquill_suggestion a begin>>", false, "", ""},
      {"<<fernquill  suggestion a begin>>", false, "", ""},
      {"<<fernquill-suggestion a.b begin>>", false, "", ""},
      {"<<fernquill-suggestion a start>>", false, "", ""},
      {"see <<fernquill-suggestion a begin>>", false, "", ""},
      {"<<fernquill-suggestion a begin>> now", false, "", ""},
      {"<<fernquill-suggestion begin>>", false, "", ""},
  };
  for (const auto& c : cases) {
    auto f = conflictFence(c.line);
    // Stops the test on a mismatch, so past this point an empty result is an expected refusal with
    // no ID or kind left to compare.
    ASSERT_EQ(f.has_value(), c.isFence) << c.line;
    if (!f) continue;
    EXPECT_EQ(f->id, c.id) << c.line;
    EXPECT_EQ(f->kind, c.kind) << c.line;
  }
}

// Runs whole replies through the parser and checks every list it fills, so a section that moves
// from one list to another shows up in both.
TEST(AIConflictRules, ReplyParser) {
  struct parseCase {
    std::string name, reply;
    std::vector<std::string> requested;
    // ids, proposed and notes are parallel: entry i of each describes the same suggestion. The
    // other lists hold IDs only.
    std::vector<std::string> ids, proposed, notes, unparsed, unknown, duplicates;
    // Defaults to false, so just the rows where a requested section loses its end fence spell it
    // out.
    bool unterminated = false;
  };
  // In "repeat after completion" the first section for a gives "one". The second is a duplicate
  // and is ignored up to its own end fence, taking the whole section for b with it. The third is
  // ignored again, yet a is listed once in duplicates. Since b was answered only inside the
  // ignored text, it ends up unparsed. In "dropped section answered later" the flag stays set
  // although the second attempt succeeds.
  const std::vector<parseCase> cases = {
      {"text around two sections",
       "Sure.\n" + fence("a", "BEGIN") + "\nA1\nA2\n" + fence("a", "END") + "\nbetween\n" + fence("b", "BEGIN") +
           "\nB\n" + fence("b", "END") + "\nDone.",
       {"a", "b"}, {"a", "b"}, {"A1\nA2", "B"}, {"", ""}, {}, {}, {}},
      {"unknown id skipped to its own end",
       fence("x", "BEGIN") + "\n" + fence("a", "BEGIN") + "\ninside\n" + fence("a", "END") + "\n" + fence("x", "END"),
       {"a"}, {}, {}, {}, {"a"}, {"x"}, {}},
      {"id in another letter case is not requested",
       fence("A", "BEGIN") + "\nz\n" + fence("A", "END") + "\n" + fence("A", "BEGIN") + "\n" + fence("A", "END"),
       {"a"}, {}, {}, {}, {"a"}, {"A"}, {}},
      {"repeat after completion",
       fence("a", "BEGIN") + "\none\n" + fence("a", "END") + "\n" + fence("a", "BEGIN") + "\ntwo\n" +
           fence("b", "BEGIN") + "\nlost\n" + fence("b", "END") + "\n" + fence("a", "END") + "\n" +
           fence("a", "BEGIN") + "\nthree\n" + fence("a", "END"),
       {"a", "b"}, {"a"}, {"one"}, {""}, {"b"}, {}, {"a"}},
      {"begin while open drops the open one",
       fence("a", "BEGIN") + "\nhalf\n" + fence("b", "BEGIN") + "\nB\n" + fence("b", "END"),
       {"a", "b"}, {"b"}, {"B"}, {""}, {"a"}, {}, {}, true},
      {"dropped section answered later",
       fence("a", "BEGIN") + "\nhalf\n" + fence("a", "BEGIN") + "\nwhole\n" + fence("a", "END"),
       {"a"}, {"a"}, {"whole"}, {""}, {}, {}, {}, true},
      {"reply ends inside a section", fence("a", "BEGIN") + "\nno end", {"a"}, {}, {}, {}, {"a"}, {}, {}, true},
      {"stray end fence ignored", fence("b", "END") + "\n" + fence("a", "BEGIN") + "\nA\n" + fence("a", "END"),
       {"a"}, {"a"}, {"A"}, {""}, {}, {}, {}},
      {"note on the first line only, any case",
       fence("a", "BEGIN") + "\r\n  fernquill-note:  keep both  \r\nline1\r\nFERNQUILL-NOTE: not a note\r\n" +
           fence("a", "END") + "\r\n",
       {"a"}, {"a"}, {"line1\nFERNQUILL-NOTE: not a note"}, {"keep both"}, {}, {}, {}},
      {"empty lines at the ends go, leading blanks stay",
       fence("a", "BEGIN") + "\n\n\n   indented\n\n" + fence("a", "END"), {"a"}, {"a"}, {"   indented"}, {""},
       {}, {}, {}},
      {"empty section", fence("a", "BEGIN") + "\n" + fence("a", "END"), {"a"}, {"a"}, {""}, {""}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conflictParse p = parseConflictSuggestions(c.reply, c.requested);
    std::vector<std::string> ids, proposed, notes;
    // Split into plain string vectors so that a failure prints which part of which suggestion
    // differs.
    for (const auto& s : p.Suggestions) {
      ids.push_back(s.BlockID);
      proposed.push_back(s.Proposed);
      notes.push_back(s.Note);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(proposed, c.proposed);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(p.Unparsed, c.unparsed);
    EXPECT_EQ(p.Unknown, c.unknown);
    EXPECT_EQ(p.Duplicates, c.duplicates);
    // The flag is compared in every row, which also proves that an ignored repeat or a stray end
    // fence does not raise it.
    EXPECT_EQ(p.Unterminated, c.unterminated);
  }
}

// Calls the splitter directly, without the trimming the parser does first, so the bodies here may
// carry outer blanks that it has to handle itself.
TEST(AIConflictRules, NoteSplit) {
  struct noteCase {
    std::string body, note, proposed;
  };
  // In the second row the first line is trimmed before the prefix is compared, and the rest,
  // "\r\nx\n\n", shrinks to "x". With "FERNQUILL-NOTES" an S stands where the colon belongs, so
  // the body comes back whole. A prefix with nothing after it gives an empty note and an empty
  // replacement. A note on the second line is ordinary text.
  const std::vector<noteCase> cases = {
      {"FERNQUILL-NOTE: merged\nx\ny", "merged", "x\ny"},
      {"  Fernquill-Note:merged  \n\r\nx\n\n", "merged", "x"},
      {"FERNQUILL-NOTE:", "", ""},
      {"FERNQUILL-NOTES x\ny", "", "FERNQUILL-NOTES x\ny"},
      {"x\nFERNQUILL-NOTE: late", "", "x\nFERNQUILL-NOTE: late"},
      {"FERNQUILL NOTE: x", "", "FERNQUILL NOTE: x"},
  };
  for (const auto& c : cases) {
    auto [note, proposed] = splitConflictNote(c.body);
    EXPECT_EQ(note, c.note) << c.body;
    EXPECT_EQ(proposed, c.proposed) << c.body;
  }
}

// The ID is derived from the start line, so blockAt(9, ...) is "b9"; the selection test relies on
// that.
model::ConflictBlock blockAt(int start, std::string ours, std::string theirs, std::string base = "",
                             bool withBase = false) {
  model::ConflictBlock b;
  b.ID = "b" + std::to_string(start);
  b.StartLine = start;
  b.Ours = std::move(ours);
  b.Theirs = std::move(theirs);
  b.Base = std::move(base);
  // Only the label makes the end index count the base and its marker line. Base text passed
  // without withBase would not change the computed end.
  if (withBase) b.BaseLabel = "base";
  return b;
}

// Checks the end index and the context together, because the lines after a block start exactly at
// that index.
TEST(AIConflictRules, ContextLines) {
  // 1 2 3 4 <<< o === t >>> 9 10 11 12
  const std::string text = "1\n2\n3\n4\n<<<<<<< ours\no\n=======\nt\n>>>>>>> theirs\n10\n11\n12\n13";
  struct contextCase {
    std::string name, text;
    model::ConflictBlock block;
    int end;
    std::string before, after;
  };
  // Two lines of ours and none of theirs: 1 + 2 + 0 + 2 = 5, and index 5 is "after".
  const std::string atStart = "<<<<<<< a\no1\no2\n=======\n>>>>>>> b\nafter";
  // 2 + 2 + 2 + 3 = 9, the index of "y". If the base were not counted, the end would be 6 and the
  // "=======" line would slip into the context.
  const std::string withBase = "x\n<<<<<<< a\no\n||||||| base\nb1\nb2\n=======\nt\n>>>>>>> b\ny\nz";
  // The end index is computed from the block alone, so it has a value even where the start lies
  // outside the text: 5 + 4 = 9 in a file of two lines. Only the context comes back empty there.
  const std::vector<contextCase> cases = {
      {"middle", text, blockAt(5, "o", "t"), 9, "2\n3\n4", "10\n11\n12"},
      {"at the start, empty theirs", atStart, blockAt(1, "o1\no2", ""), 5, "", "after"},
      {"at the end", "a\n<<<<<<< x\no\n=======\nt\n>>>>>>> y", blockAt(2, "o", "t"), 6, "a", ""},
      {"with a base", withBase, blockAt(2, "o", "t", "b1\nb2", true), 9, "x", "y\nz"},
      {"start beyond the file", "a\nb", blockAt(5, "o", "t"), 9, "", ""},
      {"start before the file", "a\nb", blockAt(0, "o", "t"), 4, "", ""},
      {"empty file text", "", blockAt(1, "o", "t"), 5, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(conflictBlockEndIndex(c.block), c.end);
    auto [before, after] = conflictBlockContext(c.text, c.block);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
  }
}

// Pins the full wording for one small block, then drives the two limits separately: first the
// number of blocks, then the bytes.
TEST(AIConflictRules, PromptAndItsBudgets) {
  // Base and following context are empty, so their parts must be absent from the expected text
  // below.
  const conflictPromptBlock one{"ab12", 7, "mine", "yours", "", "before", ""};
  // The blanks around the path have to be gone both from the prompt and from the scope.
  auto [prompt, scope] = buildConflictAIPrompt("  src/a.txt ", {one});
  // An exact copy of the builder's text; a change of wording there has to be repeated here.
  const std::string want =
      "Resolve the Git conflict blocks in one file. Propose a replacement for every block below.\n\n"
      "What you receive, and nothing else:\n"
      "- path: src/a.txt\n"
      "- blocks: 1 (IDs: ab12)\n"
      "- for each block: ours, theirs, an optional base, and up to 3 surrounding lines of that file.\n\n"
      "Privacy and read scope:\n"
      "- No other files, no diffs, no commit history and no repository path is sent.\n"
      "- You may read only src/a.txt. Every other file read is refused.\n"
      "- Do not ask for other files or repository content.\n\n"
      "Rules:\n"
      "- Replace the whole block with merged text; keep what both sides agree on.\n"
      "- Never include conflict markers (<<<<<<<, =======, >>>>>>>) in a replacement.\n"
      "- Reply with exactly one section per block ID, using these fences:\n"
      "<<<FERNQUILL-SUGGESTION <block id> BEGIN>>>\n"
      "FERNQUILL-NOTE: one short sentence (optional)\n"
      "<replacement text>\n"
      "<<<FERNQUILL-SUGGESTION <block id> END>>>\n"
      "- Do not modify, stage, commit or push anything. You are proposing text only.\n\n"
      "Blocks:\n\n"
      "### block ab12 \u00b7 line 7\n"
      "ours:\n~~~ours\nmine\n~~~\n"
      "theirs:\n~~~theirs\nyours\n~~~\n"
      "context before:\n~~~context\nbefore\n~~~\n\n"
      "\nReply with the fenced sections only.\n";
  EXPECT_EQ(prompt, want);
  EXPECT_EQ(scope.Path, "src/a.txt");
  // Bytes, not characters: the middle dot in the block heading takes two in UTF-8.
  EXPECT_EQ(scope.Bytes, static_cast<int>(want.size()));
  EXPECT_EQ(scope.BytesLimit, 65536);
  EXPECT_FALSE(scope.Truncated);

  // 25 small blocks: the 25th is left out.
  std::vector<conflictPromptBlock> many;
  // The sections are tiny, so the byte budget stays out of play and only the limit of 24 blocks
  // can stop the loop. It stops at i = 24, leaving 25 - 24 = 1 skipped.
  for (int i = 0; i < 25; ++i) many.push_back({"id" + std::to_string(i), i * 10 + 1, "o", "t", "b", "", ""});
  std::tie(prompt, scope) = buildConflictAIPrompt("f", many);
  EXPECT_EQ(scope.Blocks, 24);
  EXPECT_EQ(scope.Skipped, 1);
  EXPECT_TRUE(scope.Truncated);
  EXPECT_EQ(scope.BlockIDs.back(), "id23");
  // The notice comes after the blocks and before the closing request, which stays the last line in
  // a shortened prompt too.
  EXPECT_TRUE(base::HasSuffix(prompt, "\n[The request was shortened to fit the size budget.]\n"
                                      "\nReply with the fenced sections only.\n"));
  EXPECT_NE(prompt.find("base:\n~~~base\nb\n~~~\n"), std::string::npos);

  // One section above 24,576 bytes is cut at a character boundary, without a
  // line feed after the marker; the sections stop once 65,536 bytes are in.
  std::string wide;
  while (wide.size() < 30000) wide += "\xe4\xb8\xad";  // three bytes each
  std::vector<conflictPromptBlock> big;
  for (int i = 0; i < 4; ++i) big.push_back({"w" + std::to_string(i), 1, wide, "t", "", "", ""});
  // After two cut sections roughly 49,000 bytes are in, still below the limit, so a third is added
  // and carries the total past it.
  std::tie(prompt, scope) = buildConflictAIPrompt("f", big);
  EXPECT_EQ(scope.Blocks, 3);  // 3 × (24,576 − a byte or two + 20) ≥ 65,536 before the fourth
  EXPECT_EQ(scope.Skipped, 1);
  EXPECT_TRUE(scope.Truncated);
  // Fails if the cut leaves part of a character behind.
  EXPECT_TRUE(base::ValidUTF8(prompt));
  const std::string cutSection = std::string(kTruncationMarker) + "### block w1";
  EXPECT_NE(prompt.find(cutSection), std::string::npos) << "the marker ends a cut section, no line feed";
}

// Covers the selection rules without a repository: blank input, missing IDs, repeated IDs and the
// order of the result.
TEST(AIConflictRules, BlockChoice) {
  std::vector<model::ConflictBlock> blocks = {blockAt(1, "a", "b"), blockAt(9, "c", "d"), blockAt(20, "e", "f")};
  blocks[2].ID = blocks[0].ID;  // identical blocks share an id; the first is taken
  struct choiceCase {
    std::vector<std::string> ids;
    // Empty means that the selection succeeds; then `starts` is compared and `msg` is unused.
    std::optional<apperr::Kind> code;
    std::string msg;
    std::vector<int> starts;
  };
  // The last row gives b9 twice, once with blanks, and names b1 second. One block per ID comes
  // back, in file order. Start 20 is absent although it also carries the ID b1, because the first
  // match has used that ID up.
  const std::vector<choiceCase> cases = {
      {{}, apperr::Kind::Validation, "no conflict blocks selected", {}},
      {{" ", ""}, apperr::Kind::Validation, "no conflict blocks selected", {}},
      {{"zz"}, apperr::Kind::GitConflict, "the selected blocks are no longer present", {}},
      {{"b9", "zz"}, apperr::Kind::GitConflict, "some selected blocks are no longer present", {}},
      {{" b9 ", "b1", "b9"}, std::nullopt, "", {1, 9}},
  };
  for (const auto& c : cases) {
    auto r = selectConflictBlocks(blocks, c.ids);
    // The kind separates a request that chose nothing from one whose blocks have gone, and the
    // message then tells all gone from partly gone.
    if (c.code) {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(apperr::Is(r.error(), *c.code));
      EXPECT_EQ(apperr::AsError(r.error())->Msg, c.msg);
      EXPECT_EQ(apperr::AsError(r.error())->Op, "ai.conflict.suggest");
      continue;
    }
    ASSERT_OK(r);
    std::vector<int> starts;
    for (const auto& b : *r) starts.push_back(b.StartLine);
    EXPECT_EQ(starts, c.starts);
  }
}

// Supplies a repository stopped in a real merge, so the tests use block IDs and line numbers that
// come from git's own markers.
class AIConflictTest : public AIFeatureTest {
 protected:
  void SetUp() override {
    AIFeatureTest::SetUp();
    // Both branches change the same two lines of c.txt, so the merge cannot finish and leaves
    // markers behind. It runs through Try with its result dropped, since git reports a conflicted
    // merge as a failure. other.txt is the same on both branches and stays free of conflicts.
    repo.FromTemplate("ai-conflict", [](fq::testing::GitRepo& r) {
      r.Init();
      // Eight unchanged lines keep the two edits apart, so git reports two blocks, and three
      // context lines of one block cannot reach the other.
      const std::string gap = "g1\ng2\ng3\ng4\ng5\ng6\ng7\ng8\n";
      r.CommitFile("c.txt", "one\ntwo\n" + gap + "seven\neight\n", "base");
      r.CommitFile("other.txt", "other\n", "other");
      r.Git({"checkout", "-q", "-b", "side"});
      r.CommitFile("c.txt", "one\ntwo side\n" + gap + "seven side\neight\n", "side");
      r.Git({"checkout", "-q", "main"});
      r.CommitFile("c.txt", "one\ntwo main\n" + gap + "seven main\neight\n", "main");
      (void)r.Try({"merge", "-q", "side"});
    });
    id = open();
    auto b = areas.Operations->ConflictBlocks(ctx::Background(), id, "c.txt");
    ASSERT_OK(b);
    // Fatal on purpose: googletest skips the test body after a fatal failure in SetUp, so the
    // tests may index blocks[0] and blocks[1] without checking.
    ASSERT_EQ(b->size(), 2u);
    blocks = *b;
  }
  std::string id;
  std::vector<model::ConflictBlock> blocks;
};

// Follows one request from the selection to the receipt, then checks both what the agent was sent
// and what came back.
TEST_F(AIConflictTest, SuggestionsForARealConflict) {
  FQ_REQUIRE_PEER(peer);
  const std::string a = blocks[0].ID, b = blocks[1].ID;
  // The scripted reply answers the first block, adds a section for an ID nobody asked for and
  // leaves out the second block. One reply thus fills Suggestions, Unknown and Unparsed.
  std::vector<std::string> args = reply("Here you go.\n" + fence(a, "BEGIN") + "\nFERNQUILL-NOTE: keep both\n" +
                                        "two main and side\n" + fence(a, "END") + "\n" + fence("zz", "BEGIN") +
                                        "\nx\n" + fence("zz", "END") + "\n");
  // Makes the agent try both files; the check on readsAllowed below expects c.txt alone to get
  // through.
  args.insert(args.end(), {"--try-read", "c.txt,other.txt"});
  configure(args);
  std::vector<model::AIEvent> events;
  model::ConflictAIOutcome out;
  // The path carries blanks and the IDs are given in reverse, so the trimming and the return to
  // file order are tested on the way.
  ASSERT_OK(ai->SuggestConflictResolutionStream(ctx::Background(), id, " c.txt ", {b, a},
                                                [&](const model::AIEvent& e) { events.push_back(e); }, out));
  ASSERT_EQ(out.Suggestions.size(), 1u);
  EXPECT_EQ(out.Suggestions[0].BlockID, a);
  EXPECT_EQ(out.Suggestions[0].Proposed, "two main and side");
  EXPECT_EQ(out.Suggestions[0].Note, "keep both");
  EXPECT_EQ(out.Unparsed, std::vector<std::string>{b});
  EXPECT_EQ(out.Unknown, std::vector<std::string>{"zz"});
  EXPECT_FALSE(out.Unterminated);
  EXPECT_TRUE(base::HasPrefix(out.Raw, "Here you go."));
  EXPECT_EQ(out.Scope.BlockIDs, (std::vector<std::string>{a, b}));  // file order
  EXPECT_EQ(out.Scope.Path, "c.txt");
  EXPECT_EQ(out.Receipt.Path, "c.txt");
  EXPECT_EQ(out.Receipt.BlockIDs, out.Scope.BlockIDs);
  EXPECT_EQ(out.Receipt.Agent, "node");
  EXPECT_EQ(out.Receipt.Bytes, out.Scope.Bytes);
  EXPECT_FALSE(events.empty());
  EXPECT_NE(logs->find("ai conflict suggestions generated blocks=1 unparsed=1"), "");

  const std::string sent = lastPrompt();
  // Compares the reported size with the text that really reached the agent.
  EXPECT_EQ(static_cast<int>(sent.size()), out.Scope.Bytes);
  EXPECT_NE(sent.find("### block " + a + " \u00b7 line 2\nours:\n~~~ours\ntwo main\n~~~\ntheirs:\n~~~theirs\ntwo side\n~~~\n"
                      "context before:\n~~~context\none\n~~~\ncontext after:\n~~~context\ng1\ng2\ng3\n~~~\n"),
            std::string::npos)
      << sent;
  // The repository root is handed to runPrompt as an argument, so it is worth proving that it does
  // not show up in the text.
  EXPECT_EQ(sent.find(repo.Str()), std::string::npos) << "no repository path is sent";
  EXPECT_EQ(readsAllowed(), std::vector<std::string>{"c.txt"});

  auto digest = ai->ConflictSuggestionDigest(ctx::Background(), id, "c.txt");
  ASSERT_OK(digest);
  EXPECT_EQ(*digest, out.Receipt.Digest);
  EXPECT_EQ(digest->size(), 64u);
  // The edit is outside both blocks and still changes the digest, because the whole file is hashed
  // and not only its conflicts.
  repo.Write("c.txt", repo.Read("c.txt") + "edited\n");
  auto later = ai->ConflictSuggestionDigest(ctx::Background(), id, "c.txt");
  ASSERT_OK(later);
  EXPECT_NE(*later, out.Receipt.Digest);
}

// The conflict dialog sends only the file and its blocks: what the agent was
// given or read for the window's other AI requests before must not be in the
// conversation its answer comes from.
TEST_F(AIConflictTest, SuggestionCarriesNothingOfEarlierRequests) {
  FQ_REQUIRE_PEER(peer);
  // Left uncommitted, so the phrase is part of the change that the three earlier requests work on.
  repo.Write("other.txt", "other\nsecret plan\n");
  configure({"--try-read", "other.txt"});
  AIReply commit;
  ASSERT_OK(ai->GenerateCommitMessage(ctx::Background(), id, commit));
  model::DiffRequest req;
  req.RepoID = id;
  req.Path = "other.txt";
  req.Context = 3;
  std::string explained;
  ASSERT_OK(ai->ExplainDiff(ctx::Background(), req, explained));
  model::ReviewOutcome review;
  ASSERT_OK(ai->ReviewChangesStream(ctx::Background(), id, {"other.txt"}, nullptr, review));
  model::ConflictAIOutcome out;
  ASSERT_OK(ai->SuggestConflictResolutionStream(ctx::Background(), id, "c.txt", {blocks[0].ID}, nullptr, out));

  auto sent = prompts();
  // One prompt each for the commit message, the explanation, the review and the conflict, which
  // makes the last entry the one under test.
  ASSERT_EQ(sent.size(), 4u);
  // A single start means one agent process served all four requests, so the separation has to come
  // from the conversation and not from a fresh process.
  EXPECT_EQ(fq::testing::PeerEvents(log, "start").size(), 1u);
  const auto& conflict = sent.back();
  EXPECT_EQ(conflict["history"], nlohmann::json::array()) << conflict["history"].dump();
  // Writing i + 1 < size leaves out the last entry, the conflict request itself, which would
  // otherwise be compared with its own session.
  for (size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_NE(sent[i]["sessionId"], conflict["sessionId"]);
  EXPECT_EQ(conflict["text"].get<std::string>().find("secret plan"), std::string::npos);
}

// Goes through the refusals in about the order the method checks them, each with its error kind
// and message.
TEST_F(AIConflictTest, RequestFailures) {
  const std::string a = blocks[0].ID;
  model::ConflictAIOutcome out;
  // Path and block are valid here, so the missing agent is the only thing that can be refused.
  Err err = ai->SuggestConflictResolutionStream(ctx::Background(), id, "c.txt", {a}, nullptr, out);
  EXPECT_TRUE(apperr::Is(err, apperr::Kind::AIUnconfigured));
  EXPECT_EQ(apperr::AsError(err)->Msg, "no ACP agent configured");
  EXPECT_EQ(apperr::AsError(err)->Op, "ai.conflict.suggest");

  configure();  // configured, but nothing below reaches the agent
  struct failCase {
    std::string name, path;
    std::vector<std::string> ids;
    apperr::Kind code;
    std::string msg;
  };
  // Each row passes the checks before its own: "other.txt" is a real file without conflicts, and
  // the blank selection gets as far as a file that has blocks. The last row mixes a present ID
  // with a missing one, which refuses the whole request instead of answering half of it.
  const std::vector<failCase> cases = {
      {"blank path", "  ", {a}, apperr::Kind::Validation, "missing path"},
      {"no blocks in the file", "other.txt", {a}, apperr::Kind::GitConflict, "the file has no unresolved conflict blocks"},
      {"blank selection", "c.txt", {" "}, apperr::Kind::Validation, "no conflict blocks selected"},
      {"gone", "c.txt", {"0000000000000000"}, apperr::Kind::GitConflict, "the selected blocks are no longer present"},
      {"partly gone", "c.txt", {a, "0000000000000000"}, apperr::Kind::GitConflict, "some selected blocks are no longer present"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Planted so that the check for an empty Raw proves the method clears `out` even when it
    // fails.
    out.Raw = "left over";
    err = ai->SuggestConflictResolutionStream(ctx::Background(), id, c.path, c.ids, nullptr, out);
    ASSERT_TRUE(apperr::Is(err, c.code)) << err.Text();
    EXPECT_EQ(apperr::AsError(err)->Msg, c.msg);
    EXPECT_EQ(out.Raw, "");
  }
  // The repository is looked up before the blocks, so an unknown ID is reported as such even with
  // a valid path and selection.
  EXPECT_TRUE(apperr::Is(ai->SuggestConflictResolutionStream(ctx::Background(), "nope", "c.txt", {a}, nullptr, out),
                         apperr::Kind::GitNotRepo));
  // Confirms that none of the refused requests sent a prompt.
  EXPECT_TRUE(prompts().empty());
  // A path that leaves the repository yields an error, not the digest of some other text.
  EXPECT_FALSE(ai->ConflictSuggestionDigest(ctx::Background(), id, "../outside").ok());
}

}  // namespace
}  // namespace fq::service
