// Tests of tags, release notes, tag pushes through the gate and tag
// signature checks with real GnuPG and SSH keys.
#include <gtest/gtest.h>

#include "git/refs.h"
#include "service/assembly/fixture_test.h"
#include "service/sync/pushscan.h"

namespace fq::service {
namespace {

using testsupport::msgOf;
using testsupport::StoreTest;

// Approves or refuses every push, and counts what it was asked.
class FakeGate : public PushGate {
 public:
  Result<PushVerdict> Approve(const ctx::Context& c, repoState& st, const std::string&, const std::string&,
                              const model::PushTarget& target) override {
    // The remote the gate resolved, which is where the push goes.
    auto resolved = preflightResolveTarget(c, st.runner, target);
    asked.push_back(target.Kind + " " + (resolved.ok() ? resolved->Target.Remote : "?") + " " + target.Tag);
    if (!approve) return apperr::New(apperr::Kind::PushPreflightRequired, "git.push.gate", "refused");
    return resolved;
  }
  bool approve = true;
  std::vector<std::string> asked;
};

class TagsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.CommitFile("a.txt", "1\n", "one");
    repo.CommitFile("a.txt", "2\n", "two");
    id = open();
  }
  model::TagRequest req(const std::string& name) {
    model::TagRequest r;
    r.RepoID = id;
    r.Name = name;
    return r;
  }
  std::string git(std::initializer_list<std::string> args) {
    std::string out = repo.Git(args);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string id;
};

TEST_F(TagsTest, CreateListDeleteAndRefusals) {
  const std::string head = repo.Head();
  ASSERT_OK(history->Tag(c, req(" light ")));
  auto annotated = req("v1");
  annotated.Annotated = true;
  annotated.Message = "Release one\n\nbody";
  annotated.Target = "HEAD~1";
  ASSERT_OK(history->Tag(c, annotated));
  auto tags = history->Tags(c, id);
  ASSERT_OK(tags);
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[0].Name, "light");
  EXPECT_EQ((*tags)[0].Target, head);
  EXPECT_EQ((*tags)[0].Object, head);
  EXPECT_FALSE((*tags)[0].Annotated);
  EXPECT_TRUE((*tags)[1].Annotated);
  EXPECT_EQ((*tags)[1].Target, git({"rev-parse", "HEAD~1"}));
  EXPECT_NE((*tags)[1].Object, (*tags)[1].Target);
  EXPECT_EQ((*tags)[1].Message, "Release one");
  EXPECT_EQ((*tags)[1].Tagger, "Test Committer");

  struct Case {
    model::TagRequest r;
    std::string op, msg;
  } refusals[] = {
      {req(" "), "git.tag", "tag name is required"},
      {req("-d"), "git.tag", "invalid tag name"},
      {[&] {
         auto r = req("t");
         r.Target = " --contains";
         return r;
       }(),
       "git.tag", "invalid revision"},
      {[&] {
         auto r = req("signed");
         r.Sign = true;
         r.Message = " \n ";
         return r;
       }(),
       "git.tag.create", "signed tags need a message"},
  };
  for (const auto& k : refusals) {
    Err e = history->Tag(c, k.r);
    EXPECT_EQ(apperr::AsError(e)->Op, k.op) << k.msg;
    EXPECT_EQ(msgOf(e), k.msg);
  }
  // An annotated tag without a message meets git's own refusal.
  auto noMessage = req("v2");
  noMessage.Annotated = true;
  EXPECT_EQ(apperr::AsError(history->Tag(c, noMessage))->Op, "git.tag.create");

  auto del = req("light");
  del.Delete = true;
  del.Sign = true;
  ASSERT_OK(history->Tag(c, del));
  EXPECT_EQ(git({"tag"}), "v1");
  EXPECT_EQ(apperr::AsError(history->Tag(c, del))->Op, "git.tag.delete");
  EXPECT_EQ(apperr::CodeOf(history->Tags(c, "/not/open").error()), "git_not_repo");
}

// A deleted tag is held by a snapshot: an annotated tag's object survives gc
// and comes back with its message; a tag made again at the name meanwhile
// stops the restore; the keep ref goes with the record.
TEST_F(TagsTest, DeletedTagsSurviveGCAndComeBack) {
  auto annotated = req("v1");
  annotated.Annotated = true;
  annotated.Message = "Only here";
  ASSERT_OK(history->Tag(c, annotated));
  ASSERT_OK(history->Tag(c, req("light")));
  const std::string object = git({"rev-parse", "refs/tags/v1"});
  auto del = req("v1");
  del.Delete = true;
  ASSERT_OK(history->Tag(c, del));
  del.Name = "light";
  ASSERT_OK(history->Tag(c, del));
  EXPECT_EQ(git({"tag"}), "");

  repo.Git({"reflog", "expire", "--expire=now", "--all"});
  repo.Git({"config", "gc.pruneExpire", "now"});
  ASSERT_OK(repoTools->RunGC(c, id));
  EXPECT_EQ(repo.Try({"cat-file", "-e", object}).Exit, 0) << "gc pruned the deleted tag's object";
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->back().Action, "delete-tag");
  EXPECT_EQ(list->back().Path, "v1");
  ASSERT_OK(store->Restore(*svc, c, id, list->back().ID));
  EXPECT_EQ(git({"rev-parse", "refs/tags/v1"}), object);
  EXPECT_EQ(git({"tag", "-l", "--format=%(contents:subject)", "v1"}), "Only here");

  repo.CommitFile("a.txt", "3\n", "three");
  const std::string moved = git({"rev-parse", "HEAD"});
  repo.Git({"tag", "light", moved});
  EXPECT_TRUE(apperr::Is(store->Restore(*svc, c, id, list->front().ID), apperr::Kind::GitSnapshot));
  EXPECT_EQ(git({"rev-parse", "refs/tags/light"}), moved);
  ASSERT_OK(store->DeleteSnapshot(id, list->front().ID));
  ASSERT_EQ(open(), id);
  EXPECT_EQ(repo.Git({"for-each-ref", "refs/fernquill/"}), "");
}

// Fetching tags fetches tags: a stale remote-tracking ref is the prune's to
// remove (with its record), even where the configuration prunes on fetch.
TEST_F(TagsTest, FetchTagsLeavesStaleRemoteRefs) {
  fq::testing::GitRepo origin;
  testsupport::addBareOrigin(repo, origin);
  repo.Git({"push", "-q", "origin", "HEAD:refs/heads/gone"});
  origin.Git({"branch", "-D", "gone"});
  origin.Git({"tag", "-a", "-m", "from origin", "r1", "main"});
  repo.Git({"config", "fetch.prune", "true"});
  ASSERT_OK(sync->FetchTags(c, id, "origin"));
  EXPECT_EQ(git({"tag"}), "r1");
  EXPECT_EQ(git({"for-each-ref", "--format=%(refname)", "refs/remotes/origin/gone"}), "refs/remotes/origin/gone");
}

TEST_F(TagsTest, RenameKeepsMessageAndTarget) {
  repo.Git({"tag", "-a", "-m", "kept\n\nwith body", "old", "HEAD~1"});
  repo.Git({"tag", "lw"});
  repo.Git({"tag", "taken"});
  ASSERT_OK(history->RenameTag(c, id, " old ", "new"));
  EXPECT_EQ(git({"tag"}), "lw\nnew\ntaken");
  EXPECT_EQ(git({"rev-parse", "new^{commit}"}), git({"rev-parse", "HEAD~1"}));
  EXPECT_EQ(git({"tag", "--list", "--format=%(contents)", "new"}), "kept\n\nwith body");
  ASSERT_OK(history->RenameTag(c, id, "lw", "lw2"));
  EXPECT_EQ(git({"cat-file", "-t", "lw2"}), "commit");
  EXPECT_EQ(git({"rev-parse", "lw2"}), repo.Head());

  ASSERT_OK(history->RenameTag(c, id, "ghost", "ghost"));  // nothing looked at
  struct Case {
    std::string from, to, msg;
  } refusals[] = {
      {"new", " ", "tag names are required"},
      {"new", "a b", "invalid tag name"},
      {"-new", "x", "invalid tag name"},
      {"ghost", "x", "tag does not exist"},
  };
  for (const auto& k : refusals) EXPECT_EQ(msgOf(history->RenameTag(c, id, k.from, k.to)), k.msg) << k.from;
  // Onto an existing name: git refuses the copy and nothing changes.
  EXPECT_EQ(apperr::AsError(history->RenameTag(c, id, "new", "taken"))->Op, "git.tag.rename");
  EXPECT_EQ(git({"tag"}), "lw2\nnew\ntaken");
}

// The copy is the old tag byte for byte but for its name: git's message
// cleanup would drop "#" lines, fold blank runs and trim trailing blanks, and
// tag.gpgSign would try to sign it.
TEST_F(TagsTest, RenameKeepsTheTagObjectButItsName) {
  const std::string messages[] = {
      "## Changes\n\n\n\n- one   \n# Thanks\n\n",
      "no final newline  ",
      "\n\nstarts blank\n#only\n",
  };
  int n = 0;
  for (const std::string& message : messages) {
    const std::string from = "old" + std::to_string(n), to = "new" + std::to_string(n);
    ++n;
    auto made = repo.Try({"tag", "-a", "--cleanup=verbatim", "-F", "-", from, "HEAD~1"}, message, {},
                         {"GIT_COMMITTER_NAME=Old Tagger", "GIT_COMMITTER_EMAIL=old@example.invalid",
                          "GIT_COMMITTER_DATE=1600000000 +0200"});
    ASSERT_EQ(made.Exit, 0) << made.Stderr;
    const std::string before = repo.Git({"cat-file", "tag", from});
    ASSERT_TRUE(base::HasSuffix(before, "\n\n" + message)) << before;
    repo.Git({"config", "tag.gpgSign", "true"});
    ASSERT_OK(history->RenameTag(c, id, from, to));
    repo.Git({"config", "--unset", "tag.gpgSign"});
    std::string after = repo.Git({"cat-file", "tag", to});
    const std::string renamed = "\ntag " + to + "\n";
    ASSERT_NE(after.find(renamed), std::string::npos);
    after.replace(after.find(renamed), renamed.size(), "\ntag " + from + "\n");
    EXPECT_EQ(after, before);
    EXPECT_NE(after.find("tagger Old Tagger <old@example.invalid> 1600000000 +0200\n"), std::string::npos);
    EXPECT_EQ(repo.Try({"rev-parse", "--verify", "--quiet", "refs/tags/" + from}).Exit, 1);
  }
  // A lightweight tag stays lightweight under tag.gpgSign.
  repo.Git({"tag", "lw"});
  repo.Git({"config", "tag.gpgSign", "true"});
  ASSERT_OK(history->RenameTag(c, id, "lw", "lw2"));
  EXPECT_EQ(git({"cat-file", "-t", "lw2"}), "commit");
}

TEST(TagObjectTest, MessageAndSignatureAreSplitWhereGitSplitsThem) {
  const std::string head = "object 0123\ntype commit\ntag v1\ntagger A B <a@b> 1700000000 -0100\n\n";
  const std::string sig = "-----BEGIN PGP SIGNATURE-----\nabc\n-----END PGP SIGNATURE-----\n";
  struct Case {
    std::string body, message;
    bool signedTag;
  } cases[] = {
      {"plain\n", "plain\n", false},
      {"# kept\n\n\n  \n", "# kept\n\n\n  \n", false},
      {"msg\n" + sig, "msg\n", true},
      // Only a block that opens a line counts, and the last one wins.
      {"quote: -----BEGIN PGP SIGNATURE-----\n", "quote: -----BEGIN PGP SIGNATURE-----\n", false},
      {"msg\n" + sig + sig, "msg\n" + sig, true},
      {"ssh\n-----BEGIN SSH SIGNATURE-----\nx\n", "ssh\n", true},
      {"", "", false},
  };
  for (const Case& k : cases) {
    const git::TagObject t = git::ParseTagObject(head + k.body);
    EXPECT_EQ(t.Message, k.message) << k.body;
    EXPECT_EQ(t.Signed, k.signedTag) << k.body;
    EXPECT_EQ(t.Object, "0123");
    EXPECT_EQ(t.TaggerName, "A B");
    EXPECT_EQ(t.TaggerEmail, "a@b");
    EXPECT_EQ(t.TaggerDate, "1700000000 -0100");
  }
  EXPECT_EQ(git::copyTagArgs("n", "o"),
            (std::vector<std::string>{"tag", "-a", "--no-sign", "--cleanup=verbatim", "-F", "-", "n", "o"}));
}

TEST_F(TagsTest, ReleaseNotesSinceThePreviousTag) {
  auto whole = history->ReleaseNotes(c, id, "");
  ASSERT_OK(whole);
  EXPECT_EQ(*whole, "- two (" + git({"rev-parse", "--short", "HEAD"}) + ")\n- one (" +
                        git({"rev-parse", "--short", "HEAD~1"}) + ")");
  repo.Git({"tag", "v1"});
  repo.CommitFile("a.txt", "3\n", "three");
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.CommitFile("b.txt", "s\n", "side work");
  repo.Git({"checkout", "-q", "main"});
  repo.Git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  repo.Git({"tag", "v2"});
  auto notes = history->ReleaseNotes(c, id, " v2 ");
  ASSERT_OK(notes);
  EXPECT_EQ(*notes, "- side work (" + git({"rev-parse", "--short", "side"}) + ")\n- three (" +
                        git({"rev-parse", "--short", "main^1"}) + ")");
  EXPECT_EQ(*history->ReleaseNotes(c, id, "HEAD"), *notes);
  EXPECT_EQ(*history->ReleaseNotes(c, id, "v1"), *whole);
  EXPECT_EQ(msgOf(history->ReleaseNotes(c, id, "-p").error()), "invalid revision");
}

TEST_F(TagsTest, TagPushesPassTheGate) {
  fq::testing::GitRepo origin;
  testsupport::addBareOrigin(repo, origin);
  repo.Git({"tag", "v1"});
  repo.Git({"tag", "v2", "HEAD~1"});
  auto fake = std::make_shared<FakeGate>();
  gate = fake;
  rebuild();
  id = open();

  fake->approve = false;
  EXPECT_EQ(apperr::CodeOf(sync->PushTag(c, id, "v1", "", {})), "push_preflight_required");
  EXPECT_EQ(apperr::CodeOf(sync->PushAllTags(c, id, "origin", {})), "push_preflight_required");
  EXPECT_EQ(origin.Git({"tag"}), "");

  fake->approve = true;
  ASSERT_OK(sync->PushTag(c, id, " v1 ", " ", {}));
  EXPECT_EQ(origin.Git({"tag"}), "v1\n");
  ASSERT_OK(sync->PushAllTags(c, id, " origin ", {}));
  EXPECT_EQ(origin.Git({"tag"}), "v1\nv2\n");
  EXPECT_EQ(fake->asked, (std::vector<std::string>{"tag origin v1", "tags origin ", "tag origin v1", "tags origin "}));

  // No gate for a remote deletion.
  ASSERT_OK(sync->DeleteRemoteTag(c, id, "v2", ""));
  EXPECT_EQ(origin.Git({"tag"}), "v1\n");
  EXPECT_EQ(fake->asked.size(), 4u);

  EXPECT_EQ(msgOf(sync->PushTag(c, id, " ", "origin", {})), "missing tag");
  EXPECT_EQ(msgOf(sync->PushAllTags(c, id, " ", {})), "missing remote");
  EXPECT_EQ(msgOf(sync->DeleteRemoteTag(c, id, "", "origin")), "missing tag");
  EXPECT_EQ(msgOf(sync->DeleteRemoteTag(c, id, "v1", "--mirror")), "invalid remote name");
  EXPECT_EQ(fake->asked.size(), 4u);
}

TEST_F(TagsTest, OwnGatePushesACleanTag) {
  fq::testing::GitRepo origin;
  testsupport::addBareOrigin(repo, origin);
  repo.Git({"tag", "-a", "-m", "one", "v1"});
  ASSERT_OK(sync->PushTag(c, id, "v1", "origin", {}));
  EXPECT_EQ(origin.Git({"tag"}), "v1\n");
}

TEST(TagVerificationParseTest, VerdictFromTheReportOnly) {
  struct Case {
    std::string out, err;
    bool ok;
    std::string status;
  } cases[] = {
      {"", "gpg: Good signature from \"A <a@x>\"", true, "G"},
      {"", "Good \"git\" signature for a@x with ED25519 key SHA256:abc", true, "G"},
      {"", "GOOD SIGNATURE", true, "G"},
      // The tagger's own message says it; the report does not.
      {"Good signature from me", "gpg: no valid OpenPGP data found.", false, "E"},
      {"Good signature from me", "", true, "E"},
      {"", "Good \"git\" signature with ED25519 key SHA256:abc\nNo principal matched.", false, "B"},
      {"", "gpg: BAD signature from \"A <a@x>\"", false, "B"},
      {"", "gpg: Good signature from \"A <a@x>\"", false, "E"},
      {"", "error: could not verify the tag 'x'", false, "B"},
      {"", "error: x: cannot verify a non-tag object of type commit.", false, "E"},
  };
  for (const auto& k : cases) {
    const auto v = ParseTagVerification(k.out, k.err, k.ok);
    EXPECT_EQ(v.Status, k.status) << k.out << "|" << k.err;
    EXPECT_EQ(v.Good, k.status == "G");
    EXPECT_TRUE(v.Signed);
  }
  EXPECT_EQ(ParseTagVerification(" out ", " err\n", true).Output, "out \n err");
  const std::string exact(32768, 'x');
  EXPECT_EQ(ParseTagVerification(exact, "", true).Output, exact);
  EXPECT_EQ(ParseTagVerification(exact + "y", "", true).Output, exact + "\n…");
}

class TagVerifyTest : public TagsTest {
 protected:
  fq::testing::SigningKeys keys;
};

TEST_F(TagVerifyTest, RealGPGAndSSHSignatures) {
  repo.Git({"tag", "-a", "-m", "plain", "unsigned"});
  auto plain = history->VerifyTag(c, id, " unsigned ");
  ASSERT_OK(plain);
  EXPECT_EQ(plain->Status, "N");
  EXPECT_FALSE(plain->Signed);
  EXPECT_EQ(plain->Output, "");

  keys.UseGPG(repo);
  auto gpgTag = req("gpg-signed");
  gpgTag.Sign = true;
  gpgTag.Message = "signed with gpg";
  ASSERT_OK(history->Tag(c, gpgTag));
  auto good = history->VerifyTag(c, id, "gpg-signed");
  ASSERT_OK(good);
  EXPECT_EQ(good->Status, "G") << good->Output;
  EXPECT_TRUE(good->Good);

  // A lightweight tag on a signed commit: git will not verify it as a tag.
  repo.Git({"commit", "-q", "-S", "--allow-empty", "-m", "signed commit"});
  repo.Git({"tag", "light"});
  auto light = history->VerifyTag(c, id, "light");
  ASSERT_OK(light);
  EXPECT_EQ(light->Status, "E");
  EXPECT_NE(light->Output.find("cannot verify a non-tag object of type commit"), std::string::npos);

  // A message that claims a good signature above a bogus signature block.
  const std::string forged = repo.Try({"mktag"},
                                      "object " + repo.Head() + "\ntype commit\ntag forged\ntagger T <t@x> 1704164645 +0000\n\n"
                                      "Good signature from T\n-----BEGIN PGP SIGNATURE-----\n\nbm90IGEgc2lnbmF0dXJl\n"
                                      "-----END PGP SIGNATURE-----\n")
                                 .Stdout.substr(0, 40);
  repo.Git({"update-ref", "refs/tags/forged", forged});
  auto fake = history->VerifyTag(c, id, "forged");
  ASSERT_OK(fake);
  EXPECT_TRUE(fake->Signed);
  EXPECT_FALSE(fake->Good);
  EXPECT_NE(fake->Status, "G");

  keys.UseSSH(repo);
  repo.Git({"tag", "-s", "-m", "signed with ssh", "ssh-signed"});
  auto ssh = history->VerifyTag(c, id, "ssh-signed");
  ASSERT_OK(ssh);
  EXPECT_EQ(ssh->Status, "G") << ssh->Output;
  keys.UseSSH(repo, keys.StrangerSigners());
  auto stranger = history->VerifyTag(c, id, "ssh-signed");
  ASSERT_OK(stranger);
  EXPECT_EQ(stranger->Status, "B") << stranger->Output;

  EXPECT_EQ(msgOf(history->VerifyTag(c, id, "  -x").error()), "invalid tag name");
  EXPECT_EQ(apperr::AsError(history->VerifyTag(c, id, "nosuch").error())->Op, "git.tag.verify");
}

}  // namespace
}  // namespace fq::service
