// The glyph collector and the capture of the text ImGui's widgets draw.
#include "views/ui/glyphs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cassert>
#include <thread>
#include <utility>

#include "base/text.h"
#include "views/ui/design.h"

namespace fq::views {

void GlyphCollector::SetBase(const std::vector<char32_t>& codePoints) {
  base_.reset();
  for (char32_t cp : codePoints)
    if (cp <= kLastAtlasCodePoint) base_.set(cp);
  for (auto& f : fonts_)
    if (f) f->known |= base_;
}

GlyphCollector::fontGlyphs& GlyphCollector::fontAt(size_t font) {
  if (font >= fonts_.size()) fonts_.resize(font + 1);
  if (!fonts_[font]) {
    fonts_[font] = std::make_unique<fontGlyphs>();
    fonts_[font]->known = base_;
  }
  return *fonts_[font];
}

void GlyphCollector::noteFrom(size_t font, std::string_view utf8, size_t from) {
  fontGlyphs* f = nullptr;
  for (size_t i = from; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++i;
      continue;
    }
    const base::Rune r = base::DecodeRune(utf8, i);
    i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
    // An invalid byte (one byte, decoded as U+FFFD) is drawn as U+FFFD, which
    // the atlas holds from the start.
    if (r.size < 2 || r.cp > kLastAtlasCodePoint) continue;
    if (!f) f = &fontAt(font);
    if (f->known.test(r.cp)) continue;
    f->known.set(r.cp);
    f->pending.push_back(r.cp);
    ++pending_;
  }
}

bool GlyphCollector::Tick() {
  ++frame_;
  return pending_ > 0 && (!rebuilt_ || frame_ - lastRebuild_ >= kFramesBetweenRebuilds);
}

bool GlyphCollector::Settle(const std::function<bool(size_t font, char32_t cp)>& covers) {
  bool grew = false;
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (!fonts_[i] || fonts_[i]->pending.empty()) continue;
    fontGlyphs& f = *fonts_[i];
    const size_t before = f.added.size();
    for (char32_t cp : f.pending) {
      if (covers(i, cp))
        f.added.push_back(cp);
      else
        f.noGlyph.set(cp);
    }
    f.pending.clear();
    if (f.added.size() == before) continue;
    std::sort(f.added.begin(), f.added.end());
    grew = true;
  }
  pending_ = 0;
  if (grew) {
    rebuilt_ = true;
    lastRebuild_ = frame_;
  }
  return grew;
}

const std::vector<char32_t>& GlyphCollector::Added(size_t font) const {
  static const std::vector<char32_t> none;
  return font < fonts_.size() && fonts_[font] ? fonts_[font]->added : none;
}

bool GlyphCollector::NoGlyph(size_t font, char32_t cp) const {
  return cp <= kLastAtlasCodePoint && font < fonts_.size() && fonts_[font] && fonts_[font]->noGlyph.test(cp);
}

void GlyphCollector::Clear() {
  fonts_.clear();
  pending_ = 0;
  frame_ = lastRebuild_ = 0;
  rebuilt_ = false;
}

namespace {

ImGuiMemFreeFunc imguiFree = nullptr;
std::thread::id captureThread;

// ImGui ends its text log at the end of every top-level window, popup and
// tooltip, and the last thing it does there is free the log's buffer with
// what it held since the last flush. The free function ImGui is given notes
// that text and begins the log again, so that what is drawn after a popup, or
// inside it, is captured too. Only the interface thread's frees are looked
// at: a grown atlas frees on its own thread.
void freeCapturing(void* p, void* user) {
  ImGuiContext* g = std::this_thread::get_id() == captureThread ? GImGui : nullptr;
  const bool ending = p && g && p == g->LogBuffer.Buf.Data && !g->LogEnabled && g->LogType == ImGuiLogType_None;
  // The buffer ends in a zero, as ImGui's text buffers do.
  if (ending) NoteGlyphs(g->Font, static_cast<const char*>(p));
  imguiFree(p, user);
  // Its size is zero already: ImGui frees it on clearing, then forgets it.
  if (ending) ImGui::LogToBuffer(0);
}

}  // namespace

void BeginLabelCapture() {
  if (!imguiFree) {
    ImGuiMemAllocFunc alloc = nullptr;
    void* user = nullptr;
    ImGui::GetAllocatorFunctions(&alloc, &imguiFree, &user);
    captureThread = std::this_thread::get_id();
    ImGui::SetAllocatorFunctions(alloc, freeCapturing, user);
  }
  // Depth 0: the capture opens no tree node, as a log to the clipboard would.
  // Once begun it stays on for the context's life, begun again after each
  // window's end; the buffer is emptied, not freed, after each flush.
  if (!GImGui->LogEnabled) ImGui::LogToBuffer(0);
}

void FlushLabelCapture() {
  ImGuiContext& g = *GImGui;
  if (!g.LogEnabled || g.LogType != ImGuiLogType_Buffer || g.LogBuffer.empty()) return;
  NoteGlyphs(g.Font, std::string_view(g.LogBuffer.begin(), static_cast<size_t>(g.LogBuffer.size())));
  g.LogBuffer.Buf.resize(0);
}

bool StepClipper(ImGuiListClipper& clipper) {
  ImGuiContext& g = *GImGui;
  const bool logging = std::exchange(g.LogEnabled, false);
  const bool more = clipper.Step();
  g.LogEnabled = logging;
  return more;
}

}  // namespace fq::views
