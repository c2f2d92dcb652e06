// Tests of the branch list, tags, remotes, clone and the workspace summary.
#include "git/refs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "git/sync.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using fq::testing::FakeGit;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> names(const std::vector<BranchInfo>& list) {
  std::vector<std::string> out;
  for (const auto& b : list) out.push_back(b.Name);
  return out;
}

TEST(RefsParseTest, BranchLines) {
  std::string out;
  auto line = [&](std::initializer_list<std::string> f) {
    for (const auto& x : f) out += x + std::string(1, '\0');
    out += "\r\n";
  };
  line({"refs/heads/feature", "feature", "f1", "", " ", "1700000000", "feat subject"});
  line({"refs/remotes/origin/HEAD", "origin/HEAD", "m1", "", " ", "1", "x"});
  line({"refs/remotes/origin/main", "origin/main", "m1", "", " ", "0", "main subject"});
  line({"refs/heads/main", "main", "m1", "origin/main", "*", "nope", "main subject"});
  out += std::string("refs/heads/short\0short\0x\0", 26) + "\n";
  auto list = parseBranchLines(out);
  sortBranches(list);
  ASSERT_THAT(names(list), ElementsAre("main", "feature", "origin/main"));
  EXPECT_TRUE(list[0].Current);
  EXPECT_EQ(list[0].Upstream, "origin/main");
  EXPECT_EQ(list[0].Time, base::SysTime{});
  EXPECT_EQ(list[1].Time, base::FromUnixMillis(1700000000000));
  EXPECT_EQ(list[1].LastSubject, "feat subject");
  EXPECT_TRUE(list[2].Remote);
  EXPECT_FALSE(list[1].Remote);
}

TEST(RefsParseTest, UpstreamTrack) {
  struct Case {
    const char* track;
    int ahead, behind;
  };
  for (const Case& c : {Case{"", 0, 0}, Case{"gone", 0, 0}, Case{"ahead 3", 3, 0}, Case{"behind 12", 0, 12},
                        Case{"ahead 1, behind 2", 1, 2}, Case{"ahead x", 0, 0}})
    EXPECT_EQ(parseUpstreamTrack(c.track), std::make_pair(c.ahead, c.behind)) << c.track;
}

TEST(RefsParseTest, TagsRemotesAndContaining) {
  std::string out = std::string("v1\0tagobj\0tag\0commit1\0Ann\0Release one\0" "1700000001\0\n", 50) +
                    std::string("light\0commit2\0commit\0\0\0Commit subject\0" "1700000002\0\n", 50) +
                    std::string("bad\0x\0\n", 7);
  auto tags = parseTags(out);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_TRUE(tags[0].Annotated);
  EXPECT_EQ(tags[0].Object, "tagobj");
  EXPECT_EQ(tags[0].Target, "commit1");
  EXPECT_EQ(tags[0].Tagger, "Ann");
  EXPECT_EQ(tags[0].Time, base::SysTime(std::chrono::seconds(1700000001)));
  EXPECT_FALSE(tags[1].Annotated);
  EXPECT_EQ(tags[1].Target, "commit2");
  EXPECT_EQ(tags[1].Object, tags[1].Target);
  EXPECT_EQ(tags[1].Message, "Commit subject");

  auto remotes = parseRemotes(
      "origin\thttps://h/a (fetch)\norigin\tssh://h/a (push)\nup\t/x (fetch)\nbroken line\nup\t/y (other)\n");
  ASSERT_EQ(remotes.size(), 2u);
  EXPECT_EQ(remotes[0].FetchURL, "https://h/a");
  EXPECT_EQ(remotes[0].PushURL, "ssh://h/a");
  EXPECT_EQ(remotes[1].FetchURL, "/x");
  EXPECT_EQ(remotes[1].PushURL, "");

  EXPECT_THAT(parseBranchNames("  main\r\n\norigin/HEAD\norigin/main\n"), ElementsAre("main", "origin/main"));
}

TEST(RefsArgsTest, TagAndRemoteCommands) {
  EXPECT_THAT(tagArgs("v1", "", "msg", false, false), ElementsAre("tag", "v1"));
  EXPECT_THAT(tagArgs("v1", " ", " ", true, true), ElementsAre("tag", "-s", "v1"));
  EXPECT_THAT(tagArgs("v1", "abc", "msg", true, false), ElementsAre("tag", "-a", "-m", "msg", "v1", "abc"));

  FakeGit git;
  git.Expect({"push", "--recurse-submodules=no", "origin", "refs/tags/v1:refs/tags/v1"})
      .Expect({"push", "--recurse-submodules=no", "origin", "refs/tags/v1:refs/tags/v1"})
      .Expect({"push", "origin", "--delete", "refs/tags/v1"})
      .Expect({"push", "--recurse-submodules=no", "origin", "--tags"})
      .Expect({"tag", "--list", "--format=%(contents)", "v1"}, "line one\n\nbody\n\n")
      .Expect({"tag", "-a", "-m", "m", "v2", "abc"})
      .Expect({"remote", "add", "--", "up", "https://h/x"})
      .Expect({"remote", "set-url", "--", "up", "https://h/y"})
      .Expect({"remote", "remove", "--", "up"})
      .Expect({"rev-list", "--count", "--end-of-options", "main"}, "12\n");
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(PushTag(c, r, " origin", "v1 "));
  EXPECT_OK(PushTag(c, r, "origin", "refs/tags/v1"));
  EXPECT_OK(DeleteRemoteTag(c, r, "origin", "v1"));
  EXPECT_OK(PushAllTags(c, r, " origin "));
  EXPECT_EQ(*TagMessage(c, r, "v1"), "line one\n\nbody\n");
  EXPECT_OK(CreateAnnotatedTag(c, r, "v2", "abc", "m"));
  EXPECT_OK(AddRemote(c, r, "up", "https://h/x"));
  EXPECT_OK(SetRemoteURL(c, r, "up", "https://h/y"));
  EXPECT_OK(RemoveRemote(c, r, "up"));
  EXPECT_EQ(*CommitCount(c, r, "main"), 12);
  EXPECT_EQ(PushAllTags(c, r, " ").Text(), "remote is required");
  EXPECT_EQ(PushTag(c, r, "origin", "").Text(), "remote and tag are required");
  EXPECT_EQ(DeleteRemoteTag(c, r, "", "v1").Text(), "remote and tag are required");
  // A tag name that would bring its own destination or revision syntax never reaches git.
  for (const char* bad : {"v1:refs/heads/main", "v1^{}", "v1..v2", "v 1"}) {
    EXPECT_THAT(PushTag(c, r, "origin", bad).Text(), HasSubstr("is not a valid ref name")) << bad;
    EXPECT_THAT(DeleteRemoteTag(c, r, "origin", bad).Text(), HasSubstr("is not a valid ref name")) << bad;
  }
  EXPECT_THAT(AddRemote(c, r, "up", "--upload-pack=x").Text(), HasSubstr("must not start with"));
  EXPECT_THAT(SetRemoteURL(c, r, "up", " --upload-pack=x").Text(), HasSubstr("must not start with"));
  EXPECT_THAT(RemoveRemote(c, r, "-v").Text(), HasSubstr("must not start with"));
  EXPECT_THAT(RenameRemote(c, r, "up", "--x").Text(), HasSubstr("must not start with"));
  EXPECT_THAT(CreateTag(c, r, "-d", "", "", false, false).Text(), HasSubstr("must not start with"));
}

TEST(RefsArgsTest, CloneArgumentsAndCredentials) {
  CloneOptions o;
  o.Depth = 1;
  o.Partial = true;
  o.Branch = "  dev ";
  EXPECT_THAT(cloneArgs("URL", "/d/x", o),
              ElementsAre("clone", "--progress", "--depth=1", "--filter=blob:none", "--branch=dev", "--", "URL", "/d/x"));
  CloneOptions all{0, true, false, true, ""};
  EXPECT_THAT(cloneArgs("u", "d", all),
              ElementsAre("clone", "--progress", "--recurse-submodules", "--single-branch", "--", "u", "d"));

  fq::testing::TempDir tmp;
  std::string dest = (tmp / "sub/new").string();
  FakeGit git;
  git.Expect(cloneArgs("https://me:secret@host/r.git", dest, {}))
      .Expect({"remote", "set-url", "--", "origin", "https://host/r.git"});
  EXPECT_OK(Clone(ctx::Background(), git.Runner(), "https://me:secret@host/r.git", dest, nullptr, {}));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "sub"));
  EXPECT_EQ(Clone(ctx::Background(), git.Runner(), " ", dest, nullptr, {}).Text(),
            "clone requires a url and destination");
}

struct RefsRepo : ::testing::Test {
  fq::testing::GitRepo origin;
  fq::testing::GitRepo repo;
  ctx::Context c = ctx::Background();
  Runner r;
  void SetUp() override {
    origin.InitBare();
    repo.Init();
    repo.CommitFile("a.txt", "a\n", "first");
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    repo.Git({"push", "-u", "origin", "main"});
    repo.Git({"remote", "set-head", "origin", "main"});
    r = fq::testing::RunnerFor<Runner>(repo);
  }
};

TEST_F(RefsRepo, BranchesWithCountsAndOrder) {
  repo.Git({"branch", "feature"});
  // main: one commit the upstream lacks; upstream: two commits main lacks.
  std::string base = repo.Head();
  repo.CommitFile("u1.txt", "1\n", "up one");
  repo.CommitFile("u2.txt", "2\n", "up two");
  repo.Git({"push", "origin", "main"});
  repo.Git({"reset", "--hard", base});
  repo.CommitFile("l1.txt", "1\n", "local one");

  auto list = Branches(c, r);
  ASSERT_OK(list);
  ASSERT_THAT(names(*list), ElementsAre("main", "feature", "origin/main"));
  EXPECT_EQ(list->at(0).Upstream, "origin/main");
  EXPECT_EQ(list->at(0).Behind, 2);
  EXPECT_EQ(list->at(0).Ahead, 1);
  EXPECT_EQ(list->at(0).LastSubject, "local one");
  EXPECT_NE(list->at(0).Time, base::SysTime{});

  // An upstream that is gone keeps its name and counts nothing.
  repo.Git({"branch", "--set-upstream-to=origin/main", "feature"});
  repo.Git({"update-ref", "-d", "refs/remotes/origin/main"});
  list = Branches(c, r);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->at(1).Name, "feature");
  EXPECT_EQ(list->at(1).Upstream, "origin/main");
  EXPECT_EQ(list->at(1).Ahead + list->at(1).Behind, 0);

  auto containing = BranchesContaining(c, r, base);
  ASSERT_OK(containing);
  EXPECT_THAT(*containing, ElementsAre("feature", "main"));
}

// The short names made from the list of every ref are git's own, ambiguous
// names included: a branch named like a tag, a remote, a ref under refs/, a
// remote-tracking branch named like a local one, and their upstreams.
TEST_F(RefsRepo, ShortNamesAreGitsOwnForAmbiguousRefs) {
  const std::string head = repo.Head();
  std::string in;
  for (const char* ref : {"refs/heads/v1", "refs/tags/v1", "refs/heads/origin", "refs/heads/stash", "refs/stash",
                          "refs/heads/up/v1", "refs/remotes/origin/topic", "refs/heads/topic",
                          "refs/heads/heads/topic", "refs/heads/ORIG_HEAD", "refs/remotes/up/v1",
                          "refs/heads/deep/name/x"}) {
    in += std::string("create ") + ref + " " + head + "\n";
  }
  ASSERT_EQ(repo.Try({"update-ref", "--stdin"}, in).Exit, 0);
  repo.Git({"branch", "--set-upstream-to=origin/topic", "topic"});
  repo.Git({"config", "branch.v1.remote", "up"});
  repo.Git({"config", "branch.v1.merge", "refs/heads/v1"});
  repo.Git({"config", "remote.up.url", "/nonexistent"});
  repo.Git({"config", "remote.up.fetch", "+refs/heads/*:refs/remotes/up/*"});

  auto compare = [&](const std::string& label) {
    SCOPED_TRACE(label);
    auto list = Branches(c, r);
    ASSERT_OK(list);
    std::map<std::string, std::string> got;
    for (const auto& b : *list) got[b.Name] = b.Upstream;
    std::map<std::string, std::string> want;
    const std::string listed =
        repo.Git({"for-each-ref", "--format=%(refname:short) %(upstream:short)", "refs/heads", "refs/remotes"});
    for (std::string_view line : base::Split(listed, '\n')) {
      if (line.empty() || base::HasSuffix(line.substr(0, line.find(' ')), "/HEAD")) continue;
      const size_t blank = line.find(' ');
      want[std::string(line.substr(0, blank))] = std::string(line.substr(blank + 1));
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(want.count("heads/v1")) << "the fixture has no ambiguous name";
  };
  compare("no ORIG_HEAD");
  // A branch named like a pseudo-ref is ambiguous only while that file is there.
  repo.Git({"update-ref", "ORIG_HEAD", head});
  compare("with ORIG_HEAD");
}

TEST_F(RefsRepo, TagsCreateRenameAndPush) {
  std::string head = repo.Head();
  ASSERT_OK(CreateTag(c, r, "light", "", "ignored", false, false));
  ASSERT_OK(CreateTag(c, r, "v1", "HEAD", "Release one\n\nNotes", true, false));
  auto tags = Tags(c, r);
  ASSERT_OK(tags);
  ASSERT_EQ(tags->size(), 2u);
  const Tag& light = tags->at(0);
  const Tag& v1 = tags->at(1);
  EXPECT_FALSE(light.Annotated);
  EXPECT_EQ(light.Target, head);
  EXPECT_EQ(light.Object, head);
  EXPECT_EQ(light.Tagger, "");
  EXPECT_EQ(light.Message, "first");
  EXPECT_TRUE(v1.Annotated);
  EXPECT_EQ(v1.Target, head);
  EXPECT_NE(v1.Object, head);
  EXPECT_EQ(v1.Tagger, "Test Committer");
  EXPECT_EQ(v1.Message, "Release one");
  EXPECT_EQ(*TagMessage(c, r, "v1"), "Release one\n\nNotes\n");

  ASSERT_OK(PushTag(c, r, "origin", "v1"));
  EXPECT_EQ(origin.Git({"tag", "--list"}), "v1\n");
  ASSERT_OK(DeleteRemoteTag(c, r, "origin", "refs/tags/v1"));
  EXPECT_EQ(origin.Git({"tag", "--list"}), "");
  ASSERT_OK(DeleteTag(c, r, "light"));
  EXPECT_EQ(Tags(c, r)->size(), 1u);
}

TEST_F(RefsRepo, RemotesCommands) {
  ASSERT_OK(AddRemote(c, r, "up", "/somewhere"));
  ASSERT_OK(SetRemoteURL(c, r, "up", "/elsewhere"));
  repo.Git({"remote", "set-url", "--push", "up", "/pushhere"});
  ASSERT_OK(RenameRemote(c, r, "up", "upstream"));
  auto remotes = Remotes(c, r);
  ASSERT_OK(remotes);
  ASSERT_EQ(remotes->size(), 2u);
  EXPECT_EQ(remotes->at(1).Name, "upstream");
  EXPECT_EQ(remotes->at(1).FetchURL, "/elsewhere");
  EXPECT_EQ(remotes->at(1).PushURL, "/pushhere");
  ASSERT_OK(RemoveRemote(c, r, "upstream"));
  EXPECT_EQ(Remotes(c, r)->size(), 1u);
}

TEST_F(RefsRepo, ShallowCloneFromFileURL) {
  repo.CommitFile("b.txt", "b\n", "second");
  repo.Git({"push", "origin", "main"});
  fq::testing::TempDir tmp;
  std::string dest = (tmp / "deep/clone").string();
  Runner plain;
  plain.Path = "git";
  plain.Env = repo.Env();
  CloneOptions o;
  o.Depth = 1;
  o.Branch = " main ";
  ASSERT_OK(Clone(c, plain, "file://" + origin.Str(), dest, nullptr, o));
  EXPECT_EQ(repo.GitIn(dest, {"rev-list", "--count", "HEAD"}), "1\n");
  EXPECT_EQ(fq::testing::ReadFile(tmp / "deep/clone/b.txt"), "b\n");
  EXPECT_FALSE(Clone(c, plain, "file://" + origin.Str() + "-missing", (tmp / "x").string(), nullptr, {}).ok());
}

// A relative destination lands under the runner's folder, the same folder
// that is made for it, whatever the process's own folder is.
TEST_F(RefsRepo, RelativeCloneDestinationUnderRunnerFolder) {
  fq::testing::TempDir tmp;
  Runner plain;
  plain.Path = "git";
  plain.Env = repo.Env();
  plain.Dir = (tmp / "base").string();
  std::filesystem::create_directories(plain.Dir);
  ASSERT_OK(Clone(c, plain, "file://" + origin.Str(), "sub/new", nullptr, {}));
  EXPECT_EQ(fq::testing::ReadFile(tmp / "base/sub/new/a.txt"), "a\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "base/sub/sub"));
  EXPECT_FALSE(std::filesystem::exists("sub/new"));

  FakeGit git;
  git.Expect(cloneArgs("u", (tmp / "other/deep/x").string(), {}));
  auto fake = git.Runner();
  fake.Dir = (tmp / "other").string();
  EXPECT_OK(Clone(c, fake, "u", "deep/./x", nullptr, {}));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "other/deep"));
}

TEST_F(RefsRepo, WorkspaceState) {
  repo.Write("new.txt", "n\n");
  repo.Git({"stash", "push", "-u"});
  auto ws = ReadWorkspaceState(c, r);
  ASSERT_OK(ws);
  EXPECT_TRUE(ws->HasLast);
  EXPECT_EQ(ws->Last.Subject, "first");
  EXPECT_EQ(ws->StashCount, 1);
  EXPECT_EQ(ws->Status.Branch, "main");

  fq::testing::GitRepo empty;
  empty.Init();
  auto fresh = ReadWorkspaceState(c, fq::testing::RunnerFor<Runner>(empty));
  ASSERT_OK(fresh);
  EXPECT_FALSE(fresh->HasLast);
  EXPECT_EQ(fresh->StashCount, 0);

  auto done = ctx::WithCancel(ctx::Background());
  done.Cancel();
  EXPECT_FALSE(ReadWorkspaceState(done, r).ok());
}

TEST(RefsArgsTest, TagQueriesAndInit) {
  fq::testing::RunCommandTable({
      {"nearest tag", [](auto& c, auto& r) { EXPECT_EQ(NearestTag(c, r, "HEAD^").value(), "v1"); },
       {"describe", "--tags", "--abbrev=0", "HEAD^"}, "v1\n"},
      {"no tag before", [](auto& c, auto& r) { EXPECT_FALSE(NearestTag(c, r, "HEAD^").ok()); },
       {"describe", "--tags", "--abbrev=0", "HEAD^"}, "", 128},
      {"tag objects",
       [](auto& c, auto& r) { EXPECT_EQ(TagObjectListing(c, r).value(), "v1\tcommit\tabc\t\t\n"); },
       {"for-each-ref", "--sort=refname",
        "--format=%(refname:strip=2)%09%(objecttype)%09%(objectname)%09%(*objectname)%09%(*objecttype)", "refs/tags"},
       "v1\tcommit\tabc\t\t\n"},
      {"init", [](auto& c, auto& r) { EXPECT_OK(InitRepository(c, r, "main")); }, {"init", "-b", "main"}},
  });
  fq::testing::FakeGit none;
  EXPECT_FALSE(NearestTag(ctx::Background(), none.Runner(), "--all").ok());
  EXPECT_FALSE(InitRepository(ctx::Background(), none.Runner(), "--bare").ok());
}

TEST_F(RefsRepo, NearestTagAndTagObjects) {
  const std::string first = repo.Head();
  repo.Git({"tag", "-a", "-m", "one", "v1"});
  repo.CommitFile("f.txt", "2\n", "second");
  EXPECT_EQ(NearestTag(c, r, "HEAD").value(), "v1");
  EXPECT_FALSE(NearestTag(c, r, first + "^").ok());
  const std::string listing = TagObjectListing(c, r).value();
  EXPECT_EQ(listing.substr(0, 7), "v1\ttag\t");
  EXPECT_NE(listing.find("\t" + first + "\tcommit"), std::string::npos);
}

}  // namespace
}  // namespace fq::git
