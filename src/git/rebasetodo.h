// Editing the plan file of a paused interactive rebase: command changes, moves
// and autosquash, as pure text transformations over the file's content.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"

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

}  // namespace fq::git
