// Test support of the service package: an in-memory key/value store and a
// service over a throw-away repository.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "config/store.h"
#include "ctx/context.h"
#include "service/git.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::service::testsupport {

class MemKV : public KVStore {
 public:
  Result<std::optional<std::string>> GetKV(const ctx::Context&, const std::string& key) override {
    if (onGet) onGet();
    std::lock_guard lock(mu);
    if (failGet) return apperr::New("database", "store.kv.get", "", NewError("disk I/O error"));
    auto it = values.find(key);
    if (it == values.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  Err SetKV(const ctx::Context&, const std::string& key, const std::string& value) override {
    std::lock_guard lock(mu);
    if (failSet) return apperr::New("database", "store.kv.set", "", NewError("disk full"));
    values[key] = value;
    return nullptr;
  }
  std::string FilePath() const override { return path; }

  std::mutex mu;
  std::map<std::string, std::string> values;
  std::string path = ":memory:";
  std::function<void()> onGet;  // runs before each read
  bool failGet = false;
  bool failSet = false;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.Init();
    kv = std::make_shared<MemKV>();
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    rebuild();
  }

  // A fresh service over the current seams.
  void rebuild() {
    GitDeps deps;
    deps.kv = kv;
    deps.recovery = recovery;
    deps.gate = gate;
    svc = std::make_unique<Git>(cfg, deps, logging::Logger{});
  }

  // Opens the fixture repository (or `path`) and returns its id.
  std::string open(const std::string& path = {}) {
    auto r = svc->Open(c, path.empty() ? repo.Str() : path);
    EXPECT_TRUE(r.ok()) << r.error().Text();
    return r.ok() ? r->ID : std::string();
  }
  StatePtr stateOf(const std::string& id) {
    auto st = svc->state(id);
    EXPECT_TRUE(st.ok());
    return st.ok() ? *st : nullptr;
  }
  std::string indexCopy(const std::string& path) { return repo.Git({"show", ":" + path}); }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  // The service starts git itself, in the process environment.
  fq::testing::ProcessGitEnv repoEnv{repo};
  std::shared_ptr<MemKV> kv;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<RecoveryStore> recovery;
  std::shared_ptr<PushGate> gate;
  std::unique_ptr<Git> svc;
  ctx::Context c = ctx::Background();
};

}  // namespace fq::service::testsupport
