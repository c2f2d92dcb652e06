// Test support of the service package: an in-memory key/value store, a
// service over a throw-away repository, and one with a snapshot store.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "config/store.h"
#include "ctx/context.h"
#include "platform/tool.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::service::testsupport {

class MemKV : public KVStore {
 public:
  Result<std::optional<std::string>> GetKV(const ctx::Context&, const std::string& key) override {
    if (onGet) onGet();
    std::lock_guard lock(mu);
    if (failGet) return apperr::New(apperr::Kind::Database, "store.kv.get", "", NewError("disk I/O error"));
    auto it = values.find(key);
    if (it == values.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  Err SetKV(const ctx::Context&, const std::string& key, const std::string& value) override {
    std::lock_guard lock(mu);
    if (failSet) return apperr::New(apperr::Kind::Database, "store.kv.set", "", NewError("disk full"));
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
    // A commit-graph written behind a test would change the order of the
    // history it reads; the tests of that write turn it back on.
    ASSERT_FALSE(cfg->Update([](config::Settings& s) {
                  s.Git.WriteCommitGraph = false;
                  return Err();
                }).second);
    rebuild();
  }

  // A fresh service over the current seams.
  void rebuild() {
    GitDeps deps;
    deps.kv = kv;
    deps.recovery = recovery;
    deps.gate = gate;
    deps.watchFiles = watchFiles;
    use(std::make_shared<Git>(cfg, deps, logging::Logger{}));
  }
  // The areas over `git`, in place of the fixture's.
  void use(std::shared_ptr<Git> git) {
    auto areas = NewGitAreas(std::move(git));
    svc = areas.Git;
    history = areas.History;
    sync = areas.Sync;
    rewriting = areas.Rewriting;
    changes = areas.Changes;
    stashes = areas.Stashes;
    operations = areas.Operations;
    repoTools = areas.RepoTools;
    repositories = areas.Repositories;
  }

  // Opens the fixture repository (or `path`) and returns its id, once the
  // status the open started has landed and its watch is armed: a test then
  // counts only its own git calls, its first Status reads the tree as the
  // test left it, and every change it makes is one the watch sees.
  std::string open(const std::string& path = {}) {
    auto r = repositories->Open(c, path.empty() ? repo.Str() : path);
    EXPECT_TRUE(r.ok()) << r.error().Text();
    if (!r.ok()) return std::string();
    (void)changes->OpenedStatus(c, r->ID);
    svc->waitRepoWatch();
    return r->ID;
  }
  // Points the git-executable setting at a wrapper that runs `body` (sh) before
  // handing every call to the real git.
  void wrapGit(const std::string& body) {
    const auto script = tmp.path() / "git-wrapper";
    const std::string real = platform::LookPath("git");
    ASSERT_FALSE(real.empty());
    fq::testing::WriteFile(script, "#!/bin/sh\n" + body + "\nexec '" + real + "' \"$@\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    ASSERT_OK(cfg->Update([&](config::Settings& s) {
                   s.Git.Binary = script.string();
                   return Err();
                 }).second);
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
  WatchFilesFunc watchFiles;  // absent: the platform's
  // The shared repository service and the areas split out of it, over it.
  std::shared_ptr<Git> svc;
  std::shared_ptr<HistoryArea> history;
  std::shared_ptr<Sync> sync;
  std::shared_ptr<Rewriting> rewriting;
  std::shared_ptr<Changes> changes;
  std::shared_ptr<StashesArea> stashes;
  std::shared_ptr<Operations> operations;
  std::shared_ptr<RepoTools> repoTools;
  std::shared_ptr<Repositories> repositories;
  ctx::Context c = ctx::Background();
};

// The message of the error's first application record; empty when none.
inline std::string msgOf(const Err& e) {
  const auto* a = apperr::AsError(e);
  return a ? a->Msg : std::string();
}
// The operation of the error's first application record; empty when none.
inline std::string opOf(const Err& e) {
  const auto* a = apperr::AsError(e);
  return a ? a->Op : std::string();
}

// Makes `origin` a bare repository reached over file:// as the fixture's
// "origin", with main pushed and tracked.
inline void addBareOrigin(const fq::testing::GitRepo& repo, fq::testing::GitRepo& origin) {
  origin.InitBare();
  repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
  repo.Git({"push", "-q", "-u", "origin", "main"});
}

// "line 1" .. "line n", one per line, with the given lines replaced.
inline std::string numbered(int n, const std::map<int, std::string>& changed = {}) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    auto it = changed.find(i);
    out += (it == changed.end() ? "line " + std::to_string(i) : it->second) + "\n";
  }
  return out;
}

// A selection of a whole file, or of hunks and lines of its diff.
inline model::StashPathSelection whole(const std::string& path) { return {path, true, {}, ""}; }
inline model::StashPathSelection hunks(const std::string& path, std::vector<model::DiffOp> ops,
                                      std::string expected = {}) {
  return {path, false, std::move(ops), std::move(expected)};
}

// A service with a snapshot store, and the whole observable state of the
// repository as one text.
class StoreTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    store = std::make_shared<Recovery>((tmp.path() / "trash").string(), (tmp.path() / "journal").string(),
                                       logging::Logger{});
    recovery = store;
    rebuild();
  }

  // Both diffs, the stash list with every entry's patch, and each work-tree
  // file's mode and content digest.
  std::string picture() {
    std::string out = repo.Git({"diff"}) + '\0' + repo.Git({"diff", "--cached"}) + '\0';
    const std::string list = repo.Git({"stash", "list", "--format=%gd %H"});
    out += list + '\0';
    for (size_t n = 0; list.find("stash@{" + std::to_string(n) + "}") != std::string::npos; ++n) {
      out += repo.Git({"stash", "show", "-p", "--include-untracked", "stash@{" + std::to_string(n) + "}"}) + '\0';
    }
    return out + fileStates();
  }
  // Each work-tree file's mode and content digest, one line each.
  std::string fileStates() {
    std::string out;
    std::vector<std::string> files;
    EXPECT_OK(snapfs::walkFiles(repo.Str(), files));
    for (const auto& f : files) {
      if (f.rfind(".git/", 0) == 0) continue;
      struct stat sb {};
      ::lstat((repo / f).c_str(), &sb);
      out += f + " " + std::to_string(sb.st_mode) + " " + *snapfs::pathState((repo / f).string()) + "\n";
    }
    return out;
  }
  // Git commands the service ran for the repository so far.
  size_t commandsRun(const std::string& id) { return stateOf(id)->recentOutput(0).size(); }

  std::shared_ptr<Recovery> store;
};

}  // namespace fq::service::testsupport
