// Image decoding and PNG encoding through stb.
#include "platform/image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <memory>

namespace fq::platform {

namespace {

constexpr std::string_view kPNGHeader = "\x89PNG\r\n\x1a\n";

void appendBytes(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

// The first eight bytes alone decide whether input counts as PNG: a match is copied out without
// being decoded, and anything else goes through stb.
Result<std::string> asPNG(std::string_view bytes) {
  if (bytes.empty()) return NewError("image: unknown format");
  if (bytes.substr(0, kPNGHeader.size()) == kPNGHeader) return std::string(bytes);
  // stb takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return NewError("image: too large");
  int w = 0, h = 0, channels = 0;
  // Asking for 0 channels keeps the image's own count, so rows are w * channels bytes long: 4
  // pixels of RGB give a stride of 12. The deleter frees the pixels on each return below.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                            &channels, 0),
      stbi_image_free);
  if (!pixels) {
    std::string_view why = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "";
    // stb's text for data that no decoder recognises becomes the same error as empty input.
    if (why.empty() || why == "unknown image type") return NewError("image: unknown format");
    return NewError("image: " + std::string(why));
  }
  std::string out;
  if (stbi_write_png_to_func(appendBytes, &out, w, h, channels, pixels.get(), w * channels) == 0 || out.empty())
    return NewError("png: encoding failed");
  return out;
}

}  // namespace fq::platform
