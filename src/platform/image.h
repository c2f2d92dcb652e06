// Image conversion for the clipboard.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"

namespace fq::platform {

// PNG input comes back unchanged; any other decodable image (JPEG, BMP, GIF,
// TGA, ...) is re-encoded as PNG. Empty input fails with "image: unknown format".
Result<std::string> asPNG(std::string_view bytes);

}  // namespace fq::platform
