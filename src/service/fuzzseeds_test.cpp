// Replays the LFS lock readers' fuzz seeds under the sanitizers of the test
// build.
#include <gtest/gtest.h>

#include "service/fuzztargets.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

TEST(FuzzSeeds, LFSLocksCorpusReplays) {
  EXPECT_GT(fq::testing::ReplayFuzzSeeds("service", "lfslocks", fuzz::LFSLocks), 0);
}

}  // namespace
}  // namespace fq::service
