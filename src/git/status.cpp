// Working-tree status and line counts.
#include "git/status.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace fq::git {

namespace {

// At most 11 fields, in place: a record's fields cost no allocation.
struct fieldList {
  // The views point into the text that was split, so a fieldList must not outlive git's output.
  // Eleven is the length of the longest record read here, the unmerged 'u' row.
  std::array<std::string_view, 11> at;
  size_t n = 0;
  size_t size() const { return n; }
  std::string_view operator[](size_t i) const { return at[i]; }
};

// Splits at single blanks into at most n fields; the last keeps the rest.
fieldList splitN(std::string_view s, char sep, size_t n) {
  fieldList out;
  // The clamp keeps the writes below inside `at`, whatever count a caller asks for.
  n = std::min(n, out.at.size());
  // Stops one field short of n, so a path keeps its own blanks: with n = 9, "1 .M N... 100644
  // 100644 100644 aaa bbb dir/a file.txt" ends in the field "dir/a file.txt".
  while (out.n + 1 < n) {
    auto b = s.find(sep);
    if (b == std::string_view::npos) break;
    out.at[out.n++] = s.substr(0, b);
    s.remove_prefix(b + 1);
  }
  // Runs even when the separators ran out, so there is at least one field, and a size below n
  // tells the caller that the record is short.
  out.at[out.n++] = s;
  return out;
}

// The whole view must be a number that fits an int. On "12x" it returns false with 12 already
// stored in v, so a caller that goes on after a failure has to reset v.
bool parseInt(std::string_view s, int& v) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

void setLetters(FileStatus& f, std::string_view xy) {
  // A missing letter reads as '.', unchanged. The cast keeps a byte above 127 from being
  // sign-extended into a huge char32_t.
  f.Index = xy.size() > 0 ? static_cast<unsigned char>(xy[0]) : '.';
  f.Worktree = xy.size() > 1 ? static_cast<unsigned char>(xy[1]) : '.';
}

// 160000 is git's mode for a gitlink, so a row whose submodule field says "N..." still counts when
// one of the two modes has it.
bool isSubmodule(std::string_view sub, std::string_view m1, std::string_view m2) {
  return base::HasPrefix(sub, "S") || m1 == "160000" || m2 == "160000";
}

void parseStatusHeader(std::string_view line, Status& st) {
  // The caller has checked for the leading "# ", so two characters are there to drop.
  line.remove_prefix(2);
  auto b = line.find(' ');
  std::string_view key = line.substr(0, b);
  // Without the npos test, b + 1 would wrap to 0 and a header with no value would get the whole
  // line as its value.
  std::string_view value = b == std::string_view::npos ? std::string_view() : line.substr(b + 1);
  if (key == "branch.oid") {
    // Head stays empty on an unborn branch; the word "(initial)" is not stored as an id.
    if (value == "(initial)")
      st.Unborn = true;
    else
      st.Head = std::string(value);
  } else if (key == "branch.head") {
    if (value == "(detached)")
      st.Detached = true;
    else
      st.Branch = std::string(value);
  } else if (key == "branch.upstream") {
    st.Upstream = std::string(value);
  } else if (key == "branch.ab") {
    // Walks the blank-separated words: "+3 -2" sets Ahead to 3 and Behind to 2. A word that does
    // not parse is passed over and leaves its count as it was.
    size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && value[i] == ' ') ++i;
      size_t j = value.find(' ', i);
      if (j == std::string_view::npos) j = value.size();
      std::string_view w = value.substr(i, j - i);
      i = j;
      // The digit check is needed because parseInt takes a minus sign: "+-5" would otherwise set
      // Ahead to -5.
      if (w.size() < 2 || !allDigits(w.substr(1))) continue;
      int n = 0;
      // Digits alone can still overflow an int; the word is then skipped.
      if (!parseInt(w.substr(1), n)) continue;
      if (w[0] == '+') st.Ahead = n;
      if (w[0] == '-') st.Behind = n;
    }
  }
}

// Zero counts as unchanged too, for a row whose letter was set to nothing.
bool isBlankOrMarked(char32_t letter) { return letter == '.' || letter == 0; }

}  // namespace

// Rows keep git's order. A short or unknown record is dropped without an error, so the result can
// hold fewer rows than the output has records.
Status ParseStatus(std::string_view out) {
  Status st;
  // One pass over the records, NUL-terminated, the last one possibly not:
  // no list of them is made first.
  size_t pos = 0;
  // The loop and the rename case share this cursor, which lets a rename take the record after its
  // own. The end test is `>`, so text ending in NUL yields one last empty record before the false.
  auto next = [&out, &pos](std::string_view& rec) {
    if (pos > out.size()) return false;
    const size_t z = out.find('\0', pos);
    const size_t end = z == std::string_view::npos ? out.size() : z;
    rec = out.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  // An upper bound, since a row uses up at least one record; the vector does not grow during the
  // parse.
  st.Files.reserve(static_cast<size_t>(std::count(out.begin(), out.end(), '\0')) + 1);
  for (std::string_view rec; next(rec);) {
    // A record ends at its NUL: a line feed before it belongs to the name.
    if (rec.empty()) continue;
    if (base::HasPrefix(rec, "# ")) {
      parseStatusHeader(rec, st);
      continue;
    }
    // Each row is filled where it stays, once its record has the fields.
    switch (rec[0]) {
      // An ordinary change and a rename or copy share their first eight
      // fields; the second adds its score before the path and the old path
      // as a record of its own.
      case '1':
      case '2': {
        const bool renamed = rec[0] == '2';
        const size_t fields = renamed ? 10 : 9;
        auto fl = splitN(rec, ' ', fields);
        // Tested before the row is added, so a short record leaves no half-filled entry in Files.
        if (fl.size() < fields) continue;
        FileStatus& f = st.Files.emplace_back();
        setLetters(f, fl[1]);
        f.ModeIndex.assign(fl[3]);
        f.ModeWorktree.assign(fl[4]);
        f.OIDIndex = ObjectID(fl[6]);
        f.OIDWorktree = ObjectID(fl[7]);
        f.Path.assign(fl[fields - 1]);
        f.Submodule = isSubmodule(fl[2], fl[3], fl[4]);
        // An ordinary change ends here: its field 8 is the path, while in a rename that place
        // holds the score.
        if (!renamed) break;
        f.Score.assign(fl[8]);
        // The old path is taken whole, whatever its first character; left to the loop, one
        // starting with "? " would become an untracked row.
        if (std::string_view orig; next(orig)) f.OrigPath.assign(orig);
        break;
      }
      case 'u': {
        auto fl = splitN(rec, ' ', 11);
        if (fl.size() < 11) continue;
        FileStatus& f = st.Files.emplace_back();
        setLetters(f, fl[1]);
        f.Conflict = true;
        f.ModeIndex.assign(fl[3]);
        f.Path.assign(fl[10]);
        f.Submodule = isSubmodule(fl[2], fl[3], fl[4]);
        break;
      }
      case '?':
      case '!': {
        FileStatus& f = st.Files.emplace_back();
        f.Path.assign(rec.size() >= 2 && rec[1] == ' ' ? rec.substr(2) : rec);
        // Both letters take the mark, so Counts has to test Untracked before it looks at the
        // letters, or the file would count as staged as well.
        f.Index = f.Worktree = static_cast<unsigned char>(rec[0]);
        (rec[0] == '?' ? f.Untracked : f.Ignored) = true;
        break;
      }
      default:
        continue;
    }
  }
  return st;
}

// A conflicted file counts once, as that alone, but a file changed on both sides ("MM") adds one
// to Staged and one to Unstaged.
StatusCounts Status::Counts() const {
  StatusCounts n;
  for (const auto& f : Files) {
    if (f.Conflict) {
      ++n.Conflicted;
      continue;
    }
    if (f.Untracked) {
      ++n.Unstaged;
      continue;
    }
    if (!isBlankOrMarked(f.Index)) ++n.Staged;
    if (!isBlankOrMarked(f.Worktree)) ++n.Unstaged;
  }
  return n;
}

Result<Status> ReadStatus(const ctx::Context& c, const Runner& r) {
  // ParseStatus relies on these options: v2 records, the branch headers and NUL endings.
  // --no-optional-locks keeps git from writing a refreshed index during a mere read.
  auto out = r.Output(c, {"--no-optional-locks", "status", "--porcelain=v2", "--branch", "-z",
                          "--untracked-files=all", "--find-renames"});
  if (!out) return out.error();
  return ParseStatus(*out);
}

Result<WorktreeChanges> ReadWorktreeChanges(const ctx::Context& c, const Runner& r) {
  // The porcelain diff refreshes the index's file times in memory first, so a
  // file touched but not changed is not listed (as status does not list it).
  auto diff = r.Output(c, {"--no-optional-locks", "diff", "--name-status", "-z", "--no-renames", "--no-color",
                           "--no-ext-diff"});
  if (!diff) return diff.error();
  auto others = r.Output(c, {"--no-optional-locks", "ls-files", "-z", "--others", "--exclude-standard"});
  if (!others) return others.error();
  return ParseWorktreeChanges(*diff, *others);
}

WorktreeChanges ParseWorktreeChanges(std::string_view diff, std::string_view others) {
  WorktreeChanges out;
  // Letter and path alternate; an unmerged path may come with a second record.
  for (size_t pos = 0; pos < diff.size();) {
    const size_t letterEnd = diff.find('\0', pos);
    if (letterEnd == std::string_view::npos) break;
    const std::string_view letter = diff.substr(pos, letterEnd - pos);
    const size_t pathEnd = diff.find('\0', letterEnd + 1);
    // For "M\0a.txt\0", letterEnd is 1 and pathEnd is 7, so the path is the 5 characters from 2
    // and the next record starts at 8. Without a final NUL the path takes the rest.
    const std::string_view path =
        diff.substr(letterEnd + 1, pathEnd == std::string_view::npos ? std::string_view::npos : pathEnd - letterEnd - 1);
    pos = pathEnd == std::string_view::npos ? diff.size() : pathEnd + 1;
    if (letter.empty() || path.empty()) continue;
    out.Tracked.emplace_back(letter[0], path);
  }
  for (size_t pos = 0; pos < others.size();) {
    size_t end = others.find('\0', pos);
    if (end == std::string_view::npos) end = others.size();
    if (end > pos) out.Untracked.emplace_back(others.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

std::unordered_map<std::string, Stat> ParseNumStat(std::string_view out) {
  std::unordered_map<std::string, Stat> m;
  auto pieces = base::Split(out, '\0');
  m.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view rec = pieces[i];
    if (rec.empty()) continue;
    // Three fields at most, so a tab inside the name stays in the name.
    auto fl = splitN(rec, '\t', 3);
    if (fl.size() < 3) continue;
    Stat s;
    if (fl[0] == "-" || fl[1] == "-") {
      s.Binary = true;
    } else {
      // Resets the count because parseInt may have stored leading digits before it failed.
      if (!parseInt(fl[0], s.Additions)) s.Additions = 0;
      if (!parseInt(fl[1], s.Deletions)) s.Deletions = 0;
    }
    if (!fl[2].empty()) {
      m[std::string(fl[2])] = s;
      continue;
    }
    // An empty third field marks a rename, whose old and new path follow as two pieces; with fewer
    // left, nothing is stored.
    if (i + 2 >= pieces.size()) continue;
    std::string oldPath(pieces[i + 1]), newPath(pieces[i + 2]);
    // Steps over both path pieces, so they are not read as records themselves.
    i += 2;
    m[newPath] = s;
    // Both names carry the full counts, so a sum over the map counts a rename twice.
    if (oldPath != newPath) m[oldPath] = s;
  }
  return m;
}

Result<std::unordered_map<std::string, Stat>> NumStat(const ctx::Context& c, const Runner& r, bool staged,
                                                      const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"diff", "--numstat", "-z", "--find-renames"};
  if (staged) {
    args.push_back("--cached");
  } else {
    // -c is an option of git itself and must stand before "diff", hence the insert at the front.
    args.insert(args.begin(), {"-c", kNoIndexRefresh});
    // A count of the whole work tree runs behind rows already shown: git's
    // threads that stat the index in parallel would finish it sooner but
    // contend in the kernel (measured on 100,000 files: 0.66 s of CPU with
    // them, 0.59 s without, 0.13 s later).
    if (paths.empty()) args.insert(args.begin(), {"-c", "core.preloadIndex=false"});
  }
  if (!paths.empty()) {
    args.push_back("--");
    // The literal prefix turns off globbing for this path: "*.txt" names one file.
    for (const std::string& p : paths) args.push_back(":(literal)" + p);
  }
  auto out = r.Output(c, args);
  if (!out) return out.error();
  return ParseNumStat(*out);
}

Result<std::vector<std::string>> IgnoredFiles(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"--no-optional-locks", "ls-files", "-z", "--others", "--ignored", "--exclude-standard"});
  if (!out) return out.error();
  std::vector<std::string> paths;
  for (std::string_view p : base::Split(*out, '\0')) {
    if (!p.empty()) paths.emplace_back(p);
  }
  return paths;
}

namespace {

// Copies each record, since the views end with the caller's output, and drops empty ones such as
// the piece after the last NUL.
std::vector<std::string> nulRecords(std::string_view out) {
  std::vector<std::string> records;
  for (std::string_view rec : base::Split(out, '\0')) {
    if (!rec.empty()) records.emplace_back(rec);
  }
  return records;
}

}  // namespace

Result<std::vector<std::string>> UntrackedEntries(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"ls-files", "-z", "--others", "--directory", "--exclude-standard"});
  if (!out) return out.error();
  return nulRecords(*out);
}

Result<std::vector<std::string>> UntrackedAndIgnoredFiles(const ctx::Context& c, const Runner& r) {
  // With no exclude option git applies no ignore rules, which is what brings the ignored files in.
  auto out = r.Output(c, {"ls-files", "-z", "--others"});
  if (!out) return out.error();
  return nulRecords(*out);
}

Err StreamUntrackedFiles(const ctx::Context& c, const Runner& r, const LineFunc& line) {
  // There is no -z here, as the output is read by lines; git therefore quotes a name that holds a
  // line feed.
  return r.StreamStdout(c, line, {"ls-files", "--full-name", "--others", "--exclude-standard"});
}

Result<std::vector<std::string>> IgnoredFilesUnder(const ctx::Context& c, const Runner& r,
                                                   const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"--no-optional-locks", "ls-files", "-z", "--others", "--ignored",
                                   "--exclude-standard", "--"};
  // With empty `paths` nothing follows "--", and git then lists every ignored file rather than
  // none.
  args.insert(args.end(), paths.begin(), paths.end());
  auto out = r.Literal().Output(c, args);
  if (!out) return out.error();
  std::vector<std::string> found;
  for (std::string_view p : base::Split(*out, '\0')) {
    if (!p.empty()) found.emplace_back(p);
  }
  return found;
}

}  // namespace fq::git
