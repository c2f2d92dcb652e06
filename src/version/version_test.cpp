/*
 * Checks which source supplies the commit and date, and which members the JSON leaves out when
 * empty.
 */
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

TEST(VersionTest, BuildTimeValuesWinOverTheStamp) {
  struct Case {
    std::string commit, date, vcsRev, vcsTime, wantCommit, wantDate;
  };
  // A build date is kept as given, even a bare "2024-02-03". A stamped time is converted to UTC,
  // so 02:00 at +02:00 becomes 00:00Z, and one that does not parse leaves the date empty.
  const Case cases[] = {
      {"abc", "2024-02-03", "fff", "2025-01-01T00:00:00Z", "abc", "2024-02-03"},
      {"", "", "fff", "2025-01-01T02:00:00+02:00", "fff", "2025-01-01T00:00:00Z"},
      {"", "", "", "not a time", "", ""},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    Info got = Resolve("0.1.0", c.commit, c.date, c.vcsRev, c.vcsTime);
    EXPECT_EQ(got.Version, "0.1.0");
    EXPECT_EQ(got.Commit, c.wantCommit) << c.vcsRev;
    EXPECT_EQ(got.BuildDate, c.wantDate) << c.vcsTime;
  }
}

}  // namespace
}  // namespace fq::version
