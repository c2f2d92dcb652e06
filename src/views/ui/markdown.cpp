// The markdown renderer: md4c's events folded into flat blocks, then laid out
// word by word with the frame's fonts.
#include "views/ui/markdown.h"

#include <imgui.h>
#include <md4c.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "base/text.h"
#include "views/ui/widgets.h"

namespace fq::views {

// Turns markdown text into blocks and draws them at the ImGui cursor, with colours taken from the
// theme. `renderMarkdown` parses again only when the text differs from the one kept in
// `markdownState`; the md4c callbacks all write into one `builder`, whose document is then kept
// there. Each frame `layout` measures and draws in one pass, and the heights it returns push the
// next block down. Image answers arrive later through `Run`, land in the same state and show in a
// following frame.
MarkdownTheme markdownPreviewTheme(const Theme& th) {
  const designPalette p = palette(th);
  MarkdownTheme t;
  t.BaseSize = 13;
  t.LineHeight = 1.6f;
  t.Text = p.Text;
  t.Muted = p.TextMuted;
  t.Link = th.Accent;
  t.Strong = p.Text;
  t.Code = p.TextSoft;
  t.InlineCodeBg = p.AccentSoft;
  t.QuoteBar = th.Accent;
  t.QuoteText = p.TextMuted;
  t.Rule = p.BorderSoft;
  t.CodeBlockBg = p.ChromeAlt;
  t.CodeBlockBorder = p.BorderSoft;
  t.TableBorder = p.BorderSoft;
  t.TableHeader = p.ChromeAlt;
  t.TableStripe = p.Hover;
  t.HeadingRules = true;
  return t;
}

// [SECTION] Parsing

namespace {

struct listFrame {
  bool ordered = false;
  unsigned next = 1;
};

// Collects the document while md4c walks the text; every callback gets it as its user pointer.
// `styles` and `hrefs` grow and shrink together, and their first entries stay, so `back()` is
// valid outside any span.
struct builder {
  MarkdownDoc doc;
  std::vector<listFrame> lists;
  int quoteDepth = 0;
  std::string pendingMarker;
  bool inBlock = false;      // text goes to the last block
  bool inTable = false, inHead = false, inCell = false;
  int bodyRow = 0;
  int imageDepth = 0;  // text inside an image is its alternative text
  std::vector<uint8_t> styles{0};
  std::vector<std::string> hrefs{""};

  MarkdownBlock& open(MarkdownBlock::Kind k) {
    MarkdownBlock b;
    b.K = k;
    b.ListDepth = static_cast<int>(lists.size());
    b.QuoteDepth = quoteDepth;
    // The marker goes to the first block opened after the item starts, so a second paragraph of
    // the item gets none. The explicit clear is needed because a moved-from string has no promised
    // content.
    b.Marker = std::move(pendingMarker);
    pendingMarker.clear();
    doc.Blocks.push_back(std::move(b));
    inBlock = true;
    return doc.Blocks.back();
  }
  std::vector<MarkdownSpan>* spans() {
    if (doc.Blocks.empty()) return nullptr;
    MarkdownBlock& b = doc.Blocks.back();
    // A table row keeps its text in cells, so text goes to the newest cell, and there is no target
    // before the first cell is open.
    if (b.K == MarkdownBlock::TableRow) return b.Cells.empty() ? nullptr : &b.Cells.back();
    return &b.Spans;
  }
  void addText(std::string_view text) {
    if (doc.Blocks.empty()) return;
    MarkdownBlock& b = doc.Blocks.back();
    if (b.K == MarkdownBlock::Code) {
      b.CodeText.append(text);
      return;
    }
    if (!inBlock && !inCell) {
      // Text straight inside a tight list item.
      open(MarkdownBlock::Paragraph);
    }
    auto* s = spans();
    if (!s) return;
    if (imageDepth > 0 && !s->empty() && !s->back().ImageSrc.empty()) {
      s->back().Text.append(text);
      return;
    }
    // Runs of equal look and target are joined, because layout may break a line between spans.
    // "AT&amp;T" arrives in three pieces and becomes the single word "AT&T", which then wraps as
    // one.
    if (!s->empty() && s->back().Style == styles.back() && s->back().Href == hrefs.back() &&
        s->back().ImageSrc.empty() && !s->back().Break) {
      s->back().Text.append(text);
      return;
    }
    s->push_back(MarkdownSpan{std::string(text), styles.back(), hrefs.back(), "", false});
  }
};

std::string attr(const MD_ATTRIBUTE& a) { return a.text ? std::string(a.text, a.size) : std::string(); }

std::string entityText(std::string_view e) {
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", " "},
      {"&copy;", "\u00a9"}, {"&mdash;", "\u2014"}, {"&ndash;", "\u2013"}, {"&hellip;", "\u2026"}};
  for (auto [k, v] : named)
    if (e == k) return std::string(v);
  // Numeric references: for "&#8212;" the digits start at index 2, for "&#x2014;" at index 3, and
  // `stoul` stops at the semicolon. Both give U+2014. Digits it can't read or hold make it throw,
  // and the reference is then shown as written.
  if (e.size() > 3 && e[1] == '#') {
    unsigned long cp = 0;
    try {
      cp = (e[2] == 'x' || e[2] == 'X') ? std::stoul(std::string(e.substr(3)), nullptr, 16)
                                         : std::stoul(std::string(e.substr(2)), nullptr, 10);
    } catch (...) {
      return std::string(e);
    }
    // CommonMark replaces code point zero with U+FFFD.
    if (cp == 0) cp = 0xFFFD;
    std::string out;
    base::AppendUTF8(out, static_cast<char32_t>(cp));
    return out;
  }
  return std::string(e);
}

// Returning 0 tells md4c to go on; any other value would end the parse. Containers such as quotes
// and lists open no block themselves: they only change the depths that `open` copies into the next
// one.
int enterBlock(MD_BLOCKTYPE type, void* detail, void* user) {
  auto& b = *static_cast<builder*>(user);
  switch (type) {
    case MD_BLOCK_QUOTE:
      ++b.quoteDepth;
      b.inBlock = false;
      break;
    case MD_BLOCK_UL:
      b.lists.push_back({false, 1});
      b.inBlock = false;
      break;
    case MD_BLOCK_OL:
      b.lists.push_back({true, static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start});
      b.inBlock = false;
      break;
    case MD_BLOCK_LI:
      if (!b.lists.empty()) {
        listFrame& l = b.lists.back();
        // The number is taken from the innermost list and then advanced, so a list starting at 3
        // gives "3." and "4.". A nested list counts in its own frame and leaves the outer count
        // alone.
        b.pendingMarker = l.ordered ? std::to_string(l.next++) + "." : "\u2022";
      }
      b.inBlock = false;
      break;
    case MD_BLOCK_HR:
      b.open(MarkdownBlock::Rule);
      // A rule takes no text, so the block is closed again at once.
      b.inBlock = false;
      break;
    case MD_BLOCK_H:
      b.open(MarkdownBlock::Heading).Level = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
      break;
    case MD_BLOCK_CODE:
    // Raw HTML is shown as its source in a code box, not interpreted.
    case MD_BLOCK_HTML:
      b.open(MarkdownBlock::Code);
      break;
    case MD_BLOCK_P:
      if (!b.inCell) b.open(MarkdownBlock::Paragraph);
      break;
    case MD_BLOCK_TABLE:
      b.inTable = true;
      b.bodyRow = 0;
      break;
    case MD_BLOCK_THEAD:
      b.inHead = true;
      break;
    case MD_BLOCK_TBODY:
      b.inHead = false;
      break;
    case MD_BLOCK_TR: {
      MarkdownBlock& row = b.open(MarkdownBlock::TableRow);
      row.HeaderRow = b.inHead;
      // Header rows don't use up a number, so the first body row is 0 and the striping starts the
      // same way in each table.
      row.RowIndex = b.inHead ? 0 : b.bodyRow++;
      break;
    }
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      if (!b.doc.Blocks.empty()) b.doc.Blocks.back().Cells.emplace_back();
      b.inCell = true;
      break;
    default:
      break;
  }
  return 0;
}

int leaveBlock(MD_BLOCKTYPE type, void*, void* user) {
  auto& b = *static_cast<builder*>(user);
  switch (type) {
    case MD_BLOCK_QUOTE:
      --b.quoteDepth;
      b.inBlock = false;
      break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
      if (!b.lists.empty()) b.lists.pop_back();
      b.inBlock = false;
      break;
    case MD_BLOCK_CODE:
    case MD_BLOCK_HTML:
      // md4c ends the last code line with a line end too; left in, it would add an empty line to
      // the box. Only one is removed, so blank lines the writer put at the end remain.
      if (!b.doc.Blocks.empty() && !b.doc.Blocks.back().CodeText.empty() && b.doc.Blocks.back().CodeText.back() == '\n')
        b.doc.Blocks.back().CodeText.pop_back();
      b.inBlock = false;
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      b.inCell = false;
      break;
    case MD_BLOCK_TABLE: {
      b.inTable = false;
      // Every row of the table learns the column count.
      int cols = 0;
      auto it = b.doc.Blocks.rbegin();
      for (; it != b.doc.Blocks.rend() && it->K == MarkdownBlock::TableRow; ++it)
        cols = std::max(cols, static_cast<int>(it->Cells.size()));
      for (auto r = b.doc.Blocks.rbegin(); r != it; ++r) r->TableColumns = cols;
      b.inBlock = false;
      break;
    }
    case MD_BLOCK_P:
    case MD_BLOCK_H:
    case MD_BLOCK_LI:
    case MD_BLOCK_TR:
      b.inBlock = false;
      break;
    default:
      break;
  }
  return 0;
}

// Each span adds its bit to the style around it: strong (1) with emphasis (2) inside gives 3. An
// entry is pushed for every span type, even one not handled here, so that `leaveSpan` can pop
// without looking at the type.
int enterSpan(MD_SPANTYPE type, void* detail, void* user) {
  auto& b = *static_cast<builder*>(user);
  uint8_t s = b.styles.back();
  std::string href = b.hrefs.back();
  switch (type) {
    case MD_SPAN_EM:
      s |= mdEm;
      break;
    case MD_SPAN_STRONG:
      s |= mdStrong;
      break;
    case MD_SPAN_CODE:
      s |= mdCode;
      break;
    case MD_SPAN_DEL:
      s |= mdStrike;
      break;
    case MD_SPAN_A:
      s |= mdLink;
      href = attr(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
      break;
    case MD_SPAN_IMG:
      // Only the outermost image makes a span. An image inside its alternative text just raises
      // the depth, and its words join that text.
      if (b.imageDepth++ == 0) {
        if (!b.inBlock && !b.inCell) b.open(MarkdownBlock::Paragraph);
        if (auto* sp = b.spans())
          sp->push_back(MarkdownSpan{"", s, href, attr(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src), false});
      }
      break;
    default:
      break;
  }
  b.styles.push_back(s);
  b.hrefs.push_back(std::move(href));
  return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* user) {
  auto& b = *static_cast<builder*>(user);
  if (type == MD_SPAN_IMG) --b.imageDepth;
  if (b.styles.size() > 1) b.styles.pop_back();
  if (b.hrefs.size() > 1) b.hrefs.pop_back();
  return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  auto& b = *static_cast<builder*>(user);
  const std::string_view t(text, size);
  switch (type) {
    case MD_TEXT_BR:
      // A break is a span of its own, so text after it can't merge with text before it. Inside an
      // image's alternative text it is dropped.
      if (auto* s = b.spans(); s && b.imageDepth == 0) s->push_back(MarkdownSpan{"", 0, "", "", true});
      break;
    case MD_TEXT_SOFTBR:
      b.addText(" ");
      break;
    case MD_TEXT_ENTITY:
      b.addText(entityText(t));
      break;
    case MD_TEXT_NULLCHAR:
      b.addText("\uFFFD");
      break;
    default:
      b.addText(t);
      break;
  }
  return 0;
}

}  // namespace

MarkdownDoc parseMarkdown(std::string_view text) {
  builder b;
  // The braces zero the whole struct, including the ABI version, which md4c requires to be 0, and
  // the optional debug callback.
  MD_PARSER parser{};
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                 MD_FLAG_PERMISSIVEEMAILAUTOLINKS;
  parser.enter_block = enterBlock;
  parser.leave_block = leaveBlock;
  parser.enter_span = enterSpan;
  parser.leave_span = leaveSpan;
  parser.text = onText;
  md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &b);
  // The move is spelled out because a member of a local isn't moved on return by itself; without
  // it the whole document would be copied.
  return std::move(b.doc);
}

// The set decides whether a reference is new while the vector keeps the order. Both spans and
// cells are visited because table rows hold their text only in cells.
std::vector<std::string> markdownImageRefs(const MarkdownDoc& doc) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto visit = [&](const std::vector<MarkdownSpan>& spans) {
    for (const MarkdownSpan& s : spans)
      if (!s.ImageSrc.empty() && seen.insert(s.ImageSrc).second) out.push_back(s.ImageSrc);
  };
  for (const MarkdownBlock& b : doc.Blocks) {
    visit(b.Spans);
    for (const auto& c : b.Cells) visit(c);
  }
  return out;
}

// [SECTION] Layout

namespace {

struct inlineStyle {
  float size = 13;
  Color color;
  Weight weight = Weight::Regular;
};

// Holds references to the caller's options and state, so it lives for one `renderMarkdown` call
// only. Whatever an image task needs later is copied out in `request`.
class layout {
 public:
  layout(MarkdownOptions& o, markdownState& st, ImDrawList* dl) : o_(o), st_(st), dl_(dl) {}

  // Lays out spans from (x, y) within [x0, x1]; returns the height used.
  float spans(const std::vector<MarkdownSpan>& list, float x0, float x1, float y, const inlineStyle& base) {
    const float lineH = base.size * o_.Theme.LineHeight;
    float x = x0, top = y, lineTop = y, lineHeight = lineH;
    auto newline = [&] {
      lineTop += lineHeight;
      lineHeight = lineH;
      x = x0;
    };
    for (const MarkdownSpan& s : list) {
      if (s.Break) {
        newline();
        continue;
      }
      if (!s.ImageSrc.empty()) {
        // An image starts on its own line: text already on the current line ends it first, and
        // text after the image begins again at the left edge.
        if (x > x0) newline();
        const float h = image(s, x0, x1, lineTop);
        lineTop += h;
        x = x0;
        continue;
      }
      const bool code = s.Style & mdCode;
      const Stack stack = code ? Stack::Mono : Stack::UI;
      const float size = code ? base.size * 0.92f : base.size;
      const Weight w = (s.Style & mdStrong) ? Weight::SemiBold : base.weight;
      Color c = base.color;
      // The order sets which colour wins when styles overlap: link over code, code over strong.
      if (s.Style & mdStrong) c = o_.Theme.Strong;
      if (code) c = o_.Theme.Code;
      if (s.Style & mdLink) c = o_.Theme.Link;
      // Words keep their trailing blank, so a line break falls between them.
      size_t i = 0;
      while (i < s.Text.size()) {
        size_t end = s.Text.find(' ', i);
        end = end == std::string::npos ? s.Text.size() : end + 1;
        std::string_view word(s.Text.data() + i, end - i);
        i = end;
        const ImVec2 ws = textSize(word, size, stack, w);
        // The second test keeps a word wider than the whole line from leaving an empty line above
        // it; it is drawn from the left edge and runs over. A lone blank that would start a new
        // line is dropped.
        if (x + ws.x > x1 && x > x0) {
          newline();
          if (word == " ") continue;
        }
        // Centres the word in the line height, so that inline code, at 0.92 of the text size, sits
        // level with the words around it.
        const ImVec2 pos(x, lineTop + (lineH - ws.y) / 2);
        if (code) dl_->AddRectFilled(ImVec2(pos.x - 1, pos.y - 1), ImVec2(pos.x + ws.x + 1, pos.y + ws.y + 1),
                                     col(o_.Theme.InlineCodeBg), 3);
        drawTextAt(dl_, pos, word, size, c, stack, w);
        const ImVec2 max(pos.x + ws.x, pos.y + ws.y);
        if (s.Style & mdStrike)
          dl_->AddLine(ImVec2(pos.x, pos.y + ws.y / 2), ImVec2(max.x, pos.y + ws.y / 2), col(c));
        if (s.Style & mdEm) dl_->AddLine(ImVec2(pos.x, max.y), ImVec2(max.x, max.y), col(c.WithAlpha(0.35f)));
        // Each word is its own hit area, so a link that wraps over two lines works on both without
        // covering the space between them.
        if (s.Style & mdLink) link(s.Href, pos, max, c);
        x += ws.x;
      }
    }
    // Counts the last line if something stands on it. An empty list still takes one line, as does
    // an image still loading with no text; after a drawn image or a closing break nothing is
    // added.
    if (x > x0 || lineTop == top) lineTop += lineHeight;
    return lineTop - top;
  }

  // An image on a line of its own, scaled down to the width; asked of the
  // loader the first time it is met.
  float image(const MarkdownSpan& s, float x0, float x1, float y) {
    auto it = st_.images.find(s.ImageSrc);
    if (it == st_.images.end()) {
      request(s.ImageSrc);
      return 0;
    }
    const ImageRef& img = it->second.Image;
    if (!it->second.Done || !img) return 0;  // a failed image is left out
    auto [w, h] = fitImage(img->W, img->H, x1 - x0, 100000.f);
    // Without a texture nothing is drawn, yet the image's place is still reported and taken. The
    // height returned includes 4 pixels above and 4 below.
    const uintptr_t tex = o_.Pictures ? o_.Pictures->get(o_.Textures, img) : 0;
    if (tex)
      dl_->AddImage(reinterpret_cast<ImTextureID>(tex), ImVec2(x0, y + 4), ImVec2(x0 + w, y + 4 + h));
    probeItem("markdown image " + s.ImageSrc, ImVec2(x0, y + 4), ImVec2(x0 + w, y + 4 + h));
    return h + 8;
  }

  void request(const std::string& ref) {
    // The slot is stored before the request starts, so the following frames find it and don't ask
    // again. This holds for failures too: they end as `Done` with no image.
    st_.images[ref] = MarkdownImageSlot{};
    if (!o_.Loader || !o_.Run) {
      st_.images[ref].Done = true;
      return;
    }
    ++st_.requests;
    auto loader = o_.Loader;
    // Shared by both callbacks: the task writes it and the interface thread reads it. No lock is
    // used, so `Run` must start `done` only after `work` has finished.
    auto result = std::make_shared<ImageRef>();
    // Held weakly so that a pending task doesn't keep a dropped state alive.
    std::weak_ptr<markdownState> state = o_.State;
    auto redraw = o_.Redraw;
    o_.Run([loader, ref, result] {
      auto got = loader(ref);
      if (got) *result = *got;
    },
           [state, ref, result, redraw] {
             // A reset renderer no longer waits for this answer.
             auto s = state.lock();
             if (!s) return;
             s->images[ref] = MarkdownImageSlot{true, *result};
             if (redraw) redraw();
           });
  }

  void link(const std::string& href, ImVec2 min, ImVec2 max, Color c) {
    if (!ImGui::IsMouseHoveringRect(min, max)) return;
    dl_->AddLine(ImVec2(min.x, max.y), max, col(c));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!href.empty()) tooltipAt(href, min, max);
    // The window test keeps a click on a popup lying over the link from opening it.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() && o_.OpenLink) o_.OpenLink(href);
  }

  MarkdownOptions& o_;
  markdownState& st_;
  ImDrawList* dl_;
};

float headingSize(int level, float base) {
  // The size table is meant for a base of 13 and scales with it, so a base of 26 doubles each
  // size. The clamp keeps the index within 0 to 5.
  return kMarkdownHeadingSizes[std::clamp(level, 1, 6) - 1] * base / 13;
}

}  // namespace

void renderMarkdown(std::string_view text, MarkdownOptions& opt, float width) {
  if (!opt.State) opt.State = std::make_shared<markdownState>();
  markdownState& st = *opt.State;
  // Only the document is replaced when the text changes. The image slots stay, so a reference
  // already answered isn't loaded again until `Reset` drops the state.
  if (st.text != text || st.doc.Blocks.empty()) {
    st.text = std::string(text);
    st.doc = parseMarkdown(text);
  }
  const MarkdownTheme& t = opt.Theme;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  layout lay(opt, st, dl);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float y = origin.y + 8;
  const float gap = t.BaseSize * 0.6f;
  for (size_t bi = 0; bi < st.doc.Blocks.size(); ++bi) {
    const MarkdownBlock& b = st.doc.Blocks[bi];
    // Each list level moves the text 18 pixels and each quote level 14: a paragraph two lists deep
    // in one quote starts at 50.
    const float indent = 18.f * static_cast<float>(b.ListDepth) + 14.f * static_cast<float>(b.QuoteDepth);
    const float x0 = origin.x + indent, x1 = origin.x + width;
    const float top = y;
    inlineStyle base{t.BaseSize, b.QuoteDepth > 0 ? t.QuoteText : t.Text, Weight::Regular};
    switch (b.K) {
      case MarkdownBlock::Heading: {
        base.size = headingSize(b.Level, t.BaseSize);
        base.weight = Weight::SemiBold;
        y += gap * 0.6f;
        y += lay.spans(b.Spans, x0, x1, y, base);
        if (t.HeadingRules && b.Level <= 2) {
          dl->AddLine(ImVec2(x0, y + 2), ImVec2(x1, y + 2), col(t.Rule));
          y += 6;
        }
        break;
      }
      case MarkdownBlock::Paragraph: {
        const float mid = y + t.BaseSize * t.LineHeight / 2;
        if (b.Marker == "\u2022") {
          // Drawn, not typed: the bullet need not be in the font.
          dl->AddCircleFilled(ImVec2(x0 - 9, mid), t.BaseSize * 0.16f, col(t.Muted));
        } else if (!b.Marker.empty()) {
          const ImVec2 ms = textSize(b.Marker, t.BaseSize);
          // Numbers are aligned at their right end, 5 pixels before the text, so "9." and "10."
          // line up at the dot.
          drawTextAt(dl, ImVec2(x0 - ms.x - 5, mid - ms.y / 2), b.Marker, t.BaseSize, t.Muted);
        }
        y += lay.spans(b.Spans, x0, x1, y, base);
        break;
      }
      case MarkdownBlock::Code: {
        const float size = t.BaseSize * 0.9f;
        // Zero asks for no wrapping, so the wrapped width is held at 1 or more even in a very
        // narrow pane. The 20 is the padding of 10 on each side.
        const float wrap = opt.WrapCode ? std::max(1.f, x1 - x0 - 20) : 0.f;
        // An empty block is measured as one blank, so its box keeps the height of a line.
        const ImVec2 ts = textSize(b.CodeText.empty() ? " " : b.CodeText, size, Stack::Mono, Weight::Regular, wrap);
        const ImVec2 min(x0, y), max(x1, y + ts.y + 16);
        dl->AddRectFilled(min, max, col(t.CodeBlockBg), 4);
        dl->AddRect(min, max, col(t.CodeBlockBorder), 4);
        // Lines that don't wrap are cut at the box's edge, one pixel inside so the border stays
        // visible.
        dl->PushClipRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), true);
        drawTextAt(dl, ImVec2(x0 + 10, y + 8), b.CodeText, size, t.Code, Stack::Mono, Weight::Regular, wrap);
        dl->PopClipRect();
        probeItem(b.CodeText, min, max);
        y = max.y;
        break;
      }
      case MarkdownBlock::Rule:
        y += gap;
        dl->AddLine(ImVec2(x0, y), ImVec2(x1, y), col(t.Rule), 1.5f);
        y += 2;
        break;
      case MarkdownBlock::TableRow: {
        const int cols = std::max(1, b.TableColumns);
        const float cw = (x1 - x0) / static_cast<float>(cols);
        // Measure the row with the cells drawn off to the side, then draw it.
        float rowH = t.BaseSize * t.LineHeight;
        // The row's height is known only after its cells are laid out, but its fill must lie
        // beneath them. Cells therefore go to channel 1 and the fill and grid to channel 0, which
        // the merge puts first.
        dl->ChannelsSplit(2);
        dl->ChannelsSetCurrent(1);
        inlineStyle cell = base;
        if (b.HeaderRow) cell.weight = Weight::SemiBold;
        for (size_t c = 0; c < b.Cells.size(); ++c) {
          const float cx = x0 + cw * static_cast<float>(c);
          // The tallest cell sets the height. One line at size 13 takes 20.8 pixels, plus 4 above
          // and 4 below: 28.8.
          rowH = std::max(rowH, lay.spans(b.Cells[c], cx + 8, cx + cw - 8, y + 4, cell) + 8);
        }
        dl->ChannelsSetCurrent(0);
        const ImVec2 min(x0, y), max(x1, y + rowH);
        if (b.HeaderRow)
          dl->AddRectFilled(min, max, col(t.TableHeader));
        else if (b.RowIndex % 2 == 1)
          dl->AddRectFilled(min, max, col(t.TableStripe));
        dl->AddRect(min, max, col(t.TableBorder));
        for (int c = 1; c < cols; ++c) {
          const float cx = x0 + cw * static_cast<float>(c);
          dl->AddLine(ImVec2(cx, y), ImVec2(cx, max.y), col(t.TableBorder));
        }
        dl->ChannelsMerge();
        y = max.y;
        const bool lastRow = bi + 1 >= st.doc.Blocks.size() || st.doc.Blocks[bi + 1].K != MarkdownBlock::TableRow;
        if (!lastRow) continue;  // rows sit flush against each other
        break;
      }
    }
    if (b.QuoteDepth > 0) {
      // The bar stands 14 pixels left of the block's text at any depth: with two quotes and one
      // list it is at 32 and the text at 46. It is drawn last because its lower end is the block's
      // final `y`.
      const float bar = origin.x + 14.f * static_cast<float>(b.QuoteDepth - 1) + 18.f * static_cast<float>(b.ListDepth);
      dl->AddRectFilled(ImVec2(bar, top), ImVec2(bar + 3, y), col(t.QuoteBar));
    }
    const bool tightNext = bi + 1 < st.doc.Blocks.size() && b.ListDepth > 0 &&
                           st.doc.Blocks[bi + 1].ListDepth > 0 && b.K == MarkdownBlock::Paragraph;
    // Paragraphs inside lists stay closer together: at size 13 the gap is 2.34 pixels instead of
    // 7.8.
    y += tightNext ? gap * 0.3f : gap;
  }
  // Drawing into the draw list doesn't move ImGui's cursor, so this item claims the space and lets
  // the window scroll over it.
  ImGui::Dummy(ImVec2(width, std::max(1.f, y - origin.y)));
}

}  // namespace fq::views
