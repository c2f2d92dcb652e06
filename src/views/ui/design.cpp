// Palettes, the per-frame theme, font loading and the brand logos.
#include "views/ui/design.h"

#include <fcntl.h>
#include <imgui.h>
#include <stb_truetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "locales/locales.h"
#include "views/ui/catalog.h"
#include "views/ui/font_atlas.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"

namespace fq::views {

const std::string_view kDisplayStack =
    "system-ui,-apple-system,BlinkMacSystemFont,\"SF Pro Text\",\"Helvetica Neue\",\"PingFang SC\",\"Microsoft "
    "YaHei\",sans-serif";
const std::string_view kMonoStack =
    "ui-monospace,\"SF Mono\",\"JetBrains Mono\",Menlo,Consolas,\"PingFang SC\",monospace";

Color ParseHex(std::string_view hex) {
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  assert((hex.size() == 7 || hex.size() == 9) && hex[0] == '#' && "colour literal must be #rrggbb or #rrggbbaa");
  uint8_t v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = nib(hex[i + 1]), lo = nib(hex[i + 2]);
    assert(hi >= 0 && lo >= 0 && "colour literal has a non-hex digit");
    v[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Color{v[0], v[1], v[2], v[3]};
}

namespace {

designPalette makeLight() {
  designPalette p;
  p.Background = ParseHex("#f5f4ed");
  p.Surface = ParseHex("#faf9f5");
  p.SurfaceWarm = ParseHex("#e8e6dc");
  p.Chrome = ParseHex("#efece1");
  p.ChromeAlt = ParseHex("#e9e6da");
  p.Hover = ParseHex("#f1eee4");
  p.Text = ParseHex("#141413");
  p.TextSoft = ParseHex("#3d3d3a");
  p.TextMuted = ParseHex("#504e49");
  p.TextFaint = ParseHex("#9a978b");
  p.Border = ParseHex("#e8e6dc");
  p.BorderSoft = ParseHex("#e5e3d8");
  p.BorderStrong = ParseHex("#d8d4c4");
  p.Accent = ParseHex("#1b365d");
  p.AccentHover = ParseHex("#244672");
  p.AccentPressed = ParseHex("#142a48");
  p.AccentText = ParseHex("#faf9f5");
  p.AccentSoft = ParseHex("#e4ecf5");
  p.Success = ParseHex("#4a6b3a");
  p.Warning = ParseHex("#8a6b1f");
  p.Danger = ParseHex("#8a3a30");
  p.AddWash = ParseHex("#edf2e5");
  p.DelWash = ParseHex("#f7ebe7");
  p.WarnWash = ParseHex("#f5efdc");
  p.DangerWash = ParseHex("#f7e9e5");
  p.InfoWash = ParseHex("#e9eef5");
  p.Selection = ParseHex("#dbe5f0");
  p.Focus = ParseHex("#142a48");
  p.Shadow = ParseHex("#14141314");
  return p;
}

designPalette makeDark() {
  designPalette p;
  p.Background = ParseHex("#15171c");
  p.Surface = ParseHex("#1b1e24");
  p.SurfaceWarm = ParseHex("#23262d");
  p.Chrome = ParseHex("#181b20");
  p.ChromeAlt = ParseHex("#202329");
  p.Hover = ParseHex("#24272e");
  p.Text = ParseHex("#ecebe4");
  p.TextSoft = ParseHex("#d3d1c7");
  p.TextMuted = ParseHex("#b2afa3");
  p.TextFaint = ParseHex("#8f8c82");
  p.Border = ParseHex("#2a2e36");
  p.BorderSoft = ParseHex("#252932");
  p.BorderStrong = ParseHex("#3a3f49");
  p.Accent = ParseHex("#9dc0e8");
  p.AccentHover = ParseHex("#b3d0f0");
  p.AccentPressed = ParseHex("#82a9d5");
  p.AccentText = ParseHex("#101c2c");
  p.AccentSoft = ParseHex("#22303f");
  p.Success = ParseHex("#9cbf84");
  p.Warning = ParseHex("#d4b465");
  p.Danger = ParseHex("#dd958a");
  p.AddWash = ParseHex("#1e2a20");
  p.DelWash = ParseHex("#2d2020");
  p.WarnWash = ParseHex("#2b2719");
  p.DangerWash = ParseHex("#2d1e1c");
  p.InfoWash = ParseHex("#1d2633");
  p.Selection = ParseHex("#2c3d52");
  p.Focus = ParseHex("#9dc0e8");
  p.Shadow = ParseHex("#00000066");
  return p;
}

ImVec4 v4(Color c) { return ImVec4(c.R / 255.f, c.G / 255.f, c.B / 255.f, c.A / 255.f); }

}  // namespace

// Built in this order at start and never changed: any code may read them.
const designPalette& lightPalette() {
  static const designPalette p = makeLight();
  return p;
}
const designPalette& darkPalette() {
  static const designPalette p = makeDark();
  return p;
}

designPalette palette(const Theme& th) { return th.Dark ? darkPalette() : lightPalette(); }

Theme applyTheme(const Theme& current, const config::Settings& s, bool install) {
  Theme th;
  th.Dark = current.Dark;
  const designPalette p = palette(th);
  th.Bg = p.Background;
  th.Surface = p.Surface;
  th.SurfaceHover = p.Hover;
  th.SurfacePressed = p.SurfaceWarm;
  th.Border = p.Border;
  th.Text = p.Text;
  th.TextMuted = p.TextMuted;
  th.Accent = p.Accent;
  th.AccentHover = p.AccentHover;
  th.AccentPressed = p.AccentPressed;
  th.AccentText = p.AccentText;
  th.Danger = p.Danger;
  th.Warning = p.Warning;
  th.Success = p.Success;
  th.Selection = p.Selection;
  th.Focus = p.Focus;
  th.Inverse = p.Text;
  th.InverseText = p.Background;
  th.ScrollThumb = p.BorderStrong;
  th.ScrollbarWidth = 6;
  th.Radius = 6;
  th.FontSize = 12.5f;
  th.FontFamily.clear();
  th.Spacing = s.Density == "comfortable" ? 4 : 3;
  if (install && ImGui::GetCurrentContext()) {
    ImGuiStyle& st = ImGui::GetStyle();
    st.ScrollbarSize = th.ScrollbarWidth;
    st.ScrollbarRounding = th.Radius;
    st.FrameRounding = th.Radius;
    st.WindowRounding = 0;
    st.PopupRounding = th.Radius;
    st.GrabRounding = th.Radius;
    st.ChildRounding = th.Radius;
    st.WindowBorderSize = 0;
    st.FrameBorderSize = 1;
    st.PopupBorderSize = 1;
    st.WindowPadding = ImVec2(0, 0);
    st.FramePadding = ImVec2(1.5f * th.Spacing, 0.75f * th.Spacing);
    st.ItemSpacing = ImVec2(2 * th.Spacing, th.Spacing);
    st.DisabledAlpha = kDisabledAlpha;
    ImVec4* c = st.Colors;
    c[ImGuiCol_WindowBg] = v4(th.Bg);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = v4(th.Surface);
    c[ImGuiCol_Text] = v4(th.Text);
    c[ImGuiCol_TextDisabled] = v4(th.TextMuted);
    c[ImGuiCol_Border] = v4(th.Border);
    c[ImGuiCol_FrameBg] = v4(th.Surface);
    c[ImGuiCol_FrameBgHovered] = v4(th.SurfaceHover);
    c[ImGuiCol_FrameBgActive] = v4(th.SurfacePressed);
    c[ImGuiCol_Button] = v4(th.Surface);
    c[ImGuiCol_ButtonHovered] = v4(th.SurfaceHover);
    c[ImGuiCol_ButtonActive] = v4(th.SurfacePressed);
    c[ImGuiCol_Header] = v4(th.Selection);
    c[ImGuiCol_HeaderHovered] = v4(th.SurfaceHover);
    c[ImGuiCol_HeaderActive] = v4(th.Selection);
    c[ImGuiCol_CheckMark] = v4(th.Accent);
    c[ImGuiCol_SliderGrab] = v4(th.Accent);
    c[ImGuiCol_SliderGrabActive] = v4(th.AccentPressed);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = v4(th.ScrollThumb);
    c[ImGuiCol_ScrollbarGrabHovered] = v4(th.ScrollThumb);
    c[ImGuiCol_ScrollbarGrabActive] = v4(th.ScrollThumb);
    c[ImGuiCol_TextSelectedBg] = v4(th.Selection);
    c[ImGuiCol_NavHighlight] = v4(th.Focus);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(20 / 255.f, 20 / 255.f, 19 / 255.f, 66 / 255.f);
    c[ImGuiCol_Separator] = v4(th.Border);
    // The window layer's menu bar sits on the window's chrome.
    c[ImGuiCol_MenuBarBg] = v4(p.Chrome);
  }
  return th;
}

softAccent::softAccent(Theme& theme, const designPalette& p) : theme_(theme), saved_(theme) {
  theme.Accent = p.AccentSoft;
  theme.AccentHover = p.InfoWash;
  theme.AccentPressed = p.SurfaceWarm;
  theme.AccentText = p.Text;
}

std::string nextTheme(std::string_view theme) {
  if (theme == "system") return "light";
  if (theme == "light") return "dark";
  return "system";
}

// ---- fonts ----

namespace {

struct Baked {
  Stack stack;
  Weight weight;
  float size;
  ImFont* font;
  std::string file;  // its own face, before the merged ones
};
std::vector<Baked>& baked() {
  static std::vector<Baked> b;
  return b;
}

// The faces merged into every font, after its own: the CJK collection (its
// Simplified Chinese face) and the face with wide coverage for the rest.
struct mergedFaces {
  std::string cjk;
  int cjkIndex = 0;
  std::string wide;
};
mergedFaces& merged() {
  static mergedFaces m;
  return m;
}

// A font file mapped read-only for the time the atlas is built: the
// rasteriser reads only the tables and glyphs it needs, straight from the page
// cache, where a copy would first zero and then fill every page of the file
// (the CJK collection alone is about 20 MB).
class mappedFont {
 public:
  explicit mappedFont(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat sb {};
    if (::fstat(fd, &sb) == 0 && sb.st_size > 0 && sb.st_size <= INT32_MAX) {
      void* p = ::mmap(nullptr, static_cast<size_t>(sb.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = p;
        size_ = static_cast<size_t>(sb.st_size);
      }
    }
    ::close(fd);
  }
  mappedFont(const mappedFont&) = delete;
  mappedFont& operator=(const mappedFont&) = delete;
  ~mappedFont() {
    if (data_) ::munmap(data_, size_);
  }
  bool ok() const { return data_ != nullptr; }
  void* data() const { return data_; }
  int size() const { return static_cast<int>(size_); }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// The face index of the Simplified Chinese face inside the CJK collection,
// found by the family name in each face's name table.
int cjkFaceIndex(const mappedFont& file) {
  const auto* data = static_cast<const unsigned char*>(file.data());
  static constexpr std::string_view kFamily = "Noto Sans CJK SC";
  const int faces = stbtt_GetNumberOfFonts(data);
  for (int i = 0; i < faces; ++i) {
    stbtt_fontinfo info;
    const int offset = stbtt_GetFontOffsetForIndex(data, i);
    if (offset < 0 || !stbtt_InitFont(&info, data, offset)) continue;
    // Name 1 (family) in the Windows Unicode encoding: UTF-16, big-endian.
    int len = 0;
    const char* name = stbtt_GetFontNameString(&info, &len, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                                               STBTT_MS_LANG_ENGLISH, 1);
    if (!name || len != static_cast<int>(kFamily.size() * 2)) continue;
    bool same = true;
    for (size_t k = 0; k < kFamily.size() && same; ++k) same = name[2 * k] == 0 && name[2 * k + 1] == kFamily[k];
    if (same) return i;
  }
  return 0;
}

// A capital H's height as a share of what ImGui scales a face by (its ascent
// down to its descent); 0 when the face cannot tell.
float capitalShare(const mappedFont& file, int index) {
  const auto* data = static_cast<const unsigned char*>(file.data());
  const int offset = stbtt_GetFontOffsetForIndex(data, index);
  stbtt_fontinfo info;
  if (offset < 0 || !stbtt_InitFont(&info, data, offset)) return 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!stbtt_GetCodepointBox(&info, 'H', &x0, &y0, &x1, &y1)) return 0;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  if (ascent - descent <= 0 || y1 <= y0) return 0;
  return static_cast<float>(y1 - y0) / static_cast<float>(ascent - descent);
}

std::string firstExisting(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (std::filesystem::exists(p)) return p;
  return "";
}

}  // namespace

const std::u32string& ExtraGlyphs() {
  // The key glyphs (⌘ ⇧ …) are not here: shortcut labels spell them out on this platform.
  // U+FFFD is what ImGui draws for a code point the atlas lacks, once it holds it.
  static const std::u32string s = U"—·…“”↑↓→↗−✓✦×\uFFFD";
  return s;
}

namespace {

// What one build of the atlas bakes: the code points every font starts with
// and, by font, what its text brought beyond them. Taken on the interface
// thread, so that a build on another thread reads no shared state.
struct fontPlan {
  std::vector<char32_t> base;
  std::vector<std::vector<char32_t>> added;
  std::vector<std::string> languages;  // those whose messages the base holds
};

// An atlas's fonts in the order they were added, and the faces merged into each.
struct bakedFonts {
  std::vector<Baked> fonts;
  mergedFaces merged;
  std::vector<std::string> languages;
};

// The languages whose messages every font holds from its first build: the one
// shown when the first atlas was planned, then each the interface was switched
// to. Not every language's: an English start would bake some ten thousand CJK
// glyphs it never shows, a third of the start's CPU of our own. Their code
// points are read once a language: a walk through a language's texts takes
// milliseconds, too long for the turn between two frames that starts a build.
// Locked: the start's plan is taken on the thread that builds it.
struct baseLanguages {
  std::mutex mu;
  std::vector<std::string> tags;
  std::vector<char32_t> base;
  // The switch waiting for its language's glyphs to land (a later one replaces
  // it), and whether a build must start for it though no text noted anything.
  std::string waitingFor;
  std::function<void()> waiting;
  bool due = false;
};
baseLanguages& languages() {
  static baseLanguages l;
  return l;
}

// Adds `tag` (a catalogue language) to the base; false when it was there.
bool addBaseLanguage(baseLanguages& l, const std::string& tag) {
  if (std::find(l.tags.begin(), l.tags.end(), tag) != l.tags.end()) return false;
  l.tags.push_back(tag);
  std::vector<char32_t> out = std::move(l.base);
  if (out.empty()) {
    for (ImWchar cp = 0x20; cp <= 0xFF; ++cp) out.push_back(cp);
    for (char32_t cp : ExtraGlyphs()) out.push_back(cp);
  }
  for (char32_t cp : msg::CodePoints(tag))
    if (cp <= kLastAtlasCodePoint) out.push_back(cp);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  l.base = std::move(out);
  return true;
}

fontPlan planNow() {
  fontPlan plan;
  {
    baseLanguages& l = languages();
    std::lock_guard lock(l.mu);
    if (l.tags.empty()) addBaseLanguage(l, locales::Default().Resolve(locales::CurrentTag()));
    plan.base = l.base;
    plan.languages = l.tags;
    l.due = false;
  }
  GlyphCollector& glyphs = FontGlyphs();
  glyphs.SetBase(plan.base);
  for (size_t i = 0; i < glyphs.FontCount(); ++i) plan.added.push_back(glyphs.Added(i));
  return plan;
}

// Builds `atlas` from the chosen faces for `plan`; touches nothing but its
// arguments, so it runs on any thread.
bool buildAtlas(ImFontAtlas* atlas, const fontPlan& plan, bakedFonts& out) {
  std::map<Weight, std::string> sans = {
      {Weight::Regular, firstExisting({"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                                       "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})},
      {Weight::Medium, firstExisting({"/usr/share/fonts/opentype/inter/Inter-Medium.otf",
                                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})},
      {Weight::SemiBold, firstExisting({"/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
                                        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})},
      {Weight::Bold, firstExisting({"/usr/share/fonts/opentype/inter/Inter-Bold.otf",
                                    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})}};
  const std::string mono = firstExisting({"/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
                                          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"});
  const std::string cjk = firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"});
  // What neither face has (symbols such as ✦, Arabic, Hebrew, …) comes from a
  // face with wide coverage.
  const std::string wide = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  if (sans[Weight::Regular].empty()) return false;

  // The ranges stay where they are until the atlas is built: the font
  // configurations point into them.
  std::deque<ImVector<ImWchar>> ranges;
  auto rangesOf = [&](size_t font) -> const ImWchar* {
    ImFontGlyphRangesBuilder rb;
    for (char32_t cp : plan.base) rb.AddChar(static_cast<ImWchar>(cp));
    if (font < plan.added.size())
      for (char32_t cp : plan.added[font]) rb.AddChar(static_cast<ImWchar>(cp));
    rb.BuildRanges(&ranges.emplace_back());
    return ranges.back().Data;
  };

  atlas->Clear();
  out.fonts.clear();
  out.languages = plan.languages;
  // Each file is mapped once and lent to every font that uses it (marked as
  // the atlas's while it is added, so that ImGui takes the pointer instead of
  // copying the file, then given back, so that ImGui never frees it); the
  // mappings end once the atlas is built and has let go of its input.
  std::map<std::string, std::unique_ptr<mappedFont>> files;
  auto fileOf = [&files](const std::string& path) -> const mappedFont* {
    auto& f = files[path];
    if (!f) f = std::make_unique<mappedFont>(path);
    return f->ok() ? f.get() : nullptr;
  };
  auto addMapped = [&](const std::string& path, float size, const ImFontConfig& cfg,
                       const ImWchar* glyphs) -> ImFont* {
    const mappedFont* file = fileOf(path);
    if (!file) return nullptr;
    ImFontConfig lent = cfg;
    lent.FontDataOwnedByAtlas = true;
    ImFont* f = atlas->AddFontFromMemoryTTF(file->data(), file->size(), size, &lent, glyphs);
    atlas->ConfigData.back().FontDataOwnedByAtlas = false;
    return f;
  };
  const mappedFont* cjkFile = cjk.empty() ? nullptr : fileOf(cjk);
  const int cjkIndex = cjkFile ? cjkFaceIndex(*cjkFile) : 0;
  out.merged = {cjkFile ? cjk : "", cjkIndex, wide};
  auto add = [&](Stack stack, Weight w, const std::string& file, float size) {
    if (file.empty()) return;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    const ImWchar* glyphRanges = rangesOf(out.fonts.size());
    ImFont* f = addMapped(file, size, cfg, glyphRanges);
    if (!f) return;
    if (cjkFile) {
      // The CJK face spends more of its height on ascent and descent than the
      // Latin one: at the same size its ideographs come out as small as the
      // Latin capitals. It is merged at the size that gives its own capitals
      // the Latin face's capital height, so its ideographs keep their
      // proportion to Latin text.
      const float latinCap = capitalShare(*fileOf(file), 0), cjkCap = capitalShare(*cjkFile, cjkIndex);
      ImFontConfig merge;
      merge.MergeMode = true;
      merge.FontNo = cjkIndex;
      merge.OversampleH = 1;
      merge.OversampleV = 1;
      addMapped(cjk, latinCap > 0 && cjkCap > 0 ? size * latinCap / cjkCap : size, merge, glyphRanges);
    }
    if (!wide.empty()) {
      // A code point an earlier face already gave is kept from it.
      ImFontConfig merge;
      merge.MergeMode = true;
      addMapped(wide, size, merge, glyphRanges);
    }
    out.fonts.push_back({stack, w, size, f, file});
  };
  // The default font first: ImGui draws with the first font of the atlas.
  add(Stack::UI, Weight::Regular, sans[Weight::Regular], 12.5f);
  for (float size : {10.5f, 20.f}) add(Stack::UI, Weight::Regular, sans[Weight::Regular], size);
  for (float size : {11.5f, 20.f}) add(Stack::UI, Weight::Medium, sans[Weight::Medium], size);
  add(Stack::UI, Weight::SemiBold, sans[Weight::SemiBold], 10.5f);
  for (size_t i = 0; i < std::size(kMarkdownHeadingSizes); ++i)
    if (i == 0 || kMarkdownHeadingSizes[i] != kMarkdownHeadingSizes[i - 1])
      add(Stack::UI, Weight::SemiBold, sans[Weight::SemiBold], kMarkdownHeadingSizes[i]);
  add(Stack::UI, Weight::Bold, sans[Weight::Bold], 24.f);
  add(Stack::Mono, Weight::Regular, mono, 11.f);
  if (!atlas->FontBuilderIO) atlas->FontBuilderIO = ParallelFontBuilder();
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  const bool built = atlas->Build();
  // The pixels and glyph tables stay; the font files are no longer needed.
  atlas->ClearInputData();
  return built;
}

// The atlas whose fonts `baked` lists, once made. The table points into that
// atlas; an atlas of anybody else's may die while the table is kept.
ImFontAtlas* sharedAtlas = nullptr;

std::vector<std::string>& shownLanguages() {
  static std::vector<std::string> l;
  return l;
}

// Runs the waiting switch once the published atlas holds its language, or
// `anyway` (a build that found no face: there is no better atlas to wait for).
void runWaitingSwitch(bool anyway) {
  std::function<void()> run;
  {
    baseLanguages& l = languages();
    std::lock_guard lock(l.mu);
    if (!l.waiting) return;
    const std::vector<std::string>& held = shownLanguages();
    if (!anyway && std::find(held.begin(), held.end(), l.waitingFor) == held.end()) return;
    run = std::exchange(l.waiting, nullptr);
  }
  run();
}

void publish(bakedFonts&& fonts) {
  baked() = std::move(fonts.fonts);
  merged() = std::move(fonts.merged);
  shownLanguages() = std::move(fonts.languages);
}

}  // namespace

bool BuildFonts(ImFontAtlas* atlas) {
  bakedFonts out;
  const bool built = buildAtlas(atlas, planNow(), out);
  // Without the interface face the atlas was left alone, and so are its fonts.
  if (out.fonts.empty() && !atlas->Fonts.empty()) return false;
  // The shared atlas built again (a test back at the start atlas) has new fonts.
  if (atlas == sharedAtlas) publish(std::move(out));
  return built;
}

GlyphCollector& FontGlyphs() {
  static GlyphCollector g;
  return g;
}

void NoteGlyphs(const ImFont* font, std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
  const std::vector<Baked>& b = baked();
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i].font == font) return FontGlyphs().Note(i, text);
}

namespace {

// Which code points the chosen faces can draw, asked of the same rasteriser
// that bakes them, so that a code point no face has is settled without a
// rebuild. The faces stay mapped: only their character maps are read.
class faceCoverage {
 public:
  bool has(const std::string& path, int index, char32_t cp) {
    if (path.empty()) return false;
    auto [it, fresh] = faces_.try_emplace({path, index});
    face& f = it->second;
    if (fresh) {
      f.file = std::make_unique<mappedFont>(path);
      const auto* data = static_cast<const unsigned char*>(f.file->data());
      const int offset = f.file->ok() ? stbtt_GetFontOffsetForIndex(data, index) : -1;
      f.ok = offset >= 0 && stbtt_InitFont(&f.info, data, offset);
    }
    return f.ok && stbtt_FindGlyphIndex(&f.info, static_cast<int>(cp)) != 0;
  }

 private:
  struct face {
    std::unique_ptr<mappedFont> file;
    stbtt_fontinfo info{};
    bool ok = false;
  };
  std::map<std::pair<std::string, int>, face> faces_;
};

uint64_t fontGeneration = 0;

// The grown atlas: built on a worker from a plan taken between frames, while
// the frames go on drawing with the atlas they have, and moved into the shared
// atlas between frames once it is ready. One build at a time: `atlas` is set
// from the start of a build until it lands.
struct fontGrowth {
  std::thread worker;
  std::atomic<bool> ready{false};
  std::unique_ptr<ImFontAtlas> atlas;
  // Frees the atlas a landing replaced: its pixels and glyph tables take the
  // interface thread milliseconds to give back.
  std::thread retire;
  bakedFonts fonts;
  bool built = false;
  FontBuildTimes times, landedTimes;
  std::mutex wakeLock;
  std::function<void()> wake;
  ~fontGrowth() {
    if (worker.joinable()) worker.join();
    if (retire.joinable()) retire.join();
  }
};
fontGrowth& growth() {
  static fontGrowth g;
  return g;
}

// The build touches no ImGui context. ImGui's allocator still counts each
// allocation into the context current on the interface thread; that count (a
// figure of ImGui's metrics window) is all the worker shares with the frames.
void startGrowth(fontGrowth& g, fontPlan plan) {
  g.ready = false;
  g.atlas = std::make_unique<ImFontAtlas>();
  g.worker = std::thread([&g, a = g.atlas.get(), plan = std::move(plan)] {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    g.built = buildAtlas(a, plan, g.fonts);
    const auto t1 = clock::now();
    // The GL back end uploads the atlas as colour; made here, the copy costs
    // the interface thread nothing.
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    if (g.built) a->GetTexDataAsRGBA32(&px, &w, &h);
    const auto t2 = clock::now();
    g.times = {std::chrono::duration<double, std::milli>(t1 - t0).count(),
               std::chrono::duration<double, std::milli>(t2 - t1).count()};
    g.ready.store(true, std::memory_order_release);
    std::lock_guard lock(g.wakeLock);
    if (g.wake) g.wake();
  });
}

// ImFontAtlas can be neither copied nor moved: its fields are exchanged one by
// one, and the fonts told which atlas holds them now. The contexts keep
// pointing at the same atlas object.
static_assert(IMGUI_VERSION_NUM == 18600, "the fields exchanged are those of ImGui 1.86's ImFontAtlas");
void swapAtlases(ImFontAtlas& a, ImFontAtlas& b) {
  using std::swap;
  swap(a.Flags, b.Flags);
  swap(a.TexID, b.TexID);
  swap(a.TexDesiredWidth, b.TexDesiredWidth);
  swap(a.TexGlyphPadding, b.TexGlyphPadding);
  swap(a.Locked, b.Locked);
  swap(a.TexReady, b.TexReady);
  swap(a.TexPixelsUseColors, b.TexPixelsUseColors);
  swap(a.TexPixelsAlpha8, b.TexPixelsAlpha8);
  swap(a.TexPixelsRGBA32, b.TexPixelsRGBA32);
  swap(a.TexWidth, b.TexWidth);
  swap(a.TexHeight, b.TexHeight);
  swap(a.TexUvScale, b.TexUvScale);
  swap(a.TexUvWhitePixel, b.TexUvWhitePixel);
  a.Fonts.swap(b.Fonts);
  a.CustomRects.swap(b.CustomRects);
  a.ConfigData.swap(b.ConfigData);
  swap(a.TexUvLines, b.TexUvLines);
  swap(a.FontBuilderIO, b.FontBuilderIO);
  swap(a.FontBuilderFlags, b.FontBuilderFlags);
  swap(a.PackIdMouseCursors, b.PackIdMouseCursors);
  swap(a.PackIdLines, b.PackIdLines);
  for (ImFont* f : a.Fonts) f->ContainerAtlas = &a;
  for (ImFont* f : b.Fonts) f->ContainerAtlas = &b;
}

}  // namespace

bool GrowFonts(ImFontAtlas* atlas) {
  assert(atlas == sharedAtlas && "only the shared atlas grows: the picked fonts are its");
  GlyphCollector& glyphs = FontGlyphs();
  const bool due = glyphs.Tick();
  fontGrowth& g = growth();
  bool landed = false;
  // The atlas may hold the language already, built again by BuildFonts.
  runWaitingSwitch(false);
  if (g.atlas) {
    if (!g.ready.load(std::memory_order_acquire)) return false;
    if (g.worker.joinable()) g.worker.join();
    assert(!atlas->Locked && "the atlas grows between frames, never inside one");
    // A build that found no face leaves the atlas as it is.
    if (g.built) {
      swapAtlases(*atlas, *g.atlas);
      publish(std::move(g.fonts));
      ++fontGeneration;
      landed = true;
      // Kept apart: the next build may start in this same turn.
      g.landedTimes = g.times;
    }
    runWaitingSwitch(!g.built);
    // The atlas it replaced goes with its fonts: nothing holds them past a
    // frame. The one before it was freed long since.
    if (g.retire.joinable()) g.retire.join();
    g.retire = std::thread([old = std::move(g.atlas)]() mutable { old.reset(); });
  }
  // A language switched to bakes its glyphs at once, without the frames of
  // waiting that gather streamed text.
  bool baseGrew = false;
  {
    baseLanguages& l = languages();
    std::lock_guard lock(l.mu);
    baseGrew = std::exchange(l.due, false);
  }
  if (!due && !baseGrew) return landed;
  static faceCoverage coverage;
  const bool grew = due && glyphs.Settle([](size_t font, char32_t cp) {
    const std::vector<Baked>& b = baked();
    const mergedFaces& m = merged();
    return (font < b.size() && coverage.has(b[font].file, 0, cp)) || coverage.has(m.cjk, m.cjkIndex, cp) ||
           coverage.has(m.wide, 0, cp);
  });
  // What was noted while the last build ran is built next, as soon as it is due.
  if (grew || baseGrew) startGrowth(g, planNow());
  return landed;
}

void WhenGlyphsHold(std::string_view language, std::function<void()> then) {
  const std::string tag = locales::Default().Resolve(language);
  {
    baseLanguages& l = languages();
    std::lock_guard lock(l.mu);
    // A later switch replaces one still waiting, whichever lands first.
    l.waiting = nullptr;
    const std::vector<std::string>& held = shownLanguages();
    const bool shown = std::find(held.begin(), held.end(), tag) != held.end();
    // Without the shared atlas no frame draws with it: nothing to wait for.
    if (!shown && sharedAtlas) {
      if (addBaseLanguage(l, tag)) l.due = true;
      l.waitingFor = tag;
      l.waiting = std::move(then);
      return;
    }
  }
  then();
}

bool FontsGrowing() { return growth().atlas != nullptr; }

void WaitFontGrowth() {
  fontGrowth& g = growth();
  if (g.worker.joinable()) g.worker.join();
}

FontBuildTimes LastFontBuild() { return growth().landedTimes; }

void SetFontGrowthWake(std::function<void()> wake) {
  fontGrowth& g = growth();
  std::lock_guard lock(g.wakeLock);
  g.wake = std::move(wake);
}

uint64_t FontGeneration() { return fontGeneration; }

namespace {

struct startedFonts {
  std::thread worker;
  ImFontAtlas* atlas = nullptr;
  bakedFonts fonts;  // the atlas's, handed out once it is made the shared one
  ~startedFonts() {
    if (worker.joinable()) worker.join();
    delete atlas;
  }
};
startedFonts& started() {
  static startedFonts s;
  return s;
}

}  // namespace

void StartFontBuild() {
  startedFonts& s = started();
  if (s.worker.joinable() || s.atlas) return;
  // No ImGui context exists until the atlas is taken: ImGui's allocator then
  // counts into no context from this thread.
  s.atlas = new ImFontAtlas();
  s.worker = std::thread([a = s.atlas, &fonts = s.fonts] {
    if (!buildAtlas(a, planNow(), fonts)) a->AddFontDefault();
    // The colour copy the GL back end uploads, made here as for a grown atlas:
    // on the interface thread it stood between the window and its first frame.
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    a->GetTexDataAsRGBA32(&px, &w, &h);
  });
}

ImFontAtlas* TakeStartedFonts() {
  startedFonts& s = started();
  if (s.worker.joinable()) s.worker.join();
  s.fonts = {};
  return std::exchange(s.atlas, nullptr);
}

ImFontAtlas* MakeSharedFonts() {
  assert(!sharedAtlas && "the shared atlas is made once");
  startedFonts& s = started();
  if (s.worker.joinable()) s.worker.join();
  ImFontAtlas* a = std::exchange(s.atlas, nullptr);
  bakedFonts fonts = std::move(s.fonts);
  if (!a) {
    a = new ImFontAtlas();
    if (!buildAtlas(a, planNow(), fonts)) a->AddFontDefault();
  }
  sharedAtlas = a;
  publish(std::move(fonts));
  return a;
}

FontPick PickFont(Stack stack, float size, Weight weight) {
  if (stack == Stack::Display) stack = Stack::UI;
  const Baked* best = nullptr;
  auto score = [&](const Baked& b) {
    float s = std::abs(b.size - size);
    if (b.weight != weight) s += 100 + 10 * std::abs(static_cast<int>(b.weight) - static_cast<int>(weight));
    return s;
  };
  for (const Baked& b : baked()) {
    if (b.stack != stack) continue;
    if (!best || score(b) < score(*best)) best = &b;
  }
  if (!best)
    for (const Baked& b : baked())
      if (!best || std::abs(b.size - size) < std::abs(best->size - size)) best = &b;
  if (!best) return {};
  return {best->font, size / best->size};
}

// ---- brand logos ----

namespace {

float segDist(float px, float py, float ax, float ay, float bx, float by) {
  float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.f, 1.f);
  float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// The brand mark on its 24-unit box: a quill-like stroke sweeping up to the
// right, and a dot at its foot.
void renderMark(Logo& logo, Color mark, Color dot) {
  const int n = 96;
  const float k = n / 24.f;
  static const float pts[][2] = {{6, 18}, {8.5f, 12.5f}, {12, 8.5f}, {17, 5.5f}, {18.5f, 6.5f},
                                 {16, 10.5f}, {12, 14}, {8, 16.5f}};
  logo.W = logo.H = n;
  logo.RGBA.assign(static_cast<size_t>(n * n * 4), 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float px = (x + 0.5f) / k, py = (y + 0.5f) / k;
      float d = 1e9f;
      for (size_t i = 0; i + 1 < std::size(pts); ++i)
        d = std::min(d, segDist(px, py, pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]));
      float a = std::clamp((1.4f - d) * k + 0.5f, 0.f, 1.f);
      float dd = std::hypot(px - 17.5f, py - 17.5f);
      float ad = std::clamp((2.2f - dd) * k + 0.5f, 0.f, 1.f);
      Color c = ad > 0 ? dot : mark;
      float alpha = std::max(a, ad);
      size_t o = static_cast<size_t>((y * n + x) * 4);
      logo.RGBA[o] = c.R;
      logo.RGBA[o + 1] = c.G;
      logo.RGBA[o + 2] = c.B;
      logo.RGBA[o + 3] = static_cast<uint8_t>(alpha * 255 + 0.5f);
    }
}

}  // namespace

Logo& brandLogoImage(bool dark) {
  static Logo light, darkLogo;
  return dark ? darkLogo : light;
}

void DecodeBrandLogos() {
  renderMark(brandLogoImage(false), ParseHex("#1b365d"), ParseHex("#d2603a"));
  renderMark(brandLogoImage(true), ParseHex("#f5f4ed"), ParseHex("#d2603a"));
}

}  // namespace fq::views

namespace fq::views {

bool brandLogo(bool dark, float size, Color fallbackTint) {
  const Logo& logo = brandLogoImage(dark);
  if (logo.Texture) {
    ImGui::Image(reinterpret_cast<ImTextureID>(logo.Texture), ImVec2(size, size));
    return true;
  }
  ImVec2 pos = ImGui::GetCursorScreenPos();
  drawIcon(ImGui::GetWindowDrawList(), "iconBrandMark", pos, size, fallbackTint.U32());
  ImGui::Dummy(ImVec2(size, size));
  return false;
}

}  // namespace fq::views
