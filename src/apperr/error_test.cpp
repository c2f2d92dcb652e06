/*
 * Checks how error chains build their text, how a kind is found in a chain, how kinds map to
 * stored names, and how Result holds a value or an error. Most chains are built with New, Wrap and
 * NewError, then queried through Is, CodeOf, ErrIs and AsError. The cases share no state, so they
 * can run in any order. The round-trip test walks the whole kind list, so a newly added kind is
 * covered without a change here.
 */
#include "apperr/error.h"

#include <gtest/gtest.h>

#include <set>

namespace fq::apperr {
namespace {

TEST(ErrorTest, TextByPresentParts) {
  struct Case {
    std::string op, msg;
    bool cause;
    std::string want;
  };
  const Case cases[] = {
      {"config.write", "", true, "config.write: disk full"},
      {"config.update", "nil update", false, "config.update: nil update"},
      {"config.update", "bad", true, "config.update: bad: disk full"},
      {"git.commit", "", false, "git.commit"},
      {"", "detail", false, ": detail"},
  };
  for (const auto& c : cases) {
    // One kind serves all cases because the text does not contain the kind.
    Err e = New(Kind::IO, c.op, c.msg, c.cause ? NewError("disk full") : Err());
    EXPECT_EQ(e.Text(), c.want) << c.op << "/" << c.msg;
  }
  EXPECT_EQ(Err().Text(), "");
}

// Builds three links: a plain wrapper, a Validation record and a GitLocked record. The wrapper
// carries no kind, so the search passes over it and stops at Validation.
TEST(ErrorTest, IsFindsFirstRecordInChain) {
  Err inner = New(Kind::GitLocked, "git.stage");
  Err outer = New(Kind::Validation, "git.commit", "", inner);
  Err wrapped = Wrap("while committing", outer);
  EXPECT_TRUE(Is(wrapped, Kind::Validation));
  EXPECT_FALSE(Is(wrapped, Kind::GitLocked));  // only the first record counts
  EXPECT_EQ(CodeOf(Wrap("x", inner)), "git_locked");
  EXPECT_EQ(wrapped.Text(), "while committing: git.commit: git.stage");
}

// A chain without a record counts as Internal, but an empty handle matches no kind, not even
// Internal, and has an empty code.
TEST(ErrorTest, ChainWithoutCodeIsInternal) {
  Err plain = NewError("boom");
  EXPECT_TRUE(Is(plain, Kind::Internal));
  EXPECT_FALSE(Is(plain, Kind::IO));
  EXPECT_FALSE(Is(Err(), Kind::Internal));
  EXPECT_EQ(CodeOf(Err()), "");
}

// The stored name is what logs and records keep: each kind has its own, in
// snake_case, and reads back as that kind.
TEST(ErrorTest, EveryKindRoundTripsThroughItsStoredName) {
  auto snake = [](std::string_view n) {
    // The empty test comes first because front() and back() need at least one character.
    if (n.empty() || n.front() < 'a' || n.front() > 'z' || n.back() == '_' || n.find("__") != n.npos) return false;
    return n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == n.npos;
  };
  std::set<std::string_view> seen;
  for (Kind k : AllKinds()) {
    const std::string_view name = Name(k);
    EXPECT_TRUE(snake(name)) << name;
    // insert reports false in second when the name is already in the set, which exposes two kinds
    // sharing a stored name.
    EXPECT_TRUE(seen.insert(name).second) << "two kinds are stored as " << name;
    EXPECT_EQ(KindNamed(name), k) << name;
    EXPECT_EQ(CodeOf(New(k, "op")), name);
  }
  // Pins Internal to the first place, and so to the enum value 0.
  EXPECT_EQ(AllKinds().front(), Kind::Internal);
  EXPECT_EQ(KindNamed("made_up"), std::nullopt);
  EXPECT_EQ(KindNamed(""), std::nullopt);
}

// The sentinel sits two links down, below a record and a plain wrapper. A new error with the same
// text is another node, so ErrIs must reject it.
TEST(ErrorTest, UnwrapAndIdentity) {
  Err sentinel = NewError("sentinel");
  Err chain = New(Kind::IO, "a", "", Wrap("b", sentinel));
  EXPECT_TRUE(ErrIs(chain, sentinel));
  EXPECT_FALSE(ErrIs(chain, NewError("sentinel")));
  EXPECT_EQ(AsError(chain)->Op, "a");
}

TEST(ResultTest, ValueOrError) {
  Result<int> ok = 5;
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 5);
  Result<std::string> bad = NewError("nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "nope");
  EXPECT_EQ(bad.value_or("x"), "x");
  // The literal is neither a std::string nor an Err, so it goes through the converting constructor
  // template, which builds the string from it.
  Result<std::string> fromLiteral = "text";
  EXPECT_EQ(*fromLiteral, "text");
}

}  // namespace
}  // namespace fq::apperr
