// The file operations of the browser: their plain rules as tables.
#include "views/files/files_ops.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "model/batch.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"

namespace fq::views {
namespace {

// Checks the file rules with tables of inputs and wanted results, then drives a file browser
// through its operations on a bench with a fake file service. The usual path through a bench test
// is to select a path, call an operation, let its named background task finish, and compare the
// last recorded call and the browser's state. The service's failure is set before the task
// finishes, because the fake reads it when the call runs. The two tests at the end send typed
// characters and keys to a window instead of setting the draft.
TEST(FilesOpsRules, TargetFolderAndDraft) {
  EXPECT_EQ(filesParentDirOf("", false), "");
  EXPECT_EQ(filesParentDirOf("  ", true), "");
  EXPECT_EQ(filesParentDirOf("docs", true), "docs");
  EXPECT_EQ(filesParentDirOf("docs/a.md", false), "docs");
  EXPECT_EQ(filesParentDirOf("a.md", false), "");
  EXPECT_EQ(filesParentDirOf(" src/x/y.c ", false), "src/x");

  EXPECT_EQ(filesPathDraftFor("new-file", "src", "src/a.c"), "src/");
  // A slash at the end is taken off before one is added, so "src/" does not become "src//".
  EXPECT_EQ(filesPathDraftFor("new-folder", "src/", ""), "src/");
  // The root gives an empty draft, not "/", so a name typed there stays a relative path.
  EXPECT_EQ(filesPathDraftFor("new-file", "", "a.c"), "");
  EXPECT_EQ(filesPathDraftFor("rename", "src", "src/a.c"), "a.c");

  // Backslashes are turned and blanks trimmed before the prefix is looked at, so " .\x.txt " has
  // become "./x.txt" when its "./" is dropped. One prefix goes, not more: "././y" keeps its second
  // one, and a "./" inside a path stays.
  struct {
    const char* typed;
    const char* want;
  } drafts[] = {{"./docs/a.md", "docs/a.md"}, {"docs\\b.md", "docs/b.md"}, {"  ", ""},
                {" .\\x.txt ", "x.txt"},     {"././y", "./y"},            {"a/./b", "a/./b"}};
  for (const auto& d : drafts) EXPECT_EQ(cleanFilesPathDraft(d.typed), d.want) << d.typed;
}

// A rename names the entry and keeps its folder: the draft is the name, and
// whatever is typed lands beside the old name.
TEST(FilesOpsRules, RenameKeepsTheFolder) {
  // "src/lib/" loses its last slash first; otherwise its name would be empty and its folder
  // "src/lib". "README.md" has no folder, so the target is the typed name without a slash before
  // it. Blank input gives an empty target.
  struct {
    const char* selected;
    const char* draft;
    const char* typed;
    const char* target;
  } cases[] = {
      {"docs/guide/a.md", "a.md", "b.md", "docs/guide/b.md"},
      {"README.md", "README.md", "READ.md", "READ.md"},
      {"src/lib/", "lib", "core", "src/core"},
      {"src/a.c", "a.c", " ./b.c ", "src/b.c"},
      {"src/a.c", "a.c", "sub\\c.c", "src/sub/c.c"},
      {"src/a.c", "a.c", "   ", ""},
  };
  for (const auto& c : cases) {
    // The folder argument is a word found in no wanted draft, so a rename that used it would fail
    // here.
    EXPECT_EQ(filesPathDraftFor("rename", "ignored", c.selected), c.draft) << c.selected;
    EXPECT_EQ(filesRenameTarget(c.selected, c.typed), c.target) << c.selected << " <- " << c.typed;
  }
}

// Each row sets up several sources at once where it can, so the wanted result shows which one
// outranks the others.
TEST(FilesOpsRules, PastePrecedence) {
  // Absolute paths, because a cut is compared with the system clipboard's list, which holds
  // absolute paths too.
  const std::vector<std::string> none, cutAbs{"/r/src/a.txt"}, other{"/elsewhere/b.png"};
  struct Case {
    const char* name;
    std::vector<std::string> system;
    bool image;
    std::string text;
    std::vector<std::string> clipboard;
    bool cut;
    filesPaste want;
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
  // `drop` is checked next to the choice: it is true in the one row where a cut is overtaken by
  // other files, and stays false where a cut still stands or there was none.
  for (const Case& c : cases) {
    bool drop = false;
    EXPECT_EQ(filesPasteChoice(c.system, c.image, c.text, c.clipboard, c.cut, drop), c.want) << c.name;
    EXPECT_EQ(drop, c.dropCut) << c.name;
  }
  // Paths are cleaned, which makes "/r/src/./a.txt" match in the first row, but upper and lower
  // case still differ.
  EXPECT_FALSE(filesClipboardStillHeld({"/r/SRC/a.txt"}, cutAbs)) << "the comparison is exact";
}

TEST(FilesOpsRules, PreferredEditor) {
  const std::vector<model::Editor> found{{"vscode", "Visual Studio Code"}, {"zed", "Zed"}};
  // Turns "no editor" into a word that can be compared as a string. The found editor is an element
  // of `list`, so its ID is copied out while that list still exists.
  auto id = [&](std::string_view remembered, const std::vector<model::Editor>& list) {
    const model::Editor* e = preferredEditor(remembered, list);
    return e ? e->ID : std::string("<system>");
  };
  EXPECT_EQ(id("system", found), "<system>");
  EXPECT_EQ(id("zed", found), "zed");
  // An editor that is no longer found falls back to the first of the list, and so does an empty
  // memory below.
  EXPECT_EQ(id("gone", found), "vscode");
  EXPECT_EQ(id("", found), "vscode");
  // With nothing found the remembered name does not matter: the empty list is checked before the
  // search.
  EXPECT_EQ(id("zed", {}), "<system>");
}

// [SECTION] The operations over a bench

// The fake file service, recording each change as one line.
class OpsFiles : public testing::FakeFiles {
 public:
  // The repository id goes into this record, as in "create /r docs/b.md"; the other calls leave it
  // out.
  Err Create(const ctx::Context&, const std::string& id, const std::string& path, bool folder) override {
    calls.push_back(std::string(folder ? "mkdir " : "create ") + id + " " + path);
    // The call is recorded before the failure is returned, so a test can see that a refused change
    // was tried.
    return fail;
  }
  Result<std::string> Rename(const ctx::Context&, const std::string&, const std::string& from,
                             const std::string& to) override {
    calls.push_back("rename " + from + " " + to);
    if (fail) return fail;
    return to;
  }
  // `made` is filled in even when the call fails, so a caller has to look at the error first.
  Err Copy(const ctx::Context&, const std::string&, const std::vector<std::string>& paths, const std::string& dest,
           std::vector<std::string>& made) override {
    calls.push_back("copy " + join(paths) + " -> " + dest);
    // In the root the copy is "copy.txt", not "/copy.txt", since paths in the tree are relative.
    made = {dest.empty() ? "copy.txt" : dest + "/copy.txt"};
    return fail;
  }
  Err Move(const ctx::Context&, const std::string&, const std::vector<std::string>& paths, const std::string& dest,
           std::vector<std::string>& made) override {
    calls.push_back("move " + join(paths) + " -> " + dest);
    made = {dest + "/moved.txt"};
    return fail;
  }
  Err Import(const ctx::Context&, const std::string&, const std::vector<std::string>& sources,
             const std::string& dest, std::vector<std::string>& made) override {
    calls.push_back("import " + join(sources) + " -> " + dest);
    made = {dest + "/imported.txt"};
    return fail;
  }
  Result<std::string> WriteFile(const ctx::Context&, const std::string&, const std::string& dest,
                                const std::string& name, const std::string& data) override {
    // Records the number of bytes, not the bytes. An empty `dest` leaves two blanks in a row, as
    // in "write  pasted.png 3".
    calls.push_back("write " + dest + " " + name + " " + std::to_string(data.size()));
    if (fail) return fail;
    return dest + "/" + name;
  }
  Err Delete(const ctx::Context&, const std::string&, const std::vector<std::string>& paths) override {
    calls.push_back("delete " + join(paths));
    return fail;
  }
  // Does not look at `fail`, so a delete that was refused can be followed by one without a copy
  // while the failure is still set.
  Err DeleteWithoutCopy(const ctx::Context&, const std::string&, const std::vector<std::string>& paths) override {
    calls.push_back("delete-without-copy " + join(paths));
    return nullptr;
  }
  static std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
  }
  // In the order the calls ran; tests mostly compare the last one, or the whole list to show that
  // nothing else was called.
  std::vector<std::string> calls;
  // Null means success. It stays set until a test changes it, so it meets each later call too,
  // apart from DeleteWithoutCopy.
  Err fail;
};

// A bench on the repository "/r" whose file service is an OpsFiles that the test can read and make
// fail.
struct OpsBench : testing::AppBench<testing::OpeningGit> {
  // Static, because it runs while the base class is being built, before `files` exists.
  static ports::Services with(std::shared_ptr<OpsFiles> f) {
    ports::Services s;
    s.Files = f;
    return s;
  }
  // The base is built first and gets its own share of the service through `with(f)`; then the
  // parameter is moved into `files`. Both hold the same object. Inside the body the parameter
  // hides the method f(), hence `this->f()`.
  explicit OpsBench(std::shared_ptr<OpsFiles> f = std::make_shared<OpsFiles>())
      : AppBench(Clocks::Real, with(f)), files(std::move(f)) {
    standIn("/r");
    this->f().filesRepoID = "/r";
  }
  FilesBrowser& f() { return app->files; }
  // Sets the two fields directly, so selecting here starts no preview task. They belong together:
  // the flag decides whether a paste goes into the path or into its folder.
  void select(const std::string& path, bool dir) {
    f().filesSelectedPath = path;
    f().filesSelectedDir = dir;
  }
  // Runs the one waiting task of the file operations and drops the reloads it starts.
  void finishOp(const char* name) {
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(finish(name)) << name;
    drop("files.list");
    drop("files.preview");
    drop("git.status");
  }
  // Pastes and lets the read of the system clipboard land.
  void paste() {
    // Reading the clipboard is a task of its own, and the operation is chosen when its answer
    // lands. A test therefore calls this first and then finishes the chosen operation by name.
    f().pasteFilesClipboard();
    ASSERT_TRUE(finish("files.clipboard"));
  }
  std::shared_ptr<OpsFiles> files;
};

// One bench runs through the whole order, so each step starts from the clipboard and selection the
// step before it left.
TEST(FilesOps, PasteTakesAStandingCutThenSystemFilesThenDataThenTheCopy) {
  OpsBench b;
  b.select("src/a.txt", false);
  b.f().cutSelectedFiles();
  // A cut also puts the file on the system clipboard, by its absolute path: the root "/r" and the
  // tree path "src/a.txt".
  ASSERT_EQ(b.host->copiedFiles.size(), 1u);
  EXPECT_EQ(b.host->copiedFiles[0], std::vector<std::string>{"/r/src/a.txt"});
  EXPECT_TRUE(b.f().filesClipboardCut);

  // The system list still names the cut file: it moves into the target folder.
  b.host->clipFiles = {"/r/src/a.txt"};
  // Text is there as well, to show that a standing cut is taken before it.
  b.host->clipText = "ignored";
  b.select("docs", true);
  b.paste();
  b.finishOp("files.move");
  EXPECT_EQ(b.files->calls.back(), "move src/a.txt -> docs");
  EXPECT_TRUE(b.f().filesClipboard.empty());
  EXPECT_FALSE(b.f().filesClipboardCut);
  // The selection follows the path that the service reports as made.
  EXPECT_EQ(b.f().filesSelectedPath, "docs/moved.txt");

  // A second paste no longer moves: the system list's old path is imported
  // (where the real service reports the missing file).
  b.select("docs", true);
  b.paste();
  b.finishOp("files.import");
  EXPECT_EQ(b.files->calls.back(), "import /r/src/a.txt -> docs");

  // A cut overtaken by another program's files is dropped.
  b.select("src/b.txt", false);
  b.f().cutSelectedFiles();
  // The list no longer names "/r/src/b.txt", so the cut is forgotten and the import goes to "src",
  // the folder of the selected file.
  b.host->clipFiles = {"/elsewhere/x.png"};
  b.paste();
  b.finishOp("files.import");
  EXPECT_EQ(b.files->calls.back(), "import /elsewhere/x.png -> src");
  EXPECT_TRUE(b.f().filesClipboard.empty());

  // An image, then text, then the internal copy, then nothing.
  b.host->clipFiles.clear();
  b.host->clipImage = {1, 2, 3};
  // Without a selection the target is the root, an empty folder name.
  b.select("", false);
  b.paste();
  b.finishOp("files.write");
  EXPECT_EQ(b.files->calls.back(), "write  pasted.png 3");
  // With the image gone the text is next: "ignored", 7 bytes.
  b.host->clipImage.clear();
  b.paste();
  b.finishOp("files.write");
  EXPECT_EQ(b.files->calls.back(), "write  pasted.txt 7");
  // Files, image and text are all empty now, which is what lets the browser's own copy be reached.
  b.host->clipText.clear();
  b.select("src/c.txt", false);
  b.f().copySelectedFiles();
  b.paste();
  b.finishOp("files.copy");
  EXPECT_EQ(b.files->calls.back(), "copy src/c.txt -> src");
  EXPECT_EQ(b.f().filesClipboard, std::vector<std::string>{"src/c.txt"}) << "a copy stays";
  // A copy can be pasted again and again, so it has to be emptied by hand before the case with
  // nothing to paste.
  b.f().filesClipboard.clear();
  const size_t calls = b.files->calls.size();
  b.paste();
  EXPECT_EQ(b.files->calls.size(), calls);
  // No task was left waiting either, so the unchanged call count is not just a call still to come.
  EXPECT_EQ(b.count("files.copy") + b.count("files.write"), 0);
}

// Values that differ from the reset state are set first, so that the reset can be seen.
TEST(FilesOps, AfterAChangeTheTreeReloadsInANewGenerationWithThePathSelected) {
  OpsBench b;
  b.f().filesExpanded = {{"src", true}, {"lib", true}};
  b.f().filesChildren[""] = {};
  b.f().filesPreviewLine = 7;
  const uint64_t gen = b.f().filesTreeGen, seq = b.f().filesPreviewSeq;
  // The flag says that the new path is a file; with false, further down, it is a folder.
  b.f().afterFilesMutation("docs/guide/new.md", true);
  EXPECT_GT(b.f().filesTreeGen, gen);
  EXPECT_GT(b.f().filesPreviewSeq, seq);
  EXPECT_EQ(b.f().filesPreviewLine, 0);
  EXPECT_EQ(b.f().filesSelectedPath, "docs/guide/new.md");
  EXPECT_FALSE(b.f().filesSelectedDir);
  // The folders above the new file are opened, "docs" and "docs/guide", and those open before stay
  // open.
  for (const char* dir : {"", "src", "lib", "docs", "docs/guide"}) EXPECT_TRUE(b.f().filesExpanded[dir]) << dir;
  EXPECT_TRUE(b.f().filesChildren.empty());
  EXPECT_TRUE(b.f().filesLoading);
  // One listing for each open folder: the root, "src", "lib", "docs" and "docs/guide".
  EXPECT_EQ(b.count("files.list"), 5);
  EXPECT_TRUE(b.started("git.status"));
  EXPECT_TRUE(b.started("files.preview"));

  // A new folder is selected as a folder, its own entry not expanded, and nothing is previewed.
  b.host->tasks.clear();
  b.f().afterFilesMutation("made", false);
  EXPECT_TRUE(b.f().filesSelectedDir);
  // Counted instead of read with [], which would add the missing entry.
  EXPECT_EQ(b.f().filesExpanded.count("made"), 0u);
  EXPECT_FALSE(b.started("files.preview"));
}

TEST(FilesOps, FailuresReportTheirCodeAndReloadNothing) {
  OpsBench b;
  b.files->fail = apperr::New(apperr::Kind::FilesExists, "files.copy");
  b.select("src/a.txt", false);
  b.f().duplicateSelectedFile();
  // Uses finish, not finishOp: that one drops the "files.list" task, and the next check would pass
  // even if a reload had started.
  ASSERT_TRUE(b.finish("files.duplicate"));
  EXPECT_EQ(b.app->errorCode, "files_exists");
  EXPECT_FALSE(b.started("files.list"));
  EXPECT_EQ(b.f().filesSelectedPath, "src/a.txt");

  // The failure is still set, so the paste finds a standing cut, tries the move and is refused.
  b.f().cutSelectedFiles();
  b.paste();
  ASSERT_TRUE(b.finish("files.move"));
  EXPECT_FALSE(b.started("files.list"));
  EXPECT_EQ(b.f().filesClipboard, std::vector<std::string>{"src/a.txt"}) << "kept after a failed move";
}

TEST(FilesOps, PathDialogDraftsSubmitsAndStaysOpenOnFailure) {
  OpsBench b;
  b.select("docs/a.md", false);
  b.f().openFilesPathDialog("new-file");
  EXPECT_TRUE(b.f().filesPathDialogOpen);
  EXPECT_EQ(b.f().filesPathDraft, "docs/");
  b.f().filesPathDraft = " ./docs\\b.md ";
  b.f().submitFilesPathDialog();
  b.finishOp("files.new-file");
  EXPECT_EQ(b.files->calls.back(), "create /r docs/b.md");
  EXPECT_FALSE(b.f().filesPathDialogOpen);
  EXPECT_EQ(b.f().filesSelectedPath, "docs/b.md");

  b.f().openFilesPathDialog("new-folder");
  b.f().filesPathDraft = "   ";
  b.f().submitFilesPathDialog();
  // The blank submit leaves the dialog as it is, so the next draft is submitted as a new folder
  // without opening it again.
  EXPECT_FALSE(b.started("files.new-folder")) << "a blank draft does nothing";

  b.files->fail = apperr::New(apperr::Kind::FilesExists, "files.create");
  b.f().filesPathDraft = "docs/b.md";
  b.f().submitFilesPathDialog();
  ASSERT_TRUE(b.finish("files.new-folder"));
  EXPECT_TRUE(b.f().filesPathDialogOpen);
  // The typed path is kept, so the user can correct it instead of typing it again.
  EXPECT_EQ(b.f().filesPathDraft, "docs/b.md");
  EXPECT_EQ(b.app->errorCode, "files_exists");

  b.files->fail = nullptr;
  b.select("docs/b.md", false);
  b.f().openFilesPathDialog("rename");
  EXPECT_EQ(b.f().filesPathDraft, "b.md");
  // An unchanged name is still sent, with the same path as source and target.
  b.f().submitFilesPathDialog();
  b.finishOp("files.rename");
  EXPECT_EQ(b.files->calls.back(), "rename docs/b.md docs/b.md");
  EXPECT_EQ(b.f().filesSelectedPath, "docs/b.md");
}

TEST(FilesOps, DeleteAsksThenClearsTheSelection) {
  OpsBench b;
  b.f().requestDeleteSelectedFile();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(b.app->confirmPayload)) << "nothing selected";
  b.select("src/a.txt", false);
  b.f().requestDeleteSelectedFile();
  const auto* asked = std::get_if<DeleteFilesConfirm>(&b.app->confirmPayload);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->Path, "src/a.txt");
  // Calls the delete directly; the question above only had to carry the path.
  b.app->files.deleteFiles({"src/a.txt"});
  b.finishOp("files.delete");
  EXPECT_EQ(b.files->calls.back(), "delete src/a.txt");
  EXPECT_TRUE(b.f().filesSelectedPath.empty());
  EXPECT_EQ(b.f().filesSelected, -1);
}

// A delete whose copy the store could never hold deletes nothing and asks;
// only the user's explicit choice deletes without a copy. Other refusals of
// the copy stay errors.
TEST(FilesOps, ACopyTooLargeForRecoveryAsksBeforeDeletingWithoutOne) {
  // Both refusals have the same kind and operation. They differ in the message: the first holds
  // kTooLargeForStore, the second has a full disk as its cause.
  struct tc {
    const char* name;
    Err refusal;
    bool asks;
  };
  const std::vector<tc> cases = {
      {"too large", apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.copy",
                                "a copy of 513 MiB " + std::string(model::kTooLargeForStore) + ", which keeps at most 512 MiB; nothing was changed"),
       true},
      {"disk full", apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.copy", "", NewError("no space left on device")), false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // A new bench for each row, so no call, error or question is carried over.
    OpsBench b;
    b.files->fail = t.refusal;
    b.app->files.deleteFiles({"big.bin"});
    b.finishOp("files.delete");
    // The whole list is compared: at this point nothing has been deleted without a copy.
    EXPECT_EQ(b.files->calls, std::vector<std::string>{"delete big.bin"});
    if (!t.asks) {
      EXPECT_FALSE(b.app->confirmOpen());
      EXPECT_EQ(b.app->errorCode, "git_snapshot");
      continue;
    }
    // The question takes the place of the error, so no error code is left beside it.
    EXPECT_EQ(b.app->errorCode, "");
    ASSERT_EQ(b.app->confirmKindName(), "delete-files-without-copy");
    std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
    ASSERT_TRUE(e);
    // Without a copy there is nothing to restore the file from.
    EXPECT_EQ(e->Undo, ConfirmUndo::None);
    EXPECT_EQ(e->Label, locales::WorkbenchFilesDeleteNoCopy());
    EXPECT_NE(e->Note.find(model::kTooLargeForStore), std::string::npos);
    // The entry was taken out by value above, so its action can still run once the question is
    // closed.
    b.app->closeConfirm();
    e->Action();
    b.finishOp("files.delete");
    EXPECT_EQ(b.files->calls.back(), "delete-without-copy big.bin");
    EXPECT_FALSE(b.app->confirmOpen());
    EXPECT_EQ(b.app->toastMsg, locales::WorkbenchFilesDeleted(1));
  }
}

// The question of deleting without a copy is about the repository the delete
// ran in: answered once another is shown, it is not asked there.
TEST(FilesOps, ACopyRefusedAfterASwitchAsksNothingInTheRepositoryShownNow) {
  OpsBench b;
  b.files->fail = apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.copy",
                              "a copy of 513 MiB " + std::string(model::kTooLargeForStore) +
                                  ", which keeps at most 512 MiB; nothing was changed");
  b.select("big.bin", false);
  b.app->files.deleteFiles({"big.bin"});
  // The switch comes after the delete was started and before its answer lands, which is the moment
  // this test is about.
  b.app->workbench.shown().gitRepo.ID = b.app->workbench.shown().gitRepo.Root = "/other";
  b.finishOp("files.delete");
  EXPECT_EQ(b.files->calls, std::vector<std::string>{"delete big.bin"});
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.app->errorCode, "");
  EXPECT_EQ(b.f().filesSelectedPath, "big.bin") << "the shown repository's selection went with the other's answer";
}

// The draft names the folder; what the user types goes after it.
TEST(FilesOpsFrame, ANameTypedIntoTheNewFileDialogGoesAfterTheFolder) {
  testing::Windowed<OpsBench> w;
  w.select("docs", true);
  w.f().openFilesPathDialog("new-file");
  // ImGui gives typed characters to the active field, so the dialog gets some frames to open
  // before they are sent.
  w.frames(3);
  ImGui::GetIO().AddInputCharactersUTF8("made.txt");
  w.frames(2);
  EXPECT_EQ(w.f().filesPathDraft, "docs/made.txt");
}

// Select-all and a new name in the rename dialog renames in place; the
// entry does not move to the repository's root.
TEST(FilesOpsFrame, ANameTypedOverTheRenameDraftStaysInItsFolder) {
  testing::Windowed<OpsBench> w;
  w.select("docs/guide/a.md", false);
  w.f().openFilesPathDialog("rename");
  w.frames(3);
  ImGuiIO& io = ImGui::GetIO();
  // Selects the whole draft, so the typed name replaces "a.md" instead of being added to it.
  w.gui.Press('A', true);
  w.frames(1);
  io.AddInputCharactersUTF8("b.md");
  w.frames(2);
  EXPECT_EQ(w.f().filesPathDraft, "b.md");
  w.gui.Press(io.KeyMap[ImGuiKey_Enter]);
  w.frames(2);
  w.finishOp("files.rename");
  ASSERT_FALSE(w.files->calls.empty());
  EXPECT_EQ(w.files->calls.back(), "rename docs/guide/a.md docs/guide/b.md");
  EXPECT_FALSE(w.f().filesPathDialogOpen);
}

}  // namespace
}  // namespace fq::views
