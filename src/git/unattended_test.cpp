// Tests of unattended reads: the driver list, the environment, and a status
// in a repository whose configuration names programs.
#include "git/unattended.h"

#include <gtest/gtest.h>

#include "testing/gitrepo.h"
#include "testing/planted.h"

namespace fq::git {
namespace {

TEST(Unattended, FilterDriverNames) {
  using namespace std::string_literals;
  struct Case {
    std::string out;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"filter.lfs.clean\0filter.lfs.process\0filter.lfs.required\0"s, {"lfs"}},
      // A driver's own dots and equal signs belong to its name.
      {"filter.a.b.clean\0filter.x=y.smudge\0"s, {"a.b", "x=y"}},
      {"filter.Mixed.clean\0filter.mixed.clean\0"s, {"Mixed", "mixed"}},
      // No subsection, or no output at all: no driver.
      {"filter.clean\0"s, {}},
      {""s, {}},
      {"filter.last.clean"s, {"last"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFilterDrivers(c.out), c.want) << c.out;
}

// A value may hold newlines; a key given without "=" has none; an included
// file's entries carry the scope of the file that included them.
TEST(Unattended, ScopedConfigEntries) {
  using namespace std::string_literals;
  EXPECT_EQ(parseScopedConfig("global\0user.name\nA B\0local\0core.bare\0local\0alias.x\n!a\nb\0"s),
            (std::vector<ScopedConfigEntry>{
                {"global", "user.name", "A B"}, {"local", "core.bare", ""}, {"local", "alias.x", "!a\nb"}}));
  EXPECT_EQ(parseScopedConfig(""), std::vector<ScopedConfigEntry>{});

  testing::GitRepo repo;
  repo.Init();
  testing::WriteFile(repo / "extra.cfg", "[core]\n\tsshCommand = own-ssh\n");
  repo.Git({"config", "include.path", (repo / "extra.cfg").string()});
  repo.Git({"config", "--global", "core.sshCommand", "user-ssh"});
  auto entries = ScopedConfig(ctx::Background(), testing::RunnerFor<Runner>(repo));
  ASSERT_TRUE(entries.ok()) << entries.error().Text();
  std::vector<std::string> seen;
  for (const auto& e : *entries)
    if (e.Key == "core.sshcommand") seen.push_back(e.Scope + "=" + e.Value);
  EXPECT_EQ(seen, (std::vector<std::string>{"global=user-ssh", "local=own-ssh"}));
}

TEST(Unattended, ConfigEntriesFollowThoseAlreadyGiven) {
  EXPECT_EQ(configCount({"GIT_CONFIG_COUNT=2", "X=1", "GIT_CONFIG_COUNT=3"}), 3u);
  EXPECT_EQ(configCount({"GIT_CONFIG_COUNT=x"}), 0u);
  const auto env = unattendedEnv({"d"}, 3);
  auto has = [&](const std::string& e) { return std::find(env.begin(), env.end(), e) != env.end(); };
  EXPECT_TRUE(has("GIT_CONFIG_COUNT=11"));
  EXPECT_TRUE(has("GIT_CONFIG_KEY_3=core.fsmonitor"));
  EXPECT_FALSE(has("GIT_CONFIG_KEY_2=core.fsmonitor"));
  EXPECT_TRUE(has("GIT_CONFIG_KEY_10=filter.d.required"));
  EXPECT_TRUE(has("GIT_OPTIONAL_LOCKS=0"));
}

// A plain status in the planted repository runs its clean filter and, when it
// rewrites the index, its hook; the unattended one runs nothing, writes
// nothing, and the files it read through no filter still count as clean.
TEST(Unattended, StatusRunsNothingTheRepositoryNames) {
  testing::PlantedRepo planted;
  const std::string index = planted.IndexBytes();
  auto r = testing::RunnerFor<Runner>(planted.Repo());
  auto drivers = FilterDrivers(ctx::Background(), r);
  ASSERT_TRUE(drivers.ok());
  EXPECT_EQ(*drivers, (std::vector<std::string>{"clean", "proc"}));

  auto safe = Unattended(ctx::Background(), r);
  ASSERT_TRUE(safe.ok());
  auto out = safe->Output(ctx::Background(), {"status", "--porcelain=v1", "--untracked-files=all"});
  ASSERT_TRUE(out.ok()) << out.error().Text();
  EXPECT_EQ(*out, "");
  auto log = safe->Output(ctx::Background(), {"log", "-1", "--format=%s"});
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(*log, "first\n");
  EXPECT_EQ(planted.Canaries(), std::vector<std::string>{});
  EXPECT_EQ(planted.IndexBytes(), index);

  // The fixture plants what it says: an ordinary status runs the programs.
  planted.Repo().Try({"status", "--porcelain=v1"});
  EXPECT_FALSE(planted.Canaries().empty());
}

}  // namespace
}  // namespace fq::git
