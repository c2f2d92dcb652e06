// Headless tests of the tags panel over a fake repository service: the
// filter and current-row rules, the chosen names behind a filter, the
// remote re-validation, create, the multi-delete that goes on after a
// failure, rename, verification, release notes, pushes through the
// preflight with their kinds, remote deletion, the tag link, and results
// that land after a repository switch.
#include "views/history/tags_panel.h"

#include <gtest/gtest.h>

#include <functional>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::tags_panel_test {
namespace {

// Builds a tag that is lightweight unless told otherwise. Each one gets the same target, so tests
// can tell tags apart only by name and by the annotated flag.
model::Tag tag(const std::string& name, bool annotated = false) {
  model::Tag t;
  t.Name = name;
  t.Target = "0123456789abcdef0123";
  t.Annotated = annotated;
  return t;
}

// Answers each call from its public fields and records the arguments it was given. The changing
// calls leave `tags` as it is, so a reload after a delete or rename still lists the old names
// until the test edits the list itself.
class FakeGit : public testing::OpeningGit, public ports::SyncAPI, public ports::HistoryAPI {
 public:
  Result<std::vector<model::Remote>> Remotes(const ctx::Context&, const std::string&) override { return remotes; }
  Result<std::vector<model::Tag>> Tags(const ctx::Context&, const std::string& id) override {
    loadedFor.push_back(id);
    if (tagsErr) return tagsErr;
    return tags;
  }
  // Creation and local deletion share this call, told apart by the request's Delete flag. The
  // request is recorded before the failure lookup, so a refused one still counts in `requests`.
  Err Tag(const ctx::Context&, const model::TagRequest& req) override {
    requests.push_back(req);
    if (auto it = failing.find(req.Name); it != failing.end()) return it->second;
    return nullptr;
  }
  Result<std::vector<model::Snapshot>> Snapshots(const std::string&) override { return snapshots; }
  Err RenameTag(const ctx::Context&, const std::string&, const std::string& from, const std::string& to) override {
    renames.push_back(from + ">" + to);
    return nullptr;
  }
  Result<model::TagVerification> VerifyTag(const ctx::Context&, const std::string&, const std::string& name) override {
    verified.push_back(name);
    if (verifyErr) return verifyErr;
    // The result does not depend on the tag's kind or name: a lightweight tag gets the good
    // signature too unless verifyErr is set.
    return model::TagVerification{true, true, "G", "gpg: Good signature"};
  }
  Result<std::string> ReleaseNotes(const ctx::Context&, const std::string&, const std::string& rev) override {
    notesFor.push_back(rev);
    return notes;
  }
  Result<model::PushPlan> PreparePush(const ctx::Context&, const std::string& repoID,
                                      const model::PushTarget& t) override {
    // The plan echoes the target with a ready approval token, so a prepared push can go straight
    // on to its push task.
    prepared.push_back(t);
    model::PushPlan p;
    p.RepoID = repoID;
    p.Target = t;
    p.Approval.Token = "ok";
    return p;
  }
  Err PushTag(const ctx::Context&, const std::string&, const std::string& t, const std::string& remote,
              const model::PushApproval&) override {
    // The prefixes "tag " and "tags " keep single and all-tag pushes distinct in one list, which
    // also preserves their order.
    pushed.push_back("tag " + remote + "/" + t);
    return nullptr;
  }
  Err PushAllTags(const ctx::Context&, const std::string&, const std::string& remote,
                  const model::PushApproval&) override {
    pushed.push_back("tags " + remote);
    return nullptr;
  }
  Err DeleteRemoteTag(const ctx::Context&, const std::string&, const std::string& t,
                      const std::string& remote) override {
    remoteDeletes.push_back(remote + "/" + t);
    return nullptr;
  }

  // The order matters: origin comes first and is therefore the fallback when the kept remote is
  // gone. The second is a local path, which gives no web page to open.
  std::vector<model::Remote> remotes{{"origin", "https://github.com/o/r.git", ""}, {"backup", "/srv/r.git", ""}};
  // Tests address these by row: 0 is v1.0, 1 is v1.1, 2 is v2.0 and 3 is nightly. Rows 0 and 2 are
  // annotated, the others lightweight; reordering them breaks the row numbers used below.
  std::vector<model::Tag> tags{tag("v1.0", true), tag("v1.1"), tag("v2.0", true), tag("nightly")};
  // Keyed by tag name, so an entry makes both creating and deleting that tag fail with the given
  // error.
  std::map<std::string, Err> failing;
  Err tagsErr, verifyErr;
  std::string notes = "- a change";
  std::vector<std::string> loadedFor, renames, verified, notesFor, pushed, remoteDeletes;
  std::vector<model::TagRequest> requests;
  std::vector<model::PushTarget> prepared;
  std::vector<model::Snapshot> snapshots;  // newest first, as the store lists them
};

// The path holds the tag's name. Action and path together are what tie a snapshot to one deletion,
// so tests vary both.
model::Snapshot snapshot(const std::string& id, const std::string& action, const std::string& path) {
  model::Snapshot s;
  s.ID = id;
  s.Kind = "refs";
  s.Action = action;
  s.Path = path;
  return s;
}

// Starts each test with /r shown, its remotes loaded, the tags panel open and the four tags
// listed. The remotes must land before the panel opens, and its own tag load must land before a
// test reads a row.
struct Bench : testing::AppBench<FakeGit> {
  Bench() {
    show("/r");
    EXPECT_TRUE(finish("git.remotes"));
    // Drops what opening the repository left queued, so it cannot satisfy a later started() or
    // count() check in a test.
    host->tasks.clear();
    app->tags.openTags();
    EXPECT_TRUE(finish("git.tags"));
    finishAll("git.remotes");
  }
  TagsPanel& panel() { return app->tags; }
};

// A load may lower the current row but not raise it: the empty list takes row 0 to -1, and the
// four tags coming back leave it there. A failed load changes neither the list nor its size and
// only reports the error.
TEST(TagsPanel, FirstLoadSelectsTheFirstTagAndAnEmptyLoadNone) {
  Bench b;
  ASSERT_EQ(b.panel().gitTags.size(), 4u);
  ASSERT_NE(b.panel().selectedTag(), nullptr);
  EXPECT_EQ(b.panel().selectedTag()->Name, "v1.0");

  const std::vector<model::Tag> kept = b.git->tags;
  b.git->tags.clear();
  b.panel().reloadTags();
  ASSERT_TRUE(b.finish("git.tags"));
  EXPECT_EQ(b.panel().gitTagSelected, -1);
  b.git->tags = kept;
  b.panel().reloadTags();
  ASSERT_TRUE(b.finish("git.tags"));
  EXPECT_EQ(b.panel().gitTagSelected, -1) << "the row is never raised by a load";
  EXPECT_EQ(b.panel().selectedTag(), nullptr);

  b.git->tagsErr = apperr::New(apperr::Kind::Git, "git.tags", "boom");
  b.panel().reloadTags();
  ASSERT_TRUE(b.finish("git.tags"));
  EXPECT_EQ(b.panel().gitTags.size(), 4u) << "a failed load keeps the list";
  EXPECT_EQ(b.app->errorCode, "git");
}

// The dialog is centred, so anything that grew it moved every row under the
// pointer: a ticked box showed the message field, a chosen row its card.
TEST(TagsPanel, TickingABoxOrChoosingARowLeavesTheDialogInPlace) {
  testing::Windowed<Bench> b;
  // Gives row 2 a title and a body, so its detail card has more text to lay out than the other
  // rows' cards.
  b.git->tags[2].Message = "Release two\n\nWith notes.";
  b.panel().reloadTags();
  ASSERT_TRUE(b.finish("git.tags"));
  // The dialog's title, drawn last of everything with that text.
  auto top = [&] {
    // Draws again before measuring, because the probe positions must reflect the state the test
    // has just set. The loop has no break, so a later match replaces an earlier one.
    b.frames(3);
    float y = -1;
    for (const ProbeItem& p : b.app->probe)
      if (p.Label == locales::WorkbenchTags()) y = p.Y;
    return y;
  };
  // The baseline is the smallest form of the dialog: no current row, so no card, and neither box
  // ticked.
  b.panel().gitTagSelected = -1;
  const float at = top();
  // A title that was not drawn reads as -1. Without this check every comparison below could pass
  // as -1 against -1.
  ASSERT_GE(at, 0);
  b.panel().gitTagAnnotate = true;
  EXPECT_EQ(top(), at) << "annotated ticked";
  b.panel().gitTagAnnotate = false;
  b.panel().gitTagSign = true;
  EXPECT_EQ(top(), at) << "signed ticked";
  b.panel().gitTagSign = false;
  // Covers an annotated tag without a message, the annotated one with the long message, and then a
  // lightweight one.
  for (int row : {0, 2, 1}) {
    b.panel().gitTagSelected = row;
    EXPECT_EQ(top(), at) << "row " << row;
  }
}

TEST(TagsPanel, FilterSearchesNamesAndLowersTheRow) {
  const std::vector<model::Tag> ts = {tag("v1.0"), tag("V1.1"), tag("nightly")};
  struct Case {
    const char* search;
    // Both sides are lower-cased and the search is trimmed: " v1 " becomes "v1" and finds "v1.0"
    // and "V1.1", rows 0 and 1. An empty search matches all three names.
    std::vector<int> want;
  } cases[] = {{"", {0, 1, 2}}, {" v1 ", {0, 1}}, {"NIGHT", {2}}, {"x", {}}};
  for (const Case& c : cases) EXPECT_EQ(filterTagIndexes(ts, c.search), c.want) << c.search;

  Bench b;
  // Row 3 is nightly. The filter "v1" leaves two rows, so the row drops to the last one, 1, which
  // is v1.1; it does not follow the tag it pointed at. With "zzz" no rows remain and it becomes
  // -1.
  b.panel().gitTagSelected = 3;
  b.panel().gitTagSearch = "v1";
  b.panel().tagSearchChanged();
  EXPECT_EQ(b.panel().gitTagSelected, 1);
  EXPECT_EQ(b.panel().selectedTag()->Name, "v1.1");
  b.panel().gitTagSearch = "zzz";
  b.panel().tagSearchChanged();
  EXPECT_EQ(b.panel().gitTagSelected, -1);
  b.panel().gitTagSearch.clear();
  b.panel().tagSearchChanged();
  EXPECT_EQ(b.panel().selectedTag(), nullptr) << "clearing the filter picks nothing";
}

TEST(TagsPanel, MultiDeleteTakesHiddenChoicesAndGoesOnAfterAFailure) {
  Bench b;
  // The set sorts nightly before v1.0, yet the expected names follow the tag list. The filter "v2"
  // hides v1.0 and nightly without unchoosing them, while "gone" drops out because no tag has that
  // name.
  b.panel().gitTagSelection = {"v1.0", "v2.0", "nightly", "gone"};
  b.panel().gitTagSearch = "v2";
  EXPECT_EQ(b.panel().selectedTagNames(), (std::vector<std::string>{"v1.0", "v2.0", "nightly"}));
  b.panel().requestDeleteTags({"v1.0"});
  EXPECT_FALSE(b.app->confirmOpen()) << "one name is the single delete's";
  b.panel().requestDeleteTags(b.panel().selectedTagNames());
  ASSERT_EQ(b.app->confirmKindName(), "delete-tags");
  b.git->failing["v2.0"] = apperr::New(apperr::Kind::Git, "git.tag.delete", "locked");
  // Runs the confirmed action directly, without drawing the dialog or pressing its button.
  b.app->confirmEntry(b.app->confirmPayload)->Action();
  ASSERT_TRUE(b.finish("git.tag.delete-many"));
  ASSERT_EQ(b.git->requests.size(), 3u);
  for (const model::TagRequest& r : b.git->requests) EXPECT_TRUE(r.Delete);
  EXPECT_EQ(b.git->requests[2].Name, "nightly") << "the tag after the failing one is still deleted";
  // Three requests with one refusal give a notice for the two deleted tags, and the refusal is
  // still reported as an error beside it.
  EXPECT_EQ(b.app->toastMsg, "Deleted 2 tags");
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_TRUE(b.panel().gitTagSelection.empty());
  EXPECT_TRUE(b.started("git.tags"));
  EXPECT_TRUE(b.started("git.status"));
}

// A delete is undone from the notice: it offers the snapshot of the tag it
// deleted (the last one of a multi-delete), never another action's.
TEST(TagsPanel, DeletesOfferTheirOwnSnapshotToUndo) {
  Bench b;
  // Only "7" matches both the action and the tag. "9" is newer and names v1.0 but belongs to
  // another action, and "8" is a deletion of a different tag, so matching on one field alone or
  // taking the newest would fail.
  b.git->snapshots = {snapshot("9", "prune-remote", "v1.0"), snapshot("8", "delete-tag", "nightly"),
                      snapshot("7", "delete-tag", "v1.0")};
  b.panel().requestDeleteTag("v1.0");
  ASSERT_EQ(b.app->confirmKindName(), "delete-tag");
  b.app->confirmEntry(b.app->confirmPayload)->Action();
  ASSERT_TRUE(b.finish("git.tag.delete"));
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "7");

  // Nightly is last in the request but fails, so v1.0 is the last tag really deleted. Snapshot "8"
  // exists for nightly and must still not be offered.
  b.git->failing["nightly"] = apperr::New(apperr::Kind::Git, "git.tag.delete", "locked");
  b.panel().deleteTags({"v1.0", "nightly"});
  // Clears the "7" left by the first delete after the task has started and before it lands, so the
  // next check can pass only if this delete sets it.
  b.app->shown().gitLastSnapshot = {};
  ASSERT_TRUE(b.finish("git.tag.delete-many"));
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "7") << "the failed tag has no snapshot to offer";

  b.git->failing.clear();
  b.git->failing["v1.1"] = apperr::New(apperr::Kind::Git, "git.tag.delete", "locked");
  b.panel().deleteTag("v1.1");
  b.app->shown().gitLastSnapshot = {};
  ASSERT_TRUE(b.finish("git.tag.delete"));
  EXPECT_TRUE(b.app->shown().gitLastSnapshot.ID.empty());
  EXPECT_EQ(b.app->errorCode, "git");
}

// Tags label the history's rows but do not move HEAD, so no status says the
// refs moved: each change here reads the shown history again itself.
TEST(TagsPanel, EveryTagChangeReadsTheShownHistoryAgain) {
  // Each case pairs an entry point with the task it starts; a new action that changes tags belongs
  // in this table.
  struct Case {
    const char* name;
    std::function<void(TagsPanel&)> run;
    const char* task;
  } cases[] = {
      {"create",
       [](TagsPanel& t) {
         t.gitTagName = "v3";
         t.createTag();
       },
       "git.tag.create"},
      {"delete", [](TagsPanel& t) { t.deleteTag("v1.0"); }, "git.tag.delete"},
      {"delete many", [](TagsPanel& t) { t.deleteTags({"v1.0", "nightly"}); }, "git.tag.delete-many"},
      {"rename",
       [](TagsPanel& t) {
         t.tagRenameFrom = "v1.0";
         t.tagRenameTo = "v1.0.0";
         t.saveTagRename();
       },
       "git.tag.rename"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bench for each case keeps the reloads started by one change from satisfying the
    // checks of the next.
    Bench b;
    model::CommitInfo row;
    row.Hash = "0123456789abcdef";
    // Puts a loaded row in the history, so there is a shown history to read again.
    b.app->history.gitHistory = {row};
    c.run(b.panel());
    // The reread must wait for the result: started along with the change, it could still read the
    // old refs.
    EXPECT_FALSE(b.started("git.history"));
    ASSERT_TRUE(b.finish(c.task));
    EXPECT_TRUE(b.started("git.tags"));
    EXPECT_TRUE(b.started("git.history"));
  }
}

// Sending a tag trims the name and the target but passes the message on unchanged, trailing
// newline included. Success empties the text fields and the signed box, while the annotated box
// keeps its tick for the next tag.
TEST(TagsPanel, CreateKeepsAnnotatedAndClearsSigned) {
  Bench b;
  b.panel().gitTagName = "  ";
  b.panel().createTag();
  EXPECT_EQ(b.count("git.tag.create"), 0);
  EXPECT_EQ(b.app->errorCode, "") << "a blank name leaves the button disabled; no banner";

  b.app->tags.openTagsAt(" abcdef1234567890 ");
  EXPECT_EQ(b.panel().gitTagTarget, "abcdef1234567890");
  b.panel().gitTagName = " v3 ";
  b.panel().gitTagMessage = "Release 3\n";
  b.panel().gitTagAnnotate = b.panel().gitTagSign = true;
  b.panel().createTag();
  ASSERT_TRUE(b.finish("git.tag.create"));
  const model::TagRequest& r = b.git->requests.back();
  EXPECT_EQ(r.Name, "v3");
  EXPECT_EQ(r.Target, "abcdef1234567890");
  EXPECT_EQ(r.Message, "Release 3\n");
  EXPECT_TRUE(r.Annotated && r.Sign && !r.Delete);
  EXPECT_TRUE(b.panel().gitTagAnnotate);
  EXPECT_FALSE(b.panel().gitTagSign);
  // Joins the three fields, so one comparison holds only if each of them is empty.
  EXPECT_EQ(b.panel().gitTagName + b.panel().gitTagMessage + b.panel().gitTagTarget, "");

  b.app->tags.openTagsAt("abc");
  b.app->tags.openTags();
  EXPECT_EQ(b.panel().gitTagTarget, "") << "the palette's open clears an old target";
}

// A name git would refuse, or another tag's, is said under the field that
// holds it, which keeps it; so is git's own refusal. The banner stays empty.
TEST(TagsPanel, ARefusedNameIsSaidInTheFormThatHoldsIt) {
  Bench b;
  const std::string tag = locales::WorkbenchRefKindTag();
  // The name is trimmed before it is judged: " v1.1 " collides with v1.1, and the message shows
  // the trimmed name. For "v3^" the message names the offending character.
  const std::pair<std::string, std::string> cases[] = {
      {"walk tag", locales::WorkbenchRefNameSpace(tag)},
      {" v1.1 ", locales::WorkbenchRefNameExists(tag, "v1.1")},
      {"-v", locales::WorkbenchRefNameOption(tag)},
      {"v3^", locales::WorkbenchRefNameText(tag, "^")},
  };
  for (const auto& [name, why] : cases) {
    b.panel().gitTagName = name;
    b.panel().createTag();
    EXPECT_EQ(b.count("git.tag.create"), 0) << name;
    EXPECT_EQ(b.panel().gitTagError, why) << name;
    // The field keeps exactly what was typed, spaces included, so the user can correct it.
    EXPECT_EQ(b.panel().gitTagName, name);
  }
  b.panel().gitTagName = "v3";
  // This name passes the panel's own check, so the task does start and the refusal comes back from
  // git. It lands in the same field error as the local ones, and the name stays in the form.
  b.git->failing["v3"] = apperr::New(apperr::Kind::Git, "git.tag.create");
  b.panel().createTag();
  ASSERT_TRUE(b.finish("git.tag.create"));
  EXPECT_EQ(b.panel().gitTagError, errorText(b.git->failing["v3"]));
  EXPECT_EQ(b.panel().gitTagName, "v3");

  // Row 0 is current, so this renames v1.0. Typing v2.0 collides with another tag; the tag's own
  // name would be accepted.
  b.panel().openTagRename();
  b.panel().tagRenameTo = "v2.0";
  b.panel().saveTagRename();
  EXPECT_EQ(b.count("git.tag.rename"), 0);
  EXPECT_TRUE(b.panel().tagRenameOpen);
  EXPECT_EQ(b.panel().tagRenameError, locales::WorkbenchRefNameExists(tag, "v2.0"));
  EXPECT_EQ(b.app->errorMsg, "");

  // Nothing is submitted in this window: drawing the form with the bad name is enough to show the
  // problem under the field.
  testing::Windowed<Bench> w;
  w.panel().gitTagName = "walk tag";
  w.frames();
  EXPECT_TRUE(w.probe("fieldError:" + locales::WorkbenchRefNameSpace(tag))) << "said while it is typed";
}

// A push runs as two tasks in order, the preflight and then the push, and each must be finished
// separately. The remote is checked against the list when the action starts, so "removed" becomes
// origin, while the listed "backup" is kept.
TEST(TagsPanel, PushesGoThroughThePreflightWithTheKeptRemote) {
  Bench b;
  b.panel().gitTagRemote = "removed";
  b.panel().pushSelectedTag();
  ASSERT_TRUE(b.finish("git.push.preflight"));
  ASSERT_TRUE(b.finish("git.push"));
  EXPECT_EQ(b.panel().gitTagRemote, "origin") << "a remote gone from the list gives way to the first";
  b.panel().gitTagRemote = "backup";
  b.panel().pushAllTags();
  ASSERT_TRUE(b.finish("git.push.preflight"));
  ASSERT_TRUE(b.finish("git.push"));
  ASSERT_EQ(b.git->prepared.size(), 2u);
  // The target starts with the kind and the remote and ends with the tag name. Pushing all tags
  // uses the kind "tags" and leaves the name empty.
  EXPECT_EQ(b.git->prepared[0], (model::PushTarget{"tag", "origin", "", "v1.0"}));
  EXPECT_EQ(b.git->prepared[1], (model::PushTarget{"tags", "backup", "", ""}));
  EXPECT_EQ(b.git->pushed, (std::vector<std::string>{"tag origin/v1.0", "tags backup"}));

  // Uses "backup", still kept from the push above, and the current tag v1.0. Deleting on the
  // remote leaves the local tags alone, so no tag load follows.
  b.panel().requestDeleteRemoteTag();
  ASSERT_EQ(b.app->confirmKindName(), "delete-remote-tag");
  b.app->confirmEntry(b.app->confirmPayload)->Action();
  b.app->closeConfirm();  // as its button does before the action
  ASSERT_TRUE(b.finish("git.tag.push-delete"));
  EXPECT_EQ(b.git->remoteDeletes, (std::vector<std::string>{"backup/v1.0"}));
  EXPECT_EQ(b.count("git.push.preflight"), 0) << "a remote deletion passes no preflight";
  EXPECT_FALSE(b.started("git.tags"));

  // With no remotes, all three actions stop before starting a task or opening a dialog. They leave
  // a plain message without an error code, and the kept remote becomes empty.
  b.app->remotes.gitRemotes.clear();
  b.app->toastMsg.clear();
  b.panel().pushSelectedTag();
  b.panel().pushAllTags();
  b.panel().requestDeleteRemoteTag();
  EXPECT_EQ(b.count("git.push.preflight"), 0);
  EXPECT_EQ(b.app->errorMsg, "No remotes");
  EXPECT_EQ(b.app->errorCode, "");
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.panel().gitTagRemote, "");
}

TEST(TagsPanel, RenameVerifyAndNotesDropResultsForAnotherRepository) {
  struct Case {
    const char* task;
    std::function<void(TagsPanel&)> start;
  } cases[] = {
      {"git.tag.rename", [](TagsPanel& p) {
         p.openTagRename();
         p.tagRenameTo = "v1.0-final";
         p.saveTagRename();
       }},
      {"git.tag.verify", [](TagsPanel& p) { p.verifySelectedTag(); }},
      {"git.release-notes", [](TagsPanel& p) { p.copyReleaseNotes(); }},
      {"git.tag.delete-many", [](TagsPanel& p) { p.deleteTags({"v1.0", "v1.1"}); }},
  };
  for (const Case& c : cases) {
    Bench b;
    b.panel().gitTagSelection = {"v1.0"};
    c.start(b.panel());
    // Changes only the shown repository's ID while the task is pending. A real switch through
    // show() would also clear the chosen tags, and the check that the choice survives the late
    // result would then mean nothing.
    b.app->shown().gitRepo.ID = "/elsewhere";
    ASSERT_TRUE(b.finish(c.task)) << c.task;
    EXPECT_EQ(b.app->toastMsg, "") << c.task;
    EXPECT_TRUE(b.host->copied.empty()) << c.task;
    EXPECT_EQ(b.panel().gitTagSelection.size(), 1u) << c.task;
    EXPECT_FALSE(b.started("git.tags")) << c.task;
  }
}

TEST(TagsPanel, RenameVerifyAndNotesLand) {
  Bench b;
  b.panel().openTagRename();
  // Opening the rename fills in the current name, so saving at once sends v1.0 to v1.0, which the
  // duplicate check allows for the tag itself. The second save finds the first still running and
  // starts nothing.
  b.panel().saveTagRename();
  b.panel().saveTagRename();
  EXPECT_EQ(b.count("git.tag.rename"), 1);
  ASSERT_TRUE(b.finish("git.tag.rename"));
  EXPECT_EQ(b.git->renames, (std::vector<std::string>{"v1.0>v1.0"}));
  EXPECT_EQ(b.app->toastMsg, "Renamed tag v1.0 → v1.0");
  EXPECT_FALSE(b.panel().tagRenameOpen);

  b.panel().gitTagSelected = 1;  // a lightweight tag
  b.panel().verifySelectedTag();
  ASSERT_TRUE(b.finish("git.tag.verify"));
  EXPECT_EQ(b.panel().tagVerify.Status, "G");
  EXPECT_EQ(tagVerifyLabel(b.panel().tagVerify), "Verified signature");
  b.git->verifyErr = apperr::New(apperr::Kind::Git, "git.tag.verify", "no gpg");
  // Starting a verification discards the previous "G" at once, so the old verdict is not shown for
  // the new run. After the failure the status stays empty and the busy flag is cleared, which lets
  // it be tried again.
  b.panel().verifySelectedTag();
  EXPECT_EQ(tagVerifyLabel(b.panel().tagVerify), "Signature could not be verified") << "while it runs";
  ASSERT_TRUE(b.finish("git.tag.verify"));
  EXPECT_EQ(b.panel().tagVerify.Status, "");
  EXPECT_FALSE(b.panel().tagVerifyBusy);

  // Without a current tag the notes are made for HEAD.
  b.panel().gitTagSelected = -1;
  b.panel().copyReleaseNotes();
  ASSERT_TRUE(b.finish("git.release-notes"));
  EXPECT_EQ(b.git->notesFor, (std::vector<std::string>{"HEAD"}));
  EXPECT_EQ(b.host->copied, (std::vector<std::string>{"- a change"}));
  EXPECT_EQ(b.app->toastMsg, "Release notes copied for HEAD");
  // Empty notes are not an error: a notice says there is nothing to list.
  b.git->notes.clear();
  b.panel().copyReleaseNotes();
  ASSERT_TRUE(b.finish("git.release-notes"));
  EXPECT_EQ(b.app->toastMsg, "No commits to list since the previous tag.");
}

TEST(TagsPanel, LinkAndRepositorySwitch) {
  Bench b;
  // The link takes origin's address without its ".git" ending and adds the release page of the
  // current tag, v1.0. Without a current row there is no link.
  EXPECT_EQ(b.panel().tagLink(), "https://github.com/o/r/releases/tag/v1.0");
  b.panel().gitTagSelected = -1;
  EXPECT_EQ(b.panel().tagLink(), "");

  b.panel().gitTagSelected = 2;
  b.panel().gitTagSelection = {"v1.0"};
  b.panel().gitTagName = "draft";
  b.panel().gitTagSearch = "v";
  b.panel().gitTagRemote = "backup";
  b.panel().tagVerifyName = "v1.0";
  // A real switch, which closes the panel and drops the form, the chosen tags and the
  // verification. The filter, row and remote are set to values other than their defaults above, so
  // the checks show they were kept and not reset.
  b.show("/other");
  EXPECT_FALSE(b.panel().tagsOpen);
  EXPECT_TRUE(b.panel().gitTagSelection.empty());
  EXPECT_EQ(b.panel().gitTagName + b.panel().tagVerifyName, "");
  EXPECT_EQ(b.panel().gitTagSearch, "v") << "the filter, row and remote stay";
  EXPECT_EQ(b.panel().gitTagSelected, 2);
  EXPECT_EQ(b.panel().gitTagRemote, "backup");
}

// The load is started for /r and lands when another ID is shown. Had it been taken, the list would
// hold the single tag "late" instead of the four.
TEST(TagsPanel, ALoadForAnotherRepositoryIsDropped) {
  Bench b;
  b.panel().reloadTags();
  b.git->tags = {tag("late")};
  b.app->shown().gitRepo.ID = "/elsewhere";
  ASSERT_TRUE(b.finish("git.tags"));
  EXPECT_EQ(b.panel().gitTags.size(), 4u);
}

// The tags and remotes panels drawn loaded, busy, empty and with their
// dialogs, in both themes and languages; their buttons follow the state.
TEST(ToolPanelsDrawing, TagsAndRemotesInBothThemesAndLanguages) {
  for (const char* language : {"en", "zh-Hans"})
    for (bool dark : {false, true}) {
      SCOPED_TRACE(std::string(language) + (dark ? " dark" : " light"));
      // The language is set before the window is built, and the labels probed below are looked up
      // in that same language.
      msg::SetLanguage(language);
      testing::Windowed<Bench> w;
      w.app->SetDarkTheme(dark);
      w.frames(3);
      EXPECT_TRUE(w.probe("tag:v2.0"));
      ASSERT_TRUE(w.probe(locales::WorkbenchPushTag()));
      EXPECT_TRUE(w.probe(locales::WorkbenchPushTag())->Enabled);
      // Nothing is chosen yet, so the button that deletes several tags is absent, not merely
      // disabled. Its label carries the count, so it is looked up as "2" before and after two tags
      // are chosen.
      EXPECT_FALSE(w.probe(locales::WorkbenchDeleteTags("2")));
      w.panel().gitTagSelection = {"v1.0", "v1.1"};
      w.panel().gitTagSelected = 1;  // lightweight: no verification
      w.frames(2);
      EXPECT_TRUE(w.probe(locales::WorkbenchDeleteTags("2")));
      ASSERT_TRUE(w.probe(locales::WorkbenchVerifyTag()));
      EXPECT_FALSE(w.probe(locales::WorkbenchVerifyTag())->Enabled);
      // Back to an annotated tag. The verification is left pending while the frames are drawn, so
      // the label seen is the one for an unknown signature.
      w.panel().gitTagSelected = 0;
      w.panel().verifySelectedTag();
      w.frames(2);
      EXPECT_TRUE(w.probe(locales::WorkbenchTagSignatureUnknown())) << "while it runs";
      ASSERT_TRUE(w.finish("git.tag.verify"));
      w.panel().openTagRename();
      w.frames(2);
      EXPECT_TRUE(w.probe(locales::WorkbenchTagRenamePlaceholder()));
      w.panel().tagRenameOpen = false;
      // With an empty list the panel shows its placeholder, and pushing all tags is still drawn
      // but disabled.
      w.git->tags.clear();
      w.panel().reloadTags();
      ASSERT_TRUE(w.finish("git.tags"));
      w.frames(2);
      EXPECT_TRUE(w.probe(locales::WorkbenchNoTags()));
      EXPECT_FALSE(w.probe(locales::WorkbenchPushAllTags())->Enabled);

      // Closes the tags dialog before the remotes one opens, so the probes that follow see the
      // remotes panel.
      w.panel().tagsOpen = false;
      w.app->remotes.openRemotes();
      ASSERT_TRUE(w.finish("git.remotes"));
      w.frames(3);
      EXPECT_TRUE(w.probe("remote:origin"));
      ASSERT_TRUE(w.probe(locales::WorkbenchOpenRemote()));
      EXPECT_TRUE(w.probe(locales::WorkbenchOpenRemote())->Enabled);
      w.app->remotes.gitRemoteSelected = 1;  // a local path has no web page
      w.frames(2);
      EXPECT_FALSE(w.probe(locales::WorkbenchOpenRemote())->Enabled);
      w.app->remotes.openRemoteRename();
      w.frames(2);
      EXPECT_TRUE(w.probe(locales::WorkbenchRenameRemotePlaceholder()));
      w.app->remotes.remoteRenameOpen = false;
      w.app->remotes.gitRemoteSearch = "nothing";
      w.frames(2);
      EXPECT_TRUE(w.probe(locales::WorkbenchRemoteSearchEmpty()));
    }
  // The language is shared by the whole process. Other tests compare English text such as "Deleted
  // 2 tags", so it must be put back.
  msg::SetLanguage("en");
}

}  // namespace
}  // namespace fq::views::tags_panel_test
