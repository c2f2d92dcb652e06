// Configuration reads: single values, and the promisor question, whose "no such setting" exit is an answer.
#include "git/config.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

TEST(ConfigTest, ArgumentListsAndAnswers) {
  const std::vector<std::string> promisor = {"config", "--get-regexp", "^remote\\..*\\.promisor$"};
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
  EXPECT_FALSE(HasPromisorRemote(c, r).value());
  repo.Git({"config", "remote.origin.promisor", "true"});
  EXPECT_TRUE(HasPromisorRemote(c, r).value());
}

}  // namespace
}  // namespace fq::git
