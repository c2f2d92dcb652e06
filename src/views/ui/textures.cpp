// Decoding pictures within bounds, and the textures a screen made of them.
#include "views/ui/textures.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>

namespace fq::views {

// Turns encoded bytes into shared RGBA pixels, keeps a host texture per live picture, and works
// out the size to draw at. A refused picture is a null ref, which get answers with 0. Textures are
// keyed by the picture's address and hold it only weakly, so collect can tell which pictures are
// gone.
ImageRef decodeImage(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(data, len, &w, &h, &channels) == 0) return nullptr;
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return nullptr;
  // Both sides can pass while the area does not: 16384 by 4000 is 65,536,000 pixels, over the
  // 50,000,000 allowed.
  if (static_cast<int64_t>(w) * h > kMaxImagePixels) return nullptr;
  // The final 4 forces four channels whatever the source has, which the copy's size below relies
  // on.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, len, &w, &h, &channels, 4),
                                                   stbi_image_free);
  if (!pixels) return nullptr;
  auto out = std::make_shared<DecodedImage>();
  out->W = w;
  out->H = h;
  out->RGBA.assign(pixels.get(), pixels.get() + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  return out;
}

uintptr_t TextureSet::get(TextureHost* host, const ImageRef& img) {
  if (!host || !img || img->W <= 0 || img->H <= 0) return 0;
  auto it = live_.find(img.get());
  if (it != live_.end()) {
    if (!it->second.img.expired()) return it->second.tex;
    // The address came back for a new picture; the old texture goes first.
    if (it->second.tex) host->DestroyTexture(it->second.tex);
    live_.erase(it);
  }
  uintptr_t tex = host->CreateTexture(img->W, img->H, img->RGBA.data());
  // A failed creation is stored too, so a 0 is not retried while the picture lives.
  live_[img.get()] = entry{img, tex};
  return tex;
}

void TextureSet::collect(TextureHost* host) {
  for (auto it = live_.begin(); it != live_.end();) {
    if (!it->second.img.expired()) {
      ++it;
      continue;
    }
    if (host && it->second.tex) host->DestroyTexture(it->second.tex);
    it = live_.erase(it);
  }
}

std::pair<float, float> fitImage(int w, int h, float boxW, float boxH) {
  if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0) return {0, 0};
  // The tighter side decides: 200 by 100 in a 100 by 100 box scales by 0.5 to 100 by 50.
  const float scale = std::min({1.f, boxW / static_cast<float>(w), boxH / static_cast<float>(h)});
  return {static_cast<float>(w) * scale, static_cast<float>(h) * scale};
}

}  // namespace fq::views
