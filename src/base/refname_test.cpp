// Tests of git's ref name rules: each refusal with the rule it names, and names git takes.
#include "base/refname.h"

#include <gtest/gtest.h>

namespace fq::base {
namespace {

TEST(RefName, EachRefusalNamesItsRule) {
  struct Case {
    const char* name;
    RefNameRule rule;
    char ch;
  };
  const Case cases[] = {
      {"", RefNameRule::Empty, 0},         {"-x", RefNameRule::Option, 0},     {"HEAD", RefNameRule::Head, 0},
      {"a..b", RefNameRule::DoubleDot, 0}, {"x@{1}", RefNameRule::AtBrace, 0}, {"with space", RefNameRule::Char, ' '},
      {"x~1", RefNameRule::Char, '~'},     {"x^", RefNameRule::Char, '^'},     {"x:y", RefNameRule::Char, ':'},
      {"x?", RefNameRule::Char, '?'},      {"x*", RefNameRule::Char, '*'},     {"x[", RefNameRule::Char, '['},
      {"x\\y", RefNameRule::Char, '\\'},   {"x\ty", RefNameRule::Char, '\t'},  {"x\x7fy", RefNameRule::Char, '\x7f'},
      {"x/", RefNameRule::Slash, 0},       {"/x", RefNameRule::Slash, 0},      {"x//y", RefNameRule::Slash, 0},
      {".x", RefNameRule::DotStart, 0},    {"x/.y", RefNameRule::DotStart, 0}, {"x.lock", RefNameRule::Lock, 0},
      {"x.lock/y", RefNameRule::Lock, 0},  {"x.", RefNameRule::DotEnd, 0},     {" x", RefNameRule::Char, ' '},
  };
  for (const Case& c : cases) {
    const RefNameProblem p = shortRefNameProblem("refs/heads/", c.name);
    EXPECT_EQ(p.Rule, c.rule) << '"' << c.name << '"';
    EXPECT_EQ(p.Char, c.ch) << '"' << c.name << '"';
    EXPECT_TRUE(p) << '"' << c.name << '"';
  }
}

TEST(RefName, TakesWhatGitTakes) {
  for (const char* good : {"main", "feature/x", "x.y", "x-y", "+x", "@", "v1.0", "caf\xc3\xa9", "HEADS", "a.b/c"}) {
    EXPECT_FALSE(shortRefNameProblem("refs/tags/", good)) << good;
  }
  // A full name's own "refs/heads/HEAD" is a ref git allows; only a new branch may not be called so.
  EXPECT_FALSE(refNameProblem("refs/heads/HEAD"));
  EXPECT_EQ(refNameProblem("refs/heads/x y").Rule, RefNameRule::Char);
}

}  // namespace
}  // namespace fq::base
