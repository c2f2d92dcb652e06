// The multi-step operation in progress (merge, rebase, am, cherry-pick,
// revert, bisect), read from the marker files of the git folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ctx/context.h"
#include "git/runner.h"
#include "model/change.h"

namespace fq::git {

// The application's record: the marker files fill it as the window shows it;
// its Conflicts stay 0 here, since they are counted from the status.
using Operation = model::Operation;

// The absolute git folder, learnt once per runner family; empty when git
// cannot tell (and then asked again next time).
std::string AbsoluteGitDir(const ctx::Context& c, const Runner& r);
// Never fails: missing or unreadable files leave their fields empty.
Operation ReadOperation(const ctx::Context& c, const Runner& r);
// The same, for a known git folder.
Operation operationAt(const std::string& gitDir);

// A short note kept inside the folder of the interactive rebase in progress:
// git removes that folder when the rebase ends or is aborted, so the note
// never outlives the rebase it belongs to. Writing fails without such a rebase.
Err WriteRebaseNote(const ctx::Context& c, const Runner& r, std::string_view text);
// Empty without a rebase in progress or without a note.
std::string ReadRebaseNote(const ctx::Context& c, const Runner& r);

std::string truncateDetail(std::string_view s);
std::vector<std::string> rebaseTodoLines(std::string_view content);
bool lastDoneCommandIsEdit(std::string_view content);

}  // namespace fq::git
