// Test support for the diff tests over the real repository service and real
// git: a fresh repository whose f.txt holds edits in two hunks, opened on the
// changes tab with that file's diff loaded, and the rows a test points at.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/adapters.h"
#include "config/store.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "service/recovery/snapshots.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"

namespace fq::app::testsupport {

inline std::string joinLines(const std::vector<std::string>& l, const std::string& eol) {
  std::string out;
  for (const std::string& s : l) out += s + eol;
  return out;
}

// Twelve lines; editedLines touches lines 2, 3 and 11, far enough apart for
// two hunks at context 3 and three at context 0.
inline const std::vector<std::string> kTwelveLines = {"one",   "two",   "three", "four", "five",   "six",
                                                      "seven", "eight", "nine",  "ten",  "eleven", "twelve"};
inline std::vector<std::string> editedLines() {
  std::vector<std::string> l = kTwelveLines;
  l[1] = "TWO";
  l[2] = "THREE";
  l[10] = "ELEVEN";
  return l;
}

struct DiffSession {
  struct Options {
    std::string eol = "\n";
    int context = 3;
    bool snapshots = false;  // a recovery store, so discards can be undone
  };

  explicit DiffSession(const Options& o) : eol(o.eol) {
    repo.Init();
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    auto [s, err] = cfg->Update([&o](config::Settings& st) -> Err {
      st.Git.DiffContext = o.context;
      return nullptr;
    });
    EXPECT_EQ(err, nullptr);
    service::GitDeps deps;
    if (o.snapshots)
      deps.recovery = std::make_shared<service::Recovery>((tmp.path() / "trash").string(),
                                                          (tmp.path() / "journal").string(), logging::Logger{});
    svc = std::make_shared<service::Git>(cfg, deps, logging::Logger{});
    views::msg::SetLanguage("en");
    repo.Git({"config", "core.autocrlf", "false"});
    repo.CommitFile("f.txt", text(kTwelveLines), "base");
    repo.Write("f.txt", text(editedLines()));
    auto opened = service::Repositories(svc).Open(ctx::Background(), repo.Str());
    EXPECT_OK(opened);
    ports::Services services;
    services.Settings = settings;
    service::SetGitAreas(services, service::NewGitAreas(svc));
    app = views::App::New(host, ports::Meta{"0.1.0", false, true}, services);
    app->probeEnabled = true;
    app->workbench.workbenchTab = views::WorkbenchTab::Changes;
    app->shown().gitRepo = *opened;
    app->workbench.refreshGit();
    drain();
    EXPECT_EQ(app->shown().gitSelectedPath, "f.txt");
    EXPECT_FALSE(app->shown().gitDiffStaged);
    EXPECT_FALSE(app->diffView.gitDiffRows->empty());
  }
  ~DiffSession() { svc->Close(); }
  DiffSession(const DiffSession&) = delete;
  DiffSession& operator=(const DiffSession&) = delete;

  void drain() {
    for (int i = 0; i < 50 && !host->tasks.empty(); ++i) host->Finish(0);
  }
  std::string text(const std::vector<std::string>& l) const { return joinLines(l, eol); }
  // The unified row position of a line, -1 when no row shows it.
  int rowOf(char kind, const std::string& line) const {
    const auto& rows = *app->diffView.gitDiffRows;
    for (size_t i = 0; i < rows.size(); ++i) {
      std::optional<model::DiffLine> l = views::rowLine(*app->diffView.gitDiff, rows[i]);
      if (l && l->Kind == kind && l->Text == line) return static_cast<int>(i);
    }
    return -1;
  }
  int headerOf(int hunk) const {
    const auto& rows = *app->diffView.gitDiffRows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].header() && rows[i].Index == hunk) return static_cast<int>(i);
    return -1;
  }

  std::string eol;
  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<views::testing::MemorySettings> settings = std::make_shared<views::testing::MemorySettings>();
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
};

}  // namespace fq::app::testsupport
