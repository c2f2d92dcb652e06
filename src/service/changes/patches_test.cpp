// Tests of commit and range patches, archives, file versions, applies and the
// working-tree export on real repositories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::opOf;
using testsupport::ServiceTest;

// Every file of a ZIP archive by name.
std::map<std::string, std::string> zipFiles(const std::string& path) {
  // An archive that cannot be opened gives an empty map, so a test fails on the missing content
  // and not inside this helper.
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    // Folder entries have size zero and are skipped this way; an empty file would be left out as
    // well, so tests should compare files with content.
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.size == 0) continue;
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = data;
  }
  // Closes the archive without writing anything back.
  zip_discard(za);
  return out;
}

// Keeps the permission bits only. A path that cannot be examined gives 0, as the struct starts
// zeroed.
mode_t fileMode(const fs::path& p) {
  struct stat sb {};
  ::stat(p.c_str(), &sb);
  return sb.st_mode & 0777;
}

// Sets up three commits: the root adds a.txt, the second adds dir/b.txt and the binary bin.dat,
// and the third appends a line to a.txt. A second repository holds only the same a.txt as the
// root, so patches made from the later commits can be applied there.
class PatchesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    root = repo.CommitFile("a.txt", "one\n", "first");
    repo.Write("dir/b.txt", "bee\n");
    // The explicit length keeps the NUL and the "y"; a plain literal would end at the NUL and the
    // file would no longer be binary.
    repo.Write("bin.dat", std::string("x\0y", 3));
    second = repo.Commit("second");
    third = repo.CommitFile("a.txt", "one\nmore\n", "third");
    id = open();
    // A user's diff settings that would make exports unusable elsewhere.
    repo.Git({"config", "diff.noprefix", "true"});
    // The value is a command that always fails, so an export that let git call the external diff
    // would fail with it.
    repo.Git({"config", "diff.external", "false"});
    other.Init();
    other.CommitFile("a.txt", "one\n", "first");
  }
  std::string out(const std::string& name) { return (tmp.path() / name).string(); }
  // Every export, by name, writing to a destination.
  std::map<std::string, std::function<Err(const std::string& dest, bool replace)>> allExports() {
    // The functions use the fixture's members through this, so the map must not outlive the test.
    // The worktree entry needs a changed file beforehand, otherwise it answers "no changes to
    // export".
    return {
        {"archive", [&](const std::string& d, bool r) { return repoTools->ExportCommitArchive(c, id, second, d, r); }},
        {"patch", [&](const std::string& d, bool r) { return repoTools->ExportCommitPatch(c, id, third, d, r); }},
        {"worktree", [&](const std::string& d, bool r) { return repoTools->ExportWorktreePatch(c, id, "", d, r); }},
        {"bundle",
         [&](const std::string& d, bool r) {
           // ExportBundle returns a result with a value; only its error is kept, to fit the common
           // signature. An empty Err means success.
           auto b = repoTools->ExportBundle(c, id, d, {"all", ""}, r);
           return b.ok() ? Err() : b.error();
         }},
    };
  }
  std::string id, root, second, third;
  fq::testing::GitRepo other;
};

TEST_F(PatchesTest, CommitPatchAppliesElsewhereWithAm) {
  // The file mode depends on the umask, so it is fixed here and put back after the export: 0644
  // under 022 stays 0644.
  const mode_t mask = ::umask(022);
  // The blanks around the commit and the destination check that both are trimmed.
  ASSERT_OK(repoTools->ExportCommitPatch(c, id, " " + third + " ", " " + out("p.patch") + " "));
  ::umask(mask);
  EXPECT_EQ(fileMode(out("p.patch")), 0644u);
  const std::string patch = fq::testing::ReadFile(out("p.patch"));
  EXPECT_NE(patch.find("diff --git a/a.txt b/a.txt"), std::string::npos);
  auto clip = repoTools->CommitPatch(c, id, third);
  ASSERT_OK(clip);
  // The copied text and the exported file must be the same bytes.
  EXPECT_EQ(*clip, patch);

  const std::string otherID = open(other.Str());
  ASSERT_OK(repoTools->ApplyMailbox(c, otherID, out("p.patch")));
  // Equal blob hashes prove equal content. The commits themselves need not have equal hashes, so
  // they are not compared.
  EXPECT_EQ(other.Git({"rev-parse", "HEAD:a.txt"}), repo.Git({"rev-parse", "HEAD:a.txt"}));
  EXPECT_EQ(other.Read("a.txt"), "one\nmore\n");
  EXPECT_EQ(other.Git({"log", "-1", "--format=%s"}), "third\n");
}

TEST_F(PatchesTest, RangePatchRebuildsTheSameTree) {
  const std::string otherID = open(other.Str());
  // Starts at the second commit and must include it: the other repository has only a.txt, so
  // without that commit dir/b.txt and bin.dat would be missing and the trees would differ. The
  // binary file also has to travel inside the patch.
  auto range = repoTools->CommitRangePatch(c, id, second, "main");
  ASSERT_OK(range);
  fq::testing::WriteFile(out("range.mbox"), *range);
  ASSERT_OK(repoTools->ApplyMailbox(c, otherID, out("range.mbox")));
  EXPECT_EQ(other.Git({"rev-parse", "HEAD^{tree}"}), repo.Git({"rev-parse", "HEAD^{tree}"}));

  // From the root commit every commit counts.
  auto whole = repoTools->CommitRangePatch(c, id, root, third);
  ASSERT_OK(whole);
  // "1/3" shows that the root itself is counted, though it has no parent from which a range could
  // start.
  EXPECT_NE(whole->find("Subject: [PATCH 1/3] first"), std::string::npos);

  struct Case {
    std::string start, end, msg;
  } cases[] = {
      {"", third, "invalid commit range"},
      {"-x", third, "invalid commit range"},
      {"nosuch", third, "unknown start commit"},
      {root, "nosuch", "unknown end commit"},
      {"main", third, "range needs at least two commits"},
      {third, root, "commits are not in one chain"},
  };
  // "main" and the third commit are different names for one hash, so that case shows that hashes
  // are compared, not the typed names. The last case gives the ends in reverse order.
  for (const Case& k : cases) EXPECT_EQ(msgOf(repoTools->CommitRangePatch(c, id, k.start, k.end).error()), k.msg);
}

TEST_F(PatchesTest, RangeOfMoreThan200CommitsIsRefused) {
  // 201 commits from the root, made by fast-import in one go.
  fq::testing::GitRepo longRepo;
  longRepo.Init();
  std::string script;
  // Each "data" line states the exact byte count that follows: 2 for the message "c" with its
  // newline, and the digits plus a newline for the file, so commit 201 announces 4 bytes.
  for (int i = 1; i <= 201; ++i) {
    script += "commit refs/heads/main\ncommitter T <t@x> " + std::to_string(1700000000 + i) + " +0000\ndata 2\nc\n" +
              "M 100644 inline f\ndata " + std::to_string(std::to_string(i).size() + 1) + "\n" + std::to_string(i) +
              "\n\n";
  }
  ASSERT_EQ(longRepo.Try({"fast-import", "--quiet"}, script).Exit, 0);
  // fast-import moves the branch but leaves the index and the working tree as they were; the reset
  // fills them.
  longRepo.Git({"reset", "-q", "--hard"});
  const std::string lid = open(longRepo.Str());
  // Only a commit without parents matches, which is the first one. The cut to 40 characters drops
  // the newline from git's output.
  const std::string first = longRepo.Git({"rev-list", "--max-parents=0", "main"}).substr(0, 40);
  EXPECT_EQ(msgOf(repoTools->CommitRangePatch(c, lid, first, "main").error()), "range has too many commits");
  // One commit fewer makes exactly 200, which is still allowed.
  EXPECT_OK(repoTools->CommitRangePatch(c, lid, first, "main~1"));
}

TEST_F(PatchesTest, ArchiveFileVersionsAndPreview) {
  ASSERT_OK(repoTools->ExportCommitArchive(c, id, second, out("tree.zip")));
  auto files = zipFiles(out("tree.zip"));
  EXPECT_EQ(files["a.txt"], "one\n");
  EXPECT_EQ(files["dir/b.txt"], "bee\n");
  EXPECT_EQ(files["bin.dat"], std::string("x\0y", 3));

  // Covers two steps at once: the blanks are trimmed and the backslash becomes a slash before git
  // sees the path.
  ASSERT_OK(repoTools->SaveCommitFile(c, id, second, " dir\\b.txt ", out("b.txt")));
  EXPECT_EQ(fq::testing::ReadFile(out("b.txt")), "bee\n");
  ASSERT_OK(repoTools->SaveCommitFile(c, id, second, "bin.dat", out("bin.dat")));
  EXPECT_EQ(fq::testing::ReadFile(out("bin.dat")), std::string("x\0y", 3));

  auto text = repoTools->CommitFilePreview(c, id, "HEAD", "a.txt");
  ASSERT_OK(text);
  EXPECT_EQ(text->Content, "one\nmore\n");
  // "one" and "more" with their newlines are 4 and 5 bytes.
  EXPECT_EQ(text->Size, 9);
  EXPECT_FALSE(text->Binary);
  auto bin = repoTools->CommitFilePreview(c, id, second, "bin.dat");
  ASSERT_OK(bin);
  EXPECT_TRUE(bin->Binary);
  EXPECT_EQ(bin->Content, "");

  // Ten bytes over the preview limit, so the content is cut while the size still tells the full
  // length.
  repo.CommitFile("big.txt", std::string(512 * 1024 + 10, 'z'), "big");
  auto cut = repoTools->CommitFilePreview(c, id, "HEAD", "big.txt");
  ASSERT_OK(cut);
  EXPECT_TRUE(cut->Truncated);
  EXPECT_EQ(cut->Content.size(), 512u * 1024);
  EXPECT_EQ(cut->Size, 512 * 1024 + 10);

  // The calls run while the array is being built; the loop afterwards only compares messages. Most
  // cases share the destination "x", so one check at the end shows that none of them wrote it.
  struct Case {
    Err err;
    std::string msg;
  } cases[] = {
      {repoTools->SaveCommitFile(c, id, "-x", "a.txt", out("x")), "invalid commit"},
      {repoTools->SaveCommitFile(c, id, second, "", out("x")), "invalid path"},
      {repoTools->SaveCommitFile(c, id, second, "/etc/passwd", out("x")), "absolute paths are not allowed"},
      {repoTools->SaveCommitFile(c, id, second, "dir\\..\\..\\a.txt", out("x")), "parent paths are not allowed"},
      {repoTools->SaveCommitFile(c, id, second, "a.txt", " "), "missing destination"},
      {repoTools->ExportCommitPatch(c, id, "", out("x")), "missing commit"},
      {repoTools->ExportCommitPatch(c, id, "-x", out("x")), "invalid commit"},
      {repoTools->ExportCommitArchive(c, id, third, ""), "missing destination"},
      {repoTools->CommitFilePreview(c, id, "HEAD", std::string("a\0b", 3)).error(), "invalid path"},
  };
  for (const Case& k : cases) EXPECT_EQ(msgOf(k.err), k.msg);
  EXPECT_FALSE(fs::exists(out("x")));
}

TEST_F(PatchesTest, LimitsRefuseWithoutWriting) {
  // The size git reports decides before the file is read.
  repo.CommitFile("huge.txt", std::string(64 * 1024 * 1024 + 1, 'h'), "huge");
  // The file is one byte over 64 MiB, the smallest size that is refused.
  Err e = repoTools->SaveCommitFile(c, id, "HEAD", "huge.txt", out("huge"));
  EXPECT_EQ(apperr::CodeOf(e), "files_too_large");
  EXPECT_FALSE(fs::exists(out("huge")));
  // The preview shares the size check with saving, so it refuses the file instead of showing its
  // first part.
  EXPECT_EQ(apperr::CodeOf(repoTools->CommitFilePreview(c, id, "HEAD", "huge.txt").error()), "files_too_large");
  // The content alone is exactly at the clipboard limit; the patch's headers and line markers push
  // it over.
  repo.CommitFile("clip.txt", std::string(4 * 1024 * 1024, 'c'), "clip");
  EXPECT_EQ(msgOf(repoTools->CommitPatch(c, id, "HEAD").error()), "patch is too large for the clipboard");
}

TEST_F(PatchesTest, ApplyAndWorktreeExport) {
  repo.Write("a.txt", "changed\n");
  repo.Write("dir/b.txt", "changed too\n");
  // Both files are changed but only one path is asked for, so the other must not appear in the
  // patch.
  ASSERT_OK(repoTools->ExportWorktreePatch(c, id, "a.txt", out("wt.patch")));
  const std::string patch = fq::testing::ReadFile(out("wt.patch"));
  // Standard prefixes and git's own diff, whatever the user configured.
  EXPECT_NE(patch.find("diff --git a/a.txt b/a.txt"), std::string::npos) << patch;
  EXPECT_EQ(patch.find("dir/b.txt"), std::string::npos);
  // Takes the changes back, as the patch applies only to the content it was made from.
  repo.Git({"checkout", "--", "."});
  ASSERT_OK(repoTools->ApplyPatch(c, id, out("wt.patch")));
  EXPECT_EQ(repo.Read("a.txt"), "changed\n");
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");                     // nothing staged
  // The old lines the patch expects are gone after the first apply, so git refuses it.
  EXPECT_EQ(apperr::CodeOf(repoTools->ApplyPatch(c, id, out("wt.patch"))), "git_patch");  // applied already
  repo.Git({"checkout", "--", "."});
  ASSERT_OK(repoTools->ApplyPatchText(c, id, patch));
  EXPECT_EQ(repo.Read("a.txt"), "changed\n");
  repo.Git({"checkout", "--", "."});
  EXPECT_EQ(msgOf(repoTools->ExportWorktreePatch(c, id, "", out("none.patch"))), "no changes to export");
  EXPECT_FALSE(fs::exists(out("none.patch")));

  // The id is not open, yet the answer concerns the patch: blank text is refused before the
  // repository is looked up.
  EXPECT_EQ(msgOf(repoTools->ApplyPatchText(c, "not-open", " \n\n ")), "patch is empty");
  EXPECT_EQ(msgOf(repoTools->ApplyPatch(c, id, " ")), "missing patch file");
  // A folder exists but is not a regular file. The mailbox call below meets the same refusal with
  // its own message.
  EXPECT_EQ(msgOf(repoTools->ApplyPatch(c, id, tmp.path().string())), "patch is not a regular file");
  EXPECT_EQ(msgOf(repoTools->ApplyMailbox(c, id, tmp.path().string())), "invalid mailbox file");
  fq::testing::WriteFile(out("empty.mbox"), "\n \n");
  EXPECT_EQ(msgOf(repoTools->ApplyMailbox(c, id, out("empty.mbox"))), "mailbox is empty");
  EXPECT_EQ(apperr::CodeOf(repoTools->ApplyPatch(c, id, out("missing"))), "validation");

  // A fresh repository exports its staged changes.
  fq::testing::GitRepo fresh;
  fresh.Init();
  const std::string fid = open(fresh.Str());
  fresh.Write("n.txt", "new\n");
  // The new file is not tracked yet, and untracked files are not part of the export. Once added it
  // appears, although the repository has no commit to compare with.
  EXPECT_EQ(msgOf(repoTools->ExportWorktreePatch(c, fid, "", out("fresh.patch"))), "no changes to export");
  fresh.Git({"add", "n.txt"});
  ASSERT_OK(repoTools->ExportWorktreePatch(c, fid, "", out("fresh.patch")));
  EXPECT_NE(fq::testing::ReadFile(out("fresh.patch")).find("b/n.txt"), std::string::npos);
}

TEST_F(PatchesTest, ExportsNeverWriteIntoTheGitFolder) {
  repo.Write("a.txt", "changed\n");  // something for the working-tree export
  const auto exports = allExports();
  // Neither link has ".git" in its own name, so the destinations through them are caught only if
  // the folder is resolved first.
  fs::create_symlink(repo / ".git", tmp.path() / "gitlink");
  fs::create_symlink(repo.Root(), tmp.path() / "repolink");
  // Kept to show afterwards that the two files most worth protecting are unchanged, beyond the
  // error codes alone.
  const std::string config = repo.Read(".git/config"), head = repo.Read(".git/HEAD");
  const std::string gitDir = (repo / ".git").string();
  // The spellings cover absolute and relative paths, surrounding blanks, other letter case, links
  // and "..". The last one climbs out of the repository and comes back in by its folder name.
  const std::vector<std::string> inside = {
      gitDir + "/config",
      ".git/HEAD",
      ".git/hooks/post-checkout",
      " " + gitDir + "/hooks/post-checkout ",
      repo.Str() + "/.GIT/config",
      repo.Str() + "/.Git/hooks/post-checkout",
      (tmp.path() / "gitlink/config").string(),
      (tmp.path() / "gitlink/hooks/post-checkout").string(),
      (tmp.path() / "repolink/.git/HEAD").string(),
      "dir/../.git/config",
      "sub/../../" + repo.Root().filename().string() + "/.git/config",
  };
  for (const auto& [name, run] : exports) {
    for (const std::string& dest : inside) {
      // Permission to replace a file must not lift the refusal.
      for (bool replace : {false, true}) {
        Err e = run(dest, replace);
        EXPECT_EQ(apperr::CodeOf(e), "export_inside_git") << name << " " << dest;
        EXPECT_EQ(msgOf(e), "destination is inside the repository's git folder") << name << " " << dest;
      }
    }
  }
  EXPECT_EQ(repo.Read(".git/config"), config);
  EXPECT_EQ(repo.Read(".git/HEAD"), head);
  EXPECT_FALSE(fs::exists(repo / ".git/hooks/post-checkout"));
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD"}).substr(0, 40), third);
}

TEST_F(PatchesTest, ExportsResolveRelativelyAndReplaceOnlyWhenAsked) {
  repo.Write("a.txt", "changed\n");
  const auto exports = allExports();
  // Exports do not create missing folders, so this one has to exist first.
  fs::create_directories(repo / "out");
  for (const auto& [name, run] : exports) {
    // Relative to the repository's top level, whatever the process's folder.
    const std::string rel = "out/" + name + ".export";
    ASSERT_FALSE(static_cast<bool>(run(" " + rel + " ", false))) << name;
    const std::string first = repo.Read(rel);
    EXPECT_FALSE(first.empty()) << name;

    // A known content in place of the export shows whether the next call touched the file: it must
    // survive without replace and be gone with it.
    fq::testing::WriteFile(repo / rel, "mine\n");
    Err e = run(rel, false);
    EXPECT_EQ(msgOf(e), "destination already exists") << name;
    EXPECT_EQ(repo.Read(rel), "mine\n") << name;
    // The same file by its absolute path, so both ways of naming a destination are used.
    ASSERT_FALSE(static_cast<bool>(run((repo / rel).string(), true))) << name;
    EXPECT_NE(repo.Read(rel), "mine\n") << name;
  }
  // A failing export leaves the file it would have replaced as it was, and no
  // temporary file beside it.
  fq::testing::WriteFile(repo / "out/keep.zip", "old\n");
  // "nosuch" is well formed and passes the early checks, so git fails only after the temporary
  // file has been created. That is the case in which both cleanup and the old file matter.
  EXPECT_TRUE(static_cast<bool>(repoTools->ExportCommitArchive(c, id, "nosuch", "out/keep.zip", true)));
  EXPECT_EQ(repo.Read("out/keep.zip"), "old\n");
  auto badBundle = repoTools->ExportBundle(c, id, "out/keep.zip", {"tag", "nosuch"}, true);
  EXPECT_FALSE(badBundle.ok());
  EXPECT_EQ(repo.Read("out/keep.zip"), "old\n");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(repo / "out")) left.push_back(entry.path().filename().string());
  // The directory listing comes in no fixed order. Hidden names are listed too, so a forgotten
  // temporary file would make the comparison fail.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"archive.export", "bundle.export", "keep.zip", "patch.export",
                                            "worktree.export"}));
  // An existing folder is refused even with replace set, and a missing parent folder is an error
  // and is not created.
  EXPECT_EQ(msgOf(repoTools->ExportCommitPatch(c, id, third, "out", true)), "destination is a folder");
  EXPECT_EQ(msgOf(repoTools->ExportCommitPatch(c, id, third, "none/x.patch", true)), "destination folder is not available");
}

TEST_F(PatchesTest, MailboxConflictLeavesTheAmInProgress) {
  ASSERT_OK(repoTools->ExportCommitPatch(c, id, third, out("p.patch")));
  // Replaces the line that the third commit's patch builds on, so its change no longer fits.
  other.CommitFile("a.txt", "different\n", "diverge");
  const std::string otherID = open(other.Str());
  Err e = repoTools->ApplyMailbox(c, otherID, out("p.patch"));
  ASSERT_TRUE(static_cast<bool>(e));
  // The error must still name the operation after it has been classified.
  EXPECT_EQ(opOf(e), "git.patch.am");
  // git keeps the state of an unfinished am in this folder, and it must still be there so that the
  // user can continue or abort.
  EXPECT_TRUE(fs::exists(other / ".git/rebase-apply"));
}

}  // namespace
}  // namespace fq::service
