// Replays the agent wire's fuzz seeds under the sanitizers of the test build.
#include <gtest/gtest.h>

#include "acp/fuzztargets.h"
#include "testing/testing.h"

namespace fq::acp {
namespace {

TEST(FuzzSeeds, WireCorpusReplays) { EXPECT_GT(fq::testing::ReplayFuzzSeeds("acp", "wire", fuzz::Wire), 0); }

}  // namespace
}  // namespace fq::acp
