// The "settings" group of `make bench`: the settings window as its own window
// draws it (App::SettingsView at 780 x 720 with the real fonts): each tab's
// frame while its body scrolls, the Git tab with a forge section of 40 hosts,
// the AI tab with 50 profiles and its model select of 500 models, and the
// frame that follows a write made by another window.
#include <algorithm>
#include <cstdio>

#include "locales/catalog_gen.h"
#include "rooms_bench.h"
#include "screens.h"

namespace fq::bench {
namespace {

using namespace screens;

constexpr int kHosts = 40, kProfiles = 50, kModels = 500;

// An agent that is found and answers its probe with 500 models.
class ModelsAgent : public ports::AIAPI {
 public:
  std::vector<model::AgentCandidate> DetectAgents() override {
    return {{"bench", "Bench agent", "/usr/local/bin/bench-agent", {"--acp"}}};
  }
  Result<model::AgentProbe> Probe(const ctx::Context&, const std::string&, const std::vector<std::string>&) override {
    model::AgentProbe p;
    p.Name = "bench-agent";
    p.Title = "Bench agent";
    p.Version = "1.0";
    for (int i = 0; i < kModels; ++i) {
      const std::string n = std::to_string(i);
      p.Models.push_back({"model", "model-" + n, "Model " + n + " of the bench agent", "A model the probe listed"});
    }
    p.Current = "model-0";
    return p;
  }
};

class HostsForge : public ports::ForgeAPI {
 public:
  Result<std::vector<model::ForgeHost>> Hosts(const ctx::Context&, const std::string&) override {
    std::vector<model::ForgeHost> out;
    const char* kinds[] = {"github", "gitlab", "gitea", ""};
    for (int i = 0; i < kHosts; ++i) {
      model::ForgeHost h;
      h.Host = "git" + std::to_string(i) + ".forge.example.org";
      h.Detected = kinds[i % 4];
      h.Provider = i % 4 == 3 ? "" : kinds[i % 4];
      h.Configured = i % 3 == 0;
      out.push_back(h);
    }
    return out;
  }
  bool TokenStatus(const ctx::Context&, const std::string&) override { return true; }
};

struct SettingsWin {
  PanelWindow w;
  explicit SettingsWin(ports::Services s, const model::Repo& repo) : w(withServices(std::move(s)), repo) {
    w.gui.Size(780, 720);
    w.app->settingsWindow.settingsOpen = true;
  }
  static ports::Services withServices(ports::Services s) {
    s.Updates = std::make_shared<ports::UpdatesAPI>();
    s.MCP = std::make_shared<ports::MCPAPI>();
    return s;
  }
  // Lets what a frame started land: the window's own loads of the tab.
  void land() {
    for (int round = 0; round < 4 && !w.host->tasks.empty(); ++round) {
      std::vector<std::shared_ptr<Task>> now = w.host->tasks;
      w.host->tasks.clear();
      for (const std::shared_ptr<Task>& t : now) PanelWindow::run(*t);
      w.host->DrainMain();
    }
    w.drop();
  }
  void frame() { w.gui.Frame([&] { w.app->SettingsView(); }); }
  void settle() {
    for (int i = 0; i < 20; ++i) {
      frame();
      land();
    }
  }
  std::optional<views::ProbeItem> probe(std::string_view label) {
    w.app->probeEnabled = true;
    frame();
    w.app->probeEnabled = false;
    land();
    std::optional<views::ProbeItem> out;
    if (const views::ProbeItem* p = views::testing::FindProbe(*w.app, label)) out = *p;
    return out;
  }
  // Frames with the wheel over the body: down for half of them, then up.
  std::vector<double> scroll(int n, float notches) {
    std::vector<double> cpu;
    scrolled = 0;
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < n; ++i) {
      io.MousePos = ImVec2(390, 420);
      io.MouseWheel = i < n / 2 ? -notches : notches;
      const double c0 = threadCpuMillis();
      frame();
      cpu.push_back(threadCpuMillis() - c0);
      scrolled = std::max(scrolled, childScroll("settings-body"));
      land();
    }
    io.MouseWheel = 0;
    return cpu;
  }
  float scrolled = 0;  // the farthest the body went in the last scroll
};

model::Repo benchRepo() {
  model::Repo r;
  r.ID = r.Root = r.GitRoot = "/bench/settings";
  r.GitDir = "/bench/settings/.git";
  r.Name = "settings";
  r.Branch = "main";
  return r;
}

}  // namespace

void settingsRows(std::vector<Row>& rows) {
  ports::Services s;
  s.Forge = std::make_shared<HostsForge>();
  s.AI = std::make_shared<ModelsAgent>();
  SettingsWin sw(s, benchRepo());
  views::App& app = *sw.w.app;
  std::vector<model::Remote> remotes;
  for (int i = 0; i < kHosts; ++i)
    remotes.push_back({"remote" + std::to_string(i), "https://git" + std::to_string(i) + ".forge.example.org/o/r.git", ""});
  app.remotes.gitRemotes = remotes;

  struct Tab {
    int index;
    const char* name;
  };
  // The AI tab (2) follows with its profiles.
  for (const Tab& t : {Tab{0, "General, Appearance and Updates"}, Tab{1, "Git, with the forge section's 40 hosts"},
                       Tab{3, "Logging, Local automation and Data"}, Tab{4, "About"}}) {
    app.settingsWindow.settingsTab = static_cast<views::SettingsTab>(t.index);
    sw.settle();
    if (app.settingsWindow.settingsTab != static_cast<views::SettingsTab>(t.index)) fail("the settings window did not stay on tab " + std::to_string(t.index));
    if (t.index == 1 && app.settingsWindow.forgeHosts.size() != static_cast<size_t>(kHosts))
      fail("the forge section listed " + std::to_string(app.settingsWindow.forgeHosts.size()) + " hosts");
    if (t.index == 1 && !sw.probe(locales::SettingsForgeProvider() + " \xC2\xB7 " + app.settingsWindow.forgeHosts.front().Host))
      fail("the forge section drew no row for " + app.settingsWindow.forgeHosts.front().Host);
    rows.push_back(frameRow("settings window, tab " + std::to_string(t.index),
                            std::string("App::SettingsView at 780 x 720, ") + t.name +
                                ", the body scrolling by wheel, 3 lines a frame",
                            sw.scroll(200, 3)));
    // About is shorter than the window; every other tab must scroll.
    if (t.index != 4 && sw.scrolled <= 0) fail("the body of tab " + std::to_string(t.index) + " did not scroll");
  }

  auto* store = dynamic_cast<views::testing::MemorySettings*>(app.svc().Settings.get());
  if (!store) fail("the settings window has no settings store");

  // The AI tab with 50 profiles, the agent found and probed with 500 models.
  {
    auto [saved, err] = store->Update([](config::Settings& c) -> Err {
      c.AI.Enabled = true;
      c.AI.Command = "/usr/local/bin/bench-agent";
      c.AI.Args = std::vector<std::string>{"--acp"};
      for (int i = 0; i < kProfiles; ++i) {
        const std::string n = std::to_string(i);
        c.AI.Profiles.push_back({"profile-" + n, "Profile " + n, "/usr/local/bin/bench-agent", {"--acp"},
                                 "model-" + std::to_string(i * 7 % kModels), {"API_KEY_" + n, "ORG_" + n}});
      }
      c.AI.ActiveProfile = "profile-0";
      return nullptr;
    });
    if (err) fail("the profiles were not written: " + err.Text());
    app.ApplySettingsSnapshot(saved);
  }
  app.settingsWindow.settingsTab = views::SettingsTab::AI;
  sw.settle();
  if (app.settingsWindow.aiProbe.Models.size() != static_cast<size_t>(kModels))
    fail("the AI tab's probe listed " + std::to_string(app.settingsWindow.aiProbe.Models.size()) + " models");
  const std::optional<views::ProbeItem> select = sw.probe(locales::SettingsAIModel());
  if (!select) fail("the AI tab drew no model select");
  rows.push_back(frameRow("settings window, tab 2",
                          "App::SettingsView at 780 x 720, AI with 50 profiles and a model select of 500 models, the "
                          "body scrolling by wheel, 3 lines a frame",
                          sw.scroll(200, 3)));
  if (sw.scrolled <= 0) fail("the body of the AI tab did not scroll");
  {
    // The model select opened and its 500 models scrolled by wheel.
    sw.settle();
    const std::optional<views::ProbeItem> at = sw.probe(locales::SettingsAIModel());
    if (!at) fail("the AI tab drew no model select");
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 c(at->X + at->W / 2, at->Y + at->H / 2);
    for (int i = 0; i < 3; ++i) {
      io.MousePos = c;
      io.MouseDown[0] = i == 1;
      sw.frame();
      sw.land();
    }
    // The chosen model is the list's first.
    const std::string firstModel = locales::SettingsAIModel() + " \xC2\xB7 " + app.settingsWindow.aiModelLabel;
    const std::optional<views::ProbeItem> item = sw.probe(firstModel);
    if (!item) fail("the model select did not open on its list");
    const ImVec2 over(item->X + item->W / 2, item->Y + item->H / 2);
    std::vector<double> cpu;
    for (int i = 0; i < 200; ++i) {
      io.MousePos = over;
      io.MouseWheel = i < 100 ? -3.f : 3.f;
      const double c0 = threadCpuMillis();
      sw.frame();
      cpu.push_back(threadCpuMillis() - c0);
      sw.land();
      // The clipper draws the first row in every frame to measure it: the
      // popup's own scroll tells.
      if (i == 99 && childScroll("##Combo_") <= 0) fail("the wheel did not scroll the model select");
    }
    io.MouseWheel = 0;
    rows.push_back(frameRow("settings window, model select",
                            "App::SettingsView at 780 x 720, the AI tab's model select open on 500 models, scrolling "
                            "by wheel, 3 lines a frame",
                            cpu));
    // Escape closes the list.
    sw.w.gui.Press(ImGui::GetKeyIndex(ImGuiKey_Escape));
    sw.frame();
    sw.land();
  }

  // Another window writes the theme; this one takes the snapshot and draws.
  app.settingsWindow.settingsTab = views::SettingsTab::General;
  sw.settle();
  std::vector<double> cpu;
  for (int i = 0; i < 100; ++i) {
    auto [saved, err] = store->Update([i](config::Settings& c) -> Err {
      c.Theme = i % 2 ? "light" : "dark";
      return nullptr;
    });
    if (err) fail("the write failed: " + err.Text());
    const double c0 = threadCpuMillis();
    app.ApplySettingsSnapshot(saved);
    sw.frame();
    cpu.push_back(threadCpuMillis() - c0);
    sw.land();
    sw.frame();
    sw.land();
  }
  if (app.settings.Theme != "light") fail("the window did not take the last write");
  rows.push_back(frameRow("settings window, write elsewhere",
                          "the snapshot of a theme written by another window taken in and the General tab drawn",
                          cpu));
}

}  // namespace fq::bench
