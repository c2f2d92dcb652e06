// The path prompt: its path rules as tables, the listing of a real folder, and
// the prompt's keys and answers over a bench whose tasks a test runs by name.
#include "views/frame/path_prompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "locales/catalog_gen.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testwindow.h"

namespace fq::views {
namespace {

namespace fs = std::filesystem;

// Checks the path prompt in layers: first the plain functions that expand, split, match and
// complete path text, then a prompt driven by direct calls, then the same prompt drawn in frames
// and fed typed keys. The bench tests share one cycle: `ask` opens the prompt, `type` or `tab`
// changes its text, `enter` submits it, and a callback stores the answer. Folder listings and path
// checks are named tasks that wait until `finishAll` runs them, so a test can put an edit or a Tab
// between a request and its result.
TEST(PathPromptPaths, ExpandContractAndSplit) {
  // Outer spaces and a trailing slash go, and ".." is resolved after joining: "../x" from "/base"
  // becomes "/x". Only a "~" alone or before a slash means home, so "~user" is an ordinary name
  // under the base folder.
  struct Expand {
    std::string text, want;
  } expands[] = {
      {"~", "/home/u"},          {"~/", "/home/u"},          {" ~/code/a/ ", "/home/u/code/a"},
      {"/etc/../srv", "/srv"},   {"notes", "/base/notes"},   {"../x", "/x"},
      {"~user", "/base/~user"},  {"/", "/"},
  };
  for (const Expand& e : expands) EXPECT_EQ(expandPromptPath(e.text, "/home/u", "/base"), e.want) << e.text;

  EXPECT_EQ(contractPromptPath("/home/u", "/home/u"), "~");
  EXPECT_EQ(contractPromptPath("/home/u/code", "/home/u"), "~/code");
  // "/home/user2/code" begins with the same characters as "/home/u", but the next one is "s" and
  // not a slash, so it must not be shortened.
  EXPECT_EQ(contractPromptPath("/home/user2/code", "/home/u"), "/home/user2/code") << "only whole names";
  // A home of "/" is the start of every absolute path, yet it shortens nothing here.
  EXPECT_EQ(contractPromptPath("/srv", "/"), "/srv");

  // The folder half keeps its trailing slash and its "~" as typed, so folder plus name gives the
  // text back. The exception is "~" alone, which gains a slash.
  struct Split {
    std::string text, folder, name;
  } splits[] = {{"~/co", "~/", "co"}, {"/a/b/", "/a/b/", ""}, {"name", "", "name"}, {"~", "~/", ""}, {"/", "/", ""}};
  for (const Split& s : splits) {
    auto [folder, name] = splitPromptPath(s.text);
    EXPECT_EQ(folder, s.folder) << s.text;
    EXPECT_EQ(name, s.name) << s.text;
  }
}

TEST(PathPromptPaths, MatchesAndCompletion) {
  // Sorted by bytes, as a listing comes.
  const std::vector<pathEntry> listing = {{".config", true},   {"Code2", true},     {"code", true},
                                          {"codex", true},     {"coin.txt", false}, {"notes.MD", false},
                                          {"out.patch", false}};
  using K = PathPromptKind;
  auto names = [](const std::vector<pathEntry>& es) {
    std::vector<std::string> out;
    for (const pathEntry& e : es) out.push_back(e.Name);
    return out;
  };
  using V = std::vector<std::string>;
  // Names match by case, so "co" leaves out "Code2", while extensions ignore case and may be
  // written "md" or "*.md"-style. An extension filter lets folders through, and ".config" shows up
  // only once the prefix starts with a dot.
  struct Match {
    std::string prefix;
    K kind;
    V extensions, want;
  } matches[] = {
      {"co", K::Folder, {}, {"code", "codex"}},
      {"co", K::File, {}, {"code", "codex", "coin.txt"}},
      {"", K::File, {"md", "*.patch"}, {"Code2", "code", "codex", "notes.MD", "out.patch"}},
      {"", K::Folder, {}, {"Code2", "code", "codex"}},
      {".", K::Folder, {}, {".config"}},
      {"zz", K::Save, {}, {}},
  };
  for (const Match& m : matches)
    EXPECT_EQ(names(promptMatches(listing, m.prefix, m.kind, m.extensions)), m.want) << m.prefix;

  // A single match is taken whole, with a slash added for a folder. Several matches extend the
  // text only as far as they agree: "code" and "codex" give "code", without a slash because
  // "codex" is still possible. With "xa" and "xb" the shared "x" is already typed, so nothing
  // changes.
  struct Complete {
    std::string text;
    std::vector<pathEntry> matches;
    std::string want;
  } completes[] = {
      {"~/co", {{"code", true}}, "~/code/"},
      {"~/co", {{"coin.txt", false}}, "~/coin.txt"},
      {"~/co", {{"code", true}, {"codex", true}}, "~/code"},
      {"~/code", {{"code", true}, {"codex", true}}, "~/code"},
      {"/a/x", {{"xa", true}, {"xb", true}}, "/a/x"},
      {"/a/q", {}, "/a/q"},
  };
  for (const Complete& c : completes) EXPECT_EQ(completePromptPath(c.text, c.matches), c.want) << c.text;
}

TEST(PathPromptPaths, ListsAFolderSortedBoundedAndFollowsLinks) {
  fq::testing::TempDir tmp;
  fs::create_directories(tmp / "b-dir");
  fs::create_directories(tmp / "a-dir");
  fq::testing::WriteFile(tmp / "c.txt", "x");
  // The link must be listed as a folder, since the prompt has to be able to step into it.
  fs::create_directory_symlink(tmp / "a-dir", tmp / "link");
  const std::vector<pathEntry> all = listPromptFolder(tmp.str());
  EXPECT_EQ(all, (std::vector<pathEntry>{{"a-dir", true}, {"b-dir", true}, {"c.txt", false}, {"link", true}}));
  // The second argument caps the listing: two of the four entries come back.
  EXPECT_EQ(listPromptFolder(tmp.str(), 2).size(), 2u);
  // A folder that cannot be found gives an empty list, so callers need no separate failure path
  // for it.
  EXPECT_TRUE(listPromptFolder((tmp / "missing").string()).empty());

  const pathCheck file = checkPromptPath((tmp / "c.txt").string());
  EXPECT_TRUE(file.Exists && !file.Dir && file.ParentDir);
  // Here the parent "missing" is absent too, which sets this apart from a new file in an existing
  // folder, where only `Exists` would be false.
  const pathCheck orphan = checkPromptPath((tmp / "missing" / "x").string());
  EXPECT_FALSE(orphan.Exists || orphan.ParentDir);
}

// [SECTION] The prompt

struct PromptBench : testing::AppBench<testing::OpeningGit> {
  fq::testing::TempDir tmp;
  // Empty until the first callback. A cancel stores an empty string, which is different from no
  // answer at all.
  std::optional<Result<std::string>> answer;
  // Counted apart from the value, because a second cancel would leave `answer` looking just the
  // same.
  int answers = 0;

  // The prompt reads the home folder from the environment: the bench's own,
  // so that no path of the test is written with "~" unless it means to be.
  std::string savedHome;
  // Tells an unset HOME from an empty one, so that the destructor can put back either.
  bool hadHome = false;

  PromptBench() {
    if (const char* h = std::getenv("HOME")) {
      hadHome = true;
      savedHome = h;
    }
    fs::create_directories(tmp / "home" / "projects");
    ::setenv("HOME", (tmp / "home").c_str(), 1);
    // "fernery" and "fennel" share only "fe", which gives the completion tests a point where Tab
    // has to stop.
    fs::create_directories(tmp / "code" / "fernery");
    fs::create_directories(tmp / "code" / "fennel");
    fs::create_directories(tmp / "docs");
    fq::testing::WriteFile(tmp / "notes.json", "{}");
    fq::testing::WriteFile(tmp / "a.patch", "");
    // Makes prompts open in the temporary folder; with this empty they would start at "~/".
    prompt().pathPromptLast = tmp.str();
  }
  // The environment belongs to the whole process, so a HOME left changed would lead later tests
  // into this bench's folder.
  ~PromptBench() {
    if (hadHome)
      ::setenv("HOME", savedHome.c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  PathPrompt& prompt() { return app->pathPrompt; }
  // Returns with the first listing landed, so rows can be read at once. A prompt still open is
  // cancelled by this call, which adds one to `answers`.
  void ask(PathPromptKind kind, std::string proposed = {}, std::vector<std::string> extensions = {}) {
    app->pathPrompt.openPathPrompt({kind, "Title", std::move(proposed), std::move(extensions)}, [this](Result<std::string> r) {
      answer = std::move(r);
      ++answers;
    });
    finishAll("files.path-prompt.list");
  }
  // Setting the text alone tells the prompt nothing; `pathPromptEdited` is the call that makes it
  // react as to a typed change.
  void type(const std::string& text) {
    prompt().pathPromptText = text;
    prompt().pathPromptEdited();
    finishAll("files.path-prompt.list");
  }
  void tab() {
    prompt().completePath();
    finishAll("files.path-prompt.list");
  }
  // The check runs first because its outcome can start a listing: submitting a folder in a Save
  // prompt steps into it instead of answering.
  void enter() {
    prompt().submitPath();
    finishAll("files.path-prompt.check");
    finishAll("files.path-prompt.list");
  }
  std::string picked() const { return answer && answer->ok() ? **answer : "<none>"; }
};

TEST(PathPromptDialog, FolderTypedCompletedAndOpened) {
  PromptBench b;
  b.ask(PathPromptKind::Folder);
  ASSERT_TRUE(b.prompt().pathPromptOpen);
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/") << "starts in the last folder used";

  b.type(b.tmp.str() + "/co");
  b.tab();
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/code/");
  b.type(b.prompt().pathPromptText + "fe");
  b.tab();
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/code/fe") << "two folders agree as far as \"fe\"";
  b.type(b.prompt().pathPromptText + "r");
  b.tab();
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/code/fernery/");
  b.enter();
  EXPECT_FALSE(b.prompt().pathPromptOpen);
  // The field ended in a slash, but the answer comes without it.
  EXPECT_EQ(b.picked(), b.tmp.str() + "/code/fernery");
  EXPECT_EQ(b.answers, 1);

  // The next prompt starts where this one ended.
  b.ask(PathPromptKind::Folder);
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/code/fernery/");
  b.prompt().cancelPathPrompt();

  // A window that has answered nothing yet starts at home, written "~".
  b.prompt().pathPromptLast.clear();
  b.ask(PathPromptKind::Folder);
  EXPECT_EQ(b.prompt().pathPromptText, "~/");
  b.type("~/pro");
  b.tab();
  EXPECT_EQ(b.prompt().pathPromptText, "~/projects/");
  b.enter();
  // The field shows "~", while the answer is the expanded absolute path.
  EXPECT_EQ(b.picked(), (b.tmp / "home" / "projects").string());
}

TEST(PathPromptDialog, WrongPathsSayWhyAndEscapeCancels) {
  PromptBench b;
  b.ask(PathPromptKind::Folder);
  b.type(b.tmp.str() + "/notes.json");
  b.enter();
  EXPECT_TRUE(b.prompt().pathPromptOpen);
  EXPECT_EQ(b.prompt().pathPromptError, locales::PathPromptNoFolder(b.tmp.str() + "/notes.json"));
  EXPECT_EQ(b.answers, 0);
  b.type(b.tmp.str() + "/docs");
  EXPECT_EQ(b.prompt().pathPromptError, "") << "typing clears the reason";

  b.prompt().pathPromptOpen = false;  // what Escape does to the overlay
  // The modal finds its open flag already off and answers the cancel from there, so closing the
  // overlay still reaches the callback.
  b.prompt().pathPromptModal();
  EXPECT_EQ(b.picked(), "") << "a cancel answers the empty path";
  EXPECT_EQ(b.answers, 1);

  // A second request cancels the prompt still open.
  b.ask(PathPromptKind::File);
  // The File prompt is answered with the empty path before this one opens, taking the count from 1
  // to 2.
  b.ask(PathPromptKind::Folder);
  EXPECT_EQ(b.answers, 2);
  EXPECT_EQ(b.picked(), "");
  b.type(b.tmp.str() + "/nothing-here");
  b.ask(PathPromptKind::File);
  b.type(b.tmp.str() + "/nothing-here");
  b.enter();
  EXPECT_EQ(b.prompt().pathPromptError, b.tmp.str() + " has no “nothing-here”.");
}

// A path that is not there says which part is missing: the first name under
// the deepest folder that exists, said as that folder lacking it.
TEST(PathPromptDialog, AMissingPathNamesItsMissingPart) {
  PromptBench b;
  // In the second case "u", "home" and "repo" are all absent, but only "u" is named, because the
  // bench did create "home". The last case shows that "~" is reported expanded.
  struct Case {
    PathPromptKind kind;
    std::string typed, found, missing;
  } cases[] = {
      {PathPromptKind::Folder, b.tmp.str() + "/code/fernry", b.tmp.str() + "/code", "fernry"},
      {PathPromptKind::Folder, b.tmp.str() + "/home/u/home/repo", b.tmp.str() + "/home", "u"},
      {PathPromptKind::File, b.tmp.str() + "/docs/a/b.patch", b.tmp.str() + "/docs", "a"},
      {PathPromptKind::Folder, "~/nowhere", b.tmp.str() + "/home", "nowhere"},
  };
  for (const Case& c : cases) {
    b.ask(c.kind);
    b.type(c.typed);
    b.enter();
    EXPECT_TRUE(b.prompt().pathPromptOpen) << c.typed;
    EXPECT_EQ(b.prompt().pathPromptError, c.found + " has no “" + c.missing + "”.") << c.typed;
  }
}

TEST(PathPromptDialog, AnEditWhileThePathIsCheckedDropsTheCheck) {
  PromptBench b;
  b.ask(PathPromptKind::Folder);
  b.type(b.tmp.str() + "/docs");
  // Called directly because `enter` would also run the check, and this test needs it still
  // pending.
  b.prompt().submitPath();
  EXPECT_TRUE(b.prompt().pathPromptBusy);
  b.type(b.tmp.str() + "/code");
  EXPECT_FALSE(b.prompt().pathPromptBusy) << "the edited path can be submitted";
  // The check of "/docs" finishes only now, after the edit, and its result has to be ignored.
  b.finishAll("files.path-prompt.check");
  EXPECT_EQ(b.answers, 0) << "the check of the path before the edit answered";
  EXPECT_TRUE(b.prompt().pathPromptOpen);
  b.enter();
  EXPECT_EQ(b.picked(), b.tmp.str() + "/code");
}

TEST(PathPromptDialog, ArrowsWalkEntriesThenRecentsAndBack) {
  PromptBench b;
  model::RecentRepo recent;
  recent.Path = "/srv/repos/fern";
  b.app->workbench.gitRecent = {recent};
  b.ask(PathPromptKind::Folder);
  b.type(b.tmp.str() + "/code/");
  const std::vector<pathRow>& rows = b.prompt().pathPromptRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Label, "fennel/");
  EXPECT_EQ(rows[1].Label, "fernery/");
  EXPECT_TRUE(rows[2].Recent);

  b.prompt().movePathSelection(+1);
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/code/fennel/");
  // Three more steps from the first of three rows: the second, the third, then no further.
  b.prompt().movePathSelection(+1);
  b.prompt().movePathSelection(+1);
  b.prompt().movePathSelection(+1);
  EXPECT_EQ(b.prompt().pathPromptText, "/srv/repos/fern") << "the last row holds";
  EXPECT_EQ(b.prompt().pathPromptRows().size(), 3u) << "walking leaves the rows as typed";
  b.prompt().movePathSelection(-5);
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/code/") << "above the first row: the typed text";

  // Counting starts from the typed text, so +2 lands on the second row, "fernery/".
  b.prompt().movePathSelection(+2);
  b.enter();
  EXPECT_EQ(b.picked(), b.tmp.str() + "/code/fernery");
}

TEST(PathPromptDialog, TabBeforeTheListingCompletesWhenItLands) {
  PromptBench b;
  b.ask(PathPromptKind::Folder);
  // Set by hand rather than through `type`, which would land the listing before Tab is pressed.
  b.prompt().pathPromptText = b.tmp.str() + "/code/fenn";
  b.prompt().pathPromptEdited();
  b.prompt().completePath();
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/code/fenn");
  b.finishAll("files.path-prompt.list");
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/code/fennel/");
}

TEST(PathPromptDialog, SaveProposesTheNameAndAsksBeforeReplacing) {
  PromptBench b;
  b.ask(PathPromptKind::Save, "notes.json", {"json"});
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/notes.json");
  // The file exists, so the first Enter only raises the question and keeps its path in
  // `pathPromptReplace`.
  b.enter();
  EXPECT_EQ(b.answers, 0);
  EXPECT_EQ(b.prompt().pathPromptReplace, b.tmp.str() + "/notes.json");
  b.enter();  // Enter on the question replaces
  EXPECT_EQ(b.picked(), b.tmp.str() + "/notes.json");

  b.ask(PathPromptKind::Save, "out.json");
  b.type(b.tmp.str() + "/gone/out.json");
  b.enter();
  // A Save expects its file to be new, so what it complains of is the missing folder.
  EXPECT_EQ(b.prompt().pathPromptError, locales::PathPromptNoParent(b.tmp.str() + "/gone"));
  b.type(b.tmp.str() + "/docs");
  b.enter();
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/docs/") << "a folder is a step on the way";
  EXPECT_TRUE(b.prompt().pathPromptOpen);
  b.type(b.prompt().pathPromptText + "out.json");
  b.enter();
  EXPECT_EQ(b.picked(), b.tmp.str() + "/docs/out.json");

  // An absolute proposal stands as it is.
  b.ask(PathPromptKind::Save, b.tmp.str() + "/docs/x.bundle");
  EXPECT_EQ(b.prompt().pathPromptText, b.tmp.str() + "/docs/x.bundle");
}

TEST(PathPromptDialog, FilePromptListsOnlyItsExtensions) {
  PromptBench b;
  b.ask(PathPromptKind::File, {}, {"patch"});
  // "notes.json" is filtered out, but folders stay whatever the extensions, or the user could not
  // walk to a file elsewhere.
  std::vector<std::string> labels;
  for (const pathRow& r : b.prompt().pathPromptRows()) labels.push_back(r.Label);
  EXPECT_EQ(labels, (std::vector<std::string>{"code/", "docs/", "home/", "a.patch"}));
  b.type(b.tmp.str() + "/a");
  b.tab();
  b.enter();
  EXPECT_EQ(b.picked(), b.tmp.str() + "/a.patch");
}

// [SECTION] Drawn

using Framed = testing::Windowed<PromptBench>;

TEST(PathPromptDialog, DrawnWithItsRowsAndButtons) {
  Framed w;
  w.ask(PathPromptKind::Folder);
  w.frames(3);
  EXPECT_NE(w.probe("path-prompt:" + w.tmp.str() + "/"), nullptr);
  EXPECT_NE(w.probe("path-row:" + w.tmp.str() + "/code/"), nullptr);
  ASSERT_TRUE(w.click(locales::ActionCancel()));
  EXPECT_FALSE(w.prompt().pathPromptOpen);
  EXPECT_EQ(w.picked(), "");
}

// The keys as the framework delivers them: typed text, Tab in the field (which
// must not move the focus on), Down onto a row and Enter.
TEST(PathPromptDialog, KeysDriveTheDrawnPrompt) {
  Framed w;
  // Draws the key's effect, lands the tasks it may have started, then draws again so that probes
  // see the result.
  auto press = [&](int key) {
    w.gui.Press(key);
    w.frames(2);
    w.finishAll("files.path-prompt.list");
    w.finishAll("files.path-prompt.check");
    w.frames(2);
  };
  w.ask(PathPromptKind::Folder);
  w.frames(3);
  // No click comes first: the field must already have the focus, with the caret after the proposed
  // folder.
  ImGui::GetIO().AddInputCharactersUTF8("co");
  w.frames(2);
  EXPECT_EQ(w.prompt().pathPromptTyped, w.tmp.str() + "/co");
  press(258);  // Tab
  EXPECT_EQ(w.prompt().pathPromptText, w.tmp.str() + "/code/");
  EXPECT_NE(w.probe("path-prompt:" + w.tmp.str() + "/code/"), nullptr) << "the field shows the completion";
  ImGui::GetIO().AddInputCharactersUTF8("fer");
  w.frames(2);
  // The rows for "fer" must have landed before Down, which needs a row to move onto.
  w.finishAll("files.path-prompt.list");
  EXPECT_EQ(w.prompt().pathPromptTyped, w.tmp.str() + "/code/fer") << "typing goes on after the completion";
  press(264);  // Down
  EXPECT_EQ(w.prompt().pathPromptText, w.tmp.str() + "/code/fernery/");
  press(257);  // Enter
  EXPECT_FALSE(w.prompt().pathPromptOpen);
  EXPECT_EQ(w.picked(), w.tmp.str() + "/code/fernery");
}

TEST(PathPromptPaths, ASlashOrTildeRightAfterTheProposedFolderStartsAgain) {
  // The restart applies only when the text begins with a proposed folder and a "/" or "~/" follows
  // directly: "~/code//srv" after "~/code/" leaves "/srv". "/srv//x" does not begin with "~/", so
  // its double slash stays.
  struct Case {
    std::string text, proposed, want;
  } cases[] = {
      {"~//home/me/repo", "~/", "/home/me/repo"},
      {"~/~/code", "~/", "~/code"},
      {"~/code//srv", "~/code/", "/srv"},
      {"~/code", "~/", "~/code"},
      {"~/", "~/", "~/"},
      {"/srv//x", "~/", "/srv//x"},
      // A save's proposed name is no folder: a slash after it stays.
      {"~/notes.json/", "~/notes.json", "~/notes.json/"},
      {"~//x", "", "~//x"},
  };
  for (const Case& c : cases) EXPECT_EQ(restartPromptPath(c.text, c.proposed), c.want) << c.text;
}

// Typed into the drawn prompt: the absolute path replaces the proposed folder
// at its first "/", and the keys after it follow on.
TEST(PathPromptDialog, ATypedAbsolutePathReplacesTheProposedFolder) {
  Framed w;
  w.ask(PathPromptKind::Folder);
  w.frames(3);
  ASSERT_EQ(w.prompt().pathPromptText, w.tmp.str() + "/");
  // One frame for each piece lets the first "/" replace the folder before "srv" arrives. The slash
  // of "/x" then follows "/srv", no longer the proposed folder, and is kept.
  for (const char* piece : {"/", "srv", "/x"}) {
    ImGui::GetIO().AddInputCharactersUTF8(piece);
    w.frames(1);
  }
  w.frames(2);
  EXPECT_EQ(w.prompt().pathPromptText, "/srv/x");
  EXPECT_EQ(w.prompt().pathPromptTyped, "/srv/x");
}

TEST(PathPromptDialog, RealWindowInBothThemesAndLanguages) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto win = TestWindow::Open(1280, 800, "path prompt");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");
  struct Shot {
    const char* file;
    bool dark;
    const char* language;
  } shots[] = {{"path-prompt-light-en.png", false, "en"}, {"path-prompt-dark-zh.png", true, "zh-Hans"}};
  for (const Shot& s : shots) {
    // A new bench for each shot, made before `SetLanguage`, since making it would put the language
    // back to English.
    PromptBench b;  // loads the catalogue in English
    msg::SetLanguage(s.language);
    model::RecentRepo recent;
    recent.Path = "/srv/repos/fern";
    b.app->workbench.gitRecent = {recent};
    b.app->SetDarkTheme(s.dark);
    b.app->probeEnabled = true;
    b.ask(PathPromptKind::Save, "notes.json");
    // `ask` opens with a fixed title, so the translated one is put in before the first frame is
    // drawn.
    b.prompt().pathPromptReq.Title = locales::WorkbenchSaveFileAtCommitTitle();
    b.enter();  // the question about the existing file shows
    for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { b.app->View(); }));
    EXPECT_TRUE((*win)->ImGuiErrors().empty()) << (*win)->ImGuiErrors().front();
    EXPECT_NE(testing::FindProbe(*b.app, locales::PathPromptReplace()), nullptr) << s.file;
    EXPECT_NE(testing::FindProbe(*b.app, locales::PathPromptReplaceAsk("notes.json")), nullptr) << s.file;
    EXPECT_NE(testing::FindProbe(*b.app, "path-row:/srv/repos/fern"), nullptr) << s.file;
    ASSERT_OK((*win)->Screenshot(std::string("screenshots/") + s.file));
  }
  // The language outlives the bench, so it is put back for the tests that compare English text.
  msg::SetLanguage("en");
}

}  // namespace
}  // namespace fq::views
