// Diff lines as every viewer draws them: colours, the code text runs laid out
// by display cells, the unified line's gutter and the widths the rows take.
#include "views/ui/diff_text.h"

#include <algorithm>
#include <cfloat>

#include "base/text.h"
#include "views/ui/format.h"
#include "views/ui/widgets.h"

namespace fq::views {

Color addBackground(const Theme& th) { return ParseHex(th.Dark ? "#12261A" : "#E6FFEC"); }
Color delBackground(const Theme& th) { return ParseHex(th.Dark ? "#2D1214" : "#FFEBE9"); }
Color wordHighlight(const Theme& th, char kind) {
  if (kind == '-') return ParseHex(th.Dark ? "#6E2F2F" : "#FFADA8");
  return ParseHex(th.Dark ? "#1F6A3A" : "#ABF2BC");
}
Color hunkBackground(const Theme& th) { return ParseHex(th.Dark ? "#1B2433" : "#EFF4FF"); }

namespace {

ImFont* monoFont(float size, float& scale) {
  FontPick f = PickFont(Stack::Mono, size);
  scale = f.scale;
  return f.font ? f.font : ImGui::GetFont();
}

// Unified row: two number columns of 48, the marker of 18 and 4 of padding.
constexpr float kUnifiedGutter = 48 + 48 + 18 + 4;
}  // namespace

// Numbers and markers sit on the first text line: a row's middle, or the first
// wrapped line below the 3 pixels of padding.
float diffNumberTop(bool wrap) {
  const float line = wrap ? kDiffCodeSize * 1.5f : kDiffRowHeight;
  return (wrap ? 3 : 0) + (line - kDiffNumberSize) / 2 - 1;
}

float monoCellWidth(float size) {
  if (!ImGui::GetCurrentContext()) return size * 0.6f;
  float scale = 1;
  ImFont* f = monoFont(size, scale);
  return f->CalcTextSizeA(size, FLT_MAX, 0, "0").x;
}

std::pair<float, float> diffTextWidth(const diffExtras& extras) {
  return {widestMonoWidth({extras.WidestLine}, kDiffCodeSize), widestMonoWidth({extras.WidestHeader}, kDiffNumberSize)};
}

float unifiedTextWidth(float rowWidth) { return std::max(rowWidth - kUnifiedGutter - 8, 1.f); }
float splitTextWidth(float rowWidth) { return std::max((rowWidth - kSplitGutter) / 2 - kSplitCellGutter - 4, 1.f); }

namespace {

// Lays out the spans that `each` hands to its callback (text and background,
// none for a plain span) from `pos`; returns the number of lines drawn.
template <class Each>
int drawSpans(ImDrawList* dl, ImVec2 pos, const codeRunStyle& st, Each each) {
  float scale = 1;
  ImFont* font = monoFont(st.size, scale);
  const float cell = monoCellWidth(st.size);
  const float lineH = st.lineHeight > 0 ? st.lineHeight : st.size + 4;
  const ImVec4 clip = dl->_ClipRectStack.Size ? dl->_ClipRectStack.back() : ImVec4(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX);
  const float rounding = st.wrapCols > 0 ? 0 : 2;
  const float textDy = (lineH - st.size) / 2;
  int at = 0, line = 0;
  bool past = false;  // without wrapping nothing right of the clip can show
  auto x = [&](int c) { return pos.x + static_cast<float>(c) * cell; };
  auto y = [&] { return pos.y + static_cast<float>(line) * lineH; };
  // One piece: bytes [b, e) starting at cell `from`, `cells` wide.
  auto piece = [&](std::string_view s, size_t b, size_t e, int from, int cells, const Color* bg) {
    if (cells <= 0) return;
    const float x0 = x(from), x1 = x(from + cells), y0 = y();
    if (x1 < clip.x || x0 > clip.z || y0 > clip.w || y0 + lineH < clip.y) return;
    if (bg) dl->AddRectFilled(ImVec2(x0, y0 + 1), ImVec2(x1, y0 + lineH - 1), col(*bg), rounding);
    if (e <= b) return;
    NoteGlyphs(font, s.substr(b, e - b));
    dl->AddText(font, st.size, ImVec2(x0, y0 + textDy), col(st.text), s.data() + b, s.data() + e);
  };
  auto span = [&](std::string_view s, const Color* bg) {
    if (past) return;
    size_t runStart = 0;
    int runCol = at;
    for (size_t i = 0; i < s.size();) {
      base::Rune r = base::DecodeRune(s, i);
      const size_t n = r.size > 0 ? static_cast<size_t>(r.size) : 1;
      const int w = r.cp == '\t' ? 8 : wideRune(r.cp) ? 2 : 1;
      if (st.wrapCols > 0 && at + w > st.wrapCols && at > 0) {
        piece(s, runStart, i, runCol, at - runCol, bg);
        ++line;
        at = 0;
        runStart = i;
        runCol = 0;
      }
      if (r.cp == '\t') {
        piece(s, runStart, i, runCol, at - runCol, bg);
        piece(s, i, i, at, w, bg);  // the tab's background only
        at += w;
        i += n;
        runStart = i;
        runCol = at;
        continue;
      }
      at += w;
      i += n;
      if (st.wrapCols == 0 && x(runCol) > clip.z) {
        past = true;
        return;
      }
    }
    piece(s, runStart, s.size(), runCol, at - runCol, bg);
  };
  each(span);
  return line + 1;
}

}  // namespace

int drawCodeRuns(ImDrawList* dl, ImVec2 pos, std::string_view text, const model::WordRanges& words,
                 const codeRunStyle& st) {
  return drawSpans(dl, pos, st, [&](auto& span) {
    if (words.empty()) span(text, nullptr);
    else
      for (const model::WordRange& w : words) {
        const size_t from = std::min<size_t>(w.From, text.size()), to = std::min<size_t>(w.To, text.size());
        if (to > from) span(text.substr(from, to - from), w.Changed ? &st.highlight : nullptr);
      }
  });
}

int drawCodeRuns(ImDrawList* dl, ImVec2 pos, std::string_view text, const std::vector<codeRun>& runs,
                 const codeRunStyle& st) {
  return drawSpans(dl, pos, st, [&](auto& span) {
    for (const codeRun& r : runs)
      span(text.substr(static_cast<size_t>(r.from), static_cast<size_t>(r.to - r.from)),
           r.background ? &*r.background : nullptr);
  });
}

ImVec2 unifiedLineGutter(const Theme& theme, char kind, int oldNo, int newNo, float width, float height, bool wrap) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const Color bg = kind == '+' ? addBackground(theme) : kind == '-' ? delBackground(theme) : p.Background;
  const Color marker = kind == '+' ? p.Success : kind == '-' ? p.Danger : p.TextFaint;
  const float bottom = o.y + height;
  // A context line is on the list's own colour, the page's: painted, it would
  // only fill its row once more.
  if (kind == '+' || kind == '-') dl->AddRectFilled(o, ImVec2(o.x + width, bottom), col(bg));
  const float top = o.y + diffNumberTop(wrap);
  auto number = [&](float x, int n) {
    dl->AddLine(ImVec2(x + 47, o.y), ImVec2(x + 47, bottom), col(p.BorderSoft));
    if (n <= 0) return;
    const std::string s = std::to_string(n);
    const float tw = textSize(s, kDiffNumberSize, Stack::Mono).x;
    drawTextAt(dl, ImVec2(x + 48 - 10 - tw, top), s, kDiffNumberSize, p.TextMuted, Stack::Mono);
  };
  number(o.x, oldNo);
  number(o.x + 48, newNo);
  const char mk[2] = {kind ? kind : ' ', 0};
  const float mw = textSize(mk, kDiffNumberSize, Stack::Mono).x;
  drawTextAt(dl, ImVec2(o.x + 96 + (18 - mw) / 2, top), mk, kDiffNumberSize, marker, Stack::Mono);
  return ImVec2(o.x + 96 + 18 + 4, o.y);
}

codeRunStyle codeTextStyle(const Theme& theme, char kind, float size, float width, bool wrap, ImVec2& min) {
  codeRunStyle st;
  st.size = size;
  st.text = frame().pal.Text;
  st.highlight = wordHighlight(theme, kind);
  if (wrap) {
    st.lineHeight = size * 1.5f;
    st.wrapCols = std::max(static_cast<int>(width / monoCellWidth(size)), 1);
    min.y += 3;
  } else {
    st.lineHeight = kDiffRowHeight;
  }
  return st;
}

}  // namespace fq::views
