// Tests of the repository doctor (its frame, its checks) and of the
// maintenance commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "service/assembly/fixture_test.h"
#include "testing/fakerunner.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::ServiceTest;
using testsupport::StoreTest;
using Findings = std::vector<model::DoctorFinding>;

// Leaves the count and action at their defaults, as the frame's tests turn on check, severity and
// code.
model::DoctorFinding made(const std::string& check, const std::string& severity, const std::string& code) {
  model::DoctorFinding f;
  f.Check = check;
  f.Severity = severity;
  f.Code = code;
  return f;
}

// The step holds a copy of the result and ignores its arguments, so the frame can be tested with
// an empty repoState and without running git.
doctorCheckStep step(std::string_view id, Result<Findings> result) {
  return {id, [result](const ctx::Context&, repoState&, model::DoctorReport&) { return result; }};
}

std::vector<std::string> codes(const Findings& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f.Check + ":" + f.Code);
  return out;
}

// Runs the frame on canned results to pin how it sums up a check, how a failed check appears in
// the report, and how the findings are ordered.
TEST(DoctorFrameTest, ChecksFailuresSeveritiesAndSort) {
  repoState st;
  // Longer than the 2048 bytes the frame keeps of an error's text.
  const std::string longText(3000, 'e');
  std::vector<doctorCheckStep> checks = {
      step("fsck", Findings{}),
      step("objects", Findings{made("objects", "info", "objects.loose"), made("objects", "danger", "objects.x")}),
      step("largest", Err(NewError(longText))),
      step("branches", Err(apperr::New(apperr::Kind::GitLocked, "git.doctor", "", NewError("locked")))),
      step("refs", Findings{made("refs", "info", "refs.a"), made("refs", "warning", "refs.b")}),
  };
  // Findings of a later check come first in the list; the sort puts them in place.
  checks.insert(checks.begin(), step("untracked", Findings{made("untracked", "warning", "worktree.untracked-large")}));
  auto report = doctorRun(ctx::Background(), st, checks, logging::Logger{});
  ASSERT_OK(report);
  ASSERT_EQ(report->Checks.size(), 6u);
  EXPECT_EQ(report->Checks[0].ID, "untracked");
  // A check without findings is "ok".
  EXPECT_EQ(report->Checks[1].Severity, "ok");
  EXPECT_EQ(report->Checks[1].Findings, 0);
  // The check takes the worst severity among its findings, here "danger" over "info".
  EXPECT_EQ(report->Checks[2].Severity, "danger");
  EXPECT_EQ(report->Checks[2].Findings, 2);
  const model::DoctorCheck& failed = report->Checks[3];
  EXPECT_TRUE(failed.Failed);
  // A plain error without a kind gets the code "internal", while the GitLocked one below keeps its
  // own.
  EXPECT_EQ(failed.ErrCode, "internal");
  EXPECT_EQ(failed.Detail, std::string(2048, 'e') + "…");
  EXPECT_EQ(report->Checks[4].ErrCode, "git_locked");
  EXPECT_EQ(report->Checks[5].Severity, "warning");
  // Findings follow the order of the checks, not the order in which they ran, and within a check
  // the graver comes first. Each failed check adds a finding of its own, "check.failed".
  EXPECT_EQ(codes(report->Findings),
            (std::vector<std::string>{"objects:objects.x", "objects:objects.loose", "largest:check.failed",
                                      "branches:check.failed", "refs:refs.b", "refs:refs.a",
                                      "untracked:worktree.untracked-large"}));
  EXPECT_EQ(report->Findings[2].Count, 1);
  EXPECT_EQ(report->Findings[3].ErrCode, "git_locked");
  // None of these steps touches the report, so the scan fields keep their defaults.
  EXPECT_EQ(report->Scanned, 0);
  EXPECT_FALSE(report->Limited);
  EXPECT_EQ(report->FindingsFor("refs").size(), 2u);
}

// A cancel in the middle of a run drops what was already found: the caller gets the error and no
// partial report.
TEST(DoctorFrameTest, CancelDuringACheckReturnsNoReport) {
  repoState st;
  auto c = ctx::WithCancel(ctx::Background());
  int ran = 0;
  std::vector<doctorCheckStep> checks;
  // Uses the real check order, so the count of steps run shows exactly where the frame stopped.
  for (std::string_view id : doctorCheckOrder) {
    checks.push_back({id, [&, id](const ctx::Context&, repoState&, model::DoctorReport&) -> Result<Findings> {
                        ++ran;
                        if (id == "branches") c.Cancel();  // the fourth check answers, then the cancel counts
                        return Findings{made(std::string(id), "info", "x")};
                      }});
  }
  auto report = doctorRun(c, st, checks, logging::Logger{});
  EXPECT_EQ(apperr::CodeOf(report.error()), "cancelled");
  EXPECT_EQ(apperr::AsError(report.error())->Op, "git.doctor");
  EXPECT_EQ(ran, 4);
  // With the context cancelled beforehand no step runs at all, so the counter stays at 4.
  EXPECT_EQ(apperr::CodeOf(doctorRun(c, st, checks, logging::Logger{}).error()), "cancelled");
  EXPECT_EQ(ran, 4);
}

TEST(DoctorFrameTest, TruncateCountsBytes) {
  EXPECT_EQ(doctorTruncate("abc", 3), "abc");
  EXPECT_EQ(doctorTruncate("abcd", 3), "abc…");
  // Each of these characters takes three bytes, so a limit of 4 keeps the first whole and one byte
  // of the second. The limit does not include the ellipsis.
  EXPECT_EQ(doctorTruncate("中文", 4), "中\xe6…");
  EXPECT_EQ(doctorWorse("info", "warning"), "warning");
  EXPECT_EQ(doctorWorse("danger", "warning"), "danger");
  // An unknown severity does not outrank even "ok".
  EXPECT_EQ(doctorWorse("ok", "bogus"), "ok");
}

// Feeds fixed fsck output through a fake git to pin the severity, the count and the limits on
// lines and items.
TEST(DoctorFSCKTest, LinesCountsAndSeverity) {
  auto lines = [](const std::string& prefix, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += prefix + " line " + std::to_string(i) + "\n";
    return out;
  };
  // The streams are separate fields because the check reads both; the cases put problem lines now
  // in one, now in the other.
  struct Case {
    std::string name, out, err;
    int exit;
    std::string severity;  // empty: no finding
    int64_t count;
    // Every non-blank line counts towards the items, not just problem lines, up to 10: 5 warnings
    // and 3 errors give 8 items but a count of 3.
    size_t items;
  } cases[] = {
      {"clean", "Checking objects\n", "", 0, "", 0, 0},
      {"missing with failure", "", "missing blob 1234\n", 1, "danger", 1, 1},
      {"errors before warnings", lines("warning", 5), lines("error", 3), 2, "danger", 3, 8},
      {"warnings only", "", lines("WARNING", 5), 0, "warning", 5, 5},
      {"bad needs its space", "badger\nbad sha1 x\n", "", 0, "warning", 1, 2},
      {"failure without problem lines", "notice\n", "", 1, "danger", 1, 1},
      {"many problems", lines("broken", 100), "", 0, "warning", 100, 10},
  };
  for (const auto& k : cases) {
    fq::testing::FakeGit git;
    // The exact arguments are part of the expectation.
    git.Expect({"fsck", "--no-progress", "--no-dangling"}, k.out, k.exit, k.err);
    repoState st;
    st.runner = git.Runner();
    auto found = doctorFSCK(ctx::Background(), st);
    ASSERT_OK(found);
    if (k.severity.empty()) {
      EXPECT_TRUE(found->empty()) << k.name;
      // A case without a severity expects an empty list, so front() below must not be reached.
      continue;
    }
    ASSERT_EQ(found->size(), 1u) << k.name;
    const auto& f = found->front();
    EXPECT_EQ(f.Code, "fsck.problems");
    EXPECT_EQ(f.Action, "fsck");
    EXPECT_EQ(f.Severity, k.severity) << k.name;
    EXPECT_EQ(f.Count, k.count) << k.name;
    EXPECT_EQ(f.Items.size(), k.items) << k.name;
  }
  fq::testing::FakeGit git;
  // One long error and 99 short lines exceed both the length limit of a line and the limit of 64
  // lines.
  git.Expect({"fsck", "--no-progress", "--no-dangling"}, "error " + std::string(400, 'x') + "\n" + lines("bad", 99));
  repoState st;
  st.runner = git.Runner();
  auto found = doctorFSCK(ctx::Background(), st);
  ASSERT_OK(found);
  // "error " is 6 bytes, so 294 of the 400 x's fit into the 300 kept.
  EXPECT_EQ(found->front().Items[0].Name, "error " + std::string(294, 'x') + "…");
  // 64 kept lines are joined by 63 newlines. Their text stays well below 8192 bytes, so the cut of
  // the whole detail plays no part here.
  EXPECT_EQ(std::count(found->front().Detail.begin(), found->front().Detail.end(), '\n'), 63);

  // A failing fsck that printed nothing is the check's error.
  fq::testing::FakeGit silent;
  silent.Expect({"fsck", "--no-progress", "--no-dangling"}, "", 128);
  st.runner = silent.Runner();
  EXPECT_FALSE(doctorFSCK(ctx::Background(), st).ok());
}

// Pins the parser's strictness: keys match by case, so "Count: 99" does not replace 12, and the
// second "packs" line overrides the first.
TEST(RepoStatsTest, ParsesExactKeysLastValueWins) {
  const auto s = ParseRepoStats(
      "count: 12\nsize: 48.00 KiB\nin-pack: 300\npacks: 2\nsize-pack: 1.50 MiB\nprune-packable: 4\n"
      "garbage: 1\nsize-garbage: 9 bytes\nCount: 99\npacks: 3\n");
  EXPECT_EQ(s.Count, 12);
  EXPECT_EQ(s.Size, "48.00 KiB");
  EXPECT_EQ(s.InPack, 300);
  EXPECT_EQ(s.Packs, 3);
  EXPECT_EQ(s.SizePack, "1.50 MiB");
  EXPECT_EQ(s.PrunePackable, 4);
  EXPECT_EQ(s.Garbage, 1);
  // Without the space after the colon the line is not recognised; like a value that is no number,
  // it leaves the field at 0.
  EXPECT_EQ(ParseRepoStats("count:5\n").Count, 0);
  EXPECT_EQ(ParseRepoStats("count: many\n").Count, 0);
  // The last line needs no newline.
  EXPECT_EQ(ParseRepoStats("count: 7").Count, 7);
}

class DoctorTest : public ServiceTest {};

// Builds one repository with a defect for each of seven checks, then expects one finding from
// each, in check order.
TEST_F(DoctorTest, ScanReportsEachFindingInCheckOrder) {
  // Exactly the limit, which shows that a blob of 1 MiB already counts as large.
  const std::string big(1 << 20, 'b');
  repo.CommitFile("a.txt", "a\n", "first");
  // Points at the first commit, an ancestor of what HEAD becomes, so it is listed as merged.
  repo.Git({"branch", "old"});
  repo.CommitFile("big.bin", big, "large blob");
  repo.Write(".gitattributes", "*.psd filter=lfs diff=lfs merge=lfs -text\n");
  // The committed file is a bare LFS pointer with no content behind it, which the LFS check counts
  // as pending.
  repo.Write("art.psd",
             "version https://git-lfs.github.com/spec/v1\n"
             "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n");
  repo.Commit("lfs file");
  fq::testing::GitRepo origin;
  testsupport::addBareOrigin(repo, origin);
  repo.Git({"branch", "feature"});
  repo.Git({"push", "-q", "-u", "origin", "feature"});
  // Deleting through a push also removes the local tracking ref. The branch is left with an
  // upstream that is gone, and there is no stale ref to prune.
  repo.Git({"push", "-q", "origin", "--delete", "feature"});
  repo.Write("scratch.iso", std::string((1 << 20) + 1, 'u'));
  // A file in the pack folder that is no pack is what git counts as garbage.
  fq::testing::WriteFile(repo / ".git/objects/pack/garbage", "junk");
  // An unreferenced loose object whose bytes are broken.
  const std::string blob = repo.Try({"hash-object", "-w", "--stdin"}, "will be broken\n").Stdout.substr(0, 40);
  const fs::path loose = repo / (".git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2));
  // Git writes loose objects read-only, so the file has to be made writable before it can be
  // overwritten.
  fs::permissions(loose, fs::perms::owner_read | fs::perms::owner_write);
  // As nothing refers to this object, the listing of reachable objects does not meet it; the
  // damage is for fsck to find.
  fq::testing::WriteFile(loose, "not zlib at all");

  auto report = repoTools->RepoDoctor(c, open());
  ASSERT_OK(report);
  ASSERT_EQ(report->Checks.size(), doctorCheckOrder.size());
  for (size_t i = 0; i < doctorCheckOrder.size(); ++i) EXPECT_EQ(report->Checks[i].ID, doctorCheckOrder[i]);
  EXPECT_EQ(codes(report->Findings),
            (std::vector<std::string>{"fsck:fsck.problems", "objects:objects.garbage", "largest:objects.large",
                                      "branches:branches.merged", "refs:refs.gone", "lfs:lfs.pending",
                                      "untracked:worktree.untracked-large"}));
  EXPECT_EQ(report->Findings[0].Severity, "danger");
  ASSERT_EQ(report->Findings[2].Items.size(), 1u);
  EXPECT_EQ(report->Findings[2].Items[0].Name, "big.bin");
  EXPECT_EQ(report->Findings[2].Items[0].Size, 1 << 20);
  std::vector<std::string> merged;
  for (const auto& i : report->Findings[3].Items) merged.push_back(i.Name);
  // The checked-out branch is merged into itself but must not be offered for deletion.
  EXPECT_EQ(merged, (std::vector<std::string>{"feature", "old"}));
  EXPECT_EQ(report->Findings[4].Action, "") << "no prune brings a gone upstream back";
  EXPECT_EQ(report->Findings[4].Items[0].Name, "feature");
  EXPECT_EQ(report->Findings[6].Items[0].Name, "scratch.iso");
  EXPECT_GT(report->Scanned, 0);
  EXPECT_FALSE(report->Limited);

  auto cancelled = ctx::WithCancel(c);
  cancelled.Cancel();
  // A scan that starts cancelled gives the error, not an empty report that would look healthy.
  EXPECT_EQ(apperr::CodeOf(repoTools->RepoDoctor(cancelled, repo.Str()).error()), "cancelled");
}

// A lock left by a git that ended long ago, and a linked worktree whose folder
// was deleted, are reported with what they are; a lock a running command may
// hold (just made) and a worktree that is there are not.
TEST_F(DoctorTest, AnOldLockAndAWorktreeWithoutItsFolderAreFound) {
  repo.CommitFile("a.txt", "a\n", "first");
  const fs::path kept = tmp.path() / "kept", gone = tmp.path() / "gone";
  repo.Git({"worktree", "add", "-q", "-b", "k", kept.string()});
  repo.Git({"worktree", "add", "-q", "-b", "g", gone.string()});
  // Deleting the folder behind git's back leaves the worktree registered, which is the state the
  // check looks for.
  fs::remove_all(gone);
  fq::testing::WriteFile(repo / ".git/index.lock", "");
  const auto twoHoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Two hours is well past the ten-minute limit; HEAD.lock below keeps its fresh time and must not
  // show up.
  fs::last_write_time(repo / ".git/index.lock", twoHoursAgo);
  fq::testing::WriteFile(repo / ".git/HEAD.lock", "");
  const std::string id = open();

  auto report = repoTools->RepoDoctor(c, id);
  ASSERT_OK(report);
  std::vector<std::string> found;
  for (const model::DoctorFinding& f : report->Findings) {
    if (f.Check != "worktrees") continue;
    std::string items;
    for (const model::DoctorItem& i : f.Items) items += " " + i.Name;
    found.push_back(f.Code + ":" + std::to_string(f.Count) + items);
  }
  // A lock is named relative to the git directory, a worktree by its full path.
  EXPECT_EQ(found, (std::vector<std::string>{"worktree.stale-lock:1 index.lock", "worktree.missing:1 " + gone.string()}));
  EXPECT_TRUE(fs::exists(repo / ".git/index.lock")) << "the scan only looks";
}

// Built on StoreTest because the prune's snapshot is read back from the store.
class DoctorPruneTest : public testsupport::StoreTest {};

// The prune the refs check offers names the refs its dry run would remove,
// and removes only those the user was shown: a ref gone stale since stays,
// and so does the finding of a branch whose upstream no prune brings back.
// A remote that cannot be reached fails nothing.
TEST_F(DoctorPruneTest, PruneFindingListsWhatItsFixRemoves) {
  repo.CommitFile("a.txt", "a\n", "first");
  fq::testing::GitRepo origin;
  testsupport::addBareOrigin(repo, origin);
  repo.Git({"branch", "feature"});
  repo.Git({"push", "-q", "-u", "origin", "feature"});
  repo.Git({"push", "-q", "origin", "--delete", "feature"});
  // Pushing creates tracking refs for both branches in this repository.
  repo.Git({"push", "-q", "origin", "HEAD:refs/heads/stale1", "HEAD:refs/heads/stale2"});
  // Deleted in the origin itself, so this repository still has its tracking ref and the ref is
  // stale. Deleting through a push, as for feature above, would have removed it.
  origin.Git({"branch", "-D", "stale1"});
  repo.Git({"remote", "add", "dead", "file://" + (tmp.path() / "nowhere").string()});
  // Gives the unreachable remote a tracking ref, so it is not passed over for want of refs.
  repo.Git({"update-ref", "refs/remotes/dead/main", "HEAD"});
  const std::string id = open();

  // Scans afresh on each call, so the two calls compare the state before and after the prune.
  auto refsFindings = [&] {
    auto report = repoTools->RepoDoctor(c, id);
    EXPECT_OK(report);
    std::vector<std::string> out;
    if (!report.ok()) return out;
    for (const auto& f : report->FindingsFor("refs")) {
      std::string line = f.Code + " " + f.Action + " " + f.ActionRef + ":";
      for (const auto& i : f.Items) line += " " + i.Name;
      out.push_back(line);
    }
    return out;
  };
  // The two spaces after "refs.gone" stand around an empty action: that finding offers no fix and
  // names no remote.
  EXPECT_EQ(refsFindings(), (std::vector<std::string>{"refs.gone  : feature", "refs.stale prune-remote origin: origin/stale1"}));

  // Goes stale after the first scan. The prune is given just stale1, the ref that scan listed, so
  // stale2 has to survive it.
  origin.Git({"branch", "-D", "stale2"});
  ASSERT_OK(sync->PruneRemoteRefs(c, id, "origin", {"refs/remotes/origin/stale1"}));
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname)", "refs/remotes/origin/"}),
            "refs/remotes/origin/main\nrefs/remotes/origin/stale2\n");
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  // The prune leaves one snapshot behind, and its paths name the ref that was removed.
  ASSERT_EQ(list->size(), 1u);
  auto detail = store->SnapshotDetail(id, list->front().ID);
  ASSERT_OK(detail);
  EXPECT_EQ(detail->Paths, (std::vector<std::string>{"refs/remotes/origin/stale1"}));
  EXPECT_EQ(refsFindings(), (std::vector<std::string>{"refs.gone  : feature", "refs.stale prune-remote origin: origin/stale2"}));
}

// Tracked paths the work tree fills with a FIFO or a large file that begins
// like a pointer: the check neither waits on the one nor reads the other, and
// counts neither as a pointer left to download.
TEST_F(DoctorTest, LFSHealthNeitherWaitsOnAFifoNorReadsLargeFiles) {
  const std::string pointer =
      "version https://git-lfs.github.com/spec/v1\n"
      "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n";
  repo.Write(".gitattributes", "*.psd filter=lfs diff=lfs merge=lfs -text\n");
  // All three are committed as pointers, so git's own record of them is alike; what differs
  // afterwards is the work tree.
  for (const char* name : {"art.psd", "pipe.psd", "big.psd"}) repo.Write(name, pointer);
  repo.Commit("lfs files");
  fs::remove(repo / "pipe.psd");
  ASSERT_EQ(::mkfifo((repo / "pipe.psd").c_str(), 0600), 0);
  // Growing the file keeps its first bytes, so it still begins like a pointer and can be told
  // apart by its size.
  fs::resize_file(repo / "big.psd", 256u << 20);
  const std::string id = open();

  // Runs in another thread because opening a FIFO for reading blocks until a writer appears; a
  // direct call could hang the whole test.
  auto pending = std::async(std::launch::async, [&] { return repoTools->LFSHealth(c, id); });
  const bool answered = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!answered) {
    // Lets a check stuck in the FIFO's open go on, so that the test can end.
    const int w = ::open((repo / "pipe.psd").c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails when no reader waits, hence the test of the
    // descriptor.
    if (w >= 0) ::close(w);
  }
  // Waits without a limit, so it has to come after the FIFO has been released.
  auto health = pending.get();
  EXPECT_TRUE(answered);
  ASSERT_OK(health);
  EXPECT_TRUE(health->Used);
  EXPECT_TRUE(health->Installed);
  // Just art.psd is still a small regular pointer file.
  EXPECT_EQ(health->Pending, 1);
}

// Covers both clone findings on one copy, then the effect of a detached HEAD on the branch list in
// the source repository.
TEST_F(DoctorTest, ShallowPartialCloneAndDetachedHead) {
  repo.CommitFile("a.txt", "a\n", "first");
  repo.CommitFile("a.txt", "b\n", "second");
  repo.Git({"branch", "side"});
  fq::testing::GitRepo origin;
  testsupport::addBareOrigin(repo, origin);
  // Without this setting the origin does not honour an object filter, and the clone would not be
  // partial.
  origin.Git({"config", "uploadpack.allowFilter", "true"});
  model::CloneRequest r;
  r.URL = "file://" + origin.Str();
  r.Dir = (tmp.path() / "copy").string();
  r.Depth = 1;
  r.Partial = true;
  auto cloned = repositories->Clone(c, r);
  ASSERT_OK(cloned);
  auto report = repoTools->RepoDoctor(c, cloned->ID);
  ASSERT_OK(report);
  EXPECT_EQ(codes(report->FindingsFor("clone")),
            (std::vector<std::string>{"clone:clone.shallow", "clone:clone.partial"}));

  // Detached, every merged branch is listed; on a branch, that one is left out.
  const std::string id = open();
  auto onMain = repoTools->RepoDoctor(c, id);
  ASSERT_OK(onMain);
  ASSERT_EQ(onMain->FindingsFor("branches").size(), 1u);
  // Two branches are merged here, but the current one is left out, which leaves "side".
  EXPECT_EQ(onMain->FindingsFor("branches")[0].Items.size(), 1u);
  repo.Git({"checkout", "-q", "--detach"});
  auto detached = repoTools->RepoDoctor(c, id);
  ASSERT_OK(detached);
  // With no current branch, both are listed.
  EXPECT_EQ(detached->FindingsFor("branches")[0].Items.size(), 2u);
  EXPECT_TRUE(detached->FindingsFor("clone").empty());
}

// Sets a healthy repository beside a folder that is none, and shows what gc does to the counts.
TEST_F(DoctorTest, StatsGCAndNoRepository) {
  repo.CommitFile("a.txt", "a\n", "first");
  const std::string id = open();
  auto healthy = repoTools->RepoDoctor(c, id);
  ASSERT_OK(healthy);
  // The few loose objects of one commit are far below the 1000 that make a finding.
  EXPECT_TRUE(healthy->Findings.empty());
  for (const auto& check : healthy->Checks) EXPECT_EQ(check.Severity, "ok") << check.ID;
  auto before = repoTools->RepoStats(c, id);
  ASSERT_OK(before);
  EXPECT_GT(before->Count, 0);
  ASSERT_OK(repoTools->RunGC(c, id));
  auto after = repoTools->RepoStats(c, id);
  ASSERT_OK(after);
  // The gc moves the loose objects into a single pack.
  EXPECT_EQ(after->Count, 0);
  EXPECT_EQ(after->Packs, 1);
  std::string text;
  EXPECT_OK(repoTools->FSCK(c, id, text));

  fq::testing::TempDir plain;
  // Opening a plain folder succeeds; the difference shows later, where the statistics are merely
  // zero but the doctor refuses.
  auto folder = repositories->Open(c, plain.str());
  ASSERT_OK(folder);
  auto none = repoTools->RepoStats(c, folder->ID);
  ASSERT_OK(none);
  EXPECT_EQ(none->Count, 0);
  EXPECT_EQ(apperr::CodeOf(repoTools->RepoDoctor(c, folder->ID).error()), "git_not_repo");
}

class MaintenanceTest : public StoreTest {};

TEST_F(MaintenanceTest, FSCKTextIsCutAndReturnedWithTheError) {
  repo.CommitFile("a.txt", "a\n", "first");
  // Replaces just the fsck call: 70,000 bytes and a newline on stdout, an error on stderr, then
  // exit code 2.
  wrapGit("case \"$*\" in *' fsck '*) head -c 70000 /dev/zero | tr '\\0' x; echo; echo 'error: broken' >&2; exit 2;; "
          "esac");
  const std::string id = open();
  std::string text;
  Err e = repoTools->FSCK(c, id, text);
  EXPECT_EQ(apperr::AsError(e)->Op, "git.maintenance.fsck");
  // The text is cut at 64 KiB, and the mark adds four bytes: a newline and the three of "…". The
  // text comes back although the call also returns an error.
  EXPECT_EQ(text.size(), 65536u + 4);
  EXPECT_EQ(text.substr(65536), "\n…");
}

// The object listing stops at its cap: a history far past 50,000 objects is
// never read to its end.
TEST_F(MaintenanceTest, LargestObjectsStopListingAtTheCap) {
  repo.CommitFile("a.txt", "a\n", "first");
  const fs::path finished = tmp / "listing-finished";
  // Prints 400,000 lines with 40-digit ids, which pass the check of the id's length. The touch
  // runs after awk has written everything, so the file appears only if the listing was read to its
  // end.
  wrapGit("case \"$*\" in *' rev-list '*) awk 'BEGIN { for (i = 0; i < 400000; i++) printf \"%040x p%d\\n\", i, i }' "
          "&& touch '" + finished.string() + "'; exit 0;; esac");
  auto report = repoTools->RepoDoctor(c, open());
  ASSERT_OK(report);
  EXPECT_EQ(report->Scanned, 50000);
  EXPECT_TRUE(report->Limited);
  // The ids are invented and name no object in the repository, so no sizes come back and there is
  // nothing to report. An empty list also shows that stopping early is not a failed check.
  EXPECT_TRUE(report->FindingsFor("largest").empty());
  EXPECT_FALSE(fs::exists(finished)) << "the listing was read past the cap";
}

}  // namespace
}  // namespace fq::service
