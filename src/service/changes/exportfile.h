// Where an export may write: the destination the user picked, resolved once,
// kept out of the repository's git folders, and filled through a temporary
// file so a failed export leaves nothing half-written (patches.cpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "apperr/error.h"

namespace fq::service {

struct repoState;

struct exportTarget {
  std::string path;    // absolute, its folder resolved through links
  std::string folder;  // the folder the file lands in
};

// A relative destination is read against the repository's top level. Refused:
// an empty one, a folder, one inside the repository's git folder or any
// ".git" folder (letter case ignored, links in the parent followed), one whose
// folder is missing, and an existing file unless `replace`.
Result<exportTarget> exportDestination(const repoState& st, std::string_view raw, std::string_view op,
                                       bool replace);

// Runs `write` on a fresh temporary file beside the target, then moves the
// file into place; when `write` fails, or the target appeared meanwhile and
// `replace` is off, the temporary file goes and the target is untouched.
Err writeExport(const exportTarget& target, bool replace, std::string_view op,
                const std::function<Err(const std::string& tmp)>& write);

}  // namespace fq::service
