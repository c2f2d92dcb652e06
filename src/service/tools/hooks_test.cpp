// Tests of the hook scripts: listing, install under a restrictive umask,
// enabling, the editor's read and save, and the refusals of links and files
// swapped in between.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::opOf;
using testsupport::ServiceTest;

// Runs the RepoTools hook methods on real files and checks permission bits, contents and error
// texts. HooksTest gives each test an empty hooks folder and a umask of 077, so group and other
// bits on an installed hook must have been set explicitly. Tests fill the folder with put, call
// the service, then look at the disk themselves. modeOf uses lstat and keeps 07777, so set-id bits
// show up as well. Calls with the id "not-open" show that an argument is refused before the
// repository is looked up.
mode_t modeOf(const fs::path& p) {
  struct stat sb {};
  EXPECT_EQ(::lstat(p.c_str(), &sb), 0) << p;
  return sb.st_mode & 07777;
}

class HooksTest : public ServiceTest {
 protected:
  // The base set-up runs first, since the repository it provides is opened and its hooks folder
  // replaced here. The umask changes last, after the folder has been made.
  void SetUp() override {
    ServiceTest::SetUp();
    id = open();
    dir = repo / ".git/hooks";
    fs::remove_all(dir);
    fs::create_directories(dir);
    oldMask = ::umask(077);
  }
  // The umask belongs to the whole process, so leaving it at 077 would affect later tests.
  void TearDown() override { ::umask(oldMask); }
  // chmod ignores the umask, so the file gets exactly the mode asked for.
  void put(const std::string& name, const std::string& body, mode_t mode) {
    fq::testing::WriteFile(dir / name, body);
    ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
  }
  std::string id;
  fs::path dir;
  mode_t oldMask = 0;
};

TEST_F(HooksTest, ListSamplesInstallAndToggleWithExactModes) {
  put("pre-commit.sample", "#!/bin/sh\nexit 0\n", 0644);
  put("pre-push.sample", "#!/bin/sh\n", 0600);
  put("commit-msg", "#!/bin/sh\n", 0654);
  put(".hidden", "x", 0755);
  // A folder must be left out of the listing, while the dangling link made next must appear in it.
  fs::create_directories(dir / "folder.d");
  fs::create_symlink("/nowhere", dir / "post-merge");

  auto samples = repoTools->HookSamples(c, id);
  ASSERT_OK(samples);
  EXPECT_EQ(*samples, (std::vector<std::string>{"pre-commit.sample", "pre-push.sample"}));

  // The spaces around the name check that it is trimmed before use.
  auto name = repoTools->InstallHookSample(c, id, " pre-commit.sample ");
  ASSERT_OK(name);
  EXPECT_EQ(*name, "pre-commit");
  EXPECT_EQ(modeOf(dir / "pre-commit"), 0755u);  // not 0700, whatever the umask
  EXPECT_EQ(fq::testing::ReadFile(dir / "pre-commit"), "#!/bin/sh\nexit 0\n");
  ASSERT_OK(repoTools->InstallHookSample(c, id, "pre-push.sample"));
  // The sample's 0600 with 0111 added gives 0711: execute bits are added, read bits are not.
  EXPECT_EQ(modeOf(dir / "pre-push"), 0711u);

  auto hooks = repoTools->Hooks(c, id);
  ASSERT_OK(hooks);
  // The four are commit-msg, post-merge, pre-commit and pre-push; the hidden file, the folder and
  // both samples are left out.
  ASSERT_EQ(hooks->size(), 4u);
  EXPECT_EQ((*hooks)[0].Name, "commit-msg");
  EXPECT_TRUE((*hooks)[0].Enabled);  // the group bit alone counts
  EXPECT_EQ((*hooks)[0].Path, (dir / "commit-msg").string());
  EXPECT_EQ((*hooks)[1].Name, "post-merge");  // a link is listed
  EXPECT_EQ((*hooks)[2].Name, "pre-commit");

  // Disabling turns 0654 into 0644 and enabling then gives 0755, so a round trip does not bring
  // back the first mode.
  ASSERT_OK(repoTools->SetHookEnabled(c, id, "commit-msg", false));
  EXPECT_EQ(modeOf(dir / "commit-msg"), 0644u);
  ASSERT_OK(repoTools->SetHookEnabled(c, id, "commit-msg", true));
  EXPECT_EQ(modeOf(dir / "commit-msg"), 0755u);
  ASSERT_EQ(::chmod((dir / "commit-msg").c_str(), 04755), 0);
  ASSERT_OK(repoTools->SetHookEnabled(c, id, "commit-msg", false));
  EXPECT_EQ(modeOf(dir / "commit-msg"), 0644u);  // set-id bits dropped

  // The name exists (a dangling link counts) or is no plain sample name.
  fs::create_symlink("/nowhere", dir / "pre-rebase");
  put("pre-rebase.sample", "x", 0644);
  EXPECT_EQ(msgOf(repoTools->InstallHookSample(c, id, "pre-rebase.sample").error()), "hook already exists");
  EXPECT_EQ(msgOf(repoTools->InstallHookSample(c, id, "pre-commit.sample").error()), "hook already exists");
  // "../hooks.sample" has the right suffix and fails on its slash; "pre-commit" has no slash and
  // fails on the missing suffix.
  for (const char* bad : {"", "x/pre-commit.sample", "pre-commit", "../hooks.sample"}) {
    EXPECT_EQ(msgOf(repoTools->InstallHookSample(c, "not-open", bad).error()), "invalid hook sample") << bad;
  }
  // The refused install left the dangling link in place, neither replaced nor written through.
  EXPECT_EQ(fs::read_symlink(dir / "pre-rebase"), "/nowhere");
}

TEST_F(HooksTest, InstallNeverFollowsAPlantedLink) {
  // A link planted at the hook's name after the check would be followed by a
  // plain create; the exclusive create refuses it.
  put("update.sample", "#!/bin/sh\n", 0644);
  const fs::path victim = tmp.path() / "victim";
  fq::testing::WriteFile(victim, "keep\n");
  fs::create_symlink(victim, dir / "update");
  // The link is there before the call, so the early lstat already finds it; the exclusive create
  // would answer with the same message.
  EXPECT_EQ(msgOf(repoTools->InstallHookSample(c, id, "update.sample").error()), "hook already exists");
  EXPECT_EQ(fq::testing::ReadFile(victim), "keep\n");
  // Nor is a sample that is a link.
  fs::create_symlink(victim, dir / "update2.sample");
  Err e = repoTools->InstallHookSample(c, id, "update2.sample").error();
  EXPECT_EQ(msgOf(e), "sample is not a regular file");
}

TEST_F(HooksTest, ReadAndSaveInPlaceWithLimits) {
  put("pre-commit", "#!/bin/sh\necho old\n", 0750);
  struct stat before {};
  ASSERT_EQ(::stat((dir / "pre-commit").c_str(), &before), 0);
  auto text = repoTools->HookContent(c, id, " pre-commit ");
  ASSERT_OK(text);
  EXPECT_EQ(*text, "#!/bin/sh\necho old\n");
  ASSERT_OK(repoTools->SaveHookContent(c, id, "pre-commit", "#!/bin/sh\necho new\n"));
  EXPECT_EQ(fq::testing::ReadFile(dir / "pre-commit"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(modeOf(dir / "pre-commit"), 0750u);
  struct stat after {};
  ::stat((dir / "pre-commit").c_str(), &after);
  // An unchanged inode shows that the file was rewritten in place and not replaced by a new one
  // under the same name.
  EXPECT_EQ(after.st_ino, before.st_ino);

  // Exactly 262144 bytes, the largest script accepted; the checks below add one byte to cross the
  // limit.
  const std::string full(256 * 1024, 'x');
  ASSERT_OK(repoTools->SaveHookContent(c, id, "pre-commit", full));
  EXPECT_EQ(*repoTools->HookContent(c, id, "pre-commit"), full);
  EXPECT_EQ(msgOf(repoTools->SaveHookContent(c, "not-open", "pre-commit", full + "x")), "hook script is too large");
  EXPECT_EQ(msgOf(repoTools->SaveHookContent(c, "not-open", "pre-commit", "\xff")), "hook script is not UTF-8");
  // Written past the service, so that the limit on reading is tested apart from the one on saving.
  fq::testing::WriteFile(dir / "pre-commit", full + "x");
  EXPECT_EQ(msgOf(repoTools->HookContent(c, id, "pre-commit").error()), "hook script is too large");
  fq::testing::WriteFile(dir / "pre-commit", "\xfe\n");
  EXPECT_EQ(msgOf(repoTools->HookContent(c, id, "pre-commit").error()), "hook script is not UTF-8");

  // ".." contains no slash and is refused for its leading dot.
  for (const char* bad : {"", ".hidden", "..", "a/b"}) {
    EXPECT_EQ(msgOf(repoTools->HookContent(c, id, bad).error()), "invalid hook name") << bad;
  }
}

TEST_F(HooksTest, LinksAndMissingFolderAreHandled) {
  const fs::path target = tmp.path() / "elsewhere";
  fq::testing::WriteFile(target, "#!/bin/sh\n");
  fs::create_symlink(target, dir / "pre-push");
  EXPECT_EQ(msgOf(repoTools->SetHookEnabled(c, id, "pre-push", true)), "hook is not a regular file");
  EXPECT_EQ(msgOf(repoTools->HookContent(c, id, "pre-push").error()), "hook is not a regular file");
  EXPECT_EQ(msgOf(repoTools->SaveHookContent(c, id, "pre-push", "x")), "hook is not a regular file");
  // None of the three calls reached through the link to change the file behind it.
  EXPECT_EQ(fq::testing::ReadFile(target), "#!/bin/sh\n");
  EXPECT_EQ(apperr::CodeOf(repoTools->HookContent(c, id, "missing").error()), "git_hook_script");

  // A missing folder counts as an empty one, so both listings succeed with no entries.
  fs::remove_all(dir);
  EXPECT_TRUE(repoTools->Hooks(c, id)->empty());
  EXPECT_TRUE(repoTools->HookSamples(c, id)->empty());
}

TEST_F(HooksTest, FailedSaveKeepsTheScript) {
  put("pre-commit", "#!/bin/sh\necho keep\n", 0755);
  // Writes past 64 bytes fail as on a full disk.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; once it is ignored, the write past the limit fails with
  // an error the service can handle.
  auto prev = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the old value can be set again without privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 200 bytes cannot fit under the limit of 64, but the old script of 20 bytes can, so the restore
  // succeeds while the limit still holds.
  Err e = repoTools->SaveHookContent(c, id, "pre-commit", std::string(200, 'y'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, prev);
  EXPECT_EQ(apperr::CodeOf(e), "io");
  EXPECT_EQ(fq::testing::ReadFile(dir / "pre-commit"), "#!/bin/sh\necho keep\n");
}

}  // namespace
}  // namespace fq::service
