// Tests of the PNG conversion for the clipboard.
#include "platform/image.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "testing/testing.h"

namespace fq::platform {
namespace {

// stb may hand over the encoded image in several pieces, so each call adds to the string behind
// ctx.
void append(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

TEST(AsPNG, ConvertsOtherFormatsAndPassesPNGThrough) {
  const int w = 4, h = 3;
  std::vector<unsigned char> rgb(w * h * 3);
  // The 36 samples climb from 0 to 245 in steps of 7, so none wraps in a byte.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
  std::string jpeg;
  ASSERT_NE(stbi_write_jpg_to_func(append, &jpeg, w, h, 3, rgb.data(), 90), 0);

  auto png = asPNG(jpeg);
  ASSERT_OK(png);
  ASSERT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  int gw = 0, gh = 0, ch = 0;
  ASSERT_EQ(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(png->data()), static_cast<int>(png->size()), &gw,
                                  &gh, &ch),
            1);
  // The size is compared but not the pixels, since JPEG is lossy and they need not equal rgb.
  EXPECT_EQ(gw, w);
  EXPECT_EQ(gh, h);

  // The converted image now takes the signature path.
  auto same = asPNG(*png);
  ASSERT_OK(same);
  EXPECT_EQ(*same, *png);

  auto empty = asPNG("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().Text(), "image: unknown format");
  // Junk is refused after decoding fails, empty input before it; both must give one text.
  auto junk = asPNG("certainly not an image");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().Text(), "image: unknown format");
}

}  // namespace
}  // namespace fq::platform
