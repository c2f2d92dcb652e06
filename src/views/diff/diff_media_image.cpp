// The image and binary body of the diff viewer: the request for both sides of
// an image change, decoding on the task, and the side-by-side and overlay views.
#include "views/diff/diff_view.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include "locales/catalog_gen.h"
#include "views/diff/diff_media.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

// What the image task hands its completion: made for that one request.
struct imageDiffResult {
  model::ImageDiff diff;
  // Null for a side that is missing or has no bytes, and both null when the diff is too large.
  ImageRef oldImage, newImage;
};

// Gives null when the host is null or doesn't implement TextureHost.
TextureHost* texturesOf(ports::Host* host) { return dynamic_cast<TextureHost*>(host); }

}  // namespace

// [SECTION] Loading

void DiffView::onGitDiffLoaded(const model::Diff& diff, const std::string& repoID, bool staged, uint64_t diffSeq,
                          std::function<uint64_t()> currentDiffSeq) {
  media.ResetImages();
  // Moved on for every loaded diff, also one that isn't an image, so that the completion of an
  // earlier image request finds a different number and drops its result.
  ++media.gitImageSeq;
  // The path test alone isn't enough: a file with an image name whose diff came as text keeps its
  // text diff and asks for no images.
  if (diff.Binary && isImagePath(diff.Path)) loadGitImageDiff(repoID, diff.Path, staged, diffSeq, std::move(currentDiffSeq));
}

void DiffView::loadGitImageDiff(const std::string& repoID, const std::string& path, bool staged, uint64_t diffSeq,
                           std::function<uint64_t()> currentDiffSeq) {
  // Returning here leaves gitImageLoading false and both images empty, which diffBinaryBody shows
  // as the plain binary message, not as a spinner without end.
  if (!win->svc().Changes) return;
  DiffMedia& m = media;
  // The completion compares its copy of this number with the field, so only the latest request may
  // write its result.
  const uint64_t seq = ++m.gitImageSeq;
  m.ResetImages();
  m.gitImageLoading = true;
  auto git = win->svc().Changes;
  model::DiffRequest req;
  req.RepoID = repoID;
  req.Path = path;
  req.Staged = staged;
  req.Context = 0;
  win->background<imageDiffResult>(
      "git.image-diff", {},
      [git, req](const ctx::Context& c) -> Result<imageDiffResult> {
        auto got = git->ImageDiff(c, req);
        if (!got) return got.error();
        imageDiffResult out;
        out.diff = std::move(*got);
        // The completion needs nothing but the flag in this case, so decoding is skipped.
        if (out.diff.TooLarge) return out;
        auto decode = [](const std::vector<uint8_t>& bytes, bool missing) -> ImageRef {
          if (missing || bytes.empty()) return nullptr;
          // Decoding runs here, on the task, because a large picture would hold up the interface
          // thread. The view only borrows the bytes, which stay in out.diff for the copy buttons.
          return decodeImage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        };
        out.oldImage = decode(out.diff.Old, out.diff.OldMissing);
        out.newImage = decode(out.diff.New, out.diff.NewMissing);
        return out;
      },
      [this, seq, diffSeq, currentDiffSeq](Result<imageDiffResult> out) {
        DiffMedia& m = media;
        // Drops a result that a newer image request, a newer loaded diff or a repository reset has
        // overtaken.
        if (m.gitImageSeq != seq) return;
        // Catches what the check above can't see yet: a newer diff load that has started but not
        // finished. If this request belongs to load 7 and another file is selected, the counter
        // reads 8 while gitImageSeq is unchanged. The loading flag is left for the next loaded
        // diff to clear.
        if (currentDiffSeq && currentDiffSeq() != diffSeq) return;
        m.gitImageLoading = false;
        // A failed image request falls back to the binary message; the banner stays as it is.
        if (!out.ok()) {
          m.gitImageFailed = true;
          return;
        }
        m.gitImageTooLarge = out->diff.TooLarge;
        if (m.gitImageTooLarge) return;
        // The bytes are kept only along with a decoded image, so a copy button, which depends on
        // the bytes, never offers a side that can't be shown.
        if (out->oldImage) {
          m.gitImageOld = out->oldImage;
          m.gitImageOldData = std::move(out->diff.Old);
        }
        if (out->newImage) {
          m.gitImageNew = out->newImage;
          m.gitImageNewData = std::move(out->diff.New);
        }
        // One decoded side is enough, as with an added or deleted picture. Only when neither side
        // decoded does the body fall back to the binary message.
        m.gitImageFailed = !m.gitImageOld && !m.gitImageNew;
      });
}

// [SECTION] Drawing

namespace {

// Draws the image centred in the box, scaled down to fit and never enlarged.
void drawFitted(ImDrawList* dl, uintptr_t tex, const ImageRef& img, ImVec2 min, ImVec2 max, float alpha) {
  // Without a texture nothing is drawn and the box keeps its background.
  if (!tex || !img) return;
  // A 400x100 image in a 200x100 box is fitted to 200x50 and starts 25 below the top of the box.
  auto [w, h] = fitImage(img->W, img->H, max.x - min.x, max.y - min.y);
  const float x = min.x + (max.x - min.x - w) / 2, y = min.y + (max.y - min.y - h) / 2;
  // A white tint leaves the colours as they are, so alpha changes the opacity alone.
  dl->AddImage(reinterpret_cast<ImTextureID>(tex), ImVec2(x, y), ImVec2(x + w, y + h), ImVec2(0, 0), ImVec2(1, 1),
               ImGui::GetColorU32(ImVec4(1, 1, 1, alpha)));
}

void missingText(ImVec2 min, ImVec2 max) {
  const std::string t = locales::WorkbenchImageMissing();
  const ImVec2 ts = textSize(t, 11);
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2((min.x + max.x - ts.x) / 2, (min.y + max.y - ts.y) / 2), t, 11,
             frame().pal.TextFaint);
  probeItem(t, min, max);
}

}  // namespace

void DiffView::diffBinaryBody(const std::string& selectedPath) {
  DiffMedia& m = media;
  // Stands before the early returns so that it runs on every draw of this body, also when no image
  // is shown.
  m.textures.collect(texturesOf(win->windowHost()));
  auto binaryMessage = [&](const std::string& title) {
    emptyStateActions(title, selectedPath, [&] {
      if (secondaryButton(locales::WorkbenchOpenExternal(), false)) win->shown().openOutside(selectedPath);
    });
  };
  if (!isImagePath(selectedPath)) return binaryMessage(locales::WorkbenchBinary());
  // Has to come before the test for empty images: while a request runs both sides are empty, and
  // the binary message would show in place of the spinner.
  if (m.gitImageLoading) return paneSpinner();
  if (m.gitImageTooLarge) return binaryMessage(locales::WorkbenchImageTooLarge());
  if (m.gitImageFailed || (!m.gitImageOld && !m.gitImageNew)) return binaryMessage(locales::WorkbenchBinary());

  const designPalette& p = frame().pal;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 12, origin.y + 10));
  ImGui::BeginGroup();
  // Toolbar.
  const std::string title = locales::WorkbenchImageDiff();
  std::vector<std::string> right = {locales::WorkbenchImageSideBySide(), locales::WorkbenchImageOnion()};
  // The new side is preferred. The old one serves when there is no new side, as for a deleted
  // image.
  const std::vector<uint8_t>& copyBytes = !m.gitImageNewData.empty() ? m.gitImageNewData : m.gitImageOldData;
  // In the side-by-side view each pane has a copy link of its own, so the toolbar offers copying
  // only for the overlay.
  const bool copyShown = m.gitImageOnion && !copyBytes.empty();
  float rightW = 0;
  // The 16 is the chip's padX of 8 on both sides and the 8 is the gap after it, so labels 60 and
  // 40 wide take 84 + 64 = 148. Keep this in step with imageDiffModeChip.
  for (const std::string& s : right) rightW += textSize(s, 10.5f, Stack::UI, Weight::Medium).x + 16 + 8;
  if (copyShown) rightW += textSize(locales::WorkbenchCopyImage(), 11.5f, Stack::UI, Weight::Medium).x + 18 + 8;
  rightW += textSize(locales::WorkbenchOpenExternal(), 11.5f, Stack::UI, Weight::Medium).x + 18;
  const float innerW = avail.x - 24;
  const ImVec2 bar = ImGui::GetCursorScreenPos();
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2(bar.x, bar.y + 6), title, 11, p.TextMuted);
  probeItem(title, bar, ImVec2(bar.x + textSize(title, 11).x, bar.y + 26));
  // Aligns the controls to the right edge, but never closer than 8 to the title. In a narrow pane
  // they run past the edge instead of covering it.
  ImGui::SetCursorScreenPos(ImVec2(bar.x + std::max(textSize(title, 11).x + 8, innerW - rightW), bar.y + 2));
  imageDiffModeChip(false, right[0]);
  ImGui::SameLine(0, 8);
  imageDiffModeChip(true, right[1]);
  ImGui::SameLine(0, 8);
  // The chips were placed 2 lower than the bar; the buttons after them go back to its top while
  // keeping the x reached so far.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, bar.y));
  if (copyShown) {
    if (secondaryButton(locales::WorkbenchCopyImage(), false)) win->copyImageToClipboard(copyBytes);
    ImGui::SameLine(0, 8);
  }
  if (secondaryButton(locales::WorkbenchOpenExternal(), false)) win->shown().openOutside(selectedPath);
  ImGui::SetCursorScreenPos(ImVec2(bar.x, bar.y + 26 + 8));
  // The chosen view fills the rest.
  const ImVec2 viewMin = ImGui::GetCursorScreenPos();
  // Reaches to 10 above the pane's bottom. With 400 of height the view starts 44 down, after 10 of
  // margin and 34 of toolbar, and gets 346. It never gets less than 40.
  const ImVec2 viewSize(innerW, std::max(40.f, origin.y + avail.y - 10 - viewMin.y));
  if (!m.gitImageOnion) {
    const float paneW = (viewSize.x - 12) / 2;
    // Each side needs its own child window, because diffImagePane takes its size from the content
    // region that is left.
    ImGui::BeginChild("##imageBefore", ImVec2(paneW, viewSize.y), false, ImGuiWindowFlags_NoScrollbar);
    diffImagePane(locales::WorkbenchImageBefore(), m.gitImageOld, m.gitImageOldData);
    ImGui::EndChild();
    ImGui::SameLine(0, 12);
    ImGui::BeginChild("##imageAfter", ImVec2(paneW, viewSize.y), false, ImGuiWindowFlags_NoScrollbar);
    diffImagePane(locales::WorkbenchImageAfter(), m.gitImageNew, m.gitImageNewData);
    ImGui::EndChild();
  } else {
    // Sets the starting value on the first overlay drawn. The field below keeps the value within
    // 5..100, so a user's choice is never replaced here.
    if (m.gitImageOpacity <= 0) m.gitImageOpacity = 55;
    const std::string label = locales::WorkbenchImageOnionOpacity();
    const ImVec2 row = ImGui::GetCursorScreenPos();
    drawTextAt(ImGui::GetWindowDrawList(), ImVec2(row.x, row.y + 5), label, 10.5f, p.TextMuted);
    probeItem(label, row, ImVec2(row.x + textSize(label, 10.5f).x, row.y + 24));
    ImGui::SetCursorScreenPos(ImVec2(row.x + textSize(label, 10.5f).x + 8, row.y));
    ImGui::SetNextItemWidth(72);
    // The field edits a copy, so a typed 250 is stored as 100 and never reaches the drawing
    // unclamped.
    int v = m.gitImageOpacity;
    if (ImGui::InputInt("##opacity", &v, 5, 5)) {
      m.gitImageOpacity = std::clamp(v, 5, 100);
      win->redraw();
    }
    probeItem("opacity " + std::to_string(m.gitImageOpacity), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + 24 + 8));
    const ImVec2 boxMin = ImGui::GetCursorScreenPos();
    // The bottom is measured from viewMin, not boxMin: the opacity row has already used 32 of the
    // view's height.
    const ImVec2 boxMax(boxMin.x + viewSize.x, viewMin.y + viewSize.y);
    ImGui::GetWindowDrawList()->AddRectFilled(boxMin, boxMax, col(p.Surface));
    ImGui::SetCursorScreenPos(ImVec2(boxMin.x + 8, boxMin.y + 8));
    // ImGui reads a zero or negative child size as a request for the remaining space. At the
    // minimum view height of 40 the box is only 8 high, and 8 - 16 would be negative, hence the
    // floor of 1. The child has no background of its own, so the rectangle drawn above shows
    // through.
    ImGui::BeginChild("##imageOnion", ImVec2(boxMax.x - boxMin.x - 16, std::max(1.f, boxMax.y - boxMin.y - 16)), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    diffImageOnionStack();
    ImGui::EndChild();
  }
  ImGui::EndGroup();
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(avail);
}

void DiffView::imageDiffModeChip(bool overlay, const std::string& label) {
  const designPalette& p = frame().pal;
  const bool active = media.gitImageOnion == overlay;
  ButtonStyle s;
  if (active) s.fill = p.ChromeAlt;
  s.hover = s.pressed = p.Hover;
  s.height = 22;
  s.padX = 8;
  s.radius = 5;
  const Color text = active ? p.Text : p.TextMuted;
  // The callback returns the label's size in either case and paints only when draw is set.
  const bool clicked = buttonBox(label.c_str(), label, s, true, [&](ImVec2 o, bool draw) {
    const ImVec2 ts = textSize(label, 10.5f, Stack::UI, Weight::Medium);
    if (draw) drawTextAt(ImGui::GetWindowDrawList(), o, label, 10.5f, text, Stack::UI, Weight::Medium);
    return ts;
  });
  if (clicked) {
    media.gitImageOnion = overlay;
    win->redraw();
  }
}

void DiffView::diffImagePane(const std::string& title, const ImageRef& img, const std::vector<uint8_t>& bytes) {
  const designPalette& p = frame().pal;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + 4), title, 10.5f, p.TextMuted);
  probeItem(title, pos, ImVec2(pos.x + textSize(title, 10.5f).x, pos.y + 20));
  if (img && !bytes.empty()) {
    const float w = textSize(locales::WorkbenchCopyImage(), 11.5f).x;
    // Places the link at the right edge of the pane, or at its left edge when the pane is narrower
    // than the link.
    ImGui::SetCursorScreenPos(ImVec2(pos.x + std::max(0.f, avail.x - w - 4), pos.y - 2));
    ImGui::PushID(title.c_str());
    if (linkButton(locales::WorkbenchCopyImage())) win->copyImageToClipboard(bytes);
    ImGui::PopID();
  }
  // The box starts below the 20 of the title row and a gap of 6, and takes the rest of the pane.
  const ImVec2 boxMin(pos.x, pos.y + 20 + 6);
  const ImVec2 boxMax(pos.x + avail.x, pos.y + avail.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(boxMin, boxMax, col(p.Surface));
  if (img) {
    drawFitted(dl, media.textures.get(texturesOf(win->windowHost()), img), img, ImVec2(boxMin.x + 8, boxMin.y + 8),
               ImVec2(boxMax.x - 8, boxMax.y - 8), 1);
    probeItem(title + " image " + std::to_string(img->W) + "x" + std::to_string(img->H), boxMin, boxMax);
  } else {
    missingText(boxMin, boxMax);
  }
  ImGui::SetCursorScreenPos(pos);
  ImGui::Dummy(avail);
}

void DiffView::diffImageOnionStack() {
  DiffMedia& m = media;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 max(min.x + avail.x, min.y + avail.y);
  if (!m.gitImageOld && !m.gitImageNew) {
    missingText(min, max);
  } else {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    TextureHost* th = texturesOf(win->windowHost());
    // The order matters: the old image is laid down opaque and the new one is blended over it.
    // Each is fitted to the box on its own, so two images of different sizes needn't line up.
    if (m.gitImageOld) drawFitted(dl, m.textures.get(th, m.gitImageOld), m.gitImageOld, min, max, 1);
    const float factor = imageOverlayFactor(m.gitImageOpacity);
    // The factor applies even when there is no old image, so an added picture looks faded in the
    // overlay.
    if (m.gitImageNew) drawFitted(dl, m.textures.get(th, m.gitImageNew), m.gitImageNew, min, max, factor);
    // Adding 0.5 rounds to the nearest percent. The cast alone would turn a product just under 55
    // into 54.
    probeItem("overlay " + std::to_string(static_cast<int>(factor * 100 + 0.5f)), min, max);
  }
  ImGui::Dummy(avail);
}

}  // namespace fq::views
