// Replays the fuzz seed corpora through the parser entry points, so the seeds
// run under the sanitizers of the ordinary test build.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "git/fuzztargets.h"
#include "testing/testing.h"

namespace fq::git {
namespace {

namespace fs = std::filesystem;

TEST(FuzzSeeds, EveryCorpusReplays) {
  const std::pair<const char*, std::function<void(std::string_view)>> targets[] = {
      {"status", fuzz::Status}, {"numstat", fuzz::NumStat}, {"diff", fuzz::Diff},
      {"log", fuzz::Log},       {"opstate", fuzz::OpState},
  };
  fs::path root = fs::path(FQ_SOURCE_DIR) / "src/git/testdata/fuzz";
  for (const auto& [name, run] : targets) {
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(root / name)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      run(fq::testing::ReadFile(entry.path()));
      ++seeds;
    }
    EXPECT_GT(seeds, 0) << name;
    run("");
  }
}

}  // namespace
}  // namespace fq::git
