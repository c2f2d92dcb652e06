// Merge preview over merge-tree --write-tree.
#include "git/mergepreview.h"

#include "base/text.h"
#include "git/log.h"
#include "git/objects.h"
#include "git/revisions.h"
#include "git/sync.h"

namespace fq::git {

namespace {

// Works out a merge without carrying it out. MergePreview checks both revisions, finds their merge
// base, counts the commits on each side and has git write the merged tree as an object, whose id
// and conflicting paths ParseMergeTree reads from the output. Failures are told apart by exit code
// and by words in git's output, and the known ones become the shared errors that callers compare
// against.
constexpr size_t kCut = 500;

std::string failureText(const Err& err) {
  const auto* ce = err.As<CommandError>();
  if (!ce) return {};
  return base::ToLowerASCII(ce->Stderr + "\n" + ce->Stdout);
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto n : needles) {
    if (text.find(n) != std::string_view::npos) return true;
  }
  return false;
}

int64_t exitCodeOf(const Err& err) {
  const auto* ce = err.As<CommandError>();
  return ce ? ce->ExitCode : -1;
}

bool isDecimal(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

}  // namespace

const Err& ErrMergeTreeUnsupported() {
  static const Err e = NewError("git merge-tree --write-tree is not supported");
  return e;
}

const Err& ErrNoCommonHistory() {
  static const Err e = NewError("branches share no common history");
  return e;
}

bool mergeTreeUnsupported(const Err& err) {
  // The phrases must be in lower case, because failureText lowers git's text before the search.
  return containsAny(failureText(err),
                     {"unknown option", "unknown switch", "usage: git merge-tree", "unrecognized option"});
}

bool unrelatedHistories(const Err& err) {
  return containsAny(failureText(err), {"unrelated histories", "no merge base"});
}

Err verifyCommit(const ctx::Context& c, const Runner& r, const std::string& revision) {
  if (base::HasPrefix(revision, "-")) return NewError("merge preview does not accept option-like revisions");
  // ^{commit} follows a tag to its commit and makes git fail for a tree or a blob.
  return VerifyRevision(c, r, revision + "^{commit}", {.guarded = true}).error();
}

Result<MergeTreeOutput> ParseMergeTree(std::string_view out) {
  if (out.empty()) return NewError("empty merge-tree output");
  auto records = base::Split(out, '\0');
  std::string_view oid = base::TrimSpace(records[0]);
  // The id is read in either letter case, as it always was here.
  if (!IsObjectID(base::ToLowerASCII(oid))) {
    std::string shown(oid.substr(0, kCut));
    if (oid.size() > kCut) shown += "\xE2\x80\xA6";
    return NewError("unexpected merge-tree OID " + base::Quote(shown));
  }
  MergeTreeOutput m;
  m.TreeOID = std::string(oid);
  // The paths end at the first empty record, and git's messages come after it: id, "a.txt", "",
  // "Auto-merging a.txt" gives just a.txt.
  for (size_t i = 1; i < records.size() && !records[i].empty(); ++i) m.Conflicts.emplace_back(records[i]);
  return m;
}

Result<MergePreviewResult> MergePreview(const ctx::Context& c, const Runner& r, const std::string& first,
                                        const std::string& second) {
  std::string a(base::TrimSpace(first)), b(base::TrimSpace(second));
  if (a.empty() || b.empty()) return NewError("merge preview requires two revisions");
  if (Err e = verifyCommit(c, r, a)) return e;
  if (Err e = verifyCommit(c, r, b)) return e;

  MergePreviewResult res;
  res.Target = a;
  res.Source = b;
  auto base = r.Output(c, {"merge-base", std::string(kEndOfOptions), a, b});
  if (!base) {
    // Cancellation is looked at first, or a stopped command would be reported as missing common
    // history.
    if (Err e = c.Error()) return e;
    return ErrNoCommonHistory();
  }
  res.Base = std::string(base::TrimSpace(*base));

  auto counts = r.Output(c, {"rev-list", "--left-right", "--count", std::string(kEndOfOptions), a + "..." + b});
  if (!counts) return counts.error();
  auto words = splitFields(*counts);
  // At most nine digits keep std::stoi within int, as 999999999 fits. Output of another shape
  // leaves both counts unset and does not fail the preview. The left number counts commits only
  // the target has, hence Behind.
  if (words.size() == 2 && isDecimal(words[0]) && isDecimal(words[1]) && words[0].size() < 10 &&
      words[1].size() < 10) {
    res.Behind = std::stoi(words[0]);
    res.Ahead = std::stoi(words[1]);
  }

  RunResult mt = r.Run(c, {"merge-tree", "--write-tree", "--name-only", "-z", a, b});
  if (mt.Err) {
    if (Err e = c.Error()) return e;
    if (mergeTreeUnsupported(mt.Err)) return ErrMergeTreeUnsupported();
    if (unrelatedHistories(mt.Err)) return ErrNoCommonHistory();
    // merge-tree exits with 1 on conflicts and still prints the tree, so that code goes on to the
    // parser.
    if (exitCodeOf(mt.Err) != 1) return mt.Err;
  }
  auto parsed = ParseMergeTree(mt.Stdout);
  if (!parsed) return parsed.error();
  res.TreeOID = std::move(parsed->TreeOID);
  res.Conflicts = std::move(parsed->Conflicts);
  res.Clean = res.Conflicts.empty();
  return res;
}

}  // namespace fq::git
