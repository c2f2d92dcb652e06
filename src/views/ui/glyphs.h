// The code points the font atlas lacks: noted from the text the screens draw,
// batched for the next rebuild, and remembered once no face can draw them.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

struct ImGuiListClipper;

namespace fq::views {

// ImGui indexes glyphs by 16 bits: text past the Basic Multilingual Plane is
// drawn as the replacement character whatever the faces hold.
inline constexpr char32_t kLastAtlasCodePoint = 0xFFFF;

// One collector serves the shared atlas; each of its fonts (by index in the
// atlas's baked list) grows on its own, so an ideograph shown only in commit
// subjects is baked at that one size, not at every size of every stack.
class GlyphCollector {
 public:
  // Text streams in over several frames (a history page, an agent's answer):
  // waiting a few frames between rebuilds gathers it into one.
  static constexpr uint64_t kFramesBetweenRebuilds = 6;

  // The code points every font is built with before anything is noted.
  void SetBase(const std::vector<char32_t>& codePoints);
  // Notes the code points of `utf8` that font `font` lacks and that are not
  // settled yet. ASCII text costs one comparison a byte.
  void Note(size_t font, std::string_view utf8) {
    for (size_t i = 0; i < utf8.size(); ++i)
      if (static_cast<unsigned char>(utf8[i]) >= 0x80) return noteFrom(font, utf8, i);
  }
  bool Pending() const { return pending_ > 0; }
  // One frame has passed; true when a rebuild is due: something is pending
  // and the last rebuild lies far enough back.
  bool Tick();
  // Settles the pending code points: those `covers` says a face of the font
  // can draw join the font's additions, the others are remembered as having
  // no glyph and are never noted again. True when a font gained one, so the
  // atlas must be rebuilt.
  bool Settle(const std::function<bool(size_t font, char32_t cp)>& covers);
  // What font `font` holds beyond the base, sorted.
  const std::vector<char32_t>& Added(size_t font) const;
  // How many fonts have noted something: the indexes Added may answer for.
  size_t FontCount() const { return fonts_.size(); }
  bool NoGlyph(size_t font, char32_t cp) const;
  // Forgets everything but the base.
  void Clear();

 private:
  struct fontGlyphs {
    std::bitset<kLastAtlasCodePoint + 1> known, noGlyph;
    std::vector<char32_t> pending, added;
  };
  void noteFrom(size_t font, std::string_view utf8, size_t from);
  fontGlyphs& fontAt(size_t font);

  std::bitset<kLastAtlasCodePoint + 1> base_;
  std::vector<std::unique_ptr<fontGlyphs>> fonts_;
  size_t pending_ = 0;
  uint64_t frame_ = 0, lastRebuild_ = 0;
  bool rebuilt_ = false;
};

// The text ImGui's own widgets draw (labels, menus, tooltips, input fields)
// reaches no helper of ours: it is captured through ImGui's text log while a
// frame is built and noted against the font it was drawn in. Begin after
// NewFrame; flush before a font is pushed or popped and before Render.
void BeginLabelCapture();
void FlushLabelCapture();

// ImGuiListClipper::Step for every clipped list: ImGui hands out all the rows
// while its text log is open, and the label capture keeps it open all frame,
// so the rows in view are worked out with the log set aside; the rows drawn
// are still captured.
bool StepClipper(ImGuiListClipper& clipper);

}  // namespace fq::views
