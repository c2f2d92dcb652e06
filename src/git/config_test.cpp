// Configuration reads: single values, and the promisor question, whose "no such setting" exit is an answer.
#include "git/config.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

TEST(ConfigTest, ArgumentListsAndAnswers) {
  // The promisor rows expect the same command and differ only in what git answers.
  const std::vector<std::string> promisor = {"config", "--get-regexp", "^remote\\..*\\.promisor$"};
  // The first row puts a "false" remote ahead of a "TRUE" one with a trailing space, so the scan
  // must go on past the first line and ignore case and outer blanks. The rows without output tell
  // exit status 1, which answers the promisor question with no, from status 3, which must come
  // back as an error. For ConfigValue, status 1 is a failure as well.
  fq::testing::RunCommandTable({
      {"promisor remote",
       [](auto& c, auto& r) { EXPECT_TRUE(HasPromisorRemote(c, r).value()); },
       promisor, "remote.a.promisor false\nremote.origin.promisor TRUE \n"},
      {"promisor off",
       [](auto& c, auto& r) { EXPECT_FALSE(HasPromisorRemote(c, r).value()); },
       promisor, "remote.origin.promisor false\n"},
      {"no such setting",
       [](auto& c, auto& r) { EXPECT_FALSE(HasPromisorRemote(c, r).value()); },
       promisor, "", 1},
      {"value", [](auto& c, auto& r) { EXPECT_EQ(ConfigValue(c, r, "init.defaultBranch").value(), "trunk"); },
       {"config", "--get", "init.defaultBranch"}, " trunk\n"},
      {"unset value", [](auto& c, auto& r) { EXPECT_FALSE(ConfigValue(c, r, "init.defaultBranch").ok()); },
       {"config", "--get", "init.defaultBranch"}, "", 1},
      {"unreadable configuration",
       [](auto& c, auto& r) { EXPECT_FALSE(HasPromisorRemote(c, r).ok()); },
       promisor, "", 3},
  });
}

TEST(ConfigTest, RealRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  // In a fresh repository the real git finds no matching key, which checks the exit status that
  // the table above only imitates.
  EXPECT_FALSE(HasPromisorRemote(c, r).value());
  repo.Git({"config", "remote.origin.promisor", "true"});
  EXPECT_TRUE(HasPromisorRemote(c, r).value());
}

TEST(ConfigTest, ReadsAndWritesOfOneKey) {
  // ConfigValueOrEmpty is taken through its three outcomes: a value, status 1 read as empty, and
  // status 3 kept as an error. ConfigIsTrue treats the same status 1 as a failure, because an
  // unset key is neither true nor false to it.
  fq::testing::RunCommandTable({
      {"set value", [](auto& c, auto& r) { EXPECT_EQ(ConfigValueOrEmpty(c, r, "remote.pushDefault").value(), "o"); },
       {"config", "--get", "remote.pushDefault"}, "o\n"},
      {"unset is empty", [](auto& c, auto& r) { EXPECT_EQ(ConfigValueOrEmpty(c, r, "remote.pushDefault").value(), ""); },
       {"config", "--get", "remote.pushDefault"}, "", 1},
      {"broken file fails", [](auto& c, auto& r) { EXPECT_FALSE(ConfigValueOrEmpty(c, r, "remote.pushDefault").ok()); },
       {"config", "--get", "remote.pushDefault"}, "", 3},
      {"boolean true", [](auto& c, auto& r) { EXPECT_TRUE(ConfigIsTrue(c, r, "core.sparseCheckout").value()); },
       {"config", "--bool", "core.sparseCheckout"}, "true\n"},
      {"boolean false", [](auto& c, auto& r) { EXPECT_FALSE(ConfigIsTrue(c, r, "core.sparseCheckout").value()); },
       {"config", "--bool", "core.sparseCheckout"}, "false\n"},
      {"boolean unset", [](auto& c, auto& r) { EXPECT_FALSE(ConfigIsTrue(c, r, "core.sparseCheckout").ok()); },
       {"config", "--bool", "core.sparseCheckout"}, "", 1},
      {"integer", [](auto& c, auto& r) { EXPECT_EQ(ConfigInt(c, r, "diff.context", 3).value(), 1024); },
       {"config", "--type=int", "--default=3", "--get", "diff.context"}, "1024\n"},
      {"integer not a number", [](auto& c, auto& r) { EXPECT_FALSE(ConfigInt(c, r, "diff.context", 3).ok()); },
       {"config", "--type=int", "--default=3", "--get", "diff.context"}, "", 128},
      {"write local", [](auto& c, auto& r) { EXPECT_OK(SetConfigValue(c, r, false, "user.name", "-me")); },
       {"config", "--local", "user.name", "-me"}},
      {"write global", [](auto& c, auto& r) { EXPECT_OK(SetConfigValue(c, r, true, "commit.gpgsign", "true")); },
       {"config", "--global", "commit.gpgsign", "true"}},
      {"listing", [](auto& c, auto& r) { EXPECT_EQ(ConfigListing(c, r).value(), "f\na=b"); },
       {"config", "--list", "--show-origin", "--null"}, "f\na=b"},
  });
  fq::testing::FakeGit none;
  // The refusal comes from the check on the key, so no git command is needed for this case.
  EXPECT_FALSE(SetConfigValue(ctx::Background(), none.Runner(), false, "--unset", "x").ok());
}

TEST(ConfigTest, RealKeysOfOneRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  EXPECT_EQ(ConfigValueOrEmpty(c, r, "fq.unset").value(), "");
  // The key is not set yet, so the 3 comes from git through --default.
  EXPECT_EQ(ConfigInt(c, r, "fq.context", 3).value(), 3);
  ASSERT_OK(SetConfigValue(c, r, false, "fq.context", "2k"));
  // "2k" is stored as written and scaled on reading: 2 * 1024 = 2048.
  EXPECT_EQ(ConfigInt(c, r, "fq.context", 3).value(), 2048);
  ASSERT_OK(SetConfigValue(c, r, false, "fq.flag", "yes"));
  EXPECT_TRUE(ConfigIsTrue(c, r, "fq.flag").value());
  // The same key reads as true through --bool and as the stored "yes" through a plain read, so a
  // typed read leaves the setting unchanged.
  EXPECT_EQ(ConfigValueOrEmpty(c, r, "fq.flag").value(), "yes");
  // With --null, a key and its value are parted by a newline and the entry ends in NUL. The length
  // is given because a literal would otherwise stop at that NUL: 7 for the key, 1 for the newline,
  // 3 for "yes" and 1 for the NUL make 12.
  EXPECT_NE(ConfigListing(c, r).value().find(std::string("fq.flag\nyes\0", 12)), std::string::npos);
}

}  // namespace
}  // namespace fq::git
