// Design tokens: the light and dark palettes, the frame theme built from them
// each frame, the font stacks and the brand logo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/settings.h"

struct ImFont;
struct ImFontAtlas;

namespace fq::views {

class GlyphCollector;

struct Color {
  uint8_t R = 0, G = 0, B = 0, A = 255;
  uint32_t U32() const { return uint32_t(R) | uint32_t(G) << 8 | uint32_t(B) << 16 | uint32_t(A) << 24; }
  Color WithAlpha(float a) const { return Color{R, G, B, static_cast<uint8_t>(static_cast<float>(A) * a + 0.5f)}; }
  friend bool operator==(const Color&, const Color&) = default;
};

// Parses "#rrggbb" (or "#rrggbbaa"); a malformed literal is a programming error.
Color ParseHex(std::string_view hex);

struct designPalette {
  Color Background, Surface, SurfaceWarm, Chrome, ChromeAlt, Hover, Text, TextSoft, TextMuted, TextFaint,
      Border, BorderSoft, BorderStrong, Accent, AccentHover, AccentPressed, AccentText, AccentSoft, Success,
      Warning, Danger, AddWash, DelWash, WarnWash, DangerWash, InfoWash, Selection, Focus, Shadow;
};

const designPalette& lightPalette();
const designPalette& darkPalette();

// One widget as the last frame drew it; ImGui has no accessibility tree, so
// tests and screenshot checks read this instead.
struct ProbeItem {
  std::string Label;
  float X = 0, Y = 0, W = 0, H = 0;
  bool Enabled = true;
  std::string Color;  // the palette token of its text or fill, when it has one
};

// The frame theme: colour roles, radius, spacing and font size of one frame.
struct Theme {
  bool Dark = false;
  Color Bg, Surface, SurfaceHover, SurfacePressed, Border, Text, TextMuted, Accent, AccentHover, AccentPressed,
      AccentText, Danger, Warning, Success, Selection, Focus, Inverse, InverseText, ScrollThumb;
  float ScrollbarWidth = 6;
  float Radius = 6;
  float FontSize = 12.5f;
  float Spacing = 4;
  std::string FontFamily;
};

designPalette palette(const Theme& th);
// How strongly a disabled control is drawn: the shared buttons and ImGui's own widgets alike.
inline constexpr float kDisabledAlpha = 0.5f;
// Builds the frame's theme from the settings, keeping the dark flag of `current`,
// and installs it on the current ImGui context when there is one.
Theme applyTheme(const Theme& current, const config::Settings& s, bool install = true);
std::string nextTheme(std::string_view theme);

// The softened accent of the search dialogs (the command palette, quick
// open) on the frame theme while the guard lives; the theme comes back when
// it goes, also on an early exit.
class softAccent {
 public:
  softAccent(Theme& theme, const designPalette& p);
  ~softAccent() { theme_ = saved_; }
  softAccent(const softAccent&) = delete;
  softAccent& operator=(const softAccent&) = delete;

 private:
  Theme& theme_;
  Theme saved_;
};

// Font stacks and weights as the interface asks for them.
enum class Stack { UI, Display, Mono };
enum class Weight { Regular, Medium, SemiBold, Bold };

// The families of the two named stacks, as one comma-joined list.
extern const std::string_view kDisplayStack;
extern const std::string_view kMonoStack;

// Builds an atlas of the interface sans and the monospace face, each merged
// with the CJK face and a face of wide coverage, for the code points the
// catalogue uses and those each font's text brought so far. Returns false when
// no usable face file was found (ImGui's own font is used then). PickFont hands
// out the fonts of the shared atlas only: building any other atlas (a test's, a
// bench's) changes nothing it picks, so no picked font outlives its atlas.
bool BuildFonts(ImFontAtlas* atlas);
// The shared atlas, made once: the one StartFontBuild began, or one built
// now; from then on PickFont hands out its fonts. SharedFontAtlas's.
ImFontAtlas* MakeSharedFonts();
// Notes the code points of `text` that `font` lacks, for the atlas's next
// growth; text in a font the atlas did not bake is ignored.
void NoteGlyphs(const ImFont* font, std::string_view text);
// Between frames, once a frame. When noted code points are due and no build
// runs, starts building the grown atlas on a worker thread from the faces of
// `atlas` (built by BuildFonts); the frames meanwhile draw with the atlas they
// have. When that build is ready, moves it into `atlas` and returns true: the
// fonts are new objects (PickFont hands them out) and every window uploads
// the atlas's texture again before its next frame.
bool GrowFonts(ImFontAtlas* atlas);
// Runs `then` once the shared atlas holds the glyphs of `language`'s messages:
// at once when it does (or when there is no shared atlas), else between
// frames, when the atlas grown by them lands. A switch of the interface's
// language goes through it, so that no frame shows the new language's text
// without its glyphs. A call replaces an earlier one still waiting.
void WhenGlyphsHold(std::string_view language, std::function<void()> then);
// Whether a grown atlas is being built or waits for the next GrowFonts.
bool FontsGrowing();
// Waits until the grown atlas being built is ready; it lands at the next GrowFonts.
void WaitFontGrowth();
// What the grown atlas that landed last cost its worker, in milliseconds: the
// build, and the colour copy of its pixels that the GL back end uploads.
struct FontBuildTimes {
  double Build = 0, Colour = 0;
};
FontBuildTimes LastFontBuild();
// Called from the worker when a grown atlas is ready, so that a waiting frame
// loop turns and lands it; empty for none.
void SetFontGrowthWake(std::function<void()> wake);
// Raised by each growth; a window that uploaded the texture at an older one
// uploads it again.
uint64_t FontGeneration();
// The collector behind NoteGlyphs and GrowFonts.
GlyphCollector& FontGlyphs();
// Builds the shared atlas on a thread of its own, so that the start-up's other
// steps (the window system, the first window's GL context) run beside it.
// Once: later calls do nothing.
void StartFontBuild();
// The atlas StartFontBuild began, waited for (BuildFonts's, or ImGui's own
// font when no face was found); null when none was started or it was taken.
// Taken here, it is not the shared atlas: PickFont hands out none of its fonts.
ImFontAtlas* TakeStartedFonts();
// The baked font nearest to the request and the scale that brings it to `size`.
struct FontPick {
  ImFont* font = nullptr;
  float scale = 1;
};
FontPick PickFont(Stack stack, float size, Weight weight = Weight::Regular);
// The sizes of markdown's six heading levels over its 13-pixel text, each
// baked into the atlas in the headings' weight: a scaled glyph draws blurred.
inline constexpr float kMarkdownHeadingSizes[6] = {22, 18, 15.5f, 13.5f, 13, 13};
// Code points that the atlas must hold beyond the catalogue's.
const std::u32string& ExtraGlyphs();

// The decoded brand logos (96 by 96 RGBA), present once DecodeBrandLogos ran.
struct Logo {
  int W = 0, H = 0;
  std::basic_string<uint8_t> RGBA;
  uintptr_t Texture = 0;  // filled by the window that uploads it
};
Logo& brandLogoImage(bool dark);
void DecodeBrandLogos();
// Draws the logo for the theme at the cursor, `size` pixels square; without an
// uploaded image the vector mark stands in, tinted by `fallbackTint`. Returns
// whether the image was used.
bool brandLogo(bool dark, float size, Color fallbackTint);

}  // namespace fq::views
