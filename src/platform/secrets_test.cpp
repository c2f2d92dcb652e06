// Tests of the credential store against the session's real Secret Service.
#include "platform/secrets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "platform/secrets_fake.h"
#include "platform/tool.h"
#include "testing/testing.h"

namespace fq::platform {
namespace {

using namespace std::chrono_literals;

bool haveSessionBus() {
  const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return b != nullptr && b[0] != '\0';
}

// Entries of one run live under their own identifier so runs never collide
// and the user's real entries are never touched.
std::string testAppID() {
  std::random_device rd;
  return "org.fernquill.test." + std::to_string(::getpid()) + "." + std::to_string(rd());
}

// Both stores must behave alike; the fake stands in for the real one in
// other packages' tests.
void exerciseStore(SecretStore& s) {
  const std::string key = "fernquill.mcp.token";
  EXPECT_OK(s.Delete(key));  // never stored: still success
  EXPECT_FALSE(s.Has(key));
  auto missing = s.Get(key);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(ErrIs(missing.error(), ErrSecretNotFound())) << missing.error().Text();

  ASSERT_OK(s.Set(key, "first"));
  ASSERT_OK(s.Set(key, "second \xe5\xaf\x86\xe9\x92\xa5"));
  auto got = s.Get(key);
  ASSERT_OK(got);
  EXPECT_EQ(*got, "second \xe5\xaf\x86\xe9\x92\xa5");
  EXPECT_TRUE(s.Has(key));

  const std::string forge = "forge.git.example.com";
  ASSERT_OK(s.Set(forge, std::string(kMaxSecretValue, 'v')));
  EXPECT_EQ(s.Get(forge).value_or(""), std::string(kMaxSecretValue, 'v'));
  EXPECT_EQ(s.Get(key).value_or(""), "second \xe5\xaf\x86\xe9\x92\xa5") << "keys do not bleed into each other";

  struct Bad {
    std::string key;
    std::string value;
  } bad[] = {
      {"", "v"},
      {std::string(kMaxSecretKey + 1, 'k'), "v"},
      {std::string("nul\0key", 7), "v"},
      {"fine", std::string(kMaxSecretValue + 1, 'v')},
  };
  for (const auto& b : bad) EXPECT_TRUE(s.Set(b.key, b.value)) << b.key.size() << "/" << b.value.size();
  EXPECT_OK(s.Set(std::string(kMaxSecretKey, 'k'), "edge"));
  EXPECT_OK(s.Delete(std::string(kMaxSecretKey, 'k')));

  ASSERT_OK(s.Delete(key));
  ASSERT_OK(s.Delete(forge));
  EXPECT_FALSE(s.Has(key));
  EXPECT_FALSE(s.Has(forge));
}

TEST(Secrets, RealServiceStoresReplacesAndDeletes) {
  if (!haveSessionBus()) GTEST_SKIP() << "no session bus; scripts/run-tests.sh provides one with a keyring";
  Secrets s(testAppID());
  exerciseStore(s);

  // Another application identifier sees none of these entries.
  Secrets other(testAppID());
  ASSERT_OK(s.Set("shared.name", "mine"));
  EXPECT_FALSE(other.Has("shared.name"));
  EXPECT_OK(s.Delete("shared.name"));
}

TEST(Secrets, FakeBehavesLikeTheRealStore) {
  FakeSecrets fake;
  exerciseStore(fake);
  fake.SetUnavailable(true);
  EXPECT_TRUE(ErrIs(fake.Set("k", "v"), ErrSecretsUnavailable()));
  EXPECT_FALSE(fake.Has("k"));
}

// Runs in a child process with no reachable bus: the service connection is
// cached per process, so this cannot share a process with the test above.
TEST(SecretsChild, NoServiceMeansUnavailable) {
  if (std::getenv("FQ_SECRETS_CHILD") == nullptr) GTEST_SKIP() << "runs only as the child of NoServiceIsUnavailable";
  Secrets s(testAppID());
  Err err = s.Set("fernquill.mcp.token", "v");
  ASSERT_TRUE(err);
  EXPECT_TRUE(ErrIs(err, ErrSecretsUnavailable())) << err.Text();
  EXPECT_EQ(err.Text().rfind("credential store unavailable: ", 0), 0u) << err.Text();
  auto got = s.Get("fernquill.mcp.token");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(ErrIs(got.error(), ErrSecretsUnavailable()));
  EXPECT_FALSE(s.Has("fernquill.mcp.token"));
  EXPECT_TRUE(ErrIs(s.Delete("fernquill.mcp.token"), ErrSecretsUnavailable()));
}

TEST(Secrets, NoServiceIsUnavailable) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<size_t>(n));
  const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string savedBus = oldBus ? oldBus : "";
  const char* oldDisplay = std::getenv("DISPLAY");
  std::string savedDisplay = oldDisplay ? oldDisplay : "";
  ::setenv("FQ_SECRETS_CHILD", "1", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/fernquill-test-bus", 1);
  ::unsetenv("DISPLAY");
  auto out = runTool({exe, "--gtest_filter=SecretsChild.NoServiceMeansUnavailable"}, {}, 60s);
  ::unsetenv("FQ_SECRETS_CHILD");
  if (oldBus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  if (oldDisplay) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
  ASSERT_OK(out);
  EXPECT_EQ(out->ExitCode, 0) << out->Stdout << out->Stderr;
  EXPECT_NE(out->Stdout.find("[  PASSED  ] 1 test"), std::string::npos) << out->Stdout;
}

}  // namespace
}  // namespace fq::platform
