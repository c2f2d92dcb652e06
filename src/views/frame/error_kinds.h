// What the window shows and offers for each kind of error.
#pragma once

#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace fq::views {

// What an error banner offers beside Close, by the kind of the error. Where a
// button only makes sense inside a repository, it shows only when one is open.
enum class Offer {
  GitSettings,      // Settings' git tab, where the git program and sign-in are set
  OtherFolder,      // choose another folder, and the project's help where the build has an address
  AISettings,       // the agent's settings
  CopySSHCheck,     // copy a command that lists the ssh keys the agent holds
  GitOutput,        // the output panel with git's words (in a repository)
  Fetch,            // fetch again (in a repository)
  Refresh,          // read the status again (in a repository)
  ClearLocks,       // clear lock files, refresh, git's words (in a repository)
  Conflicts,        // the conflicted files
  CopyIdentity,     // copy the commands that set the name and e-mail
  HookRetry,        // commit again, or commit without the hooks
  CopyUndoReset,    // copy the reset that undoes the last commit
  Recovery,         // the recovery panel
  SigningSettings,  // Settings' git tab, for signing
  AISignIn,         // the agent's sign-in
  ForgeSettings,    // Settings' forge tokens and provider choice
  RevealSnapshot,   // show the snapshot's file (when the error names one)
  Terminal,         // a terminal in the repository (in a repository)
};

struct ErrorKindRow {
  apperr::Kind Kind;
  std::string_view Key;  // the catalogue text
  bool Kept;             // the banner outlives a successful status refresh
  std::vector<Offer> Offers;
};

// Every kind's row, in the order of the kinds.
const std::vector<ErrorKindRow>& errorKindRows();
const ErrorKindRow& errorKindRow(apperr::Kind kind);
// The row of a kind by its stored name; Internal's for a name no kind has.
const ErrorKindRow& errorKindRow(std::string_view storedName);

}  // namespace fq::views
