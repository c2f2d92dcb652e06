// Git's ref name rules.
#include "base/refname.h"

#include <string>

namespace fq::base {
namespace {

// Reports the first rule a ref name breaks, in a fixed order, so a name with several faults yields
// just one. The short-name check first refuses what matters only for a new branch or tag, then
// joins prefix and name and leaves the rest to the full check.
bool refusedChar(unsigned char ch) {
  return ch < 0x20 || ch == 0x7f || std::string_view(" ~^:?*[\\").find(static_cast<char>(ch)) != std::string_view::npos;
}

bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

RefNameProblem refNameProblem(std::string_view ref) {
  if (ref.empty()) return {RefNameRule::Empty};
  // Characters first: "a b/" reads better as "no blanks" than as a slash rule.
  for (unsigned char ch : ref)
    if (refusedChar(ch)) return {RefNameRule::Char, static_cast<char>(ch)};
  if (ref.find("..") != std::string_view::npos) return {RefNameRule::DoubleDot};
  if (ref.find("@{") != std::string_view::npos) return {RefNameRule::AtBrace};
  if (ref.front() == '/' || ref.back() == '/' || ref.find("//") != std::string_view::npos) return {RefNameRule::Slash};
  // One part between slashes per pass: "x.lock/y" gives "x.lock", then "y". The last part sets
  // start to size + 1, which ends the loop.
  for (size_t start = 0; start <= ref.size();) {
    size_t end = ref.find('/', start);
    if (end == std::string_view::npos) end = ref.size();
    const std::string_view part = ref.substr(start, end - start);
    if (!part.empty() && part.front() == '.') return {RefNameRule::DotStart};
    if (endsWith(part, ".lock")) return {RefNameRule::Lock};
    start = end + 1;
  }
  if (ref.back() == '.') return {RefNameRule::DotEnd};
  return {};
}

RefNameProblem shortRefNameProblem(std::string_view prefix, std::string_view name) {
  if (name.empty()) return {RefNameRule::Empty};
  // Must look at the bare name: behind "refs/heads/", a leading "-" or "HEAD" would pass the full
  // check.
  if (name.front() == '-') return {RefNameRule::Option};
  if (name == "HEAD") return {RefNameRule::Head};
  return refNameProblem(std::string(prefix) + std::string(name));
}

}  // namespace fq::base
