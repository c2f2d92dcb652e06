// Formatters and display-cell widths.
#include "views/ui/format.h"

#include <fmt/format.h>
#include <imgui.h>

#include <ctime>

#include "base/refname.h"
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/catalog.h"
#include "views/ui/design.h"

namespace fq::views {
namespace {

// Breaks a time point into calendar fields in the machine's local zone; fractions of a second do
// not survive the conversion to time_t.
std::tm localTm(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

}  // namespace

// Divides by 1024 until the value drops below 1024 or the units run out. 5242880 becomes 5120,
// which is too big for KB, then 5, giving "5.0 MB". Below 1024, negative counts included, the
// number is printed whole as bytes.
std::string formatBytes(int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  double q = static_cast<double>(n) / 1024;
  for (const char* unit : {"KB", "MB", "GB"}) {
    if (q < 1024) return fmt::format("{:.1f} {}", q, unit);
    q /= 1024;
  }
  return fmt::format("{:.1f} TB", q);
}

std::string formatTime(SysTime t) {
  // A default-constructed time stands for no time, so the epoch itself shows as a dash too.
  if (t == SysTime{}) return "—";
  std::tm tm = localTm(t);
  // tm counts years from 1900 and months from 0.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

std::string formatRelativeTime(SysTime t, SysTime now) {
  if (t == SysTime{}) return "—";
  auto d = now - t;
  using namespace std::chrono;
  // A time later than now gives a negative difference and lands here as well.
  if (d < minutes(1)) return locales::TimeJustNow();
  if (d < hours(1)) return locales::TimeMinutesAgo(std::to_string(duration_cast<minutes>(d).count()));
  int64_t h = duration_cast<hours>(d).count();
  // Tested before the calendar day, so 23:00 seen at 08:00 reads as 9 hours ago, not as yesterday.
  if (d < hours(24)) return locales::TimeHoursAgo(std::to_string(h));
  std::tm tm = localTm(t);
  // Yesterday by the local calendar: the day of (now minus one day), however
  // long that day was.
  std::tm y = localTm(now - hours(24));
  // The year is compared too, because tm_yday restarts each January. This branch covers only times
  // at least 24 hours old that fall on the previous date.
  if (tm.tm_year == y.tm_year && tm.tm_yday == y.tm_yday)
    return locales::TimeYesterday(fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min));
  if (d >= hours(24 * 7))
    return fmt::format("{:02}-{:02} {:02}:{:02}", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  // Whole days, rounded down: 80 hours gives 3.
  return locales::TimeDaysAgo(std::to_string(h / 24));
}

// Joins the keys with "+" and, for every system but "darwin", spells the key symbols out: "⌘", "⇧"
// and "P" become "Ctrl+Shift+P".
std::string shortcutFor(std::string_view os, const std::vector<std::string>& keys) {
  std::string joined = base::Join(keys, "+");
  if (os == "darwin") return joined;
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"⌘", "Ctrl"}, {"⇧", "Shift"}, {"⌥", "Alt"}, {"⏎", "Enter"}, {"⌫", "Backspace"}, {"⎋", "Esc"}};
  for (auto [glyph, name] : kNames) {
    // The search resumes behind the inserted name, whose length differs from the symbol's, so each
    // occurrence is replaced once.
    for (size_t at = joined.find(glyph); at != std::string::npos; at = joined.find(glyph, at + name.size()))
      joined.replace(at, glyph.size(), name);
  }
  return joined;
}

std::string shortcut(const std::vector<std::string>& keys) {
#if defined(__APPLE__)
  return shortcutFor("darwin", keys);
#elif defined(_WIN32)
  return shortcutFor("windows", keys);
#else
  return shortcutFor("linux", keys);
#endif
}

// True for code points that take two cells in a monospace grid; both ends of each range are
// included.
bool wideRune(char32_t r) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kWide[] = {{0x1100, 0x115F},  {0x2329, 0x232A},   {0x2E80, 0xA4CF},  {0xAC00, 0xD7A3},
                                    {0xF900, 0xFAFF},  {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},  {0xFF00, 0xFF60},
                                    {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  // Lies inside the 0x2E80 to 0xA4CF range below, so it has to be turned away before the loop.
  if (r == 0x303F) return false;
  for (const Range& w : kWide)
    if (r >= w.lo && r <= w.hi) return true;
  return false;
}

int displayCells(std::string_view s) {
  int cells = 0;
  for (size_t i = 0; i < s.size();) {
    // The wrapped diff counts every line of a large diff when it lays it out:
    // ASCII, nearly all of it, takes no decoding.
    if (const auto b = static_cast<unsigned char>(s[i]); b < 0x80) {
      // A tab counts as a flat 8 cells wherever it stands, not as the distance to the next tab
      // stop.
      cells += b == '\t' ? 8 : 1;
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    // Moves on at least one byte even if the decoder reports no size, otherwise the loop would
    // never end.
    i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
    cells += wideRune(r.cp) ? 2 : 1;
  }
  return cells;
}

float widestMonoWidth(const std::vector<std::string>& texts, float fontSize) {
  const std::string* best = nullptr;
  // Starts below zero so that an empty text can still become the first candidate; on a tie the
  // earlier text stays.
  int bestCells = -1;
  for (const std::string& t : texts) {
    int c = displayCells(t);
    if (c > bestCells) {
      best = &t;
      bestCells = c;
    }
  }
  // Without an ImGui context there is no font to measure with, so the width is 0.
  if (!best || best->empty() || !ImGui::GetCurrentContext()) return 0;
  FontPick f = PickFont(Stack::Mono, fontSize);
  ImFont* font = f.font ? f.font : ImGui::GetFont();
  // Only the winner by cell count is measured, which spares a font measurement for every text.
  // FLT_MAX and 0 mean no width limit and no wrapping.
  return font->CalcTextSizeA(fontSize, FLT_MAX, 0, best->c_str()).x;
}

std::string workspaceOperationLabel(std::string_view kind) {
  if (kind == "am") return locales::WorkbenchOperationAm();
  if (kind == "merge") return locales::WorkbenchOperationMerge();
  if (kind == "bisect") return locales::WorkbenchOperationBisect();
  if (kind == "rebase") return locales::WorkbenchOperationRebase();
  if (kind == "revert") return locales::WorkbenchOperationRevert();
  if (kind == "cherry-pick") return locales::WorkbenchOperationCherryPick();
  // An unknown kind has no label; callers get an empty string.
  return "";
}

std::string newRefNameProblem(std::string_view prefix, const std::string& name, const std::string& current,
                              const std::string& kind, const std::function<bool(const std::string&)>& taken) {
  // The unchanged name leaves first, since `taken` could well report the ref's own current name as
  // existing.
  if (name.empty() || name == current) return "";
  if (std::string why = refNameReason(prefix, name, kind); !why.empty()) return why;
  // `taken` is asked only about names that passed the rules above.
  return taken(name) ? locales::WorkbenchRefNameExists(kind, name) : "";
}

std::string refNameReason(std::string_view prefix, std::string_view name, const std::string& kind) {
  const base::RefNameProblem p = base::shortRefNameProblem(prefix, name);
  using R = base::RefNameRule;
  switch (p.Rule) {
    case R::None:
    case R::Empty:
      return "";
    case R::Option:
      return locales::WorkbenchRefNameOption(kind);
    case R::Head:
      return locales::WorkbenchRefNameHead(kind);
    case R::DoubleDot:
      return locales::WorkbenchRefNameText(kind, "..");
    case R::AtBrace:
      return locales::WorkbenchRefNameText(kind, "@{");
    case R::Char: {
      // Unsigned, so that bytes from 0x80 up are not negative and mistaken for control characters
      // below 0x20.
      const auto ch = static_cast<unsigned char>(p.Char);
      if (ch == ' ') return locales::WorkbenchRefNameSpace(kind);
      if (ch < 0x20 || ch == 0x7f) return locales::WorkbenchRefNameControl(kind);
      return locales::WorkbenchRefNameText(kind, std::string(1, p.Char));
    }
    case R::Slash:
      return locales::WorkbenchRefNameSlash(kind);
    case R::DotStart:
      return locales::WorkbenchRefNameDotStart(kind);
    case R::DotEnd:
      return locales::WorkbenchRefNameDotEnd(kind);
    case R::Lock:
      return locales::WorkbenchRefNameLock(kind);
  }
  return "";
}

const char* buildToolchain() {
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested before GCC.
  return "C++20 · Clang " __clang_version__;
#elif defined(__GNUC__)
  return "C++20 · GCC " __VERSION__;
#else
  return "C++20";
#endif
}

}  // namespace fq::views
