// The shared fonts growing by the text a repository holds, headless: the start
// atlas, a 5,000-commit Chinese history scrolled through the History tab and a
// mixed-script diff, the frames while glyphs arrive and each rebuild's own
// cost; with a display, the same history in a real window, its texture
// uploads and GL rendering included. Prints one table.
#include <iconv.h>
#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "views/frame/app.h"
#include "views/frame/testwindow.h"
#include "views/ui/design.h"
#include "views/ui/font_atlas.h"
#include "views/ui/glyphs.h"
#include "views/frame/testhost.h"

namespace {

using clk = std::chrono::steady_clock;
using namespace fq;

double ms(clk::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// The 3,755 common ideographs (the first level of GB 2312), most used first
// by the standard's own order of pinyin: a stand-in for the characters of
// real Chinese subjects.
std::vector<std::string> commonIdeographs() {
  std::vector<std::string> out;
  iconv_t cd = iconv_open("UTF-8", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  for (int row = 0xB0; row <= 0xD7; ++row)
    for (int col = 0xA1; col <= 0xFE; ++col) {
      if (row == 0xD7 && col > 0xF9) break;
      char in[2] = {static_cast<char>(row), static_cast<char>(col)};
      char buf[8];
      char* ip = in;
      char* op = buf;
      size_t il = 2, ol = sizeof buf;
      if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) out.emplace_back(buf, static_cast<size_t>(op - buf));
    }
  iconv_close(cd);
  return out;
}

// Subjects of 6 to 16 ideographs after an English prefix, drawn with a skew
// towards a few hundred frequent characters, as real text is.
std::vector<model::CommitInfo> chineseHistory(int n, const std::vector<std::string>& pool) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> len(6, 16);
  auto pick = [&] { return pool[static_cast<size_t>(std::pow(u(rng), 3) * static_cast<double>(pool.size() - 1))]; };
  std::vector<model::CommitInfo> out;
  for (int i = 0; i < n; ++i) {
    model::CommitInfo c;
    c.Hash = std::to_string(1000000 + i) + "0123456789abcdef0123456789abcdef";
    c.Short = c.Hash.substr(0, 7);
    c.Subject = i % 3 ? "fix: " : "feat: ";
    for (int k = len(rng); k > 0; --k) c.Subject += pick();
    c.Author = pick() + pick();
    c.Time = std::chrono::system_clock::now() - std::chrono::minutes(i * 7);
    out.push_back(std::move(c));
  }
  return out;
}

const char* const kMixed[] = {"Ошибка входа: неверный пароль пользователя", "Γειά σου κόσμε, διόρθωση σφάλματος",
                              "ログインに失敗しました。もう一度お試しください", "로그인에 실패했습니다 다시 시도하세요",
                              "שלום עולם, תיקון באג בכניסה", "مرحبا بالعالم، إصلاح خطأ تسجيل الدخول",
                              "登录失败时显示错误信息并记录日志", "Ünïcödé façade — naïve café"};

model::Diff mixedDiff(int lines) {
  model::Diff d;
  d.Path = "docs/messages.txt";
  d.Fingerprint = "fp";
  model::Hunk h;
  h.Header = "@@ -1," + std::to_string(lines) + " +1," + std::to_string(lines) + " @@";
  for (int i = 0; i < lines; ++i) {
    const char kind = i % 3 == 0 ? '-' : i % 3 == 1 ? '+' : ' ';
    h.Lines.push_back({.Kind = kind,
                       .Text = std::string("    msg_") + std::to_string(i) + " = \"" + kMixed[i % std::size(kMixed)] + "\";",
                       .OldNo = kind == '+' ? 0 : i + 1,
                       .NewNo = kind == '-' ? 0 : i + 1});
  }
  d.Hunks.push_back(std::move(h));
  return d;
}

class BenchGit : public ports::ChangesAPI {
 public:
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest&) override { return diff; }
  model::Diff diff;
};

struct atlasSize {
  int w = 0, h = 0;
  size_t glyphs = 0;
};
atlasSize sizeOf(ImFontAtlas* a) {
  atlasSize s{a->TexWidth, a->TexHeight, 0};
  for (const ImFont* f : a->Fonts) s.glyphs += static_cast<size_t>(f->Glyphs.Size);
  return s;
}
void printAtlas(const char* when, const atlasSize& s) {
  std::printf("| atlas %s: texture, glyphs | %d×%d (%.1f MiB alpha, %.1f MiB as the RGBA the GL texture takes), %zu |\n",
              when, s.w, s.h, static_cast<double>(s.w) * s.h / 1048576, 4.0 * s.w * s.h / 1048576, s.glyphs);
}

// The History tab's list, found by the id it is drawn under; null before it is drawn.
ImGuiWindow* historyList() {
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string_view(w->Name).find("##history-list") != std::string_view::npos) return w;
  return nullptr;
}
// Whether the list has been scrolled to its end (its last rows drawn).
bool historyAtEnd() {
  const ImGuiWindow* w = historyList();
  return w && w->ScrollMax.y > 0 && w->Scroll.y >= w->ScrollMax.y;
}

}  // namespace

int main(int argc, char** argv) {
  const int commits = argc > 1 ? std::atoi(argv[1]) : 5000;
  views::testing::LoadCatalogue();
  std::printf("| Fonts growing by a repository's scripts, headless | Figure |\n|---|---|\n");

  // The start atlas, as the start-up builds it on its own thread.
  std::vector<double> starts;
  for (int i = 0; i < 5; ++i) {
    ImFontAtlas a;
    const auto t0 = clk::now();
    views::BuildFonts(&a);
    starts.push_back(ms(clk::now() - t0));
    if (i == 4) printAtlas("at the start", sizeOf(&a));
  }
  std::printf("| start atlas build (its own thread at start-up), median of 5 | %.1f ms |\n", percentile(starts, 0.5));

  views::FontGlyphs().Clear();
  views::testing::Headless gui(1280, 800, true);
  // As the GL back end does: a draw list past 65,536 vertices goes on at an offset.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  auto host = std::make_shared<views::testing::TestHost>();
  auto git = std::make_shared<BenchGit>();
  ports::Services s;
  s.Settings = std::make_shared<views::testing::MemorySettings>();
  views::testing::UseGit(s, git);
  auto app = views::App::New(host, ports::Meta{"bench", false, true}, s);
  host->tasks.clear();
  app->shownState.gitRepo.ID = app->shownState.gitRepo.Root = "/bench";

  // Frames between which the atlas grows, as the frame loop runs them: each
  // frame's time with the turn before it (which starts a build or lands one),
  // each landing's cost on this thread, and each grown atlas's build and
  // colour copy on its worker.
  struct run {
    std::vector<double> frames, landings, builds, colours;
  };
  auto frames = [&](int n, const std::function<void()>& each) {
    run r;
    for (int i = 0; i < n; ++i) {
      each();
      const auto f0 = clk::now();
      if (views::GrowFonts(atlas)) {
        r.landings.push_back(ms(clk::now() - f0));
        const views::FontBuildTimes t = views::LastFontBuild();
        r.builds.push_back(t.Build);
        r.colours.push_back(t.Colour);
      }
      gui.Frame([&] {
        views::BeginLabelCapture();
        app->View();
        views::FlushLabelCapture();
      });
      r.frames.push_back(ms(clk::now() - f0));
      // Paced as a display at 60 Hz paces the frame loop: a build on its
      // worker lands after the frames its own time spans, not after all of them.
      std::this_thread::sleep_until(f0 + std::chrono::microseconds(16667));
    }
    return r;
  };
  // What is still noted or being built lands before the atlas is measured.
  auto landAll = [&] {
    while (views::FontsGrowing() || views::FontGlyphs().Pending()) {
      views::WaitFontGrowth();
      views::GrowFonts(atlas);
    }
  };
  auto print = [](const char* what, const run& r) {
    std::printf("| %s: frames with the turn before each, median / 99th percentile / max | %.2f / %.2f / %.2f ms |\n",
                what, percentile(r.frames, 0.5), percentile(r.frames, 0.99), percentile(r.frames, 1.0));
    std::printf("| %s: grown atlases landed, each landing on the interface thread median / max | %zu, %.3f / %.3f ms |\n",
                what, r.landings.size(), percentile(r.landings, 0.5), percentile(r.landings, 1.0));
    std::printf("| %s: each build on its worker median / max (and its colour copy, median / max) | %.1f / %.1f ms (%.1f / %.1f ms) |\n",
                what, percentile(r.builds, 0.5), percentile(r.builds, 1.0), percentile(r.colours, 0.5),
                percentile(r.colours, 1.0));
  };

  // The History tab over 5,000 Chinese commits, scrolled from top to bottom.
  const std::vector<std::string> pool = commonIdeographs();
  app->history.gitHistory = chineseHistory(commits, pool);
  app->workbench.workbenchTab = views::WorkbenchTab::History;
  const auto first0 = clk::now();
  gui.Frame([&] { app->View(); });
  std::printf("| History tab, first frame (its text noted) | %.1f ms |\n", ms(clk::now() - first0));
  // The list draws only the rows in view: scrolled until its last rows were drawn.
  run history;
  for (int i = 0; i < 5000 && !historyAtEnd(); i += 50) {
    run part = frames(50, [] {
      ImGui::GetIO().MousePos = ImVec2(300, 400);
      ImGui::GetIO().MouseWheel = -5;
    });
    for (auto [to, from] : {std::pair{&history.frames, &part.frames}, {&history.landings, &part.landings},
                            {&history.builds, &part.builds}, {&history.colours, &part.colours}})
      to->insert(to->end(), from->begin(), from->end());
  }
  print("History, Chinese commits (5,000 unless given) scrolled through", history);
  landAll();
  printAtlas("after the whole history was shown", sizeOf(atlas));
  run settled = frames(100, [] {
    ImGui::GetIO().MousePos = ImVec2(300, 400);
    ImGui::GetIO().MouseWheel = 5;
  });
  print("History scrolled back, every glyph held", settled);

  // A diff whose lines mix eight scripts.
  git->diff = mixedDiff(3000);
  app->shownState.gitSelectedPath = git->diff.Path;
  app->workbench.workbenchTab = views::WorkbenchTab::Changes;
  app->diffView.loadGitDiff();
  auto tasks = std::move(host->tasks);
  host->tasks.clear();
  ctx::Context c = ctx::Background();
  for (auto& t : tasks)
    if (t->name == "git.diff") t->done(t->work(c));
  host->tasks.clear();
  run diff = frames(300, [] {
    ImGui::GetIO().MousePos = ImVec2(800, 400);
    ImGui::GetIO().MouseWheel = -5;
  });
  print("mixed-script diff, 3,000 lines scrolled", diff);
  landAll();
  printAtlas("after the diff", sizeOf(atlas));

  // The History tab again in a real window, from the start atlas, when there
  // is a display: each frame as the shell draws it, with the turn before it
  // that lands a grown atlas and uploads its texture again, the GL rendering
  // included (the software renderer's, under Xvfb).
  if (!std::getenv("DISPLAY")) return 0;
  views::FontGlyphs().Clear();
  views::BuildFonts(views::SharedFontAtlas());
  auto win = views::TestWindow::Open(1280, 800, "fonts bench");
  if (!win.ok()) return 0;
  app->workbench.workbenchTab = views::WorkbenchTab::History;
  app->shownState.gitSelectedPath.clear();
  std::vector<double> plain, landing;
  double first = 0;
  for (int i = 0; i < 5000; ++i) {
    const uint64_t generation = views::FontGeneration();
    const auto f0 = clk::now();
    (void)(*win)->Frame([&] { app->View(); });
    const double t = ms(clk::now() - f0);
    if (i == 0) first = t;
    else (views::FontGeneration() != generation ? landing : plain).push_back(t);
    if (historyAtEnd()) break;
    if (ImGuiWindow* list = historyList()) ImGui::SetScrollY(list, list->Scroll.y + 310);
    std::this_thread::sleep_until(f0 + std::chrono::microseconds(16667));
  }
  while (views::FontsGrowing() || views::FontGlyphs().Pending()) {
    views::WaitFontGrowth();
    (void)(*win)->Frame([&] { app->View(); });
  }
  std::vector<double> every = plain;
  every.insert(every.end(), landing.begin(), landing.end());
  std::printf("| real window: the History tab's first frame (the GL objects and the start atlas's texture made) | %.1f ms |\n", first);
  std::printf("| real window, History scrolled through: every frame, median / 99th percentile / max | %.2f / %.2f / %.2f ms (%zu frames) |\n",
              percentile(every, 0.5), percentile(every, 0.99), percentile(every, 1.0), every.size());
  std::printf("| real window: the frames that landed a grown atlas and uploaded it, median / max | %zu, %.2f / %.2f ms |\n",
              landing.size(), percentile(landing, 0.5), percentile(landing, 1.0));
  printAtlas("in the real window after the history", sizeOf(views::SharedFontAtlas()));
  // The texture upload alone, of the grown atlas, as a landing makes it.
  std::vector<double> uploads;
  for (int i = 0; i < 10; ++i) {
    const auto u0 = clk::now();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    glFinish();
    uploads.push_back(ms(clk::now() - u0));
  }
  std::printf("| real window: the grown atlas's texture upload alone, median / max of 10 | %.2f / %.2f ms |\n",
              percentile(uploads, 0.5), percentile(uploads, 1.0));
  return 0;
}
