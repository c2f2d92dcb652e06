// Replays the automation server's fuzz seeds under the sanitizers of the test
// build.
#include <gtest/gtest.h>

#include "mcp/fuzztargets.h"
#include "testing/testing.h"

namespace fq::mcp {
namespace {

TEST(FuzzSeeds, RequestsCorpusReplays) {
  EXPECT_GT(fq::testing::ReplayFuzzSeeds("mcp", "requests", fuzz::Requests), 0);
}

}  // namespace
}  // namespace fq::mcp
