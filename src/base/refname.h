// Git's rules for ref names, as one pure check both the git layer and the dialogs apply.
#pragma once

#include <cstdint>
#include <string_view>

namespace fq::base {

// Why git would refuse a name; `Char` carries the refused character.
enum class RefNameRule : uint8_t {
  None,
  Empty,
  Option,     // starts with "-": git reads it as an option
  Head,       // "HEAD" names the checked-out commit, never a branch
  DoubleDot,  // ".." is a range
  AtBrace,    // "@{" starts a reflog or upstream expression
  Char,       // a blank, a control character or one of ~ ^ : ? * [ backslash
  Slash,      // begins or ends with "/", or holds "//"
  DotStart,   // a part begins with "."
  DotEnd,     // ends with "."
  Lock,       // a part ends with ".lock"
};

struct RefNameProblem {
  RefNameRule Rule = RefNameRule::None;
  char Char = 0;
  explicit operator bool() const { return Rule != RefNameRule::None; }
};

// A full ref name (refs/heads/x, refs/tags/x) by git's check-ref-format rules.
RefNameProblem refNameProblem(std::string_view ref);
// A short name under `prefix` ("refs/heads/", "refs/tags/") as a new branch
// or tag: not an option and not "HEAD" either. Surrounding blanks count: the
// dialogs hand the name on as typed.
RefNameProblem shortRefNameProblem(std::string_view prefix, std::string_view name);

}  // namespace fq::base
