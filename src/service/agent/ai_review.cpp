// The change review: the map of the uncommitted changes with their risk
// tags, the review prompt of the chosen files, its receipt and the
// fingerprint that tells whether a review on show is stale; and the agent
// identity every AI receipt names.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "base/text.h"
#include "git/diff.h"
#include "service/agent/ai.h"
#include "service/core/git.h"
#include "service/recovery/snapfs.h"

namespace fq::service {

namespace {

// Sorts changed files by path rules into risk tags and turns a chosen set of them into one review
// prompt. Map, review and fingerprint start from the same commit inputs; the last two then pass
// the choice through one filter and one prompt builder. That shared path is what makes the
// fingerprint comparable to a receipt's digest: both hash the same prompt text. The path rules
// look at names only and never open a file.
std::string lower(std::string_view s) { return base::ToLowerASCII(s); }

// The base name of a "/"-separated path, as path.Base gives it.
std::string baseName(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // A path made of slashes alone has been stripped down to one by now; "dir/" has become "dir".
  if (p == "/") return "/";
  const size_t at = p.rfind('/');
  return std::string(at == std::string_view::npos ? p : p.substr(at + 1));
}

// The extension of the last segment, its dot included; empty without a dot.
std::string extension(std::string_view p) {
  // The scan runs from the end and stops at the first slash, so a dot in a folder name is not
  // taken for an extension. A leading dot counts: ".env" is its own extension.
  for (size_t i = p.size(); i > 0; --i) {
    if (p[i - 1] == '/') break;
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  }
  return {};
}

std::string parentDir(std::string_view p) {
  const size_t at = p.rfind('/');
  if (at == std::string_view::npos) return ".";
  return base::CleanPath(p.substr(0, at));
}

bool endsWithAny(std::string_view s, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view x) { return base::HasSuffix(s, x); });
}

bool equalsAny(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// The last element of a command path: "\" separates too and a drive prefix
// goes, so a profile written for another system still names its agent.
std::string commandName(std::string_view cmd) {
  if (cmd.empty()) return ".";
  // "C:\tools\first.exe" becomes "\tools\first.exe" here and "first.exe" at the end. Without this
  // step a bare "C:agent" would keep its drive.
  if (cmd.size() >= 2 && cmd[1] == ':' && std::isalpha(static_cast<unsigned char>(cmd[0]))) cmd.remove_prefix(2);
  while (!cmd.empty() && (cmd.back() == '/' || cmd.back() == '\\')) cmd.remove_suffix(1);
  if (cmd.empty()) return "/";
  const size_t at = cmd.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? cmd : cmd.substr(at + 1));
}

}  // namespace

// Only the lower-cased base name counts, so "keys/server.PEM" matches by its ending and a telling
// folder name alone does not. ".env." needs its second dot, which keeps ".envrc" out, and a
// Markdown file about credentials is let through.
bool looksSecretPath(std::string_view path) {
  const std::string b = lower(baseName(path));
  if (b == ".env" || base::HasPrefix(b, ".env.")) return true;
  if (endsWithAny(b, {".pem", ".key", ".p12", ".pfx"})) return true;
  if (equalsAny(b, {"id_rsa", "id_ed25519", "id_ecdsa"})) return true;
  return b.find("credential") != std::string::npos && !base::HasSuffix(b, ".md");
}

bool looksGeneratedPath(std::string_view pathIn) {
  const std::string path = lower(pathIn);
  const std::string b = baseName(path);
  if (equalsAny(b, {"go.sum", "yarn.lock", "cargo.lock", "poetry.lock", "composer.lock", "pnpm-lock.yaml",
                    "package-lock.json"}))
    return true;
  // Segments are compared whole, the last one included: a file named "build" matches,
  // "src/build.go" does not.
  for (std::string_view seg : base::Split(path, '/'))
    if (equalsAny(seg, {"dist", ".next", "build", "target", "vendor", "node_modules"})) return true;
  return endsWithAny(b, {".min.js", ".min.css", ".pb.go", "_generated.go"}) || b.find(".generated.") != std::string::npos;
}

// Case matters here, unlike in the two rules above: "MAIN.GO" is not source. Test files are
// excluded first, since they would otherwise be asked for tests of their own. Generated files are
// not excluded, so "dist/app.js" can carry both tags.
bool isSourcePath(std::string_view path) {
  const std::string b = baseName(path);
  if (endsWithAny(b, {"_test.go", ".test.ts", ".test.tsx", ".test.js", ".spec.ts", ".spec.tsx", ".spec.js"}) ||
      base::HasPrefix(b, "test_"))
    return false;
  return equalsAny(extension(path), {".go", ".py", ".ts", ".js", ".tsx", ".jsx", ".mjs", ".cjs"});
}

std::vector<std::string> testCandidates(std::string_view path) {
  const std::string dir = parentDir(path), b = baseName(path), ext = extension(b);
  const std::string stem = b.substr(0, b.size() - ext.size());
  // Cleaning drops the "./" that a file in the root gets from its "." folder. Change paths carry
  // no such prefix, so "./util_test.py" would never be found among them.
  auto at = [&](std::string_view rest) { return base::CleanPath(dir + "/" + std::string(rest)); };
  if (ext == ".py") return {at("test_" + b), at(stem + "_test.py")};
  if (ext == ".go") return {at(stem + "_test.go")};
  if (equalsAny(ext, {".ts", ".js", ".tsx", ".jsx", ".mjs", ".cjs"}))
    return {at(stem + ".test" + ext), at(stem + ".spec" + ext), at("__tests__/" + stem + ".test" + ext),
            at("__tests__/" + stem + ".spec" + ext)};
  return {};
}

// The candidates are the paths changed together with this one, not the files in the repository: a
// test that exists but was not touched still leaves "test-missing". One matching candidate is
// enough. Tags come out in the fixed order of these checks.
std::vector<std::string> reviewRisks(const std::set<std::string>& candidates, const model::Change& ch) {
  std::vector<std::string> out;
  if (ch.Binary) out.push_back("binary");
  if (looksSecretPath(ch.Path)) out.push_back("secret");
  if (looksGeneratedPath(ch.Path)) out.push_back("generated");
  if (isSourcePath(ch.Path)) {
    const auto tests = testCandidates(ch.Path);
    if (std::none_of(tests.begin(), tests.end(), [&](const std::string& t) { return candidates.count(t) > 0; }))
      out.push_back("test-missing");
  }
  // Additions and deletions count together, so 200 added and 200 removed lines weigh as much as
  // 400 added ones.
  if (ch.Additions + ch.Deletions >= kReviewLargeLines) out.push_back("large");
  return out;
}

// The result follows the order of the candidates, not of the given paths, so the same choice in
// another order builds the same prompt. Paths are trimmed, and blanks and duplicates fall away in
// the set. A single path that is no longer a candidate refuses the whole choice.
Result<std::vector<model::Change>> selectChanges(const std::vector<model::Change>& candidates,
                                                 const std::vector<std::string>& paths) {
  if (paths.empty()) return apperr::New(apperr::Kind::Validation, "ai.review", "no files selected");
  std::set<std::string> want;
  for (const auto& p : paths)
    if (std::string t = base::TrimSpaceCopy(p); !t.empty()) want.insert(std::move(t));
  std::vector<model::Change> taken;
  // Erasing both tests for a match and strikes the path off, so what remains in the set afterwards
  // is the unmatched part.
  for (const auto& ch : candidates)
    if (want.erase(ch.Path) > 0) taken.push_back(ch);
  // This has to come before the leftover check: with nothing matched both conditions can hold, and
  // this message is the more exact one.
  if (taken.empty()) return apperr::New(apperr::Kind::Validation, "ai.review", "selected files are not in the current changes");
  if (!want.empty()) return apperr::New(apperr::Kind::Validation, "ai.review", "some selected files are no longer changed");
  return taken;
}

// Command and model are settled separately: a field of the active profile wins over the section's
// field only when it is not blank. A profile without a model therefore keeps the section's. The
// environment variable is asked only if neither gave a command, and no command at all yields ".".
std::pair<std::string, std::string> AI::reviewIdentity() const {
  std::string command, model;
  if (cfg_) {
    const config::AISettings ai = cfg_->Snapshot().AI;
    command = base::TrimSpaceCopy(ai.Command);
    model = base::TrimSpaceCopy(ai.Model);
    if (auto [p, found] = ai.ActiveAgent(); found) {
      if (auto c = base::TrimSpaceCopy(p.Command); !c.empty()) command = std::move(c);
      if (auto m = base::TrimSpaceCopy(p.Model); !m.empty()) model = std::move(m);
    }
  }
  if (command.empty())
    if (const char* env = std::getenv("FERNQUILL_ACP_COMMAND")) command = base::TrimSpaceCopy(env);
  return {commandName(command), model};
}

model::ReviewReceiptFile AI::appendReviewDiff(const ctx::Context& c, const std::string& repoID,
                                              const model::Change& ch, bool staged, std::string& buffer,
                                              model::AIScope& scope) {
  model::DiffRequest req;
  req.RepoID = repoID;
  req.Path = ch.Path;
  req.Staged = staged;
  req.Context = 3;
  // A diff that cannot be read leaves the file's header alone in the prompt.
  auto d = changes_->Diff(c, req);
  buffer += fmt::format("diff --git a/{} b/{}\n", ch.Path, ch.Path);
  std::string body;
  // The flag from the status is enough by itself, so a binary file is marked as such even when its
  // diff could not be read.
  if ((d.ok() && d->Binary) || ch.Binary) {
    body = "[binary file]\n";
    ++scope.Binary;
  } else if (d.ok()) {
    body = diffText(*d);
    // The limit holds for the body alone; marker and line break are added after the cut.
    if (body.size() > static_cast<size_t>(kCommitFileBytes)) {
      body = cutUTF8(body, kCommitFileBytes) + kTruncationMarker + "\n";
      scope.Truncated = true;
    }
  }
  buffer += body;
  // The digest covers the body as it was sent, cut included. The zero byte separates path from
  // body, and its view needs the explicit length because a plain literal would end before it.
  const std::string_view pieces[] = {ch.Path, std::string_view("\0", 1), body};
  return {ch.Path, snapfs::sha256Hex(pieces), staged};
}

reviewPrompt AI::buildReviewPrompt(const ctx::Context& c, const std::string& repoID, const commitSelection& sel,
                                   const std::vector<model::Change>& selected) {
  reviewPrompt out;
  model::AIScope& scope = out.scope;
  scope.FilesLimit = kCommitFilesLimit;
  scope.BytesLimit = kCommitBytesLimit;
  std::string buffer;
  for (size_t i = 0; i < selected.size(); ++i) {
    // The budget is checked before a file is added, so the last one may carry the buffer past the
    // byte limit; the cut further down trims that. With 41 small files the loop stops at index 40
    // and one is skipped.
    if (scope.Files >= kCommitFilesLimit || buffer.size() >= static_cast<size_t>(kCommitBytesLimit)) {
      scope.Truncated = true;
      scope.Skipped = static_cast<int>(selected.size() - i);
      break;
    }
    out.files.push_back(appendReviewDiff(c, repoID, selected[i], sel.staged, buffer, scope));
    ++scope.Files;
  }
  // Conflicts are counted over the whole status, not just over the chosen files.
  for (const auto& ch : sel.status.Changes)
    if (ch.Conflict) ++scope.Conflicts;

  std::string& p = out.prompt;
  p += "Review these uncommitted changes as one delivery unit.\n\n";
  p += "Output exactly these sections, terse and concrete:\n";
  p += "## Summary\n## Risks\n## Suggested checks\n## Suggested commit groups\n";
  p += "For each commit group give a subject line and the exact file paths. Only propose a plan.\n";
  p += "Do not stage, commit, push or modify files. Do not claim to have run tests.\n";
  p += "Mark any statement that is an inference, not visible in the diff.\n\n";
  p += fmt::format("Repository: {}\nBranch: {}\n", sel.state ? sel.state->repo.Root : std::string(), sel.status.Branch);
  p += fmt::format("Scope: {}\nFiles: {}\n\n", sel.staged ? "staged changes" : "all uncommitted changes", scope.Files);
  p += "~~~diff\n";
  if (buffer.size() > static_cast<size_t>(kCommitBytesLimit))
    p += cutUTF8(buffer, kCommitBytesLimit) + kTruncationMarker;
  else
    p += buffer;
  p += "\n~~~\n";
  // Counts the finished prompt, instructions and fence included, so it can exceed the byte limit
  // set for the diffs.
  scope.Bytes = static_cast<int>(p.size());
  return out;
}

model::ReviewReceipt AI::reviewReceipt(const std::string& prompt, std::vector<model::ReviewReceiptFile> files,
                                       bool stagedOnly, const model::AIScope& scope) const {
  model::ReviewReceipt r;
  // This must stay the hash of the exact prompt text, because the fingerprint is computed the same
  // way. Agent, model and creation time stay outside it.
  r.Digest = snapfs::sha256Hex(prompt);
  r.Files = std::move(files);
  std::tie(r.Agent, r.Model) = reviewIdentity();
  r.Bytes = scope.Bytes;
  r.Truncated = scope.Truncated;
  r.StagedOnly = stagedOnly;
  r.CreatedAt = std::chrono::system_clock::now();
  return r;
}

Result<model::ChangeMap> AI::ReviewMap(const ctx::Context& c, const std::string& repoID) {
  auto sel = commitInputs(c, repoID);
  if (!sel.ok()) return sel.error();
  std::vector<model::Change> changes = std::move(sel->changes);
  // If the line statistics cannot be had, the map is still built with the counts the changes came
  // with.
  if (auto stats = changes_->EnrichChangeStats(c, repoID, changes); stats.ok()) changes = std::move(*stats);
  // Collected before the loop below, so that a test file listed after its source is found too.
  std::set<std::string> paths;
  for (const auto& ch : changes) paths.insert(ch.Path);

  model::ChangeMap m;
  std::map<std::string, model::ChangeDir> dirs;  // byte order of the folder paths
  m.Changes.reserve(changes.size());
  for (const auto& ch : changes) {
    model::ChangeReview r;
    r.Path = ch.Path;
    const size_t slash = ch.Path.rfind('/');
    r.Dir = slash == std::string::npos ? "." : ch.Path.substr(0, slash);
    // The status counts nothing for a file git does not track yet: its lines are all added.
    model::Change counted = ch;
    if (ch.Untracked) {
      counted.Additions = ch.Binary || !sel->state ? 0 : git::UntrackedLineCount(sel->state->repo.Root, ch.Path);
      counted.Deletions = 0;
    }
    r.Additions = counted.Additions;
    r.Deletions = counted.Deletions;
    r.Staged = ch.Staged;
    r.Unstaged = ch.Unstaged || ch.Untracked;
    r.Untracked = ch.Untracked;
    r.Binary = ch.Binary;
    r.LFS = ch.LFS;
    r.Submodule = ch.Submodule;
    // The tags use the corrected counts; with the raw change, a long untracked file would not be
    // tagged "large".
    r.Risks = reviewRisks(paths, counted);
    m.Additions += r.Additions;
    m.Deletions += r.Deletions;
    // A file counts for its immediate folder only: "a/b/c.txt" adds to "a/b" and not to "a".
    auto [it, added] = dirs.try_emplace(r.Dir);
    model::ChangeDir& d = it->second;
    if (added) d.Path = r.Dir;
    ++d.Files;
    d.Additions += r.Additions;
    d.Deletions += r.Deletions;
    if (!r.Risks.empty()) ++d.Risky;
    m.Changes.push_back(std::move(r));
  }
  m.Files = static_cast<int>(m.Changes.size());
  m.Dirs.reserve(dirs.size());
  for (auto& [_, d] : dirs) m.Dirs.push_back(std::move(d));
  m.StagedOnly = sel->staged;
  return m;
}

Err AI::ReviewChangesStream(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
                            const AIEventFunc& onEvent, model::ReviewOutcome& out) {
  out = {};
  auto sel = commitInputs(c, repoID);
  if (!sel.ok()) return sel.error();
  auto picked = selectChanges(sel->changes, paths);
  if (!picked.ok()) return picked.error();
  reviewPrompt built = buildReviewPrompt(c, repoID, *sel, *picked);
  // Every chosen file may be read, also those the budget left out of the prompt.
  std::vector<std::string> scope;
  for (const auto& ch : *picked) scope.push_back(ch.Path);
  std::string reply;
  // The error is held back until text, receipt and scope are filled in, so a failed run still
  // reports what was built for it.
  Err err = runPrompt(c, sel->state->repo.Root, built.prompt, onEvent, scope, reply);
  out.Text = base::TrimSpaceCopy(reply);
  // The prompt has to be intact here for the digest; only the file list is moved out.
  out.Receipt = reviewReceipt(built.prompt, std::move(built.files), sel->staged, built.scope);
  out.Scope = built.scope;
  if (err) return err;
  logger_.Info("ai changes reviewed",
               {{"files", out.Scope.Files}, {"bytes", out.Scope.Bytes}, {"digest", out.Receipt.Digest.substr(0, 8)}});
  return nullptr;
}

// Rebuilds the prompt without running an agent. It equals a receipt's digest as long as nothing in
// that text differs, which includes the repository root, the branch and the staged scope besides
// the diffs. A chosen file that is no longer changed gives an error instead of a hash.
Result<std::string> AI::ReviewFingerprint(const ctx::Context& c, const std::string& repoID,
                                          const std::vector<std::string>& paths) {
  auto sel = commitInputs(c, repoID);
  if (!sel.ok()) return sel.error();
  auto picked = selectChanges(sel->changes, paths);
  if (!picked.ok()) return picked.error();
  return snapfs::sha256Hex(buildReviewPrompt(c, repoID, *sel, *picked).prompt);
}

}  // namespace fq::service
