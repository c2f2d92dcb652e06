#include "version/version.h"

#include <gtest/gtest.h>

namespace fq::version {
namespace {

TEST(VersionTest, CurrentAndJSON) {
  Info info = Current();
  EXPECT_EQ(info.Version, "0.1.0");
  EXPECT_EQ(ToJSON(Info{"0.1.0", "", ""}), R"({"version":"0.1.0"})");
  EXPECT_EQ(ToJSON(Info{"1", "abc", "2024-01-01T00:00:00Z"}),
            R"({"version":"1","commit":"abc","buildDate":"2024-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace fq::version
