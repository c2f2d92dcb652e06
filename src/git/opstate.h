// The multi-step operation in progress (merge, rebase, am, cherry-pick,
// revert, bisect), read from the marker files of the git folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct Operation {
  std::string Kind;  // "rebase", "am", "merge", "cherry-pick", "revert", "bisect" or empty
  int Step = 0;
  int Total = 0;
  std::string Detail;
  std::vector<std::string> Todos;
  std::string Stopped;
  bool EditStop = false;

  bool Empty() const { return Kind.empty(); }
};

// The absolute git folder, learnt once per runner family; empty when git
// cannot tell (and then asked again next time).
std::string AbsoluteGitDir(const ctx::Context& c, const Runner& r);
// Never fails: missing or unreadable files leave their fields empty.
Operation ReadOperation(const ctx::Context& c, const Runner& r);
// The same, for a known git folder.
Operation operationAt(const std::string& gitDir);

std::string truncateDetail(std::string_view s);
std::vector<std::string> rebaseTodoLines(std::string_view content);
bool lastDoneCommandIsEdit(std::string_view content);

}  // namespace fq::git
