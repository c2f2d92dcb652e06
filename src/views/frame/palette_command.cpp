// The palette's entries: group names, how a label answers a query, and the sink
// the screens add their commands to.
#include "views/frame/palette_command.h"

#include <algorithm>

#include "locales/catalog_gen.h"
#include "pinyin/pinyin.h"
#include "views/ui/catalog.h"
#include "views/ui/diff_find.h"
#include "views/ui/format.h"

namespace fq::views {

// Builds the palette's table and grades how well a command answers a query. Commands enter a sink
// by slot, the slot decides their group, and the table is the slots joined in enum order. Grading
// tries the label and its other renderings first and falls back to the looser readings only when
// none of them is exact or a prefix. It relies on paletteMatch being declared best first, so the
// smaller value wins.
std::string paletteGroupLabel(paletteGroup g) {
  switch (g) {
    case paletteGroup::Repository: return locales::WorkbenchPaletteGroupRepository();
    case paletteGroup::Git: return locales::WorkbenchPaletteGroupGit();
    case paletteGroup::Branch: return locales::WorkbenchPaletteGroupBranch();
    case paletteGroup::Stash: return locales::WorkbenchPaletteGroupStash();
    case paletteGroup::View: return locales::WorkbenchPaletteGroupView();
    case paletteGroup::AI: return locales::WorkbenchPaletteGroupAI();
    case paletteGroup::Preferences: return locales::WorkbenchPaletteGroupPreferences();
  }
  return {};
}

namespace {

// Only the label is lowered, so the query must arrive in lower case. For the label "Push", "push"
// gives Exact and "pu" gives Prefix. Loose here means merely neither of these, even for "xyz"; the
// caller decides whether it is a match at all.
paletteMatch labelMatch(const std::string& label, const std::string& query) {
  const std::string l = lowerText(label);
  if (l == query) return paletteMatch::Exact;
  return l.starts_with(query) ? paletteMatch::Prefix : paletteMatch::Loose;
}

}  // namespace

paletteMatch paletteCommand::matchOf(const std::string& query, bool groupMatches) const {
  if (query.empty()) return paletteMatch::Exact;
  paletteMatch best = labelMatch(label, query);
  // A better rendering in another language can only improve the grade: Loose on the label and
  // Prefix on another rendering give Prefix.
  for (const std::string& other : otherLabels) best = std::min(best, labelMatch(other, query));
  if (best != paletteMatch::Loose) return best;
  return groupMatches || pinyin::Match(label, query) ? paletteMatch::Loose : paletteMatch::None;
}

paletteMatch paletteCommand::matchOf(const std::string& query) const {
  // An empty query skips the group lookup, since the overload answers Exact without reading that
  // flag.
  return matchOf(query, !query.empty() && pinyin::Match(paletteGroupLabel(group), query));
}

void disablePaletteCommand(paletteCommand& c, std::string reason) {
  c.run = nullptr;
  c.reason = std::move(reason);
}

// The returned reference points into the slot's vector, so a later add to the same slot may
// invalidate it; adjust the command before adding another.
paletteCommand& PaletteSink::add(paletteSlot slot, std::string label, std::string hint, const char* icon,
                                 std::function<void()> run) {
  paletteCommand c;
  c.label = std::move(label);
  // Reads c.label because the parameter has already been moved from.
  c.otherLabels = msg::Renderings(c.label);
  c.hint = std::move(hint);
  c.icon = icon;
  c.run = std::move(run);
  put(slot, std::move(c));
  return slots_[static_cast<size_t>(slot)].back();
}

paletteCommand& PaletteSink::addChanging(paletteSlot slot, std::string label, std::string hint, const char* icon,
                                         std::function<void()> run) {
  paletteCommand& c = add(slot, std::move(label), std::move(hint), icon, std::move(run));
  c.changesRepository = true;
  return c;
}

void PaletteSink::put(paletteSlot slot, paletteCommand c) {
  // Overwrites any group the caller set, keeping slot and group in step.
  c.group = kPaletteSlotGroups[static_cast<size_t>(slot)];
  slots_[static_cast<size_t>(slot)].push_back(std::move(c));
}

// Moves the commands out, so it is callable only on an expiring sink, which should not be read for
// them afterwards.
std::vector<paletteCommand> PaletteSink::table() && {
  size_t n = 0;
  for (const std::vector<paletteCommand>& s : slots_) n += s.size();
  std::vector<paletteCommand> out;
  out.reserve(n);
  for (std::vector<paletteCommand>& s : slots_)
    for (paletteCommand& c : s) out.push_back(std::move(c));
  return out;
}

std::string paletteKeys(std::initializer_list<const char*> glyphs) {
  return shortcutFor("windows", std::vector<std::string>(glyphs.begin(), glyphs.end()));
}

}  // namespace fq::views
