// The plain rules of the history and branches tabs: the filter language, lane
// graph pieces and colours, selection lists, upstream names, worktrees and the
// branch rows; and what a repository switch clears in their state.
#include <algorithm>
#include <unordered_map>

#include "base/text.h"
#include "views/ui/format.h"
#include "views/history/history_pane.h"

namespace fq::views {

// [SECTION] History

namespace {

// Compares single ASCII bytes, so a multi-byte UTF-8 character in the search text stays whole
// inside its word.
bool blankByte(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

std::string restAfter(std::string_view rest, size_t n) { return base::TrimSpaceCopy(rest.substr(n)); }

}  // namespace

// Works in two passes: date words are taken out wherever they stand and the remaining words are
// joined with single blanks, then the start of that joined text picks Author, Content or Grep. For
// "C:parseHeader until:yesterday" the first pass sets Until to "yesterday" and the second turns
// "C:parseHeader" into Content "parseHeader".
historyFilter splitHistoryFilter(std::string_view text) {
  historyFilter f;
  const std::string_view t = base::TrimSpace(text);
  if (t.empty()) return f;
  std::string kept;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && blankByte(t[i])) ++i;
    size_t j = i;
    while (j < t.size() && !blankByte(t[j])) ++j;
    if (j == i) break;
    const std::string_view word = t.substr(i, j - i);
    i = j;
    const std::string lower = base::ToLowerASCII(word);
    const size_t colon = word.find(':');
    const std::string value = colon == std::string_view::npos ? "" : base::TrimSpaceCopy(word.substr(colon + 1));
    if (base::HasPrefix(lower, "since:") || base::HasPrefix(lower, "after:")) {
      // A later date word overwrites an earlier one, and a bare "since:" sets the field back to
      // empty.
      f.Since = value;
    } else if (base::HasPrefix(lower, "until:") || base::HasPrefix(lower, "before:")) {
      f.Until = value;
    } else {
      if (!kept.empty()) kept += ' ';
      kept += word;
    }
  }
  // The lowered copy serves the prefix match alone; the value is cut from `kept`, so its case
  // survives. ASCII lowering keeps byte offsets, which is why the prefix lengths fit both strings.
  // A prefix after the first word, as in "fix author:bot", stays plain Grep text.
  const std::string lower = base::ToLowerASCII(kept);
  if (base::HasPrefix(lower, "author:"))
    f.Author = restAfter(kept, 7);
  else if (base::HasPrefix(lower, "a:"))
    f.Author = restAfter(kept, 2);
  else if (base::HasPrefix(lower, "content:"))
    f.Content = restAfter(kept, 8);
  else if (base::HasPrefix(lower, "c:"))
    f.Content = restAfter(kept, 2);
  else
    f.Grep = kept;
  return f;
}

std::string historyBranchFor(std::string_view ref, std::string_view branch) {
  const std::string_view r = base::TrimSpace(ref);
  return std::string(r.empty() ? base::TrimSpace(branch) : r);
}

std::string graphGlyph(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    switch (ch) {
      case '*':
      case 'v':
      case '^':
      case 'o': out += "\u25CF"; break;
      case '|':
      case '+': out += "\u2502"; break;
      case 'X': out += "\u2573"; break;
      case '/': out += "\u2571"; break;
      case '\\': out += "\u2572"; break;
      default: out += ch;
    }
  }
  return out;
}

// Splits at each single blank and counts the empty pieces too, so a span's number is its lane and
// not its byte offset. "*   |" gives the pieces "*", "", "", "|" and so spans for lanes 0 and 3;
// the blank between them carries -1.
std::vector<graphSpan> historyGraphSpans(std::string_view graph) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = graph.find(' ', start);
    if (at == std::string_view::npos) {
      pieces.push_back(graph.substr(start));
      break;
    }
    pieces.push_back(graph.substr(start, at - start));
    start = at + 1;
  }
  std::vector<graphSpan> spans;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    spans.push_back({graphGlyph(pieces[i]), static_cast<int>(i)});
    if (i + 1 < pieces.size()) spans.push_back({" ", -1});
  }
  return spans;
}

graphFit historyGraphFit(size_t lanes, float rowWidth, float laneWidth) {
  if (laneWidth <= 0) return {lanes, false};
  // The lanes get a third of the row but at least one lane's width, so `room` is 1 or more and
  // `room - 1` cannot wrap. With 12 px lanes a 360 px row has room for 10: ten lanes fit whole,
  // eleven come back as 9 with the flag set.
  const size_t room = static_cast<size_t>(std::max(rowWidth / 3, laneWidth) / laneWidth);
  if (lanes <= room) return {lanes, false};
  return {room - 1, true};
}

Color historyLaneColor(int position, bool dark) {
  static const char* const kLight[] = {"#0f766e", "#b45309", "#7c3aed", "#be123c", "#0369a1", "#4d7c0f"};
  static const char* const kDark[] = {"#5eead4", "#fbbf24", "#c4b5fd", "#fb7185", "#7dd3fc", "#a3e635"};
  // A negative position counts as 0 and the six colours repeat, so position 7 takes index 1.
  const int p = std::max(position, 0) % 6;
  return ParseHex(dark ? kDark[p] : kLight[p]);
}

// Walks the rows and not the set, so the result is in list order and a chosen hash without a
// loaded row drops out.
std::vector<std::string> selectedHashesIn(const std::vector<model::CommitInfo>& rows, const std::set<std::string>& chosen) {
  std::vector<std::string> out;
  if (chosen.empty()) return out;
  for (const model::CommitInfo& c : rows)
    if (chosen.count(c.Hash)) out.push_back(c.Hash);
  return out;
}

std::optional<std::vector<std::string>> contiguousHashesIn(const std::vector<model::CommitInfo>& rows,
                                                           const std::set<std::string>& chosen) {
  std::vector<std::string> hashes = selectedHashesIn(rows, chosen);
  if (hashes.size() < 2) return std::nullopt;
  // The keys are views into `rows`, which outlives the map. Positions must rise by one from the
  // first chosen hash: rows 1, 2, 3 pass, rows 0 and 2 do not.
  std::unordered_map<std::string_view, size_t> at;
  at.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) at.emplace(rows[i].Hash, i);
  const size_t first = at[hashes.front()];
  for (size_t k = 0; k < hashes.size(); ++k)
    if (at[hashes[k]] != first + k) return std::nullopt;
  return hashes;
}

bool sameGitRev(std::string_view a, std::string_view b) {
  const std::string x = base::ToLowerASCII(base::TrimSpace(a)), y = base::ToLowerASCII(base::TrimSpace(b));
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  // Prefix matching starts at seven characters on both sides; anything shorter has to be equal.
  if (x.size() < 7 || y.size() < 7) return false;
  return base::HasPrefix(x, y) || base::HasPrefix(y, x);
}

bool undoableHead(std::string_view commit, std::string_view head, bool repoOpen, bool bare,
                  std::string_view operation) {
  const std::string_view c = base::TrimSpace(commit);
  // The empty check comes first, because on an unborn branch an empty commit would otherwise equal
  // the empty head. The comparison below wants the full hash, not an abbreviation.
  if (c.empty() || !repoOpen || bare || !operation.empty()) return false;
  return base::ToLowerASCII(c) == base::ToLowerASCII(base::TrimSpace(head));
}

std::string revPrefix(std::string_view rev, size_t n) {
  const std::string_view t = base::TrimSpace(rev);
  return std::string(t.substr(0, std::min(n, t.size())));
}

bool refsMovedBetween(const model::Worktree& before, const model::Worktree& after) {
  // Statuses of two repositories, or a first status with none before it, say nothing about moved
  // refs. File counts such as Staged are left out of the comparison below.
  if (before.RepoID.empty() || before.RepoID != after.RepoID) return false;
  return before.Head != after.Head || before.Branch != after.Branch || before.Upstream != after.Upstream ||
         before.Ahead != after.Ahead || before.Behind != after.Behind || before.Detached != after.Detached ||
         before.Unborn != after.Unborn;
}

// [SECTION] Branches

upstreamParts splitUpstreamWith(const std::vector<model::Remote>& remotes, std::string_view name) {
  const std::string_view t = base::TrimSpace(name);
  if (t.empty()) return {};
  // The first remote in list order whose name fits wins. With "team" listed before "team/origin",
  // the name "team/origin/x" splits into "team" and "origin/x".
  for (const model::Remote& r : remotes) {
    const std::string prefix = r.Name + "/";
    if (r.Name.empty() || !base::HasPrefix(t, prefix) || t.size() == prefix.size()) continue;
    return {r.Name, std::string(t.substr(prefix.size())), true};
  }
  // No listed remote fits, so the first slash divides the name; a slash at either end leaves one
  // half empty and yields `ok` false.
  const size_t slash = t.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == t.size()) return {};
  return {std::string(t.substr(0, slash)), std::string(t.substr(slash + 1)), true};
}

std::string worktreeHoldingBranchIn(const std::vector<model::WorktreeInfo>& worktrees, std::string_view name) {
  const std::string_view n = base::TrimSpace(name);
  if (n.empty()) return "";
  for (const model::WorktreeInfo& w : worktrees) {
    if (w.Current || w.Stale || w.Branch != n) continue;
    std::string_view p = w.Path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
    const size_t cut = p.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? p : p.substr(cut + 1);
    // A root path such as "/" has no last component, so the whole path names the worktree instead.
    if (last.empty() || last == ".") return w.Path;
    return std::string(last);
  }
  return "";
}

BranchDeleteKey branchDeleteKey(const model::Branch& row, size_t chosenLocal, size_t chosenRemote, bool held) {
  // Two or more chosen branches of the row's kind turn the key into a bulk delete. That choice
  // comes before the `held` check, so a held row still gives Locals.
  if (row.Remote) return chosenRemote >= 2 ? BranchDeleteKey::Remotes : BranchDeleteKey::Remote;
  // The current branch is never among the chosen ones the menu deletes together.
  if (row.Current) return BranchDeleteKey::None;
  if (chosenLocal >= 2) return BranchDeleteKey::Locals;
  return held ? BranchDeleteKey::None : BranchDeleteKey::Local;
}

std::vector<branchListRow> buildBranchRows(const std::vector<model::Branch>& branches, std::string_view search,
                                           const std::string& localLabel, const std::string& remoteLabel) {
  const std::string filter = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> local, remote;
  for (size_t i = 0; i < branches.size(); ++i) {
    if (!filter.empty() && base::ToLowerASCII(branches[i].Name).find(filter) == std::string::npos) continue;
    (branches[i].Remote ? remote : local).push_back(static_cast<int>(i));
  }
  std::vector<branchListRow> rows;
  rows.reserve(local.size() + remote.size() + 2);
  auto group = [&](const std::vector<int>& members, const std::string& label) {
    if (members.empty()) return;
    branchListRow h;
    h.Header = label;
    h.Count = static_cast<int>(members.size());
    rows.push_back(std::move(h));
    for (int i : members) {
      branchListRow r;
      r.Branch = branches[static_cast<size_t>(i)];
      // Src is the index in the unfiltered `branches`, which differs from the row's own index once
      // headers and the filter shift the rows.
      r.Src = i;
      rows.push_back(std::move(r));
    }
  };
  group(local, localLabel);
  group(remote, remoteLabel);
  return rows;
}

// [SECTION] Resets

bool countableHistory(const model::HistoryRequest& req) {
  // The total comes from counting a revision's commits, so a filter that hides some of them would
  // make it disagree with the list.
  return !req.All && req.Path.empty() && req.Grep.empty() && req.Author.empty() && req.Content.empty() &&
         req.Since.empty() && req.Until.empty();
}

// Leaves the search text and the compare mark alone; the rows, paging flags, branch and path
// filters and selection go, since they point into the old repository's list.
void HistoryPane::Reset() {
  gitHistory.clear();
  gitHistoryLanes.Reset();
  gitHistoryScrollTop = false;
  gitHistoryHasMore = false;
  gitHistoryTotal = -1;
  gitHistoryReloading = gitHistoryLoadingMore = gitHistoryLoadMoreFailed = false;
  gitHistoryStale = false;
  gitHistoryBranch.clear();
  gitHistoryBranchLabel.clear();
  gitHistoryPath.clear();
  gitHistoryRef.clear();
  gitCommitSelected = -1;
  gitCommitSelection.clear();
  gitCommitAnchor = -1;
  menuRow = -1;
  menuCommit = {};
  gitCommitFocus.clear();
}

void BranchesPane::Reset() {
  gitBranches.clear();
  gitBranchRows.clear();
  gitBranchSelected = gitBranchRowSelected = -1;
  gitBranchSelection.clear();
  gitBranchAnchor = -1;
  menuRow = -1;
  gitNewBranch.clear();
  gitNewBranchStart.clear();
  branchCreateOpen = branchCreateBusy = false;
}

}  // namespace fq::views
