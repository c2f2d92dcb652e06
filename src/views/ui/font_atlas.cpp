// The shared font atlas: the one the start-up began building, or a new one;
// and the builder that makes atlases on several threads.
#include "views/ui/font_atlas.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "views/ui/design.h"

namespace fq::views {

ImFontAtlas* SharedFontAtlas() {
  static ImFontAtlas* atlas = MakeSharedFonts();
  return atlas;
}

namespace {

// One font file's part of the atlas: the code points it gives its font.
struct source {
  stbtt_fontinfo info{};
  const ImWchar* ranges = nullptr;  // pairs of first and last code point, ending in 0
  int dst = -1;
  int highest = 0;
  std::vector<int> codepoints;  // ascending, each drawn by this file and by no earlier source of its font
  std::vector<stbrp_rect> rects;
  std::vector<stbtt_packedchar> packed;
  float scale = 0;
};

// Runs work(0..n-1) on up to `threads` threads, the calling one among them.
void parallelFor(size_t n, const std::function<void(size_t)>& work) {
  const size_t threads = std::min<size_t>({n, std::max(1u, std::thread::hardware_concurrency()), 8});
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) work(i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (auto& t : pool) t.join();
}

// A run of one source's glyphs, the unit of the parallel steps: a large
// font's glyphs take as long as several small fonts.
struct chunk {
  size_t src;
  size_t begin, end;
};

std::vector<chunk> chunksOf(const std::vector<source>& sources) {
  constexpr size_t kGlyphs = 48;
  std::vector<chunk> out;
  for (size_t s = 0; s < sources.size(); ++s)
    for (size_t b = 0; b < sources[s].codepoints.size(); b += kGlyphs)
      out.push_back({s, b, std::min(b + kGlyphs, sources[s].codepoints.size())});
  return out;
}

// The steps and arithmetic of ImGui's own stb_truetype builder, which the
// atlas must equal; only the measuring and the rasterising, each glyph on
// its own, are spread over threads.
bool buildInParallel(ImFontAtlas* atlas) {
  IM_ASSERT(atlas->ConfigData.Size > 0);
  ImFontAtlasBuildInit(atlas);
  atlas->TexID = (ImTextureID) nullptr;
  atlas->TexWidth = atlas->TexHeight = 0;
  atlas->TexUvScale = ImVec2(0.0f, 0.0f);
  atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
  atlas->ClearTexData();

  std::vector<source> sources(static_cast<size_t>(atlas->ConfigData.Size));
  std::vector<int> dstHighest(static_cast<size_t>(atlas->Fonts.Size), 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    source& s = sources[i];
    ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
    for (int f = 0; f < atlas->Fonts.Size && s.dst == -1; ++f)
      if (cfg.DstFont == atlas->Fonts[f]) s.dst = f;
    if (s.dst == -1) return false;
    const auto* data = static_cast<const unsigned char*>(cfg.FontData);
    const int offset = stbtt_GetFontOffsetForIndex(data, cfg.FontNo);
    if (offset < 0 || !stbtt_InitFont(&s.info, data, offset)) return false;
    s.ranges = cfg.GlyphRanges ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
    for (const ImWchar* r = s.ranges; r[0] && r[1]; r += 2) s.highest = std::max(s.highest, static_cast<int>(r[1]));
    int& dh = dstHighest[static_cast<size_t>(s.dst)];
    dh = std::max(dh, s.highest);
  }

  // Which code points each file has, asked of every file at once; then, in
  // the sources' order, a code point goes to the first source of its font
  // that has it. Bytes, not bits, and only the ranges walked: the ranges hold
  // a few hundred code points up to U+FFFD, and the unoptimised test build
  // spent most of an atlas's building stepping bit by bit over the gaps.
  std::vector<std::vector<char>> has(sources.size());
  parallelFor(sources.size(), [&](size_t i) {
    has[i].assign(static_cast<size_t>(sources[i].highest) + 1, 0);
    for (const ImWchar* r = sources[i].ranges; r[0] && r[1]; r += 2)
      for (unsigned int cp = r[0]; cp <= r[1]; ++cp)
        if (stbtt_FindGlyphIndex(&sources[i].info, static_cast<int>(cp))) has[i][cp] = 1;
  });
  std::vector<std::vector<char>> taken(dstHighest.size());
  for (size_t d = 0; d < dstHighest.size(); ++d) taken[d].assign(static_cast<size_t>(dstHighest[d]) + 1, 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    source& s = sources[i];
    std::vector<char>& dst = taken[static_cast<size_t>(s.dst)];
    for (const ImWchar* r = s.ranges; r[0] && r[1]; r += 2)
      for (unsigned int cp = r[0]; cp <= r[1]; ++cp)
        if (!dst[cp] && has[i][cp]) {
          dst[cp] = 1;
          s.codepoints.push_back(static_cast<int>(cp));
        }
    // In ascending order, as ImGui's builder lists them, whatever the ranges' order.
    std::sort(s.codepoints.begin(), s.codepoints.end());
    s.rects.assign(s.codepoints.size(), stbrp_rect{});
    s.packed.assign(s.codepoints.size(), stbtt_packedchar{});
    const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
    s.scale = cfg.SizePixels > 0 ? stbtt_ScaleForPixelHeight(&s.info, cfg.SizePixels)
                                 : stbtt_ScaleForMappingEmToPixels(&s.info, -cfg.SizePixels);
  }
  has.clear();
  taken.clear();

  // Each glyph's box: for outlines in CFF as costly as half its rasterising.
  const std::vector<chunk> chunks = chunksOf(sources);
  const int padding = atlas->TexGlyphPadding;
  parallelFor(chunks.size(), [&](size_t c) {
    source& s = sources[chunks[c].src];
    const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(chunks[c].src)];
    for (size_t g = chunks[c].begin; g < chunks[c].end; ++g) {
      int x0, y0, x1, y1;
      const int glyph = stbtt_FindGlyphIndex(&s.info, s.codepoints[g]);
      stbtt_GetGlyphBitmapBoxSubpixel(&s.info, glyph, s.scale * static_cast<float>(cfg.OversampleH),
                                      s.scale * static_cast<float>(cfg.OversampleV), 0, 0, &x0, &y0, &x1, &y1);
      s.rects[g].w = static_cast<stbrp_coord>(x1 - x0 + padding + cfg.OversampleH - 1);
      s.rects[g].h = static_cast<stbrp_coord>(y1 - y0 + padding + cfg.OversampleV - 1);
    }
  });
  int surface = 0;
  for (const source& s : sources)
    for (const stbrp_rect& r : s.rects) surface += r.w * r.h;

  const int surfaceSqrt = static_cast<int>(ImSqrt(static_cast<float>(surface))) + 1;
  atlas->TexHeight = 0;
  if (atlas->TexDesiredWidth > 0)
    atlas->TexWidth = atlas->TexDesiredWidth;
  else
    atlas->TexWidth = (surfaceSqrt >= 4096 * 0.7f)   ? 4096
                      : (surfaceSqrt >= 2048 * 0.7f) ? 2048
                      : (surfaceSqrt >= 1024 * 0.7f) ? 1024
                                                     : 512;

  // Packing is one pass over the sources in order, as ImGui's is.
  const int kTexHeightMax = 1024 * 32;
  stbtt_pack_context spc = {};
  stbtt_PackBegin(&spc, nullptr, atlas->TexWidth, kTexHeightMax, 0, atlas->TexGlyphPadding, nullptr);
  ImFontAtlasBuildPackCustomRects(atlas, spc.pack_info);
  for (source& s : sources) {
    if (s.codepoints.empty()) continue;
    stbrp_pack_rects(static_cast<stbrp_context*>(spc.pack_info), s.rects.data(), static_cast<int>(s.rects.size()));
    for (const stbrp_rect& r : s.rects)
      if (r.was_packed) atlas->TexHeight = std::max(atlas->TexHeight, r.y + r.h);
  }

  atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? (atlas->TexHeight + 1)
                                                                          : ImUpperPowerOfTwo(atlas->TexHeight);
  atlas->TexUvScale = ImVec2(1.0f / static_cast<float>(atlas->TexWidth), 1.0f / static_cast<float>(atlas->TexHeight));
  const size_t pixels = static_cast<size_t>(atlas->TexWidth) * static_cast<size_t>(atlas->TexHeight);
  atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels));
  std::memset(atlas->TexPixelsAlpha8, 0, pixels);
  spc.pixels = atlas->TexPixelsAlpha8;
  spc.height = atlas->TexHeight;

  // Every glyph goes to its own packed rectangle, so the runs rasterise side
  // by side; each has its own copy of the context, whose oversampling the
  // rasteriser sets while it works.
  parallelFor(chunks.size(), [&](size_t c) {
    source& s = sources[chunks[c].src];
    const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(chunks[c].src)];
    stbtt_pack_context mine = spc;
    stbtt_pack_range range{};
    range.font_size = cfg.SizePixels;
    range.first_unicode_codepoint_in_range = 0;
    range.array_of_unicode_codepoints = s.codepoints.data() + chunks[c].begin;
    range.num_chars = static_cast<int>(chunks[c].end - chunks[c].begin);
    range.chardata_for_range = s.packed.data() + chunks[c].begin;
    range.h_oversample = static_cast<unsigned char>(cfg.OversampleH);
    range.v_oversample = static_cast<unsigned char>(cfg.OversampleV);
    stbtt_PackFontRangesRenderIntoRects(&mine, &s.info, &range, 1, s.rects.data() + chunks[c].begin);
    if (cfg.RasterizerMultiply != 1.0f) {
      unsigned char table[256];
      ImFontAtlasBuildMultiplyCalcLookupTable(table, cfg.RasterizerMultiply);
      for (size_t g = chunks[c].begin; g < chunks[c].end; ++g) {
        const stbrp_rect& r = s.rects[g];
        if (r.was_packed)
          ImFontAtlasBuildMultiplyRectAlpha8(table, atlas->TexPixelsAlpha8, r.x, r.y, r.w, r.h, atlas->TexWidth);
      }
    }
  });
  stbtt_PackEnd(&spc);

  for (size_t i = 0; i < sources.size(); ++i) {
    source& s = sources[i];
    if (s.codepoints.empty()) continue;
    ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
    ImFont* dst = cfg.DstFont;
    const float fontScale = stbtt_ScaleForPixelHeight(&s.info, cfg.SizePixels);
    int ascentUnscaled, descentUnscaled, lineGap;
    stbtt_GetFontVMetrics(&s.info, &ascentUnscaled, &descentUnscaled, &lineGap);
    const float ascent = ImFloor(static_cast<float>(ascentUnscaled) * fontScale + ((ascentUnscaled > 0) ? +1 : -1));
    const float descent = ImFloor(static_cast<float>(descentUnscaled) * fontScale + ((descentUnscaled > 0) ? +1 : -1));
    ImFontAtlasBuildSetupFont(atlas, dst, &cfg, ascent, descent);
    const float offX = cfg.GlyphOffset.x;
    const float offY = cfg.GlyphOffset.y + IM_ROUND(dst->Ascent);
    for (size_t g = 0; g < s.codepoints.size(); ++g) {
      const stbtt_packedchar& pc = s.packed[g];
      stbtt_aligned_quad q;
      float x = 0.0f, y = 0.0f;
      stbtt_GetPackedQuad(s.packed.data(), atlas->TexWidth, atlas->TexHeight, static_cast<int>(g), &x, &y, &q, 0);
      dst->AddGlyph(&cfg, static_cast<ImWchar>(s.codepoints[g]), q.x0 + offX, q.y0 + offY, q.x1 + offX, q.y1 + offY,
                    q.s0, q.t0, q.s1, q.t1, pc.xadvance);
    }
  }
  ImFontAtlasBuildFinish(atlas);
  return true;
}

}  // namespace

const ImFontBuilderIO* ParallelFontBuilder() {
  static const ImFontBuilderIO io{buildInParallel};
  return &io;
}

}  // namespace fq::views
