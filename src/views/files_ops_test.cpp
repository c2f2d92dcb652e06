// The file operations of the browser: their plain rules as tables.
#include "views/files_ops.h"

#include <gtest/gtest.h>

namespace fq::views {
namespace {

// Pins the rules behind the file operations as plain functions called with literal values, so no
// browser or window is built. The tests cover the folder and draft a path dialog starts from, the
// source a paste takes, and the editor that gets picked. Most expectations sit in tables whose
// failure output names the row.
TEST(FilesOpsRules, TargetFolderAndDraft) {
  EXPECT_EQ(filesParentDirOf("", false), "");
  EXPECT_EQ(filesParentDirOf("  ", true), "");
  EXPECT_EQ(filesParentDirOf("docs", true), "docs");
  EXPECT_EQ(filesParentDirOf("docs/a.md", false), "docs");
  EXPECT_EQ(filesParentDirOf("a.md", false), "");
  EXPECT_EQ(filesParentDirOf(" src/x/y.c ", false), "src/x");

  EXPECT_EQ(filesPathDraftFor("new-file", "src", "src/a.c"), "src/");
  EXPECT_EQ(filesPathDraftFor("new-folder", "src/", ""), "src/");
  EXPECT_EQ(filesPathDraftFor("new-file", "", "a.c"), "");
  EXPECT_EQ(filesPathDraftFor("rename", "src", "src/a.c"), "src/a.c");

  // Only one leading "./" goes, so "././y" keeps its second, and a "./" further in stays. The row
  // " .\x.txt " needs the blanks trimmed and the backslash turned before the prefix can be seen.
  struct {
    const char* typed;
    const char* want;
  } drafts[] = {{"./docs/a.md", "docs/a.md"}, {"docs\\b.md", "docs/b.md"}, {"  ", ""},
                {" .\\x.txt ", "x.txt"},     {"././y", "./y"},            {"a/./b", "a/./b"}};
  for (const auto& d : drafts) EXPECT_EQ(cleanFilesPathDraft(d.typed), d.want) << d.typed;
}

// The order under test is a cut still held, then the system's files, an image, text, and the
// internal copy last. In the first row all of the system's sources are filled and the cut still
// wins, although its path is spelled with "/./" and another file stands beside it.
TEST(FilesOpsRules, PastePrecedence) {
  const std::vector<std::string> none, cutAbs{"/r/src/a.txt"}, other{"/elsewhere/b.png"};
  struct Case {
    const char* name;
    std::vector<std::string> system;
    bool image;
    std::string text;
    std::vector<std::string> clipboard;
    bool cut;
    filesPaste want;
    // Expected only when the system holds files that do not include the cut ones; an empty system
    // list leaves the cut standing.
    bool dropCut;
  } cases[] = {
      {"a standing cut wins over the system's own files", {"/r/src/./a.txt", "/x"}, true, "t", cutAbs, true,
       filesPaste::MoveCut, false},
      {"a cut stands while the system holds only text", none, false, "some text", cutAbs, true, filesPaste::MoveCut,
       false},
      {"a cut overtaken by other files is dropped", other, false, "", cutAbs, true, filesPaste::ImportFiles, true},
      {"after a copy the system's list imports it", {"/r/src/a.txt"}, false, "", cutAbs, false,
       filesPaste::ImportFiles, false},
      {"an image before text", none, true, "text", none, false, filesPaste::WriteImage, false},
      {"text", none, false, " ", none, false, filesPaste::WriteText, false},
      {"the internal copy last", none, false, "", cutAbs, false, filesPaste::CopyInternal, false},
      {"nothing usable", none, false, "", none, false, filesPaste::Empty, false},
  };
  for (const Case& c : cases) {
    // Reset for each row, so a drop reported by one case cannot carry over into the next.
    bool drop = false;
    EXPECT_EQ(filesPasteChoice(c.system, c.image, c.text, c.clipboard, c.cut, drop), c.want) << c.name;
    EXPECT_EQ(drop, c.dropCut) << c.name;
  }
  EXPECT_FALSE(filesClipboardStillHeld({"/r/SRC/a.txt"}, cutAbs)) << "the comparison is exact";
}

TEST(FilesOpsRules, PreferredEditor) {
  const std::vector<model::Editor> found{{"vscode", "Visual Studio Code"}, {"zed", "Zed"}};
  // Turns a null result into a marker that is none of the listed ids, so "no editor picked" can be
  // compared like any other answer.
  auto id = [&](std::string_view remembered, const std::vector<model::Editor>& list) {
    const model::Editor* e = preferredEditor(remembered, list);
    return e ? e->ID : std::string("<system>");
  };
  EXPECT_EQ(id("system", found), "<system>");
  EXPECT_EQ(id("zed", found), "zed");
  // An id that is not in the list falls back to the first editor found, as an empty one does. With
  // an empty list there is nothing to fall back to, and even a known id gives null.
  EXPECT_EQ(id("gone", found), "vscode");
  EXPECT_EQ(id("", found), "vscode");
  EXPECT_EQ(id("zed", {}), "<system>");
}

}  // namespace
}  // namespace fq::views
