// Test support for the interface: a host whose tasks and posted steps a test
// runs on demand, a settings service over an in-memory record, and a headless
// ImGui frame. Linked only into tests.
#pragma once

#include <imgui.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "views/frame/app.h"
#include "views/ui/headless.h"
#include "views/ui/catalog.h"
#include "views/ui/design.h"
#include "views/ui/font_atlas.h"

namespace fq::views::testing {

class TestHost : public ports::Host {
 public:
  struct Task {
    std::string name;
    WorkFunc work;
    DoneFunc done;
    bool canceled = false;
    ports::BackgroundOptions opts;
  };

  CancelFunc Background(std::string name, WorkFunc work, DoneFunc done, ports::BackgroundOptions opts) override {
    tasks.push_back(std::make_shared<Task>(Task{std::move(name), std::move(work), std::move(done), false, opts}));
    std::weak_ptr<Task> t = tasks.back();
    if (noCancel) return nullptr;
    return [t] {
      if (auto s = t.lock()) s->canceled = true;
    };
  }
  // Runs the work of task i on the calling thread, then its completion.
  void Finish(size_t i, Err forced = nullptr) {
    auto t = tasks.at(i);
    tasks.erase(tasks.begin() + static_cast<long>(i));
    Err err = forced;
    if (!err && t->work) {
      ctx::Context c = ctx::WithCancel(ctx::Background());
      if (t->canceled) c.Cancel();
      err = t->work(c);
    }
    if (t->done) t->done(err);
    ++refreshes;
  }
  void OnMain(Step step) override {
    if (!step) return;
    std::lock_guard lock(mu);
    posted.push_back(std::move(step));
  }
  // Runs every posted step, in order; returns how many ran.
  int DrainMain() {
    int n = 0;
    for (;;) {
      Step s;
      {
        std::lock_guard lock(mu);
        if (posted.empty()) return n;
        s = std::move(posted.front());
        posted.pop_front();
      }
      s();
      ++n;
    }
  }
  size_t PostedCount() {
    std::lock_guard lock(mu);
    return posted.size();
  }
  void Refresh() override { ++refreshes; }
  void Copy(const std::string& text) override { copied.push_back(text); }
  void CopyImage(const std::vector<uint8_t>& bytes) override { images.push_back(bytes); }
  Err OpenURL(const std::string& url) override {
    urls.push_back(url);
    return nullptr;
  }
  Err OpenTerminal(const std::string& folder) override {
    terminals.push_back(folder);
    return terminalErr;
  }
  void Reveal(const std::string& path) override { revealed.push_back(path); }
  void PickFolder(const std::string& title, PickedFunc done) override {
    pickTitles.push_back(title);
    answerPick(done);
  }
  void ApplyTheme(const std::string& t) override { themes.push_back(t); }
  void SetLocale(const std::string& code) override {
    locales.push_back(code);
    locale = code;
  }
  std::string Locale() override { return locale; }
  std::vector<std::string> Languages() override { return languages; }
  void ApplyLogging(const std::string& level, int64_t, int64_t, const std::string&) override { logging.push_back(level); }
  Err ApplyShortcut(const std::string& s, bool) override {
    shortcuts.push_back(s);
    return nullptr;
  }
  void ShowSettings() override { ++settingsShown; }
  void CloseSettings() override { ++settingsClosed; }
  std::string Autonym(const std::string& code) override { return "name:" + code; }
  std::vector<std::string> ClipboardFiles() override {
    ++clipboardReads;
    return clipFiles;
  }
  std::vector<uint8_t> ClipboardImage() override {
    ++clipboardReads;
    return clipImage;
  }
  std::string ClipboardText() override {
    ++clipboardReads;
    return clipText;
  }
  void CopyFiles(const std::vector<std::string>& paths) override {
    if (!paths.empty()) copiedFiles.push_back(paths);
  }
  bool LaunchAtLogin() override { return launchAtLogin; }
  Err SetLaunchAtLogin(bool on) override {
    if (launchErr) return launchErr;
    launchAtLogin = on;
    return nullptr;
  }
  Err OpenPath(const std::string& path) override {
    openedPaths.push_back(path);
    return openPathErr;
  }
  void PickFile(const std::string& title, const std::vector<std::string>& extensions, PickedFunc done) override {
    pickTitles.push_back(title);
    fileExtensions.push_back(extensions);
    answerPick(done);
  }
  void SaveFile(const std::string& title, const std::string& defaultPath, const std::vector<std::string>& extensions,
                PickedFunc done) override {
    pickTitles.push_back(title);
    saveDefaults.push_back(defaultPath);
    fileExtensions.push_back(extensions);
    answerPick(done);
  }
  // The chooser answers before the call returns, as if the user picked at once.
  void answerPick(const PickedFunc& done) {
    if (!done) return;
    if (pickErr)
      done(pickErr);
    else
      done(pickResult);
  }

  std::vector<std::shared_ptr<Task>> tasks;
  bool noCancel = false;
  std::mutex mu;
  std::deque<Step> posted;
  int refreshes = 0, settingsShown = 0, settingsClosed = 0, clipboardReads = 0;
  std::vector<std::string> copied, urls, terminals, revealed, pickTitles, themes, locales, logging, shortcuts;
  std::vector<std::string> openedPaths, saveDefaults, clipFiles;
  std::vector<std::vector<std::string>> copiedFiles, fileExtensions;
  std::vector<std::vector<uint8_t>> images;
  std::vector<uint8_t> clipImage;
  std::string clipText;
  bool launchAtLogin = false;
  Err terminalErr, pickErr, launchErr, openPathErr;
  std::string pickResult;
  std::string locale = "en";
  std::vector<std::string> languages = {"en", "zh-Hans"};
};

class TestWindowHost : public TestHost, public ports::WindowHost {
 public:
  void NewWindow() override { ++newWindows; }
  void OpenRepoInNewWindow(const std::string& path) override { openedInNew.push_back(path); }
  void CloseWindow() override { ++closes; }
  int newWindows = 0;
  int closes = 0;
  std::vector<std::string> openedInNew;
};

// Points each git area of `s` at the fake `git` where the fake serves that
// area and at the area's unwired default elsewhere, so what a fake leaves out
// answers "not configured" as before the areas were split.
template <class G>
void UseGit(ports::Services& s, const std::shared_ptr<G>& git) {
  auto area = [&git]<class API>(std::shared_ptr<API>& slot) {
    if constexpr (std::is_base_of_v<API, G>) {
      slot = git;
    } else {
      slot = std::make_shared<API>();
    }
  };
  area(s.Repositories);
  area(s.Changes);
  area(s.History);
  area(s.Sync);
  area(s.Stashes);
  area(s.Operations);
  area(s.Rewriting);
  area(s.RepoTools);
  // The workspace is the same service's, but a window without it draws no
  // overview: only a fake that serves it stands in for it.
  if constexpr (std::is_base_of_v<ports::WorkspaceAPI, G>) s.Workspace = git;
}
// Every git area unwired: each call answers "not configured".
inline void UseUnwiredGit(ports::Services& s) {
  struct none {};
  UseGit(s, std::make_shared<none>());
}
// A window without the repository service.
inline void DropGit(ports::Services& s) {
  s.Repositories = nullptr;
  s.Workspace = nullptr;
  s.Changes = nullptr;
  s.History = nullptr;
  s.Sync = nullptr;
  s.Stashes = nullptr;
  s.Operations = nullptr;
  s.Rewriting = nullptr;
  s.RepoTools = nullptr;
}

// Settings held in memory: Update edits a copy, repairs it and keeps it unless
// the edit or `failNext` says otherwise. Several windows may share one.
class MemorySettings : public ports::SettingsAPI {
 public:
  config::Settings Snapshot() const override { return cur; }
  std::pair<config::Settings, Err> Update(const std::function<Err(config::Settings&)>& edit) override {
    if (!edit) return {cur, apperr::New(apperr::Kind::Validation, "config.update", "nil update")};
    config::Settings copy = cur;
    if (Err e = edit(copy)) return {cur, e};
    if (failNext) {
      Err e = failNext;
      failNext = nullptr;
      return {cur, e};
    }
    copy.Version = 1;
    (void)copy.Validate();
    cur = copy;
    ++revision;
    return {cur, nullptr};
  }
  std::pair<config::Settings, Err> Reset() override {
    if (resetErr) return {cur, resetErr};
    return Update([](config::Settings& s) -> Err {
      s = config::Settings{};
      return nullptr;
    });
  }
  config::Settings cur;
  Err failNext, resetErr;
  int revision = 0;
};

inline const ProbeItem* FindProbe(const App& a, std::string_view label) {
  for (const ProbeItem& p : a.probe)
    if (p.Label == label) return &p;
  return nullptr;
}

inline std::vector<std::string> ProbeLabels(const App& a) {
  std::vector<std::string> out;
  for (const ProbeItem& p : a.probe) out.push_back(p.Label);
  return out;
}

// The same state in both languages and both themes: `frames` draws it and
// saves the shot it is given, `name` then "-<language>-<light|dark>.png";
// English and the light theme are drawn again last, with no shot.
inline void eachLook(App& app, const std::string& name, const std::function<void(const std::string&)>& frames) {
  for (const char* lang : {"en", "zh-Hans"})
    for (bool dark : {false, true}) {
      msg::SetLanguage(lang);
      app.SetDarkTheme(dark);
      frames(name + "-" + lang + (dark ? "-dark" : "-light") + ".png");
    }
  msg::SetLanguage("en");
  app.SetDarkTheme(false);
  frames("");
}

}  // namespace fq::views::testing
