// State of the two dialogs that bring a repository not yet on disk into the
// window: clone and new repository, and the rules they check names by.
#pragma once

#include <string>

#include "views/frame/interfaces.h"
#include "views/frame/window_context.h"
#include "views/repos/repo_create_face.h"

namespace fq::views {

class PaletteSink;

struct RepoCreateDialogsLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
};

struct RepoCreateDialogs : RepoCreateFace, RepoCreateDialogsLinks {
  explicit RepoCreateDialogs(const RepoCreateDialogsLinks& links) : RepoCreateDialogsLinks(links) {}

  // Clone; the values stay between attempts, the options between clones.
  bool cloneOpen = false;
  std::string cloneURL, cloneDir, cloneBranch;
  bool cloneShallow = false, cloneSubmodules = false, clonePartial = false, cloneSingleBranch = false;
  bool cloneBusy = false;  // set and cleared by the task protocol for "git.clone"
  CancelFunc cloneCancel;

  // New repository.
  bool initRepoOpen = false, initRepoBusy = false;
  std::string initRepoParent, initRepoName;

  // Clone.
  void OpenClone() override;
  void chooseCloneDir();
  void startClone();
  void cancelClone();
  void cloneModal();
  // New repository: the dialog opens beside the shown repository.
  void NewRepository() override;
  void chooseInitParent();
  void createRepository();
  void newRepoModal();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

// The folder a clone of `url` gets: trailing "/" go, then a lower-case
// ".git" ending, then everything up to the last "/" or "\"; "repository"
// when nothing is left.
std::string cloneFolderName(const std::string& url);
// One plain folder name: no separator of any platform, no drive prefix, not
// "." or "..".
bool plainFolderName(const std::string& name);

}  // namespace fq::views
