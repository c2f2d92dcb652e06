// Formatters for sizes, times and shortcut labels, display-cell widths and the reasons git refuses a name.
#pragma once

#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fq::views {

using SysTime = std::chrono::system_clock::time_point;

// How many characters of a commit id name HEAD where git's abbreviation is not
// at hand (a detached branch chip, the clean-tree state).
inline constexpr size_t kHeadLabelLength = 8;
// The first `n` characters of the trimmed text (a revision cut for display).
std::string revPrefix(std::string_view rev, size_t n);
std::string formatBytes(int64_t n);
std::string formatTime(SysTime t);
// `now` is the current wall-clock time; the local time zone decides "yesterday".
std::string formatRelativeTime(SysTime t, SysTime now);
std::string shortcutFor(std::string_view os, const std::vector<std::string>& keys);
std::string shortcut(const std::vector<std::string>& keys);
bool wideRune(char32_t r);
int displayCells(std::string_view s);
// Width in pixels of the text with the most display cells, in the monospace stack.
float widestMonoWidth(const std::vector<std::string>& texts, float fontSize);
std::string workspaceOperationLabel(std::string_view kind);
// Why git would refuse `name` as a new ref under `prefix` ("refs/heads/"), in
// the catalogue's words for `kind` (the branch or tag noun); empty when git
// takes it or it is blank, which a dialog's disabled button already says.
std::string refNameReason(std::string_view prefix, std::string_view name, const std::string& kind);
// Why `name` cannot be the new name of a ref that is now `current` (empty for a
// new one): git's rules, then a ref of that name that `taken` says exists.
// Blank and unchanged names have none.
std::string newRefNameProblem(std::string_view prefix, const std::string& name, const std::string& current,
                              const std::string& kind, const std::function<bool(const std::string&)>& taken);

// The toolchain this build came from, the label of the platform row.
const char* buildToolchain();

}  // namespace fq::views
