// Replays the fuzz seed corpora through the parser entry points, so the seeds
// run under the sanitizers of the ordinary test build.
#include <gtest/gtest.h>

#include <functional>

#include "git/fuzztargets.h"
#include "testing/testing.h"

namespace fq::git {
namespace {

TEST(FuzzSeeds, EveryCorpusReplays) {
  const std::pair<const char*, std::function<void(std::string_view)>> targets[] = {
      {"status", fuzz::Status}, {"numstat", fuzz::NumStat}, {"diff", fuzz::Diff},
      {"log", fuzz::Log},       {"opstate", fuzz::OpState},
  };
  for (const auto& [name, run] : targets) EXPECT_GT(fq::testing::ReplayFuzzSeeds("git", name, run), 0) << name;
}

}  // namespace
}  // namespace fq::git
