#include "platform/proc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/spawn.h"
#include "testing/testing.h"

namespace fq::platform {
namespace {

// A program's name may hold blanks and parentheses; the fields after it are
// still read as its own.
TEST(ProcessStat, ReadsPastANameWithParentheses) {
  fq::testing::TempDir tmp;
  const std::filesystem::path prog = tmp.path() / "a) b (c";
  std::filesystem::copy_file("/bin/sleep", prog);
  SpawnSpec spec;
  spec.Argv = {prog.string(), "30"};
  spec.SearchPath = false;
  auto p = Spawn(spec);
  ASSERT_OK(p);
  ProcessStat st;
  ASSERT_TRUE(ReadProcessStat(p->Pid(), &st));
  EXPECT_EQ(st.Parent, ::getpid());
  EXPECT_EQ(st.Group, p->Pid()) << "it leads a group of its own";
  EXPECT_FALSE(st.StartTicks.empty());
  ProcessStat self;
  ASSERT_TRUE(ReadProcessStat(::getpid(), &self));
  EXPECT_EQ(self.State, 'R');
  EXPECT_EQ(self.Parent, ::getppid());
  EXPECT_EQ(self.Group, ::getpgrp());
  p->Kill();
  (void)p->Wait();
  EXPECT_FALSE(ReadProcessStat(-1, &st));
}

}  // namespace
}  // namespace fq::platform
