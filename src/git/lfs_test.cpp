// git-lfs commands: their argument lists, and the answers handed back untouched for the caller to read.
#include "git/lfs.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/testing.h"

namespace fq::git {
namespace {

// Runs git-lfs calls against a fake runner: a row holds a name, the call with its check, the
// argument list expected for it and, where needed, the output and a last number, nonzero in the
// rows whose call must fail. Output comes back whole, final newline included. Lock and unlock put
// the path after "--", so a file named "-a.bin" can't be read as an option.
TEST(LFSTest, ArgumentLists) {
  fq::testing::RunCommandTable({
      {"version", [](auto& c, auto& r) { EXPECT_EQ(LFSVersion(c, r).value(), "git-lfs/3.4.0\n"); },
       {"lfs", "version"}, "git-lfs/3.4.0\n"},
      {"not installed", [](auto& c, auto& r) { EXPECT_FALSE(LFSVersion(c, r).ok()); }, {"lfs", "version"}, "", 1},
      {"verified locks", [](auto& c, auto& r) { EXPECT_EQ(LFSLocksVerified(c, r).value(), "{}"); },
       {"lfs", "locks", "--verify", "--json"}, "{}"},
      {"locks", [](auto& c, auto& r) { EXPECT_EQ(LFSLocksJSON(c, r).value(), "[]"); }, {"lfs", "locks", "--json"}, "[]"},
      {"plain locks", [](auto& c, auto& r) { EXPECT_FALSE(LFSLocksPlain(c, r).ok()); }, {"lfs", "locks"}, "", 2},
      {"lock", [](auto& c, auto& r) { EXPECT_EQ(LFSLock(c, r, "-a.bin").value(), "{\"id\":\"1\"}"); },
       {"lfs", "lock", "--json", "--", "-a.bin"}, "{\"id\":\"1\"}"},
      {"unlock", [](auto& c, auto& r) { EXPECT_OK(LFSUnlock(c, r, "a.bin", false)); },
       {"lfs", "unlock", "--", "a.bin"}},
      {"forced unlock", [](auto& c, auto& r) { EXPECT_OK(LFSUnlock(c, r, "a.bin", true)); },
       {"lfs", "unlock", "--force", "--", "a.bin"}},
  });
}

// "lfs track" alone lists the patterns and with an argument adds one, so only the argument list
// tells these two calls apart.
TEST(LFSTest, FilesPullAndPatterns) {
  fq::testing::RunCommandTable({
      {"file names", [](auto& c, auto& r) { EXPECT_EQ(LFSFileNames(c, r).value(), "a.psd\n"); },
       {"lfs", "ls-files", "-n"}, "a.psd\n"},
      {"pull", [](auto& c, auto& r) { EXPECT_OK(LFSPull(c, r)); }, {"lfs", "pull"}},
      {"patterns", [](auto& c, auto& r) { EXPECT_EQ(LFSTrackedPatterns(c, r).value(), "Listing\n"); },
       {"lfs", "track"}, "Listing\n"},
      {"track", [](auto& c, auto& r) { EXPECT_OK(LFSTrack(c, r, "*.psd")); }, {"lfs", "track", "*.psd"}},
      {"untrack", [](auto& c, auto& r) { EXPECT_OK(LFSUntrack(c, r, "*.psd")); }, {"lfs", "untrack", "*.psd"}},
      {"git-lfs missing", [](auto& c, auto& r) { EXPECT_FALSE(LFSPull(c, r).ok()); }, {"lfs", "pull"}, "", 1},
  });
  // Track and untrack pass the pattern without a "--" before it, so a leading dash would reach
  // git-lfs as an option; both calls must fail instead.
  fq::testing::FakeGit none;
  EXPECT_FALSE(LFSTrack(ctx::Background(), none.Runner(), "--filename").ok());
  EXPECT_FALSE(LFSUntrack(ctx::Background(), none.Runner(), "-x").ok());
}

}  // namespace
}  // namespace fq::git
