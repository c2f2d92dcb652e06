// Change rows: the status of the shown repository turned into grouped,
// sorted and filtered rows, and the selection kept across a new status.
#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"

namespace fq::views {

// Builds the rows of the changes list from the loaded git status. syncGitRows() sorts the changes
// into staged, unstaged and conflict groups, then orders, filters and folds each one; the rows
// hold indexes into the status, so they must be rebuilt whenever it is replaced.
// restoreSelectedChange() finds the remembered path in a new status and loads its diff.
std::string workbenchRow::key() const {
  if (Dir) return "dir:" + Path;
  if (!Header.empty()) return Header;
  return std::to_string(Group) + ":" + Path;
}

std::string workbenchRow::label() const {
  if (!Header.empty() && !Dir) return Header;
  if (!Dir) return Path;
  // Directory paths carry a prefix up to the first colon, so "1:src/ui" is shown as "src/ui".
  size_t colon = Path.find(':');
  return colon == std::string::npos ? Path : Path.substr(colon + 1);
}

void App::syncGitRows() {
  Workbench& wb = workbench;
  wb.gitChosen.clear();
  const std::vector<model::Change>& changes = wb.gitStatus->Changes;
  std::array<std::vector<int>, 3> groups;
  for (size_t i = 0; i < changes.size(); ++i) {
    const model::Change& c = changes[i];
    const int idx = static_cast<int>(i);
    // A conflict goes into its own group alone. Otherwise a file with both staged and unstaged
    // parts gets a row in each group, which is why key() includes the group number.
    if (c.Conflict) {
      groups[2].push_back(idx);
      continue;
    }
    if (c.Unstaged && (!c.Untracked || gitShowUntracked)) groups[1].push_back(idx);
    if (c.Staged) groups[0].push_back(idx);
  }

  auto byPath = [&](int a, int b) { return changes[a].Path < changes[b].Path; };
  auto byLetter = [&](int a, int b) {
    const model::Change &x = changes[a], &y = changes[b];
    return x.StatusLetter != y.StatusLetter ? x.StatusLetter < y.StatusLetter : x.Path < y.Path;
  };
  auto byTime = [&](int a, int b) {
    const model::Change &x = changes[a], &y = changes[b];
    // Newest first; equal times fall back to the path.
    return x.ModTime != y.ModTime ? x.ModTime > y.ModTime : x.Path < y.Path;
  };
  const std::string query = base::ToLowerASCII(base::TrimSpace(wb.gitSearch));
  const std::array<const std::string*, 3> labels = {&locales::WorkbenchStaged(), &locales::WorkbenchUnstaged(),
                                                    &locales::WorkbenchConflicts()};

  workbenchRows rows;
  rows.reserve(changes.size() + 3);
  for (int g = 0; g < 3; ++g) {
    std::vector<int>& list = groups[static_cast<size_t>(g)];
    // The status arrives sorted by path, so that order needs no sort.
    if (gitSortMode == 1)
      std::stable_sort(list.begin(), list.end(), byLetter);
    else if (gitSortMode == 2)
      std::stable_sort(list.begin(), list.end(), byTime);
    else if (!std::is_sorted(list.begin(), list.end(), byPath))
      std::stable_sort(list.begin(), list.end(), byPath);
    if (!query.empty())
      std::erase_if(list, [&](int i) { return base::ToLowerASCII(changes[i].Path).find(query) == std::string::npos; });
    if (list.empty()) continue;
    workbenchRow header;
    header.Header = *labels[static_cast<size_t>(g)];
    // Counted after the filter, so the header shows the matches, and a group without any gets no
    // header.
    header.Count = static_cast<int>(list.size());
    header.Group = g;
    header.Path = "group:" + std::to_string(g);
    // count() comes first because at() throws for a group that was never folded.
    const bool folded = wb.gitCollapsedDirs.count(header.Path) && wb.gitCollapsedDirs.at(header.Path);
    rows.push_back(std::move(header));
    if (folded) continue;
    for (int i : list) {
      workbenchRow r;
      r.Path = changes[i].Path;
      r.Staged = g == 0;
      r.Change = i;
      r.Group = g;
      rows.push_back(std::move(r));
    }
  }
  wb.gitRows = std::move(rows);
}

void App::restoreSelectedChange() {
  Workbench& wb = workbench;
  if (wb.restoreSelectedPath.empty()) return;
  // Takes the path and empties the field, so it is tried once even if the file is gone from the
  // new status.
  const std::string path = std::exchange(wb.restoreSelectedPath, std::string());
  for (const model::Change& c : wb.gitStatus->Changes) {
    if (c.Path != path) continue;
    wb.gitSelectedPath = path;
    // A file with both parts comes back on its staged side. Path and side are set before the diff
    // is loaded.
    wb.gitDiffStaged = c.Staged;
    loadGitDiff();
    return;
  }
}

}  // namespace fq::views
