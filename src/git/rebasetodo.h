// Editing the plan file of a paused interactive rebase: command changes, moves
// and autosquash, as pure text transformations over the file's content.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// One plan entry as autosquash sees it.
struct todoEntry {
  std::string raw;      // the entry line, trimmed
  std::string cmd;      // first word, lower-cased
  std::string sha;      // second word; empty for a one-word line
  std::string rest;     // text after the first occurrence of sha, trimmed
  std::string subject;  // rest without one leading "#", trimmed
  std::string render() const;
};

todoEntry parseTodoEntry(std::string_view line);

// The accepted spelling of a plan command ("pick", "p", "fix", ...), lower-cased
// and trimmed; empty when the word is not one the plan editor accepts.
std::string normalizeTodoCommand(std::string_view command);

// The new plan text with entry `index` given `command`; errors carry the
// refusal texts the callers show.
Result<std::string> rewriteTodoCommand(std::string_view text, int index, std::string_view command);
Result<std::string> moveTodoAt(std::string_view text, int index, int step);
Result<std::string> reorderTodoAt(std::string_view text, int from, int to);

struct AutosquashResult {
  std::string text;
  int moved = 0;
};
AutosquashResult autosquashTodo(std::string_view text);

// [SECTION] the plan file of the runner's repository
// Each edits G/rebase-merge/git-rebase-todo; a failed write leaves the old
// plan as it was.
Err SetRebaseTodoCommand(const ctx::Context& c, const Runner& r, int index, const std::string& command);
Err DropRebaseTodo(const ctx::Context& c, const Runner& r, int index);
Err KeepRebaseTodo(const ctx::Context& c, const Runner& r, int index);
Err MoveRebaseTodo(const ctx::Context& c, const Runner& r, int index, int step);
Err ReorderRebaseTodo(const ctx::Context& c, const Runner& r, int from, int to);
// How many entries were moved; 0 leaves the file untouched.
Result<int> AutosquashRebaseTodo(const ctx::Context& c, const Runner& r);

// Replaces a file's content through a temporary file in the same folder that
// is flushed to disk and renamed over it, keeping the file's permission bits
// (0644 for a new file). The old content stays whole when anything fails.
Err replaceFile(const std::string& path, std::string_view data);

}  // namespace fq::git
