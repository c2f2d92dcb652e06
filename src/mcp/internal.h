// Argument decoding shared by the tool files of the automation handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "base/jsonread.h"

namespace fq::mcp {

// The most a diff, and any other text, takes of one tool result.
inline constexpr size_t kDiffLimit = 524288;
inline constexpr size_t kOutputLimit = 262144;

// One member of an argument record; `set` reads the member's value.
struct argField {
  std::string_view key;
  std::function<void(base::Decoder&, const base::JValue&)> set;
};

argField textArg(std::string_view key, std::string& out);
argField boolArg(std::string_view key, bool& out);
argField intArg(std::string_view key, int& out);
// Absent and null stay unset; a present value is kept.
argField optionalIntArg(std::string_view key, std::optional<int>& out);

// Fills the record from the raw arguments (empty means {}); a failure is
// "validation" with op "mcp.args" and the reader's error as cause.
Err decodeArgs(std::string_view raw, std::string_view record, const std::vector<argField>& fields);
Err requireRepo(const std::string& repoID);
// The value trimmed of blanks at both ends.
std::string trimmed(std::string_view s);
bool startsWithDash(std::string_view s);

}  // namespace fq::mcp
