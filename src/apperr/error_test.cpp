#include "apperr/error.h"

#include <gtest/gtest.h>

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
    Err e = New("io", c.op, c.msg, c.cause ? NewError("disk full") : Err());
    EXPECT_EQ(e.Text(), c.want) << c.op << "/" << c.msg;
  }
  EXPECT_EQ(Err().Text(), "");
}

TEST(ErrorTest, IsFindsFirstRecordInChain) {
  Err inner = New("git_locked", "git.stage");
  Err outer = New("validation", "git.commit", "", inner);
  Err wrapped = Wrap("while committing", outer);
  EXPECT_TRUE(Is(wrapped, "validation"));
  EXPECT_FALSE(Is(wrapped, "git_locked"));  // only the first record counts
  EXPECT_EQ(CodeOf(Wrap("x", inner)), "git_locked");
  EXPECT_EQ(wrapped.Text(), "while committing: git.commit: git.stage");
}

TEST(ErrorTest, ChainWithoutCodeIsInternal) {
  Err plain = NewError("boom");
  EXPECT_TRUE(Is(plain, "internal"));
  EXPECT_FALSE(Is(plain, "io"));
  Err empty = New("", "op");
  EXPECT_TRUE(Is(empty, "internal"));
  EXPECT_FALSE(Is(Err(), "internal"));
  EXPECT_EQ(CodeOf(Err()), "");
}

TEST(ErrorTest, UnwrapAndIdentity) {
  Err sentinel = NewError("sentinel");
  Err chain = New("io", "a", "", Wrap("b", sentinel));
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
  Result<std::string> fromLiteral = "text";
  EXPECT_EQ(*fromLiteral, "text");
}

}  // namespace
}  // namespace fq::apperr
