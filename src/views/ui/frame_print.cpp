// The print of a built frame's draw data.
#include "views/ui/frame_print.h"

#include <imgui.h>

#include <cstring>

namespace fq::views {

namespace {

// A word-at-a-time mix: a frame holds tens of thousands of vertices and is
// printed on the interface thread every time one is built.
class printer {
 public:
  // The multiplication carries changes only towards the high bits; the shift brings them back
  // down, so later words meet a fully stirred state. The order of words matters.
  void word(uint64_t w) {
    h_ ^= w;
    h_ *= 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
  }
  void bytes(const void* p, size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    uint64_t w;
    for (; n >= 8; c += 8, n -= 8) {
      std::memcpy(&w, c, 8);
      word(w);
    }
    w = 0;
    // The 0 to 7 bytes left over go into a zeroed word, with their count in its top byte, so a
    // short tail differs from the same tail padded with zeros. Three 20-byte vertices make seven
    // words and a tail of 4.
    std::memcpy(&w, c, n);
    word(w ^ (static_cast<uint64_t>(n) << 56));
  }
  void real(float f) {
    uint32_t u;
    // Takes the bits, not the value: 0.0 and -0.0 print differently.
    std::memcpy(&u, &f, 4);
    word(u);
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xCBF29CE484222325ull;
};

}  // namespace

uint64_t DrawPrint(const ImDrawData& d, std::initializer_list<uint64_t> state) {
  printer p;
  for (uint64_t s : state) p.word(s);
  for (float f : {d.DisplayPos.x, d.DisplayPos.y, d.DisplaySize.x, d.DisplaySize.y, d.FramebufferScale.x,
                  d.FramebufferScale.y})
    p.real(f);
  p.word(static_cast<uint64_t>(d.CmdListsCount));
  for (int i = 0; i < d.CmdListsCount; ++i) {
    const ImDrawList& l = *d.CmdLists[i];
    // Each buffer's size goes in ahead of its contents, marking where one buffer ends and the next
    // begins.
    p.word(static_cast<uint64_t>(l.VtxBuffer.Size));
    p.bytes(l.VtxBuffer.Data, static_cast<size_t>(l.VtxBuffer.size_in_bytes()));
    p.word(static_cast<uint64_t>(l.IdxBuffer.Size));
    p.bytes(l.IdxBuffer.Data, static_cast<size_t>(l.IdxBuffer.size_in_bytes()));
    p.word(static_cast<uint64_t>(l.CmdBuffer.Size));
    for (const ImDrawCmd& c : l.CmdBuffer) {
      for (float f : {c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w}) p.real(f);
      // Texture ids and callbacks enter as plain numbers, so prints are comparable only within one
      // run of the process.
      p.word(reinterpret_cast<uintptr_t>(c.TextureId));
      p.word(c.VtxOffset);
      p.word(c.IdxOffset);
      p.word(c.ElemCount);
      p.word(reinterpret_cast<uintptr_t>(c.UserCallback));
      p.word(reinterpret_cast<uintptr_t>(c.UserCallbackData));
    }
  }
  return p.value();
}

}  // namespace fq::views
