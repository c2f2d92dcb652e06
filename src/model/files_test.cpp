// Tests of the image path rule.
#include "model/files.h"

#include <gtest/gtest.h>

namespace fq::model {
namespace {

// Runs one list of paths the rule must accept and one it must refuse; each check prints its path
// on failure, since the loops put many cases on the same line.
TEST(ImagePath, ExtensionOfTheLastElement) {
  for (const char* yes : {"logo.SVG", "a/b.png", "x.JPEG", "c\\d.webp", "e.bmp", "f.gif", "g.jpg", "a.PNG",
                          "dir/b.JPEG", "icons/x.svg", "c.webp"}) {
    EXPECT_TRUE(IsImagePath(yes)) << yes;
  }
  for (const char* no : {"archive.png.txt", "folder.png/file", "png", ".png.bak", "a.tiff", "Makefile",
                         "dir.png/readme", "x.tiff", "a.png.txt"}) {
    EXPECT_FALSE(IsImagePath(no)) << no;
  }
}

}  // namespace
}  // namespace fq::model
