// The path prompt: the window's own chooser of a folder, a file to open or a
// file to save, typed with completion from one folder's listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "views/frame/window_context.h"

namespace fq::views {

struct WorkbenchFace;

enum class PathPromptKind { Folder, File, Save };

// What a caller asks the prompt for.
struct PathPromptRequest {
  PathPromptKind Kind = PathPromptKind::Folder;
  std::string Title;
  // A save's proposed name, or a path; relative names lie in the prompt's folder.
  std::string Proposed;
  // "png", ".png" or "*.png": the files a file prompt lists.
  std::vector<std::string> Extensions;
};

// One entry of a folder as the prompt lists it.
struct pathEntry {
  std::string Name;
  bool Dir = false;
  bool operator==(const pathEntry&) const = default;
};

// A folder holds at most this many entries for completion; beyond it the
// listing stops, so a huge folder costs one bounded read.
inline constexpr size_t kPathListCap = 5000;
// Rows drawn under the field, the recent repositories not counted.
inline constexpr size_t kPathRowLimit = 200;

// The entries of `folder` sorted by name, at most `cap`; a folder that cannot
// be read lists nothing. Reads the file system: a background task's work.
std::vector<pathEntry> listPromptFolder(const std::string& folder, size_t cap = kPathListCap);

// "~" and "~/x" lie in `home`; any other relative path lies in `base`.
std::string expandPromptPath(std::string_view text, const std::string& home, const std::string& base);
// The inverse for display: a path in `home` written with "~".
std::string contractPromptPath(const std::string& path, const std::string& home);
// What was typed split after its last "/": the folder part (with the "/") and
// the name begun after it.
std::pair<std::string, std::string> splitPromptPath(std::string_view text);
// The entries a name begun with `prefix` can become, folders first: only
// folders for a folder prompt, else folders and the files of the extensions.
// Hidden entries only once the name begins with ".".
std::vector<pathEntry> promptMatches(const std::vector<pathEntry>& listing, std::string_view prefix,
                                     PathPromptKind kind, const std::vector<std::string>& extensions);
// The text of the field once a "/" or "~" is typed right after the folder the
// prompt proposed (`proposed`, ending in "/"): the path typed starts again
// there, as an absolute or home path does, instead of inside that folder.
std::string restartPromptPath(std::string_view text, std::string_view proposed);
// What Tab makes of the text: one match completes the name (a folder with its
// "/"), several complete as far as their names agree.
std::string completePromptPath(std::string_view text, const std::vector<pathEntry>& matches);

// What the check of a path on Enter found.
struct pathCheck {
  bool Exists = false;
  bool Dir = false;
  bool ParentDir = false;  // the folder the path would lie in exists
  // A path that does not exist: the deepest folder of it that does, and the
  // name in it that is missing, for the prompt to say which part is wrong.
  std::string Found, Missing;
};
pathCheck checkPromptPath(const std::string& path);

// A row under the field: a matching entry of the typed folder or a recent repository.
struct pathRow {
  std::string Path;   // what the field shows when the row is chosen
  std::string Label;  // what the row reads
  bool Dir = false;
  bool Recent = false;
};

// What PathPrompt is handed when the window is made.
struct PathPromptLinks {
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
};

struct PathPrompt : PathPromptLinks {
  explicit PathPrompt(const PathPromptLinks& links) : PathPromptLinks(links) {}

  bool pathPromptOpen = false;
  PathPromptRequest pathPromptReq;
  PickedFunc pathPromptDone;
  std::string pathPromptText;   // the field
  std::string pathPromptTyped;  // the rows follow this: the text as typed or completed, not as walked
  std::string pathPromptLast;   // the folder of the last answer, for this window's life
  std::string pathPromptProposed;  // the text the prompt opened with
  std::string pathPromptError;  // why Enter gave no answer
  std::string pathPromptReplace;  // a save's existing file, waiting for "Replace"
  int pathPromptSelected = -1;    // -1: the typed text itself
  bool pathPromptBusy = false;    // Enter's check runs
  bool pathPromptFocus = false;   // the field takes the keyboard in the next frame
  bool pathPromptTabWaiting = false;  // Tab came before the listing
  bool pathPromptPush = false;        // the field shows pathPromptText from the next frame
  // The listing of the typed folder.
  std::string pathListFolder;  // what pathListing is of
  std::string pathListAsked;   // what the running listing is of
  std::vector<pathEntry> pathListing;
  uint64_t pathListSeq = 0, pathCheckSeq = 0;
  CancelFunc pathListCancel;
  std::string pathRowsKey;
  std::vector<pathRow> pathRows;

  // Opens the prompt; a prompt already open is cancelled first.
  void openPathPrompt(PathPromptRequest req, PickedFunc done);
  // The user changed the field.
  void pathPromptEdited();
  void completePath();
  // Walks the rows; before the first row the field holds the typed text again.
  void movePathSelection(int delta);
  void submitPath();
  void replacePathFile();
  void cancelPathPrompt();
  // The matching entries of the typed folder, then the recent repositories.
  const std::vector<pathRow>& pathPromptRows();
  // The window root's dialog pass.
  void pathPromptModal();

  // The folder relative paths lie in: the last answer's, else home.
  std::string pathPromptBase() const;
  static std::string promptHome();

 private:
  void setPromptText(std::string text);
  void listTypedFolder();
  void answerPath(const std::string& path);
  void checked(const std::string& path, const pathCheck& c);
};

}  // namespace fq::views
