// The font atlas every ImGui context of this process draws with.
#pragma once

struct ImFontAtlas;

namespace fq::views {

// The one font atlas every window shares; built on first use.
ImFontAtlas* SharedFontAtlas();

}  // namespace fq::views
