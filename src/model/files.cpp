// The path rule the file preview and the diff share.
#include "model/files.h"

#include "base/text.h"

namespace fq::model {

bool IsImagePath(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    char ch = path[i];
    if (ch == '/' || ch == '\\') return false;
    if (ch != '.') continue;
    std::string ext = base::ToLowerASCII(path.substr(i));
    for (const char* img : {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg", ".webp"})
      if (ext == img) return true;
    return false;
  }
  return false;
}

}  // namespace fq::model
