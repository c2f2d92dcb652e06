// Replays the forge answers' fuzz seeds under the sanitizers of the test
// build.
#include <gtest/gtest.h>

#include "forge/fuzztargets.h"
#include "testing/testing.h"

namespace fq::forge {
namespace {

TEST(FuzzSeeds, AnswersCorpusReplays) { EXPECT_GT(fq::testing::ReplayFuzzSeeds("forge", "answers", fuzz::Answers), 0); }

}  // namespace
}  // namespace fq::forge
