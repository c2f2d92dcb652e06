// Decoded pictures and the window textures made from them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace fq::views {

// An image decoded to 8-bit RGBA, rows top to bottom.
struct DecodedImage {
  int W = 0, H = 0;
  std::vector<uint8_t> RGBA;
};
using ImageRef = std::shared_ptr<const DecodedImage>;

// The largest picture decoded: its bytes come from the repository, and a small
// file can declare a huge size.
inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = 50'000'000;

// Decodes PNG, JPEG, GIF (first frame) and BMP; none for anything else, for
// broken data and for a picture over the bounds above. Reads the header before
// it decodes anything.
ImageRef decodeImage(std::string_view bytes);

// Optional capability of a host whose window draws textures (find it with
// dynamic_cast). Both calls run on the interface thread while the window's
// frame is being built.
class TextureHost {
 public:
  virtual ~TextureHost() = default;
  // 0 when no texture could be made.
  virtual uintptr_t CreateTexture(int w, int h, const uint8_t* rgba) = 0;
  virtual void DestroyTexture(uintptr_t texture) = 0;
};

// The textures of one screen. A texture is made the first time its image is
// drawn and released at the first draw after the image itself is gone, so a
// replaced picture never leaks and GL is only touched inside a frame. Whatever
// is left when the window closes goes with its GL context.
class TextureSet {
 public:
  // The texture of `img`, made now when missing; 0 without a texture host.
  uintptr_t get(TextureHost* host, const ImageRef& img);
  // Releases the textures of images nobody holds any more.
  void collect(TextureHost* host);
  size_t size() const { return live_.size(); }

 private:
  struct entry {
    std::weak_ptr<const DecodedImage> img;
    uintptr_t tex = 0;
  };
  std::map<const DecodedImage*, entry> live_;
};

// The size that fits `w` by `h` into the box, scaled down, never enlarged.
std::pair<float, float> fitImage(int w, int h, float boxW, float boxH);

}  // namespace fq::views
