// A markdown renderer into ImGui: md4c parses the text into a flat list of
// blocks once per document, and each frame lays those out with the frame's
// fonts. Images are asked of a loader on a task of their own, once per
// reference while the renderer's state lives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "views/ui/design.h"
#include "views/ui/textures.h"

namespace fq::views {

struct MarkdownTheme {
  float BaseSize = 13;
  float LineHeight = 1.6f;
  Color Text, Muted, Link, Strong, Code, InlineCodeBg, QuoteBar, QuoteText, Rule, CodeBlockBg, CodeBlockBorder,
      TableBorder, TableHeader, TableStripe;
  bool HeadingRules = true;  // a rule under level-1 and level-2 headings
};

// The file browser's markdown look for the current theme.
MarkdownTheme markdownPreviewTheme(const Theme& th);

// [SECTION] The parsed document

enum MarkdownStyle : uint8_t { mdStrong = 1, mdEm = 2, mdCode = 4, mdLink = 8, mdStrike = 16 };

struct MarkdownSpan {
  std::string Text;
  uint8_t Style = 0;
  std::string Href;      // links
  std::string ImageSrc;  // an image; Text holds its alternative text
  bool Break = false;    // a hard line break
};

struct MarkdownBlock {
  enum Kind { Paragraph, Heading, Code, Rule, TableRow };
  Kind K = Paragraph;
  int Level = 0;        // headings
  int ListDepth = 0;    // nesting of lists around the block
  int QuoteDepth = 0;   // nesting of quotes around the block
  std::string Marker;   // "•" or "3." on the first block of a list item
  std::vector<MarkdownSpan> Spans;
  std::string CodeText;  // code blocks, without the final line end
  bool HeaderRow = false;
  int RowIndex = 0;  // body rows of a table, from 0
  std::vector<std::vector<MarkdownSpan>> Cells;
  int TableColumns = 0;
};

struct MarkdownDoc {
  std::vector<MarkdownBlock> Blocks;
};

MarkdownDoc parseMarkdown(std::string_view text);
// Every image reference of the document, in order, each once.
std::vector<std::string> markdownImageRefs(const MarkdownDoc& doc);

// [SECTION] Rendering

// (image reference) -> image or error; runs on the renderer's tasks.
using MarkdownImageLoader = std::function<Result<ImageRef>(const std::string& ref)>;

struct markdownState;

struct MarkdownOptions {
  MarkdownTheme Theme;
  bool WrapCode = false;
  MarkdownImageLoader Loader;
  // Runs `work` on a task and `done` afterwards on the interface thread; the
  // renderer's image requests go through it.
  std::function<void(std::function<void()> work, std::function<void()> done)> Run;
  std::function<void(const std::string& href)> OpenLink;
  std::function<void()> Redraw;
  TextureHost* Textures = nullptr;
  TextureSet* Pictures = nullptr;
  // The renderer's own state for one document; Reset starts afresh.
  std::shared_ptr<markdownState> State;
  void Reset() { State.reset(); }
};

// What the renderer knows of one image reference.
struct MarkdownImageSlot {
  bool Done = false;
  ImageRef Image;  // none when it failed
};

struct markdownState {
  std::string text;
  MarkdownDoc doc;
  std::map<std::string, MarkdownImageSlot> images;
  int requests = 0;  // loader calls started
};

// Draws the document at the cursor, `width` wide, and advances the cursor.
void renderMarkdown(std::string_view text, MarkdownOptions& opt, float width);

}  // namespace fq::views
