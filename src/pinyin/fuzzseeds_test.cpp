// Replays the matcher's fuzz seeds under the sanitizers of the test build.
#include <gtest/gtest.h>

#include "pinyin/fuzztargets.h"
#include "testing/testing.h"

namespace fq::pinyin {
namespace {

TEST(FuzzSeeds, MatchCorpusReplays) { EXPECT_GT(fq::testing::ReplayFuzzSeeds("pinyin", "match", fuzz::Match), 0); }

}  // namespace
}  // namespace fq::pinyin
