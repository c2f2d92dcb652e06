// The font atlas every ImGui context of this process draws with.
#pragma once

struct ImFontAtlas;
struct ImFontBuilderIO;

namespace fq::views {

// The one font atlas every window shares; built on first use.
ImFontAtlas* SharedFontAtlas();

// ImGui's stb_truetype builder with the glyphs measured and rasterised on
// several threads: the atlas is byte for byte the one ImGui's own builder
// makes, in a fraction of its wall time (the start's atlas is on the way to
// the first frame).
const ImFontBuilderIO* ParallelFontBuilder();

}  // namespace fq::views
