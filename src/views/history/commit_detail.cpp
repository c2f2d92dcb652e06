// The commit detail pane: its rows and the rules of the signature strip, the
// detail and signature loads with their stale checks, and the drawing.
//
// Index:
//   [SECTION] Rows
//   [SECTION] Signature and message rules
//   [SECTION] State
//   [SECTION] Loading
//   [SECTION] Drawing
#include "views/history/commit_detail.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/diff_rows.h"
#include "views/ui/diff_text.h"
#include "views/diff/diff_view_face.h"
#include "views/ui/format.h"
#include "views/history/history_pane.h"
#include "views/ui/icons.h"
#include "views/ui/row_menu.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] Rows

namespace {

// A line row leaves the switch and takes the final return, which also covers a value outside the
// enum.
float commitRowHeight(commitRowKind kind) {
  switch (kind) {
    case commitRowKind::File:
      return kCommitFileRowHeight;
    case commitRowKind::Hunk:
      return kCommitHunkRowHeight;
    case commitRowKind::Line:
      break;
  }
  return kCommitLineRowHeight;
}

// Keeps the text with the most display cells.
struct widestText {
  // Borrowed, not copied: an offered string has to stay in place until value() has made its copy.
  // The -1 below lets even a text of zero cells win the first offer.
  std::string_view text;
  int cells = -1;
  void offer(std::string_view s, int c) {
    // The comma keeps both assignments under the if. The comparison is strict, so among texts of
    // equal width the first one offered stays.
    if (c > cells) text = s, cells = c;
  }
  std::string value() const { return std::string(text); }
};

}  // namespace

// Rows come out in drawing order: a file row, then for each of its hunks the hunk row followed by
// its lines. One diff with hunks of three and one lines gives 1 + 2 + 4 = 7 rows and so 8 tops.
// Rows carry indexes into the detail, so they can only be read together with the detail they were
// built from.
commitDetailRows buildCommitDetailRows(const model::CommitDetail& detail) {
  commitDetailRows out;
  widestText line, path, header;
  for (size_t di = 0; di < detail.Diffs.size(); ++di) {
    const model::Diff& d = detail.Diffs[di];
    model::CommitFile f;
    f.Path = d.Path.empty() ? d.NewPath : d.Path;
    f.Binary = d.Binary;
    for (const model::Hunk& h : d.Hunks)
      for (const model::DiffLine& l : h.Lines) {
        // Each comparison adds 0 or 1, so a line of another kind, such as context, counts for
        // neither total.
        f.Additions += l.Kind == '+';
        f.Deletions += l.Kind == '-';
      }
    commitDetailRow fileRow;
    fileRow.Kind = commitRowKind::File;
    fileRow.Diff = static_cast<int>(di);
    // Read before the push_back below, so the current size is the index the summary is about to
    // get.
    fileRow.File = static_cast<int>(out.Files.size());
    fileRow.Cells = displayCells(f.Path);
    out.Files.push_back(std::move(f));
    out.Rows.push_back(std::move(fileRow));
    for (size_t hi = 0; hi < d.Hunks.size(); ++hi) {
      const model::Hunk& h = d.Hunks[hi];
      commitDetailRow hunkRow;
      hunkRow.Kind = commitRowKind::Hunk;
      hunkRow.Diff = static_cast<int>(di);
      hunkRow.Hunk = static_cast<int>(hi);
      hunkRow.Cells = displayCells(h.Header);
      header.offer(h.Header, hunkRow.Cells);
      out.Rows.push_back(std::move(hunkRow));
      std::vector<model::WordRanges> words = annotateDiffLines(h.Lines);
      for (size_t li = 0; li < h.Lines.size(); ++li) {
        commitDetailRow r;
        r.Diff = static_cast<int>(di);
        r.Hunk = static_cast<int>(hi);
        r.Line = static_cast<int>(li);
        r.Cells = displayCells(h.Lines[li].Text);
        // The check covers an annotation list shorter than the hunk: a line beyond its end keeps
        // empty word ranges and is still shown.
        if (li < words.size()) r.Words = std::move(words[li]);
        line.offer(h.Lines[li].Text, r.Cells);
        out.Rows.push_back(std::move(r));
      }
    }
  }
  // The paths are offered once the list stops growing: the pointers stay valid.
  for (const model::CommitFile& f : out.Files) path.offer(f.Path, displayCells(f.Path));
  // From here on the widest texts are owned copies. The path view points into out.Files and could
  // not outlive this result.
  out.WidestLine = line.value();
  out.WidestPath = path.value();
  out.WidestHeader = header.value();
  // The heights add up to running tops: a file, a hunk and one line of 30, 24 and 22 give 0, 30,
  // 54, 76. The last entry is the height of the whole list.
  out.Tops = rowTops(out.Rows.size(), [&](size_t i) { return commitRowHeight(out.Rows[i].Kind); });
  return out;
}

// The reference points into the detail or at the static empty string, so a caller must not keep it
// longer than the detail. A null hunk from diffHunkAt becomes that empty string.
const std::string& commitRowHunkHeader(const model::CommitDetail& detail, const commitDetailRow& row) {
  static const std::string none;
  if (row.Diff < 0 || static_cast<size_t>(row.Diff) >= detail.Diffs.size()) return none;
  const model::Hunk* h = diffHunkAt(detail.Diffs[static_cast<size_t>(row.Diff)], row.Hunk);
  return h ? h->Header : none;
}

// The kind is tested first, so a file or hunk row, whose Line stays -1, never gets as far as
// diffLineAt.
std::optional<model::DiffLine> commitRowLine(const model::CommitDetail& detail, const commitDetailRow& row) {
  if (row.Kind != commitRowKind::Line || row.Diff < 0 || static_cast<size_t>(row.Diff) >= detail.Diffs.size())
    return std::nullopt;
  return diffLineAt(detail.Diffs[static_cast<size_t>(row.Diff)], row.Hunk, row.Line);
}

// [SECTION] Signature and message rules

namespace {

// The status as one upper-case letter; 0 for anything else.
char signatureLetter(std::string_view status) {
  const std::string_view s = base::TrimSpace(status);
  // isalpha is undefined for negative values, hence the cast for bytes above 127. The letter comes
  // back with its case unchanged: "G" surrounded by spaces gives 'G', while 'g' matches no case in
  // the switches below and takes their defaults.
  if (s.size() != 1 || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
  return s[0];
}

}  // namespace

// 'N' counts as known, so an unsigned commit still gets a badge. The default leaves known false,
// and the strip then draws no badge, signer or hint.
commitSignatureBadge commitSignatureLabel(const model::CommitSignature& s) {
  switch (signatureLetter(s.Status)) {
    case 'G': return {locales::WorkbenchSignatureGood(), true};
    case 'B': return {locales::WorkbenchSignatureBad(), true};
    case 'E': return {locales::WorkbenchSignatureError(), true};
    case 'R': return {locales::WorkbenchSignatureRevoked(), true};
    case 'U': return {locales::WorkbenchSignatureUntrusted(), true};
    // X and Y share one label here, and likewise one tint and one hint in the two functions below,
    // so a change to either letter has to be made in three places.
    case 'X':
    case 'Y': return {locales::WorkbenchSignatureExpired(), true};
    case 'N': return {locales::WorkbenchSignatureUnsigned(), true};
    default: return {};
  }
}

commitSignatureTint commitSignatureColors(const designPalette& p, std::string_view status) {
  switch (signatureLetter(status)) {
    case 'G': return {p.Success, p.AccentSoft};
    case 'B':
    case 'E':
    case 'R': return {p.Danger, p.DangerWash};
    case 'U':
    case 'X':
    case 'Y': return {p.Warning, p.WarnWash};
    // 'N' lands here too, so the unsigned badge is drawn in neutral colours rather than as a
    // warning.
    default: return {p.TextMuted, p.SurfaceWarm};
  }
}

std::string commitSignatureHint(const model::CommitSignature& s) {
  switch (signatureLetter(s.Status)) {
    case 'B': return locales::WorkbenchSignatureBadHint();
    case 'E': return locales::WorkbenchSignatureMissingKeyHint();
    case 'R': return locales::WorkbenchSignatureRevokedHint();
    // The comparison is exact: only the lower-case format "ssh" selects the SSH text, and any
    // other format, an empty one included, gets the general trust hint.
    case 'U': return s.Format == "ssh" ? locales::WorkbenchSignatureSSHTrustHint() : locales::WorkbenchSignatureTrustHint();
    case 'X':
    case 'Y': return locales::WorkbenchSignatureExpiredHint();
    default: return {};
  }
}

// With one part missing the other is returned without a line break. With both missing the result
// is empty, which the strip takes as the sign to leave out its copy button.
std::string commitSignatureCopyText(const model::CommitSignature& s) {
  if (s.Signer.empty()) return s.Fingerprint;
  if (s.Fingerprint.empty()) return s.Signer;
  return s.Signer + "\n" + s.Fingerprint;
}

std::string commitFullMessage(std::string_view subject, std::string_view body) {
  // Both are views into the arguments and are copied into the result only at the return. A body of
  // nothing but whitespace counts as empty, so no trailing blank lines follow the subject.
  const std::string_view s = base::TrimSpace(subject), b = base::TrimSpace(body);
  if (b.empty()) return std::string(s);
  if (s.empty()) return std::string(b);
  return std::string(s) + "\n\n" + std::string(b);
}

// [SECTION] State

void CommitDetailPane::Reset() {
  // Raising the number makes the completion of a load under way return at once. That completion
  // then never clears the loading flag, which is why it is cleared here.
  gitCommitDetailSeq.fetch_add(1);
  gitCommitDetail = {};
  gitCommitRows = {};
  gitCommitIgnoreWS = false;
  gitCommitLoading = false;
  gitCommitWanted.clear();
  gitCommitWidthKey.clear();
  gitCommitWidth = 0;
  containingOpen = containingBusy = false;
  containingHash.clear();
  containingBranches.clear();
  commitFileOpen = commitFileBusy = false;
  commitFileHash.clear();
  commitFilePreview = {};
  commitFileText.clear();
  // Forgetting the text means the next good load no longer treats a banner on screen as its own
  // and leaves it standing.
  loadBanner_.clear();
}

void CommitDetailPane::CloseOverlays() {
  gitCommitSignature = {};
  // A check only starts with a non-empty hash, so an empty field here can match no completion
  // still to come.
  gitCommitSignatureHash.clear();
  // The check under way is for the other repository: its completion is
  // dropped, and nothing would take the spinner down.
  gitCommitSignatureBusy = false;
  gitCommitSignatureErr.clear();
}

// [SECTION] Loading

namespace {

// What one detail load hands back: the detail and the rows built from it.
struct commitDetailLoad {
  // The two travel in one result so that they are swapped in together: the row indexes only fit
  // the detail they were built from.
  Shared<model::CommitDetail> detail;
  Shared<commitDetailRows> rows;
};

}  // namespace

void CommitDetailPane::loadCommitDetail(const std::string& hash) {
  // Returning here changes nothing, so a wanted hash stays recorded and is tried again the next
  // time the pane is drawn.
  if (!win->repoReady() || !win->svc().History || hash.empty()) return;
  // An explicit load replaces a commit still waiting to be read, which would otherwise be loaded
  // over it on a later draw.
  gitCommitWanted.clear();
  // fetch_add returns the old value, so the + 1 gives this load its own number. With 4 stored this
  // load is 5; if another starts it becomes 6, and the completion of 5 finds a different number
  // and is dropped.
  const uint64_t seq = gitCommitDetailSeq.fetch_add(1) + 1;
  gitCommitLoading = true;
  gitCommitLoadingHash = hash;
  // The previous commit stays on screen until this one arrives, but not its verdict.
  gitCommitSignature = {};
  gitCommitSignatureErr.clear();
  // The task gets copies of the repository, the whitespace flag and the service, so it reads no
  // pane state while the interface goes on changing it.
  const std::string repoID = win->shownRepo().ID;
  const bool ignoreWS = gitCommitIgnoreWS;
  auto git = win->svc().History;
  win->background<commitDetailLoad>(
      "git.commit-detail", {.quiet = true, .repo = repoID},
      [git, repoID, hash, ignoreWS](const ctx::Context& c) -> Result<commitDetailLoad> {
        auto d = git->CommitDetailWhitespace(c, repoID, hash, ignoreWS);
        if (!d.ok()) return d.error();
        commitDetailLoad out;
        // The rows have to be built before the detail is moved out on the next line, since the
        // move leaves *d without its content. They hold indexes and copied strings, so they stay
        // correct after it.
        out.rows = buildCommitDetailRows(*d);
        out.detail = std::move(*d);
        return out;
      },
      [this, seq, hash](Result<commitDetailLoad> r) {
        // This test comes before the flags are touched: when it fails, the loading state belongs
        // to a newer load or has already been cleared by a reset.
        if (seq != gitCommitDetailSeq.load()) return;
        gitCommitLoading = false;
        gitCommitLoadingHash.clear();
        if (!r.ok()) {
          win->reportError(r.error());
          // Read back after reportError so that the text kept is the one on screen. A later good
          // load compares against it and leaves alone a banner that has since changed.
          loadBanner_ = win->banner().message;
          win->redraw();
          return;
        }
        // Only the banner of a failed load goes: a load follows every
        // history reload, and must not hide the failure of what caused it.
        if (!loadBanner_.empty() && win->banner().message == loadBanner_) win->setBanner("", win->banner().code);
        loadBanner_.clear();
        // Has to run before the two assignments: it moves the old values out for the background
        // task, where the assignments alone could free them in this frame.
        releaseShownCommit();
        gitCommitDetail = std::move(r->detail);
        gitCommitRows = std::move(r->rows);
        // The verdict is asked for only once the detail has arrived, so a failed or dropped load
        // starts no signature check.
        loadCommitSignature(hash);
        win->redraw();
      });
}

void CommitDetailPane::releaseShownCommit() {
  if (gitCommitDetail.sharedWith({}) && gitCommitRows.sharedWith({})) return;
  // A commit of 100,000 files is half a million rows: freeing them here
  // would cost the frame that swaps the next commit in some 20 ms.
  struct held {
    Shared<model::CommitDetail> detail;
    Shared<commitDetailRows> rows;
  };
  // The exchange leaves both fields empty and moves the old handles into one holder. The task's
  // lambda is not mutable, so it clears them through the pointer. Other holders, such as the
  // copies a frame keeps while drawing, still keep the data alive until they let go.
  auto old = std::make_shared<held>(held{std::exchange(gitCommitDetail, {}), std::exchange(gitCommitRows, {})});
  win->background(
      "git.commit-detail.release", {.quiet = true, .awaited = false},
      [old](const ctx::Context&) -> Err {
        *old = held{};
        return nullptr;
      },
      nullptr);
}

void CommitDetailPane::loadCommitSignature(const std::string& hash) {
  if (!win->repoReady() || hash.empty() || !win->svc().RepoTools) return;
  gitCommitSignatureBusy = true;
  // Completions are matched by this hash and not by the detail's sequence number, so it has to be
  // set before the task starts.
  gitCommitSignatureHash = hash;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<model::CommitSignature>(
      "git.commit-signature", {.repo = repoID},
      [git, repoID, hash](const ctx::Context& c) { return git->CommitSignature(c, repoID, hash); },
      [this, hash](Result<model::CommitSignature> s) {
        // A completion for another hash leaves the busy flag alone, because by then it belongs to
        // the newer check.
        if (hash != gitCommitSignatureHash) return;
        gitCommitSignatureBusy = false;
        if (!s.ok()) {
          gitCommitSignatureErr = errorText(s.error());
        } else {
          gitCommitSignatureErr.clear();
          gitCommitSignature = std::move(*s);
        }
        win->redraw();
      });
}

// This only records the wish; the read starts when the pane is next drawn. During a load the hash
// is compared with the commit on its way and not the one shown: with A shown and B loading, asking
// for B records nothing, while asking for A records A.
void CommitDetailPane::wantCommitDetail(const std::string& hash) {
  // A reload whose top commit is the one shown, or on its way, reads it
  // again for nothing: a commit's text and patch never change.
  const bool same = gitCommitLoading ? gitCommitLoadingHash == hash : gitCommitDetail->Hash == hash;
  // Storing the empty string also withdraws an earlier wish: if C was waiting and the shown commit
  // is selected again, C is not read.
  gitCommitWanted = same && !hash.empty() ? std::string() : hash;
}

void CommitDetailPane::loadWantedCommitDetail() {
  if (gitCommitWanted.empty()) return;
  // A copy: the load clears the field its argument would otherwise point at.
  const std::string hash = gitCommitWanted;
  loadCommitDetail(hash);
}

void CommitDetailPane::clearCommitDetail() {
  // The number goes up even when no load is running, so a completion that arrives later cannot put
  // a commit back into the emptied pane.
  gitCommitDetailSeq.fetch_add(1);
  gitCommitLoading = false;
  gitCommitLoadingHash.clear();
  gitCommitDetail = {};
  gitCommitRows = {};
  gitCommitWanted.clear();
}

void CommitDetailPane::toggleIgnoreWS() {
  // Flipped before the load, which copies the flag when it starts. With no commit shown the hash
  // is empty and the load returns, so only the setting changes and the next load uses it.
  gitCommitIgnoreWS = !gitCommitIgnoreWS;
  const std::string hash = gitCommitDetail->Hash;
  loadCommitDetail(hash);
  win->redraw();
}

// [SECTION] Drawing

float CommitDetailPane::commitDetailRowWidth() {
  // Wrapped rows need no sideways extent, so the list is given a content width of 0.
  if (win->settingsView().gitDiffWrap || gitCommitRows->Rows.empty()) return 0;
  const std::string& hash = gitCommitDetail->Hash;
  if (gitCommitWidthKey == hash && gitCommitWidth > 0) return gitCommitWidth;
  const commitDetailRows& r = *gitCommitRows;
  // Three strings stand for all rows, each measured at its own font size, which spares measuring
  // every row of a large commit. Widths of 600, 300 and 200 give 600 + 124 = 724.
  gitCommitWidth = std::max({widestMonoWidth({r.WidestLine}, 12), widestMonoWidth({r.WidestPath}, 11.5f),
                             widestMonoWidth({r.WidestHeader}, 10.5f)}) +
                   124;
  gitCommitWidthKey = hash;
  return gitCommitWidth;
}

void CommitDetailPane::commitSignatureStrip() {
  const designPalette& p = frame().pal;
  const model::CommitSignature& s = gitCommitSignature;
  // The floor keeps text readable in a very narrow pane: 60 available would leave 44, and 80 is
  // used instead.
  const float wrap = std::max(ImGui::GetContentRegionAvail().x - 16, 80.f);
  // The states are tried in order: a running check without a status, then an error, then the
  // verdict. The load empties the old verdict first, so a new commit's check shows the spinner.
  if (gitCommitSignatureBusy && s.Status.empty()) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinner(ImVec2(at.x + 6, at.y + 8), 5, p.TextMuted);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 18, at.y));
    drawText(locales::WorkbenchSignatureChecking(), 11, p.TextMuted);
    return;
  }
  if (!gitCommitSignatureErr.empty()) {
    drawText(gitCommitSignatureErr, 11, p.Danger, Stack::UI, Weight::Regular, wrap);
    return;
  }
  const commitSignatureBadge badge = commitSignatureLabel(s);
  if (!badge.known) return;
  const commitSignatureTint tint = commitSignatureColors(p, s.Status);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ts = textSize(badge.text, 10.5f, Stack::UI, Weight::Medium);
  dl->AddRectFilled(at, ImVec2(at.x + ts.x + 14, at.y + ts.y + 6), col(tint.background), 4);
  drawTextAt(dl, ImVec2(at.x + 7, at.y + 3), badge.text, 10.5f, tint.text, Stack::UI, Weight::Medium);
  probeItem("signature:" + badge.text, at, ImVec2(at.x + ts.x + 14, at.y + ts.y + 6));
  // Shapes put on the draw list do not move ImGui's cursor. This reserves the same box, text plus
  // 14 by 6, so that the SameLine calls below continue to the right of the badge.
  ImGui::Dummy(ImVec2(ts.x + 14, ts.y + 6));
  if (!s.Signer.empty()) {
    ImGui::SameLine(0, 8);
    drawText(s.Signer, 11, p.TextSoft);
  }
  if (!s.Fingerprint.empty()) {
    ImGui::SameLine(0, 8);
    drawText(s.Fingerprint, 10.5f, p.TextMuted, Stack::Mono);
  }
  const std::string copy = commitSignatureCopyText(s);
  if (!copy.empty()) {
    ImGui::SameLine(0, 8);
    if (iconAction("iconCopy", locales::WorkbenchSignatureCopy(), false)) win->copyToClipboard(copy);
  }
  const std::string hint = commitSignatureHint(s);
  // Without a SameLine before it the hint starts on a line of its own below the badge.
  if (!hint.empty()) drawText(hint, 10.5f, p.TextMuted, Stack::UI, Weight::Regular, wrap);
}

void CommitDetailPane::detailHeader(const model::CommitDetail& d) {
  const designPalette& p = frame().pal;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float paneW = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(start.x + 16, start.y + 12));
  // The group turns the whole header into one item, so its bottom edge can be read after EndGroup
  // however many lines the title and body wrapped to.
  ImGui::BeginGroup();
  const float wrap = std::max(paneW - 32, 80.f);
  displayTitle(d.Subject, 15, p.Text, wrap);
  gapY(4);

  // Author, age, files and line totals, then the refs.
  int adds = 0, dels = 0;
  for (const model::CommitFile& f : d.Files) adds += f.Additions, dels += f.Deletions;
  drawText(d.Author, 11, p.TextSoft);
  ImGui::SameLine(0, 6);
  drawText("\u00B7 " + formatRelativeTime(d.Time, win->clocks().Wall()) + " \u00B7 " +
               locales::WorkbenchHistoryFiles(static_cast<int>(d.Files.size())),
           11, p.TextMuted);
  ImGui::SameLine(0, 8);
  drawText("+" + std::to_string(adds), 11, p.Success, Stack::Mono);
  ImGui::SameLine(0, 4);
  drawText("\u2212" + std::to_string(dels), 11, p.Danger, Stack::Mono);
  for (const std::string& ref : d.Refs) {
    ImGui::SameLine(0, 6);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 ts = textSize(ref, 10, Stack::Mono);
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + ts.x + 10, at.y + ts.y + 4), col(p.AccentSoft), 3);
    drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + 5, at.y + 2), ref, 10, p.Accent, Stack::Mono);
    probeItem("ref:" + ref, at, ImVec2(at.x + ts.x + 10, at.y + ts.y + 4));
    ImGui::Dummy(ImVec2(ts.x + 10, ts.y + 4));
  }
  gapY(6);
  commitSignatureStrip();
  gapY(6);

  // Parents: each loads that commit here and leaves the history's selection alone.
  ImGui::AlignTextToFramePadding();
  drawText(locales::WorkbenchParents(), 11, p.TextMuted);
  std::string parent;
  for (const std::string& h : d.Parents) {
    ImGui::SameLine(0, 6);
    // The full hash is pushed as the ID, so two parents with the same first seven characters
    // remain separate buttons.
    ImGui::PushID(h.c_str());
    if (linkButton(revPrefix(h, 7))) parent = h;
    ImGui::PopID();
  }
  if (d.Parents.empty()) {
    ImGui::SameLine(0, 6);
    const std::string root = locales::WorkbenchRootCommit();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 ts = textSize(root, 10);
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + ts.x + 10, at.y + ts.y + 4), col(p.SurfaceWarm), 3);
    drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + 5, at.y + 2), root, 10, p.TextMuted);
    probeItem(root, at, ImVec2(at.x + ts.x + 10, at.y + ts.y + 4));
    ImGui::Dummy(ImVec2(ts.x + 10, ts.y + 4));
  }
  const std::string body(base::TrimSpace(d.Body));
  if (!body.empty()) {
    gapY(6);
    drawText(body, 12, p.TextSoft, Stack::UI, Weight::Regular, wrap);
  }
  ImGui::EndGroup();
  // The group's bottom plus a margin of 12 places the rule, and the cursor is then set one pixel
  // below it, back at the left edge, where the rows begin.
  const float bottom = ImGui::GetItemRectMax().y + 12;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(start.x, bottom), ImVec2(start.x + paneW, bottom), col(p.BorderSoft));
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom + 1));
  // After the drawing: the load swaps nothing in at once, but keeps the order plain.
  if (!parent.empty()) loadCommitDetail(parent);
}

void CommitDetailPane::detailRows(const model::CommitDetail& d, const commitDetailRows& rows) {
  const designPalette& p = frame().pal;
  const Theme& theme = win->windowTheme();
  const bool wrap = win->settingsView().gitDiffWrap;
  const float rowWidth = commitDetailRowWidth();
  const float listWidth = ImGui::GetContentRegionAvail().x;
  const std::vector<float>* tops = &rows.Tops;
  // The wrapped tops are rebuilt only when the rows object, the list width or the row count
  // differs from the last time, because the rebuild visits every row. The size is compared with
  // count + 1 since the tops carry a final entry for the total height.
  if (wrap) {
    // Wrapped lines take as many lines as their cells need at this width.
    if (wrapRows_ != &rows || wrapWidth_ != listWidth || wrapTops_.size() != rows.Rows.size() + 1) {
      // A text width of 800 with cells of 7.5 gives 106.67 columns, and the cast below cuts that
      // to 106, so a cell that only partly fits is not counted.
      const float cols = unifiedTextWidth(listWidth) / monoCellWidth(kDiffCodeSize);
      wrapTops_ = rowTops(rows.Rows.size(), [&](size_t i) {
        const commitDetailRow& r = rows.Rows[i];
        if (r.Kind != commitRowKind::Line) return commitRowHeight(r.Kind);
        // Each wrapped line takes one and a half times the code size, plus 6 for the row. At a
        // size of 12, three lines would need 6 + 3 * 18 = 60. The maximum keeps a short line from
        // falling below the unwrapped height.
        return std::max(kCommitLineRowHeight, 6 + wrappedLines(r.Cells, static_cast<int>(cols)) * kDiffCodeSize * 1.5f);
      });
      wrapRows_ = &rows;
      wrapWidth_ = listWidth;
    }
    tops = &wrapTops_;
  }
  SelectListBinding binding{&selected_, &chosen_, nullptr};
  SelectListRows list;
  list.count = rows.Rows.size();
  list.key = [](size_t i) { return std::to_string(i); };
  // The labels are built only while probing, which spares ordinary frames the strings. The lambda
  // holds references to the rows and the detail, so it must not outlive this call.
  if (win->probing())
    list.label = [&rows, &d](size_t i) -> std::string {
      const commitDetailRow& r = rows.Rows[i];
      if (r.Kind == commitRowKind::File) return "commit-file:" + rows.Files[static_cast<size_t>(r.File)].Path;
      if (r.Kind == commitRowKind::Hunk) return commitRowHunkHeader(d, r);
      std::optional<model::DiffLine> l = commitRowLine(d, r);
      return l ? std::string(1, l->Kind) + std::string(l->Text) : std::string();
    };
  SelectListOptions opts;
  opts.rowHeight = kCommitLineRowHeight;
  opts.tops = tops;
  opts.contentWidth = rowWidth;
  const float listTop = ImGui::GetCursorScreenPos().y;
  const bool onPage = viewerCardShowsPage(listTop, listTop + ImGui::GetContentRegionAvail().y);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, onPage ? ImVec4(0, 0, 0, 0) : ImGui::ColorConvertU32ToFloat4(col(p.Background)));
  // Only a hovered file row fills this, so a context click on a hunk or a line finds it empty
  // after the list and opens no menu.
  std::string hoveredPath;
  const SelectListResult res = selectList("##commit-detail-list", binding, list, opts, [&](const SelectListRow& row) {
    const commitDetailRow& r = rows.Rows[row.index];
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float w = row.max.x - row.min.x, h = row.max.y - row.min.y;
    if (r.Kind == commitRowKind::File) {
      const model::CommitFile& f = rows.Files[static_cast<size_t>(r.File)];
      dl->AddRectFilled(row.min, row.max, col(p.SurfaceWarm));
      dl->AddLine(ImVec2(row.min.x, row.max.y - 1), ImVec2(row.max.x, row.max.y - 1), col(p.BorderSoft));
      const std::string counts = f.Binary ? locales::WorkbenchBinary()
                                          : "+" + std::to_string(f.Additions) + " \u2212" + std::to_string(f.Deletions);
      const Stack countStack = f.Binary ? Stack::UI : Stack::Mono;
      const ImVec2 cs = textSize(counts, 10.5f, countStack);
      // The counts are placed first from the right edge, and the path is clipped 8 short of them.
      // With an edge of 500 and counts 48 wide they start at 440 and the path is cut at 432, so a
      // long path cannot run into the numbers.
      const float right = row.max.x - 12 - cs.x;
      dl->PushClipRect(row.min, ImVec2(right - 8, row.max.y), true);
      drawTextAt(dl, ImVec2(row.min.x + 12, row.min.y + (h - 11.5f) / 2 - 1), f.Path, 11.5f, p.Text, Stack::Mono);
      dl->PopClipRect();
      drawTextAt(dl, ImVec2(right, row.min.y + (h - 10.5f) / 2 - 1), counts, 10.5f, p.TextMuted, countStack);
      if (row.hovered) {
        hoveredPath = f.Path;
        listRowTooltip(f.Path);
      }
    } else if (r.Kind == commitRowKind::Hunk) {
      dl->AddRectFilled(row.min, row.max, col(hunkBackground(theme)));
      drawTextAt(dl, ImVec2(row.min.x + 12, row.min.y + (h - 10.5f) / 2 - 1), commitRowHunkHeader(d, r), 10.5f,
                 p.TextMuted, Stack::Mono);
    } else if (std::optional<model::DiffLine> l = commitRowLine(d, r)) {
      // Commit lines carry no stage or discard menu: they are history.
      ImVec2 at = unifiedLineGutter(theme, l->Kind, l->OldNo, l->NewNo, w, h, wrap);
      const codeRunStyle st = codeTextStyle(theme, l->Kind, kDiffCodeSize, unifiedTextWidth(w), wrap, at);
      drawCodeRuns(dl, at, l->Text, r.Words, st);
    }
  });
  ImGui::PopStyleColor();
  if (res.context >= 0 && !hoveredPath.empty()) {
    // Kept in a member because the popup stays open over later frames, when the pointer may be
    // over another row or none.
    fileMenuPath_ = hoveredPath;
    ImGui::OpenPopup("##commit-file-menu");
  }
  if (auto run = rowMenu("##commit-file-menu", [&] { return commitFileMenu(d.Hash, fileMenuPath_); })) run();
}

void CommitDetailPane::commitDetailPane() {
  // Drawing is what starts a recorded load, so a commit selected while the pane is hidden costs no
  // read.
  loadWantedCommitDetail();
  // Held for the frame: what the menu's entries start replaces nothing before it ends.
  const Shared<model::CommitDetail> shown = gitCommitDetail;
  const Shared<commitDetailRows> rows = gitCommitRows;
  const model::CommitDetail& d = *shown;
  const designPalette& p = frame().pal;
  if (d.Hash.empty()) {
    // An empty hash alone does not mean an empty history: while a load, the opening of the
    // repository or a history reload is running, the spinner is shown instead of that message.
    if (gitCommitLoading || win->repoOpening() || historyFace->historyReloading()) {
      paneSpinner();
      return;
    }
    emptyState(locales::WorkbenchNoHistory(), locales::WorkbenchNoHistoryHint());
    return;
  }
  // Carries the click out of the chrome callback, so that OpenPopup and the menu are called under
  // the same ImGui ID stack. Popup names are resolved relative to that stack.
  bool openMenu = false;
  viewerChrome([&] {
    ImGui::AlignTextToFramePadding();
    drawText("commit", 10, p.TextFaint, Stack::Mono);
    ImGui::SameLine();
    drawText(d.Short.empty() ? revPrefix(d.Hash, 7) : d.Short, 11.5f, p.Text, Stack::Mono);
    listRowTooltip(d.Hash);
    // The chips sit at the right end: three of 28 and the gaps between them.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 3 * 28 - 2 * 8 - 14));
    // The toggle starts a load in the middle of the frame. The references d and rows stay valid
    // because of the copies held above.
    if (iconChromeChip("iconWhitespace", locales::WorkbenchDiffIgnoreWS(), gitCommitIgnoreWS)) toggleIgnoreWS();
    ImGui::SameLine();
    if (iconAction("iconCopy", locales::WorkbenchCopyHash(), false)) win->copyToClipboard(d.Hash);
    ImGui::SameLine();
    openMenu = iconAction("iconMore", locales::WorkbenchMoreActions(), false);
  });
  if (openMenu) ImGui::OpenPopup("##commit-actions");
  // The entry runs after the menu closes: it may open a dialog of its own.
  if (auto run = rowMenu("##commit-actions", [&] { return commitDetailMenu(d.Hash, d); })) run();
  detailHeader(d);
  // Each diff adds a file row even without hunks, so no rows means the commit has no diffs at all.
  // The header is drawn before this and stays visible.
  if (rows->Rows.empty()) {
    emptyState(locales::WorkbenchNoDiff(), d.Short.empty() ? revPrefix(d.Hash, 7) : d.Short);
    return;
  }
  detailRows(d, *rows);
}

}  // namespace fq::views
