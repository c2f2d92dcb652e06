// The shared font atlas: the one the start-up began building, or a new one.
#include "views/ui/font_atlas.h"

#include <imgui.h>

#include "views/ui/design.h"

namespace fq::views {

ImFontAtlas* SharedFontAtlas() {
  static ImFontAtlas* atlas = MakeSharedFonts();
  return atlas;
}

}  // namespace fq::views
