// Headless tests of the commit detail pane: its rows and word pairs, the
// signature and message rules, the detail and signature loads with their
// stale cases, the actions menu's order and visibility, and the two dialogs,
// over a fake repository service whose tasks finish in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::commit_detail_test {
namespace {

using testing::hunk;
using testing::ln;

// [SECTION] Rows

model::Diff fileDiff(const std::string& path, const std::string& newPath, std::vector<model::Hunk> hunks,
                     bool binary = false) {
  // Path and NewPath are separate arguments so that a test can leave Path empty, as the rename
  // case below does. No totals are set here, so the counts a test sees come out of the hunks.
  model::Diff d;
  d.Path = path;
  d.NewPath = newPath;
  d.Binary = binary;
  d.Hunks = std::move(hunks);
  return d;
}

TEST(CommitDetailRows, FilesHunksLinesAndTheirWordPairs) {
  model::CommitDetail d;
  d.Hash = "abc";
  // The counts come from the lines, never from the file list.
  d.Files = {{"a.txt", "M", 99, 99, false}};
  // The first hunk mixes one context line with a run of three removed and two added lines, so the
  // runs differ in length and word pairing has to leave a line over. The second hunk only adds, so
  // it has nothing to pair.
  d.Diffs = {
      fileDiff("a.txt", "a.txt",
               {hunk("@@ -1,4 +1,3 @@", {ln(' ', "keep", 1, 1), ln('-', "one x", 2, 0), ln('-', "two y", 3, 0),
                                         ln('-', "three", 4, 0), ln('+', "one z", 0, 2), ln('+', "two w", 0, 3)}),
                hunk("@@ -9 +8,2 @@", {ln('+', "added only", 0, 8), ln('+', "more", 0, 9)})}),
      fileDiff("", "renamed/new.txt", {}),
      fileDiff("img.png", "img.png", {}, true),
  };
  const commitDetailRows r = buildCommitDetailRows(d);
  using K = commitRowKind;
  std::vector<K> kinds;
  for (const commitDetailRow& row : r.Rows) kinds.push_back(row.Kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::File, K::Hunk, K::Line, K::Line, K::Line, K::Line, K::Line, K::Line, K::Hunk,
                                   K::Line, K::Line, K::File, K::File}));
  // The sizes are asserted, not expected, because the lines below index into the vector.
  ASSERT_EQ(r.Files.size(), 3u);
  EXPECT_EQ(r.Files[0].Path, "a.txt");
  // Two added lines in each of the two hunks make 4, and the three removed ones all sit in the
  // first hunk. The 99s would show here if the file list were used.
  EXPECT_EQ(r.Files[0].Additions, 4);
  EXPECT_EQ(r.Files[0].Deletions, 3);
  // The "M" given in the file list does not reach the file entry either.
  EXPECT_EQ(r.Files[0].Status, "");
  EXPECT_EQ(r.Files[1].Path, "renamed/new.txt") << "an empty Path shows the new path";
  EXPECT_TRUE(r.Files[2].Binary);

  // Three removed lines before two added: the first two pair, the third and
  // the lines of an added-only hunk stay plain.
  auto hasWords = [&](size_t row) { return !r.Rows[row].Words.empty(); };
  // Row 2 is "keep". Rows 3 and 4, "one x" and "two y", pair with rows 6 and 7, "one z" and "two
  // w", in order; row 5, "three", has no partner.
  EXPECT_FALSE(hasWords(2)) << "context";
  EXPECT_TRUE(hasWords(3));
  EXPECT_TRUE(hasWords(4));
  EXPECT_FALSE(hasWords(5)) << "the unpaired rest of the longer run";
  EXPECT_TRUE(hasWords(6));
  EXPECT_TRUE(hasWords(7));
  EXPECT_FALSE(hasWords(9));
  EXPECT_FALSE(hasWords(10));

  // A row stores positions, not text, so the commit it was built from has to be passed in again to
  // read a header or a line. Row 8 is the second hunk of the first file.
  EXPECT_EQ(commitRowHunkHeader(d, r.Rows[8]), "@@ -9 +8,2 @@");
  // The result is asserted before it is dereferenced below, since a row without a line gives an
  // empty one.
  ASSERT_TRUE(commitRowLine(d, r.Rows[5]));
  EXPECT_EQ(commitRowLine(d, r.Rows[5])->Text, "three");
  EXPECT_FALSE(commitRowLine(d, r.Rows[0])) << "a file row has no line";
  // Each kind of text has its own widest entry: "added only" has 10 characters against 5 for
  // "three", and the first header has 15 against 13 for the second.
  EXPECT_EQ(r.WidestLine, "added only");
  EXPECT_EQ(r.WidestPath, "renamed/new.txt");
  EXPECT_EQ(r.WidestHeader, "@@ -1,4 +1,3 @@");
  // Tops holds running heights: row 1 starts below one file row, row 2 below a file row and a hunk
  // row. The one entry more than there are rows leaves a place for the end of the last row.
  ASSERT_EQ(r.Tops.size(), r.Rows.size() + 1);
  EXPECT_EQ(r.Tops[1], kCommitFileRowHeight);
  EXPECT_EQ(r.Tops[2], kCommitFileRowHeight + kCommitHunkRowHeight);

  EXPECT_TRUE(buildCommitDetailRows(model::CommitDetail{}).Rows.empty()) << "an empty commit has no rows";
}

// [SECTION] Signature and message rules

TEST(CommitSignatureRules, BadgeHintAndCopyText) {
  // The catalogue has to be loaded before the table, because the expected labels and hints are
  // fetched while the table is being built.
  testing::LoadCatalogue();
  struct Case {
    const char* status;
    const char* format;
    std::string label;  // empty: no badge
    std::string hint;
  };
  // Besides one row per status letter, the table holds the edges: " G\n" must be trimmed before it
  // is matched, "GG" must not match by its first letter, and an unknown or empty status gives
  // neither badge nor hint. For "U" the format picks the hint: "ssh" has its own, while "openpgp"
  // and an empty format share the other.
  const Case cases[] = {
      {"G", "openpgp", locales::WorkbenchSignatureGood(), ""},
      {" G\n", "ssh", locales::WorkbenchSignatureGood(), ""},
      {"B", "", locales::WorkbenchSignatureBad(), locales::WorkbenchSignatureBadHint()},
      {"E", "", locales::WorkbenchSignatureError(), locales::WorkbenchSignatureMissingKeyHint()},
      {"R", "", locales::WorkbenchSignatureRevoked(), locales::WorkbenchSignatureRevokedHint()},
      {"U", "ssh", locales::WorkbenchSignatureUntrusted(), locales::WorkbenchSignatureSSHTrustHint()},
      {"U", "openpgp", locales::WorkbenchSignatureUntrusted(), locales::WorkbenchSignatureTrustHint()},
      {"U", "", locales::WorkbenchSignatureUntrusted(), locales::WorkbenchSignatureTrustHint()},
      {"X", "", locales::WorkbenchSignatureExpired(), locales::WorkbenchSignatureExpiredHint()},
      {"Y", "", locales::WorkbenchSignatureExpired(), locales::WorkbenchSignatureExpiredHint()},
      {"N", "", locales::WorkbenchSignatureUnsigned(), ""},
      {"GG", "", "", ""},
      {"Q", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    model::CommitSignature s;
    s.Status = c.status;
    s.Format = c.format;
    const commitSignatureBadge b = commitSignatureLabel(s);
    // An empty expected label stands for no badge, so known has to be false in exactly those rows.
    // "N" is not one of them: an unsigned commit still gets a badge, only without a hint.
    EXPECT_EQ(b.known, !c.label.empty()) << c.status;
    EXPECT_EQ(b.text, c.label) << c.status;
    EXPECT_EQ(commitSignatureHint(s), c.hint) << c.status << " " << c.format;
  }
  const designPalette& p = lightPalette();
  // The colours depend on the palette and the status letter alone, so no signature has to be built
  // for them.
  EXPECT_EQ(commitSignatureColors(p, "N").background, p.SurfaceWarm);
  EXPECT_EQ(commitSignatureColors(p, "N").text, p.TextMuted);
  EXPECT_EQ(commitSignatureColors(p, "B").background, p.DangerWash);
  EXPECT_EQ(commitSignatureColors(p, "Y").background, p.WarnWash);

  // The same object is filled step by step, going through neither field, signer only, both, and
  // fingerprint only. The line break appears only when both are set, so a lone value is copied
  // without a stray empty line.
  model::CommitSignature s;
  EXPECT_EQ(commitSignatureCopyText(s), "");
  s.Signer = "Ada <ada@x>";
  EXPECT_EQ(commitSignatureCopyText(s), "Ada <ada@x>");
  s.Fingerprint = "SHA256:k";
  EXPECT_EQ(commitSignatureCopyText(s), "Ada <ada@x>\nSHA256:k");
  s.Signer.clear();
  EXPECT_EQ(commitSignatureCopyText(s), "SHA256:k");
}

// Subject and body are trimmed at both ends and joined by one blank line. The separator is left
// out when either side is empty after trimming, so the body "   \n" leaves just "Subject".
TEST(CommitFullMessage, TrimsAndJoins) {
  struct Case {
    const char* subject;
    const char* body;
    const char* want;
  } cases[] = {
      {" Fix it ", "\n  Because.\n\n", "Fix it\n\nBecause."},
      {"", "  only body ", "only body"},
      {"Subject", "   \n", "Subject"},
      {"Subject", "", "Subject"},
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(commitFullMessage(c.subject, c.body), c.want) << c.subject << "|" << c.body;
}

// [SECTION] A window over a fake repository service

class FakeGit : public testing::OpeningGit, public ports::HistoryAPI, public ports::RepoToolsAPI {
 public:
  // Starts from a clean status and changes only the operation. The window learns of a new value
  // through a status load, so a test that sets it must refresh and finish "git.status" before it
  // reads the menu.
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    w.Operation.Kind = operation;
    return w;
  }
  Result<model::CommitDetail> CommitDetailWhitespace(const ctx::Context&, const std::string&, const std::string& rev,
                                                     bool ignoreWS) override {
    // Each request is noted before it is answered, failed ones included. The " -w" suffix lets a
    // test tell a load that ignores whitespace from a plain one for the same revision.
    asked.push_back(rev + (ignoreWS ? " -w" : ""));
    // A prepared failure wins over a prepared commit, and a revision with neither gets a made-up
    // commit that names itself, so a test can tell whose answer landed.
    if (auto it = detailErr.find(rev); it != detailErr.end()) return it->second;
    auto it = details.find(rev);
    if (it != details.end()) return it->second;
    model::CommitDetail d;
    d.Hash = rev;
    d.Short = rev.substr(0, 7);
    d.Subject = "subject of " + rev;
    // The made-up commit carries one small change, so its row list is not empty and a test can use
    // that to see whether rows were built.
    d.Diffs = {fileDiff("f.txt", "f.txt", {hunk("@@ -1 +1 @@", {ln('-', "old", 1, 0), ln('+', "new", 0, 1)})})};
    return d;
  }
  Result<model::CommitSignature> CommitSignature(const ctx::Context&, const std::string&,
                                                 const std::string& rev) override {
    signatureAsked.push_back(rev);
    if (signatureErr) return signatureErr;
    model::CommitSignature s;
    s.Status = "G";
    // The signer carries the revision, which lets the stale cases check whose verdict is shown.
    s.Signer = "signer of " + rev;
    return s;
  }
  Result<std::vector<std::string>> ContainingBranches(const ctx::Context&, const std::string&,
                                                      const std::string& commit) override {
    // The asked commit is part of the second branch name, so a late answer for another commit
    // would be noticed.
    if (containingErr) return containingErr;
    return std::vector<std::string>{"main", "origin/" + commit};
  }
  Result<model::CommitFilePreview> CommitFilePreview(const ctx::Context&, const std::string&, const std::string& rev,
                                                     const std::string& path) override {
    // A prepared preview is returned as it is, with its flags and raw bytes; any other path gets
    // text that names both the file and the revision.
    if (auto it = previews.find(path); it != previews.end()) return it->second;
    model::CommitFilePreview p;
    p.Path = path;
    p.Content = "content of " + path + " at " + rev;
    p.Size = static_cast<int64_t>(p.Content.size());
    return p;
  }

  // Empty means that no operation is under way; the menu test sets "merge", "rebase" or "bisect".
  std::string operation;
  std::map<std::string, model::CommitDetail> details;
  // Keyed by revision, so one commit can fail while the others still load.
  std::map<std::string, Err> detailErr;
  std::map<std::string, model::CommitFilePreview> previews;
  std::vector<std::string> asked, signatureAsked;
  // Unlike detailErr these hold for every revision. Left unset, they mean success.
  Err signatureErr, containingErr;
};

// An application over the fake service, with helpers for the pane under test. The tests decide
// when each started task finishes, so a result can be made to arrive late or out of order.
struct Bench : testing::AppBench<FakeGit> {
  CommitDetailPane& cd() { return app->commitDetail; }
  // Goes through the pane's pointer on each call, so it reads the commit held at that moment.
  // After a reset it still gives a commit, one with an empty hash.
  const model::CommitDetail& shown() { return *app->commitDetail.gitCommitDetail; }
  Bench() {
    // The startup load of recent repositories is finished first, so that it is not left among the
    // tasks when "/r" is shown.
    finishAll("git.recent");
    show("/r");
  }
};

// The three hashes differ within their first 7 characters too, so a shortened one such as
// "bbbbbbb" still tells which commit is meant.
const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kC = "cccccccccccccccccccccccccccccccccccccccc";

// [SECTION] Loads

int lastTask(const Bench& b, std::string_view name) {
  // Tasks are kept in the order they were started and the loop does not stop at a match, so the
  // last index wins. With no match the result is -1, which a caller must rule out before casting
  // it to size_t.
  int at = -1;
  for (size_t i = 0; i < b.host->tasks.size(); ++i)
    if (b.host->tasks[i]->name == name) at = static_cast<int>(i);
  return at;
}

// Follows two overlapping pairs of loads, first for the commit itself and then for its signature.
// A signature is asked for only when a commit has landed, so each half has its own stale answers
// to drop.
TEST(CommitDetailLoad, OnlyTheNewestLoadLandsAndTheSignatureFollowsIt) {
  Bench b;
  b.cd().loadCommitDetail(kA);
  ASSERT_TRUE(b.finish("git.commit-detail"));
  ASSERT_TRUE(b.finish("git.commit-signature"));
  EXPECT_EQ(b.shown().Hash, kA);
  EXPECT_EQ(b.cd().gitCommitSignature.Signer, "signer of " + kA);
  EXPECT_FALSE(b.cd().gitCommitRows->Rows.empty());

  // Two parent links clicked while the first is still loading: the older
  // result arrives last and is dropped; the verdict of A is gone at once.
  b.cd().loadCommitDetail(kB);
  EXPECT_EQ(b.cd().gitCommitSignature.Status, "");
  EXPECT_EQ(b.shown().Hash, kA) << "the previous commit stays until the new one arrives";
  b.cd().loadCommitDetail(kC);
  EXPECT_TRUE(b.cd().gitCommitLoading);
  // Starting the load of C does not take B's out of the list, so both are pending and the test can
  // choose their order.
  ASSERT_EQ(b.count("git.commit-detail"), 2);
  // finish would take the older task, which is B's, so C's is finished by its index to make it
  // arrive first.
  b.host->Finish(static_cast<size_t>(lastTask(b, "git.commit-detail")));
  EXPECT_EQ(b.shown().Hash, kC);
  EXPECT_FALSE(b.cd().gitCommitLoading);
  ASSERT_TRUE(b.finish("git.commit-detail"));
  EXPECT_EQ(b.shown().Hash, kC) << "B's late result changes nothing";
  // A's check has already finished and B never landed, so the one pending check is C's.
  EXPECT_EQ(b.count("git.commit-signature"), 1) << "only a shown commit is checked";

  // A verdict for a commit no longer asked about is dropped.
  b.cd().loadCommitDetail(kA);
  // C's check is left pending here on purpose. With A and then B landing after it, three checks
  // wait in the order C, A, B.
  ASSERT_TRUE(b.finish("git.commit-detail"));
  b.cd().loadCommitDetail(kB);
  ASSERT_TRUE(b.finish("git.commit-detail"));
  b.finish("git.commit-signature");  // C's
  b.finish("git.commit-signature");  // A's
  // Two verdicts have come in, yet the strip is still blank and busy: a dropped answer must not
  // end the wait for B's.
  EXPECT_EQ(b.cd().gitCommitSignature.Status, "");
  EXPECT_TRUE(b.cd().gitCommitSignatureBusy);
  ASSERT_TRUE(b.finish("git.commit-signature"));
  EXPECT_EQ(b.cd().gitCommitSignature.Signer, "signer of " + kB);
  EXPECT_FALSE(b.cd().gitCommitSignatureBusy);
}

// Sets up A as the shown commit, lets the load of B fail and then loads C. The second half puts up
// a banner from elsewhere to show that a good load clears only what a detail load reported.
TEST(CommitDetailLoad, AFailedLoadKeepsTheCommitAndOnlyItsOwnBannerIsTakenDown) {
  Bench b;
  b.cd().loadCommitDetail(kA);
  b.finishAll("git.commit-detail");
  b.finishAll("git.commit-signature");
  b.git->detailErr[kB] = apperr::New(apperr::Kind::Git, "git.commit-detail", "bad object");
  b.cd().loadCommitDetail(kB);
  ASSERT_TRUE(b.finish("git.commit-detail"));
  EXPECT_EQ(b.shown().Hash, kA);
  // The rows stay together with the commit they index into; one without the other would leave the
  // list pointing at the wrong lines.
  EXPECT_FALSE(b.cd().gitCommitRows->Rows.empty());
  EXPECT_FALSE(b.app->errorMsg.empty());
  EXPECT_FALSE(b.cd().gitCommitLoading);
  // A's check was finished above, so a pending one could only belong to B, which never landed.
  EXPECT_FALSE(b.started("git.commit-signature"));

  b.cd().loadCommitDetail(kC);
  ASSERT_TRUE(b.finish("git.commit-detail"));
  EXPECT_EQ(b.shown().Hash, kC);
  EXPECT_EQ(b.app->errorMsg, "") << "the failed load's banner goes with the next good one";

  // Another screen's failure stays through a detail load (one follows every
  // history reload).
  b.app->reportError(apperr::New(apperr::Kind::GitConflict, "git.cherry-pick", "conflict"));
  // The text is kept as the window worded it, so the comparison below does not depend on how an
  // error is phrased.
  const std::string other = b.app->errorMsg;
  b.cd().loadCommitDetail(kA);
  ASSERT_TRUE(b.finish("git.commit-detail"));
  EXPECT_EQ(b.app->errorMsg, other);
}

// A failed check is stored in the pane's own error field, and the window's banner stays empty. The
// commit has loaded properly, so it stays on screen.
TEST(CommitDetailLoad, ASignatureFailureStaysInTheStrip) {
  Bench b;
  b.git->signatureErr = apperr::New(apperr::Kind::GitSigningUnsupported, "git.signature", "unsupported");
  b.cd().loadCommitDetail(kA);
  b.finishAll("git.commit-detail");
  ASSERT_TRUE(b.finish("git.commit-signature"));
  EXPECT_FALSE(b.cd().gitCommitSignatureErr.empty());
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_EQ(b.shown().Hash, kA);
  // The next load forgets the failure at once.
  b.cd().loadCommitDetail(kB);
  // The detail load of B has not finished at this point: the error is cleared when a load starts,
  // not when its result comes in.
  EXPECT_EQ(b.cd().gitCommitSignatureErr, "");
}

TEST(CommitDetailLoad, IgnoreWhitespaceReloadsTheShownCommit) {
  Bench b;
  b.cd().loadCommitDetail(kA);
  b.finishAll("git.commit-detail");
  // Flips the setting and starts a load for the commit on screen, without being given a revision.
  // The fake's list then shows the same hash twice, the second time with " -w".
  b.cd().toggleIgnoreWS();
  b.finishAll("git.commit-detail");
  EXPECT_EQ(b.git->asked, (std::vector<std::string>{kA, kA + " -w"}));
  b.cd().toggleIgnoreWS();
  b.finishAll("git.commit-detail");
  EXPECT_EQ(b.git->asked.back(), kA);
}

// Covers a pane with everything in motion: a shown commit, a setting, an open dialog and a load
// under way. The reset has to clear all of it, while the memory taken before brings back what was
// on screen.
TEST(CommitDetailLoad, ARepositorySwitchDropsTheLoadAndTheTabMemoryKeepsTheCommit) {
  Bench b;
  b.cd().loadCommitDetail(kA);
  b.finishAll("git.commit-detail");
  // Set directly instead of through toggleIgnoreWS, which would start another load.
  b.cd().gitCommitIgnoreWS = true;
  b.cd().openContainingBranches(kA);
  // Left unfinished, so that the memory is taken while A is shown and B is only asked for. What
  // comes back later is A.
  b.cd().loadCommitDetail(kB);
  // The memory has to be taken before the reset, which empties the fields it is made from.
  const repoSessionMemory m = b.app->captureRepoWorkspace();
  b.app->resetRepoContents();
  EXPECT_EQ(b.shown().Hash, "");
  EXPECT_TRUE(b.cd().gitCommitRows->Rows.empty());
  EXPECT_FALSE(b.cd().gitCommitIgnoreWS);
  EXPECT_FALSE(b.cd().gitCommitLoading);
  EXPECT_FALSE(b.cd().containingOpen);
  // The task outlives the reset and still delivers B; its result must not fill the emptied pane.
  b.finishAll("git.commit-detail");
  EXPECT_EQ(b.shown().Hash, "") << "the load started before the reset is dropped";

  b.app->applyRepoWorkspace(m);
  EXPECT_EQ(b.shown().Hash, kA);
  // The rows have to be there at once, because no load follows that would build them.
  EXPECT_FALSE(b.cd().gitCommitRows->Rows.empty());
  EXPECT_TRUE(b.cd().gitCommitIgnoreWS);
  EXPECT_FALSE(b.started("git.commit-detail")) << "put back without a reload";
}

// [SECTION] The actions menu

std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
  // A separator is an entry with an empty label; it becomes "-" so that the position of the groups
  // can be compared as well.
  std::vector<std::string> out;
  for (const MenuEntry& e : entries) out.push_back(e.Label.empty() ? "-" : e.Label);
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& label) {
  return std::find(list.begin(), list.end(), label) != list.end();
}

// Compares the whole menu once for a repository with no operation under way, then checks for each
// operation which entries come and go.
TEST(CommitActionsMenu, OrderAndWhatEachOperationLeavesOut) {
  Bench b;
  model::CommitDetail d;
  d.Hash = kA;
  d.Short = "aaaaaaa";
  // Exactly one parent, so the menu has a single revert entry; a merge gets one per parent.
  d.Parents = {kB};
  const std::vector<std::string> all = labels(b.cd().commitDetailMenu(kA, d));
  const std::vector<std::string> want = {
      locales::WorkbenchMarkCompare(), locales::WorkbenchCompareWithMarked(), locales::WorkbenchOpenCommit(),
      locales::WorkbenchCopyCommitLink(), "-", locales::WorkbenchBranchFromCommit(),
      locales::WorkbenchContainingBranches(), locales::WorkbenchWorktreeAtCommit(), locales::WorkbenchTagHere(),
      locales::WorkbenchCheckoutDetach(), "-", locales::WorkbenchRewordCommit(),
      locales::WorkbenchInteractiveRebase(), locales::WorkbenchStartBisect(), locales::WorkbenchReflogSoftReset(),
      locales::WorkbenchCherryPick(), locales::WorkbenchRevertCommit(), "-", locales::WorkbenchCopyMessage(),
      locales::WorkbenchCopyFullMessage(), locales::WorkbenchSavePatch(), locales::WorkbenchCopyPatch(),
      locales::WorkbenchExportArchive()};
  EXPECT_EQ(all, want);

  // The reword column also stands for interactive rebase. Both need a repository with no
  // operation, starting a bisect is left out only during one, and the good and bad marks show
  // during a bisect unless an automatic run is going.
  struct Case {
    const char* operation;
    bool run;
    bool reword, start, marks;
  } cases[] = {
      {"", false, true, true, false},
      {"merge", false, false, true, false},
      {"rebase", false, false, true, false},
      {"bisect", false, false, false, true},
      {"bisect", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + (c.run ? " with a run" : ""));
    // The order matters: the fake's value changes first, then a refresh is asked for and its
    // status task finished. Building the menu earlier would still see the previous operation.
    b.git->operation = c.operation;
    b.app->workbench.refreshGit();
    b.finishAll("git.status");
    // A run is recorded together with its repository, so the shown one is named here for the flag
    // to count as its own.
    b.app->bisectRun.bisectRunRepo = b.app->shownRepo().ID;
    b.app->bisectRun.bisectRunRunning = c.run;
    const std::vector<std::string> got = labels(b.cd().commitDetailMenu(kA, d));
    EXPECT_EQ(has(got, locales::WorkbenchRewordCommit()), c.reword);
    EXPECT_EQ(has(got, locales::WorkbenchInteractiveRebase()), c.reword);
    EXPECT_EQ(has(got, locales::WorkbenchStartBisect()), c.start);
    EXPECT_EQ(has(got, locales::WorkbenchBisectMarkGood()), c.marks);
    EXPECT_EQ(has(got, locales::WorkbenchBisectMarkBad()), c.marks);
  }
}

TEST(CommitActionsMenu, MergeRevertsRootRebaseAndTheCopies) {
  Bench b;
  model::CommitDetail merge;
  merge.Hash = kA;
  merge.Parents = {kB, kC};
  int reverts = 0;
  // rfind with position 0 tests whether the label begins with "Revert", so each match adds 1.
  // Counting the prefix leaves the rest of the label, which may differ per parent, out of the
  // test.
  for (const std::string& l : labels(b.cd().commitDetailMenu(kA, merge))) reverts += l.rfind("Revert", 0) == 0;
  EXPECT_EQ(reverts, 2) << "one entry per parent of a merge";

  model::CommitDetail root;
  // No parents are set, which is what makes this commit a root.
  root.Hash = kC;
  root.Subject = "  Root subject ";
  root.Body = "\n The body. \n";
  // Builds the menu anew on each call, so the entry run belongs to the state left by the previous
  // one. The comma calls the action first and then gives true as the result; a missing label fails
  // the test instead of calling nothing.
  auto run = [&](const std::string& label) {
    for (const MenuEntry& e : b.cd().commitDetailMenu(kC, root))
      if (e.Label == label) return e.Action(), true;
    ADD_FAILURE() << "no entry " << label;
    return false;
  };
  run(locales::WorkbenchInteractiveRebase());
  EXPECT_TRUE(b.app->operation.rebaseStartRoot) << "a root commit rebases from the root";
  EXPECT_EQ(b.app->confirmKindName(), "interactive-rebase");
  // Closed so that the later check of the dialog's kind sees the one opened by its own entry.
  b.app->closeConfirm();
  run(locales::WorkbenchCopyMessage());
  run(locales::WorkbenchCopyFullMessage());
  // The plain copy keeps the subject's spaces as they are, while the full message goes through the
  // trimming rule and joins both parts with a blank line.
  EXPECT_EQ(b.host->copied, (std::vector<std::string>{"  Root subject ", "Root subject\n\nThe body."}));
  run(locales::WorkbenchStartBisect());
  EXPECT_EQ(b.app->confirmKindName(), "start-bisect");
  b.app->closeConfirm();
  run(locales::WorkbenchTagHere());
  EXPECT_TRUE(b.app->tags.tagsOpen);
  run(locales::WorkbenchWorktreeAtCommit());
  EXPECT_TRUE(b.app->worktrees.worktreesOpen);
  EXPECT_EQ(b.app->worktrees.gitWorktreeTarget, kC) << "the add form starts at the menu's commit";
  // The commit here has no Short, so the suggested file name cannot be built from it and falls
  // back to a fixed one.
  run(locales::WorkbenchSavePatch());
  ASSERT_FALSE(b.host->saveDefaults.empty());
  EXPECT_EQ(b.host->saveDefaults.back(), "commit.patch") << "the save dialog for a commit without a short hash";
}

// The order is compared first because the rest of the test picks entries by index: 0 views the
// file, 2 restores it and 5 copies its path.
TEST(CommitActionsMenu, FileRowMenu) {
  Bench b;
  const std::vector<MenuEntry> entries = b.cd().commitFileMenu(kA, "src/f.txt");
  EXPECT_EQ(labels(entries),
            (std::vector<std::string>{locales::WorkbenchViewCommitFile(), locales::WorkbenchSaveFileAtCommit(),
                                      locales::WorkbenchRestoreCommitFile(), locales::WorkbenchBlameAtCommit(),
                                      locales::WorkbenchFileHistoryAtCommit(), locales::WorkbenchCopyPath()}));
  entries[0].Action();
  EXPECT_TRUE(b.cd().commitFileOpen);
  EXPECT_EQ(b.cd().commitFileHash, kA);
  entries[5].Action();
  EXPECT_EQ(b.host->copied.back(), "src/f.txt");
  // Restoring stops at a confirm dialog, whose kind is checked here.
  entries[2].Action();
  EXPECT_EQ(b.app->confirmKindName(), "restore-commit-file");
}

// [SECTION] Dialogs

TEST(CommitDialogs, ContainingBranchesDropsWhatNoLongerAsks) {
  Bench b;
  // Closed before the list arrives: it stays closed.
  b.cd().openContainingBranches(kA);
  EXPECT_TRUE(b.cd().containingBusy);
  // Clearing the flag is all that closes the dialog; the request already started stays pending.
  b.cd().containingOpen = false;
  ASSERT_TRUE(b.finish("git.branch.containing"));
  EXPECT_FALSE(b.cd().containingOpen);
  EXPECT_TRUE(b.cd().containingBranches.empty());

  // Reopened for another commit: the first answer is dropped.
  b.cd().openContainingBranches(" " + kA + " ");
  b.cd().openContainingBranches(kB);
  // The older request is finished first. Its answer belongs to kA, so the dialog keeps waiting for
  // kB's and stays busy.
  ASSERT_TRUE(b.finish("git.branch.containing"));
  EXPECT_TRUE(b.cd().containingBusy);
  ASSERT_TRUE(b.finish("git.branch.containing"));
  EXPECT_FALSE(b.cd().containingBusy);
  EXPECT_EQ(b.cd().containingBranches, (std::vector<std::string>{"main", "origin/" + kB}));

  // From here on every branch lookup fails, so this case comes last.
  b.git->containingErr = apperr::New(apperr::Kind::Validation, "git.branch.containing", "invalid commit");
  b.cd().openContainingBranches(kC);
  ASSERT_TRUE(b.finish("git.branch.containing"));
  EXPECT_FALSE(b.cd().containingOpen) << "a failure closes the dialog";
  EXPECT_FALSE(b.app->errorMsg.empty());
}

// The same staleness rules as for the branch list, but a request is told apart by commit and path
// together. The end of the test covers text cut in mid-character and blank arguments.
TEST(CommitDialogs, FileAtCommitDropsWhatNoLongerAsks) {
  Bench b;
  b.cd().openCommitFile(kA, "a.txt");
  b.cd().commitFileOpen = false;
  ASSERT_TRUE(b.finish("git.file.commit.preview"));
  EXPECT_FALSE(b.cd().commitFileOpen);
  EXPECT_EQ(b.cd().commitFilePreview.Content, "");

  // Another file of the same commit asked meanwhile: only its preview lands.
  b.cd().openCommitFile(kA, "a.txt");
  b.cd().openCommitFile(kA, "b.txt");
  ASSERT_TRUE(b.finish("git.file.commit.preview"));
  // The answer for a.txt has come in but is not the one waited for, so the dialog still counts as
  // busy.
  EXPECT_TRUE(b.cd().commitFileBusy);
  ASSERT_TRUE(b.finish("git.file.commit.preview"));
  EXPECT_EQ(b.cd().commitFilePreview.Content, "content of b.txt at " + kA);

  // Cut inside a character: the screen gets valid text, the copy the bytes.
  model::CommitFilePreview cut;
  cut.Path = "cut.txt";
  // The last two bytes begin a three-byte UTF-8 character whose third byte is missing, so the
  // content as a whole is not valid UTF-8.
  cut.Content = "ab\xE4\xB8";
  cut.Truncated = true;
  b.git->previews["cut.txt"] = cut;
  b.cd().openCommitFile(kA, "cut.txt");
  ASSERT_TRUE(b.finish("git.file.commit.preview"));
  EXPECT_EQ(b.cd().commitFilePreview.Content, cut.Content);
  // Two fields hold the two forms: the preview keeps the bytes as they came and commitFileText the
  // repaired text. The check that they differ proves that the repair took place.
  EXPECT_EQ(b.cd().commitFileText, base::ToValidUTF8(cut.Content));
  EXPECT_NE(b.cd().commitFileText, cut.Content);

  // Both the commit and the path are tried empty and with spaces only; either one being blank is
  // enough to keep the dialog from opening.
  for (const char* blank : {"", "  "}) {
    b.cd().commitFileOpen = false;
    b.cd().openCommitFile(blank, "a.txt");
    b.cd().openCommitFile(kA, blank);
    EXPECT_FALSE(b.cd().commitFileOpen) << "'" << blank << "'";
  }
}

// [SECTION] Drawn

struct Drawn : testing::Windowed<Bench> {
  // Brings up the history tab with its load finished, since the pane is drawn there. The leftover
  // tasks are then cleared, so a later finishAll deals only with what the test itself started.
  Drawn() {
    app->showWorkbenchTab(WorkbenchTab::History);
    finishAll("git.history");
    host->tasks.clear();
  }
  // Runs one preview through the whole path: register it in the fake, open it, finish its load,
  // draw, and look up the copy button. The result is null when the button was not drawn, so
  // callers assert it before reading its state.
  const ProbeItem* copyAllAfter(const model::CommitFilePreview& p) {
    git->previews[p.Path] = p;
    app->commitDetail.openCommitFile(kA, p.Path);
    finishAll("git.file.commit.preview");
    frames();
    return probe(locales::WorkbenchCopyAll());
  }
};

TEST(CommitDetailDrawn, PaneParentsWidthAndTheMenuInTheProbe) {
  Drawn w;
  model::CommitDetail d;
  d.Hash = kA;
  d.Short = "aaaaaaa";
  d.Subject = "Drawn subject";
  d.Parents = {kB, kC};
  d.Refs = {"main"};
  // One added line of 300 characters, long enough to make the list wider than its minimum.
  d.Diffs = {fileDiff("wide.txt", "wide.txt", {hunk("@@ -1 +1 @@", {ln('+', std::string(300, 'x'), 0, 1)})})};
  w.git->details[kA] = d;
  w.app->commitDetail.loadCommitDetail(kA);
  w.finishAll("git.commit-detail");
  w.frames();
  EXPECT_TRUE(w.probe("Drawn subject"));
  EXPECT_TRUE(w.probe("commit-file:wide.txt"));
  EXPECT_TRUE(w.probe("ref:main"));
  EXPECT_TRUE(w.probe("bbbbbbb")) << "a link per parent, 7 characters";
  EXPECT_TRUE(w.probe("ccccccc"));
  const float width = w.app->commitDetail.gitCommitWidth;
  EXPECT_GT(width, 300.f) << "the long line widens the list";
  // The measured width is stored under the commit's hash, which tells whether it still fits the
  // commit shown.
  EXPECT_EQ(w.app->commitDetail.gitCommitWidthKey, kA);

  // A parent loads in the pane; the history's selection stays.
  const int selected = w.app->history.gitCommitSelected;
  ASSERT_TRUE(w.click("bbbbbbb"));
  w.finishAll("git.commit-detail");
  EXPECT_EQ(w.app->commitDetail.gitCommitDetail->Hash, kB);
  EXPECT_EQ(w.app->history.gitCommitSelected, selected);
  w.host->tasks.clear();

  ASSERT_TRUE(w.click(locales::WorkbenchMoreActions()));
  // Drawn twice so that the opened menu has put its entries into the probe before they are looked
  // up and clicked.
  w.frames(2);
  EXPECT_TRUE(w.probe(locales::WorkbenchRewordCommit())) << "the menu's entries are in the probe";
  ASSERT_TRUE(w.click(locales::WorkbenchContainingBranches()));
  EXPECT_TRUE(w.app->commitDetail.containingOpen);

  // Wrapping leaves the list without a horizontal extent.
  w.app->prefs.gitDiffWrap = true;
  // The width measured above was over 300, so the 0 shows that the wrap setting is looked at
  // before any stored value is used.
  EXPECT_EQ(w.app->commitDetail.commitDetailRowWidth(), 0.f);
}

TEST(CommitDetailDrawn, EmptyCommitRootChipAndCopyAllStates) {
  Drawn w;
  // Neither parents nor diffs are set, so this one commit brings up both the root chip and the
  // note that there is no diff.
  model::CommitDetail empty;
  empty.Hash = kC;
  empty.Short = "ccccccc";
  w.git->details[kC] = empty;
  w.app->commitDetail.loadCommitDetail(kC);
  w.finishAll("git.commit-detail");
  w.frames();
  EXPECT_TRUE(w.probe(locales::WorkbenchRootCommit()));
  EXPECT_TRUE(w.probe(locales::WorkbenchNoDiff()));
  EXPECT_TRUE(w.probe("ccccccc"));

  model::CommitFilePreview p;
  p.Path = "empty.txt";
  // Each state uses a path of its own, because the fake stores previews by path.
  const ProbeItem* copy = w.copyAllAfter(p);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->Enabled) << "empty content";
  EXPECT_TRUE(w.probe(locales::WorkbenchCommitFileEmpty()));
  p.Path = "bin.dat";
  p.Binary = true;
  p.Size = 3;
  copy = w.copyAllAfter(p);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->Enabled) << "binary";
  EXPECT_TRUE(w.probe(locales::WorkbenchCommitFileBinaryHint()));
  p.Path = "text.txt";
  // The same object is reused, so the flag from the binary case has to be taken back before the
  // text case.
  p.Binary = false;
  p.Content = "hello";
  copy = w.copyAllAfter(p);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->Enabled);
}

}  // namespace
}  // namespace fq::views::commit_detail_test
