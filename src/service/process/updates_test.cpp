// Tests of the updates service and the manifest updater.
#include "service/process/updates.h"

#include "testing/testing.h"

namespace fq::service {
namespace {

// Checks version order, manifest rules and the updater's whole path from address to stored
// outcome. A replaced Fetch supplies the manifest text or an error, so no network is used. Since
// CheckNow only starts a thread, the tests call Wait before they read results or replace Fetch
// again.
TEST(CompareVersions, Table) {
  // The suffix in "1.0.0-beta" is ignored, so it equals "1.0.0". The empty text has no parts, and
  // these count as zeros against "0.0.0".
  const std::tuple<std::string, std::string, int> cases[] = {
      {"1.10.0", "1.9.2", 1}, {"0.1.0", "0.1", 0}, {"v2.0.0", "1.99", 1},
      {"1.0.0-beta", "1.0.0", 0}, {"0.0.9", "0.1.0", -1}, {"", "0.0.0", 0},
  };
  for (const auto& [a, b, want] : cases) EXPECT_EQ(compareVersions(a, b), want) << a << " vs " << b;
}

TEST(ParseManifest, Rules) {
  auto newer = parseManifest(R"({"version":"0.2.0","url":"https://example.com/f.zip"})", "0.1.0");
  ASSERT_OK(newer);
  EXPECT_EQ(newer->Outcome, "available");
  EXPECT_EQ(newer->URL, "https://example.com/f.zip");
  EXPECT_EQ(parseManifest(R"({"version":"0.1.0"})", "0.1.0")->Outcome, "no-update");
  // Version 9 is newer than 0.1.0, yet the plain http address makes the whole manifest fail.
  EXPECT_FALSE(parseManifest(R"({"version":"9","url":"http://plain"})", "0.1.0").ok());
  EXPECT_FALSE(parseManifest("not json", "0.1.0").ok());
  // The version must be a JSON string; a number is refused.
  EXPECT_FALSE(parseManifest(R"({"version":3})", "0.1.0").ok());
}

// Without an address nothing is checked, so no check time is recorded that
// would read as "up to date as of now".
TEST(ManifestUpdater, NoAddressChecksNothingAndRecordsNoCheck) {
  // Both a missing function and one that returns only a blank count as no address.
  for (std::function<std::string()> address : {std::function<std::string()>(nullptr),
                                               std::function<std::string()>([] { return std::string(" "); })}) {
    ManifestUpdater u(address, "0.1.0", {});
    int fetched = 0;
    u.Fetch = [&](const std::string&) -> Result<std::string> {
      ++fetched;
      return std::string("{}");
    };
    EXPECT_FALSE(u.Configured());
    u.CheckNow();
    u.Wait();
    EXPECT_EQ(u.LastCheck(), base::SysTime{});
    EXPECT_EQ(u.Last().Outcome, "unconfigured");
    // The address is tested before Fetch, so the counter stays at 0.
    EXPECT_EQ(fetched, 0);
  }
  ManifestUpdater named([] { return std::string("https://updates.example.com/m.json"); }, "0.1.0", {});
  EXPECT_TRUE(named.Configured());
  // The service passes on the updater's own answer.
  EXPECT_FALSE(Updates({}, std::make_shared<ManifestUpdater>(nullptr, "0.1.0", logging::Logger())).Configured());
}

TEST(ManifestUpdater, ReadsTheManifestFromTheGivenAddress) {
  std::string addr = "https://updates.example.com/manifest.json";
  ManifestUpdater u([&] { return addr; }, "0.1.0", {});
  std::string asked;
  u.Fetch = [&](const std::string& url) -> Result<std::string> {
    asked = url;
    return std::string(R"({"version":"0.3.1"})");
  };
  u.CheckNow();
  u.Wait();
  // The address reaches Fetch unchanged, and 0.3.1 is then found newer than 0.1.0.
  EXPECT_EQ(asked, addr);
  EXPECT_EQ(u.Last().Outcome, "available");
  EXPECT_EQ(u.Last().Version, "0.3.1");

  // Replaced after Wait, when no worker can be reading it. The second check also shows that a new
  // thread can start once the first was joined.
  u.Fetch = [](const std::string&) -> Result<std::string> { return NewError("offline"); };
  u.CheckNow();
  u.Wait();
  EXPECT_EQ(u.Last().Outcome, "failed");
  // The fetch error is stored as it came, without added text.
  EXPECT_EQ(u.Last().Error.Text(), "offline");
}

TEST(FetchHTTPS, RefusesOtherSchemes) {
  for (const char* url : {"http://example.com/m.json", "file:///etc/passwd", "ftp://x/y"}) {
    // The scheme is checked before the client is created, so these calls send nothing.
    auto r = fetchHTTPS(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().Text(), "update manifest address must use https");
  }
}

TEST(Updates, SwitchesAreTheUpdaters) {
  auto u = std::make_shared<ManifestUpdater>([] { return std::string("https://updates.example.com/m.json"); },
                                             "0.1.0", logging::Logger());
  u->Fetch = [](const std::string&) -> Result<std::string> { return std::string(R"({"version":"0.1.0"})"); };
  Updates svc({}, u);
  // By default checks are on and downloads are off.
  EXPECT_TRUE(svc.AutomaticChecks());
  EXPECT_FALSE(svc.AutomaticDownloads());
  svc.SetAutomaticChecks(false);
  svc.SetAutomaticDownloads(true);
  // Read from the updater itself, which shows that the service changed it and not a copy of its
  // own.
  EXPECT_FALSE(u->AutomaticChecks());
  EXPECT_TRUE(u->AutomaticDownloads());
  EXPECT_EQ(svc.LastCheck(), base::SysTime{});
  svc.Check();
  u->Wait();
  // An answer of "no-update" still counts as a completed check, so the time is no longer zero.
  EXPECT_NE(svc.LastCheck(), base::SysTime{});
}

}  // namespace
}  // namespace fq::service
