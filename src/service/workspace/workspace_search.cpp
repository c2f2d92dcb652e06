// Code search over the tracked files of many workspace folders with git grep.
#include <re2/re2.h>

#include "base/text.h"
#include "git/grep.h"
#include "git/runner.h"
#include "service/core/classify.h"
#include "service/workspace/workspace.h"

namespace fq::service {

namespace {

// Limits count characters, not bytes. The first two are checked after trimming, and a cut preview
// holds one character more, its ellipsis.
constexpr size_t kQueryMax = 256;
constexpr size_t kFilterMax = 512;
constexpr size_t kPreviewMax = 300;

Err invalidSearch(std::string_view msg) { return apperr::New(apperr::Kind::WorkspaceSearchInvalid, "git.workspace.search", msg); }

// A whole positive line number, or 0.
int64_t lineNumber(std::string_view s) {
  // At most eighteen digits fit an int64_t with room to spare, so the loop cannot overflow. 0 can
  // stand for failure because git numbers lines from 1.
  if (s.empty() || s.size() > 18) return 0;
  int64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return 0;
    n = n * 10 + (ch - '0');
  }
  return n;
}

}  // namespace

// Steps over whole characters, so i lands on a character boundary and the cut splits none. With n
// 300, a 400-character line becomes 300 characters and an ellipsis, while one of exactly 300 comes
// back unchanged.
std::string workspaceCutPreview(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) i += static_cast<size_t>(base::DecodeRune(text, i).size);
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "…";
}

Result<std::string> workspaceCodeValidate(std::string_view rawQuery, bool regex, bool caseSensitive,
                                          std::string_view rawFilter) {
  (void)caseSensitive;
  const std::string_view query = base::TrimSpace(rawQuery);
  if (query.empty()) return invalidSearch("empty query");
  if (base::RuneCount(query) > kQueryMax || query.find('\0') != std::string_view::npos)
    return invalidSearch("query is too long");
  const std::string_view filter = base::TrimSpace(rawFilter);
  if (base::RuneCount(filter) > kFilterMax || filter.find('\0') != std::string_view::npos)
    return invalidSearch("path filter is too long");
  if (regex) {
    // POSIX syntax without Perl's classes, word boundaries or flag groups:
    // what git's extended expressions read the same way.
    RE2::Options o;
    o.set_posix_syntax(true);
    o.set_perl_classes(false);
    o.set_word_boundary(false);
    o.set_log_errors(false);
    RE2 re(re2::StringPiece(query.data(), query.size()), o);
    // The compiled expression is dropped after this check; git gets the query text and does the
    // matching.
    if (!re.ok())
      return apperr::New(apperr::Kind::WorkspaceSearchRegex, "git.workspace.search", "", NewError(re.error()));
  }
  return std::string(query);
}

// Searches one folder and puts a failure into out.code instead of failing the call, so the other
// folders still answer. A result with a code holds no matches.
workspaceCodeFolder workspaceCodeRepo(const ctx::Context& c, const std::string& exe, const std::string& folder,
                                      const std::string& query, size_t perRepo, bool regex, bool caseSensitive,
                                      const std::string& pathFilter, std::chrono::milliseconds limit) {
  workspaceCodeFolder out;
  if (out.code = workspaceLookup(folder); !out.code.empty()) return out;
  // fc adds the folder's limit to c. Keeping both tells a folder that ran out of time from a call
  // its caller cancelled.
  const ctx::Context fc = ctx::WithTimeout(c, limit);
  const std::string name = workspaceName(folder);
  // Takes one record: path, NUL, line number, NUL, text. True goes on to the next record, also
  // after skipping a malformed one; false ends the search.
  auto line = [&](std::string_view l) {
    const size_t a = l.find('\0');
    if (a == std::string_view::npos) return true;
    const size_t b = l.find('\0', a + 1);
    if (b == std::string_view::npos) return true;
    const int64_t n = lineNumber(l.substr(a + 1, b - a - 1));
    if (n <= 0) return true;
    // Tested before adding, so cut means a further match exists: with a limit of 20, twenty
    // matches leave it false and the twenty-first sets it.
    if (out.matches.size() >= perRepo) {
      out.cut = true;
      return false;
    }
    std::string_view text = l.substr(b + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    out.matches.push_back({folder, name, name, std::string(l.substr(0, a)), n, workspaceCutPreview(text, kPreviewMax)});
    return true;
  };
  auto runner = workspaceReadRunner(fc, exe, folder);
  Err e = runner.ok() ? git::StreamGrep(fc, *runner, {query, regex, caseSensitive, pathFilter}, line) : runner.error();
  if (e) e = workspaceFolderFailure(fc, e);
  fc.Cancel();
  if (!e) return out;
  // git grep exits with 1 when nothing matched, which is an empty answer and not a failure, unless
  // the caller has cancelled.
  if (const auto* ce = e.As<git::CommandError>(); ce && ce->ExitCode == 1 && !c.IsDone()) {
    out.matches.clear();
    out.cut = false;
    return out;
  }
  out.matches.clear();
  out.cut = false;
  // Judged by c, because fc is cancelled by now and would turn the code into "cancelled". An empty
  // code would pass for success, hence the fallback.
  out.code = workspaceErrorCode(c, e);
  if (out.code.empty()) out.code = "internal";
  return out;
}

Result<model::WorkspaceCodeSearch> Workspace::workspaceCodeFinish(model::WorkspaceCodeSearch result,
                                                                  std::chrono::steady_clock::time_point start) const {
  logger_.Info("workspace.search",
               {{"repos", result.Repos},
                {"matches", result.Matches.size()},
                {"failed", result.Errors.size()},
                {"truncated", result.Truncated},
                {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                           .count()}});
  return result;
}

Result<model::WorkspaceCodeSearch> Workspace::WorkspaceCodeSearch(const ctx::Context& c,
                                                                  const std::vector<std::string>& paths,
                                                                  const std::string& rawQuery,
                                                                  const model::WorkspaceCodeSearchOptions& opts) {
  const auto start = std::chrono::steady_clock::now();
  // Validation comes first, so a bad expression is refused even with an empty folder list.
  auto query = workspaceCodeValidate(rawQuery, opts.Regex, opts.CaseSensitive, opts.PathFilter);
  if (!query.ok()) return query.error();
  const auto folders = workspacePaths(paths, 30);
  if (folders.empty()) return model::WorkspaceCodeSearch{};
  if (c.IsDone()) return classify(c, "git.workspace.search", c.Error());
  auto bin = git_->binary(c);
  if (!bin.ok()) return bin.error();
  // One slot per folder, written only by the call for that index, needs no lock and keeps the
  // folder order whichever search ends first.
  std::vector<workspaceCodeFolder> found(folders.size());
  const auto perFolder = limits.Search;
  workspaceHandOff(folders.size(), 4, [&](size_t i) {
    found[i] = workspaceCodeRepo(c, bin->Path, folders[i], *query, kWorkspaceCodeRepoMatches, opts.Regex,
                                 opts.CaseSensitive, opts.PathFilter, perFolder);
  });
  if (c.IsDone()) return classify(c, "git.workspace.search", c.Error());

  model::WorkspaceCodeSearch out;
  size_t total = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (found[i].cut) out.Truncated = true;
    if (!found[i].code.empty()) out.Errors.push_back({folders[i], workspaceName(folders[i]), found[i].code});
    total += found[i].matches.size();
  }
  if (total > kWorkspaceCodeMatches) out.Truncated = true;
  out.Matches.reserve(std::min(total, kWorkspaceCodeMatches));
  for (auto& f : found) {
    for (auto& m : f.matches) {
      // Ends the inner loop only; later folders stop at their first match. With 16 folders of 20
      // matches, 320 in total, and a limit of 300, the first 15 folders fill the answer.
      if (out.Matches.size() >= kWorkspaceCodeMatches) break;
      out.Matches.push_back(std::move(m));
    }
  }
  out.Repos = static_cast<int64_t>(folders.size());
  return workspaceCodeFinish(std::move(out), start);
}

}  // namespace fq::service
