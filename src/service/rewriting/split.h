// What the head-commit split shares with its tests: which files move only
// whole, the whole-file diff's arguments, the backup ref's name and the
// sequence-editor script of the automatic rebases.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/diff.h"

namespace fq::service {

struct repoState;

// Binary, submodule, new, deleted, renamed, mode changed, or without hunks.
bool splitWholeOnly(const model::Diff& d);
// The full patch of the files between parent and commit, from one diff; empty for no files.
Result<std::string> splitWholeFilePatch(const ctx::Context& c, repoState& st, const std::string& parent,
                                        const std::string& commit, const std::vector<const model::Diff*>& files);
// "refs/fernquill/pre-split/YYYYMMDDTHHMMSS.nnnnnnnnnZ" of the time in UTC.
std::string splitBackupRef(std::chrono::system_clock::time_point t);
// The author of a commit as GIT_AUTHOR_* entries; empty when it cannot be read.
std::vector<std::string> splitAuthorEnv(const ctx::Context& c, repoState& st, const std::string& commit);
// Commits the index with the message; returns the new HEAD id.
Result<std::string> splitCreateCommit(const ctx::Context& c, repoState& st, const std::string& message,
                                      const std::vector<std::string>& env);

// The two lines that put "break" above the todo list git hands the editor.
inline constexpr std::string_view kSequenceEditorScript =
    "#!/bin/sh\n{ echo break; cat \"$1\"; } > \"$1.fernquill\" && mv \"$1.fernquill\" \"$1\"\n";
// Makes the script in the temporary folder (owner-only); returns its path.
Result<std::string> writeSequenceEditorScript();
// The path in single quotes for the shell git runs the editor with.
std::string shellQuote(std::string_view path);

}  // namespace fq::service
