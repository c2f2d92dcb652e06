// The commit message suggestion: the change selection, the prompt within
// its budgets, the prepared prompt kept for a short while, and the cleaning
// of the agent's reply.
#include <fmt/format.h>

#include "base/text.h"
#include "service/agent/ai.h"
#include "service/core/git.h"

namespace fq::service {

namespace {


// The text of one change's diff in the prompt, under a header naming the
// file (with several files the model cannot otherwise tell whose hunks they
// are); `binary` tells whether it was sent as a binary-file line.
std::string fileText(const model::Diff& d, const model::Change& ch, bool& binary) {
  binary = d.Binary;
  // Only a change with an old path, such as a rename, has different names on the two sides;
  // otherwise both show the same path.
  const std::string& from = ch.OldPath.empty() ? ch.Path : ch.OldPath;
  const std::string header = fmt::format("diff --git a/{} b/{}\n", from, ch.Path);
  if (d.Binary) return header + "[binary file]\n";
  return header + diffText(d);
}

}  // namespace

std::string cutUTF8(std::string_view text, size_t budget) {
  if (text.size() <= budget) return std::string(text);
  // `text[k]` is the first byte to be cut off, and the early return above keeps it in range. While
  // it is a continuation byte the cut would split a character, so k moves back to that character's
  // first byte, which is dropped too: "a\xc3\xa9z" with a budget of 2 gives "a".
  size_t k = budget;
  while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
  return std::string(text.substr(0, k));
}

// A cheap key for a set of changes: the mode, then path, flags and line counts of each change, in
// order. NUL cannot occur in a path, so fields cannot run into each other. It does not see
// content: an edit that keeps the counts gives the same text, which is why takePrepared compares
// the diff fingerprint as well.
std::string changesSignature(const std::vector<model::Change>& changes, bool staged) {
  std::string out = staged ? "true" : "false";
  const char nul = '\0';
  for (const auto& ch : changes) {
    out += nul;
    out += ch.Path;
    out += nul;
    out += ch.Binary ? "true" : "false";
    out += nul;
    out += ch.Untracked ? "true" : "false";
    out += nul;
    out += std::to_string(ch.Additions);
    out += nul;
    out += std::to_string(ch.Deletions);
  }
  return out;
}

std::string cleanCommitMessage(std::string_view reply) {
  std::string_view s = base::TrimSpace(reply);
  // The longer fence has to be tried first. Otherwise only the backticks would go and "text" would
  // stay as the first line of the message.
  if (base::HasPrefix(s, "```text")) s.remove_prefix(7);
  if (base::HasPrefix(s, "```")) s.remove_prefix(3);
  if (base::HasSuffix(s, "```")) s.remove_suffix(3);
  // Removes the line breaks that stood between the fences and the message.
  s = base::TrimSpace(s);
  std::vector<std::string_view> lines;
  for (;;) {
    size_t nl = s.find('\n');
    lines.push_back(s.substr(0, nl));
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  // Skips blank lines and a lone "commit message:" in any case. The whole line is compared, so
  // "Commit message: fix x" is kept. If nothing else remains the result is empty, which
  // generateCommitMessage turns into an error.
  size_t first = 0;
  while (first < lines.size()) {
    const std::string t = base::ToLowerASCII(base::TrimSpace(lines[first]));
    if (!t.empty() && t != "commit message:") break;
    ++first;
  }
  std::string out;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out.append(lines[i]);
  }
  return base::TrimSpaceCopy(out);
}

Result<commitSelection> AI::commitInputs(const ctx::Context& c, const std::string& repoID) {
  auto st = git_->state(repoID);
  if (!st.ok()) return st.error();
  auto status = changes_->Status(c, repoID);
  if (!status.ok()) return status.error();
  commitSelection sel;
  sel.state = *st;
  // One staged file is enough to switch the whole selection: with 1 staged and 5 unstaged files,
  // the message is about the staged one alone. Without any, unstaged and untracked files are taken
  // together.
  sel.staged = status->Staged > 0;
  for (const auto& ch : status->Changes) {
    if (ch.Conflict) continue;
    if (sel.staged ? ch.Staged : (ch.Unstaged || ch.Untracked)) sel.changes.push_back(ch);
  }
  // The changes were copied above, so the status can be moved now. It keeps the full list, from
  // which buildCommitPrompt counts the conflicts left out here.
  sel.status = std::move(*status);
  return sel;
}

builtPrompt AI::buildCommitPrompt(const ctx::Context& c, const std::string& repoID, const commitSelection& sel) {
  builtPrompt b;
  model::AIScope& scope = b.scope;
  std::string block;
  int additions = 0, deletions = 0;
  for (size_t i = 0; i < sel.changes.size(); ++i) {
    // The limits are looked at before a change is added, so the last one may carry the block past
    // the byte limit; the cut near the end takes care of that. Skipped includes the current
    // change: stopping at i = 4 of 10 gives 6.
    if (scope.Files >= kCommitFilesLimit || block.size() >= static_cast<size_t>(kCommitBytesLimit)) {
      scope.Truncated = true;
      scope.Skipped = static_cast<int>(sel.changes.size() - i);
      break;
    }
    const model::Change& ch = sel.changes[i];
    model::DiffRequest req;
    req.RepoID = repoID;
    req.Path = ch.Path;
    req.Staged = sel.staged;
    req.Context = 3;
    std::string text;
    // A diff that cannot be read does not stop the prompt. The change adds no text, but still
    // counts as a file and in the line totals.
    if (auto d = changes_->Diff(c, req); d.ok()) {
      bool binary = false;
      text = fileText(*d, ch, binary);
      if (binary) ++scope.Binary;
    }
    if (text.size() > static_cast<size_t>(kCommitFileBytes)) {
      // The marker is added after the cut, so a shortened text is a little longer than its budget.
      text = cutUTF8(text, kCommitFileBytes) + kTruncationMarker + "\n";
      scope.Truncated = true;
    }
    block += text;
    ++scope.Files;
    additions += ch.Additions;
    deletions += ch.Deletions;
  }
  for (const auto& ch : sel.status.Changes)
    if (ch.Conflict) ++scope.Conflicts;

  std::string subjects;
  model::HistoryRequest hreq;
  hreq.RepoID = repoID;
  hreq.Limit = 5;
  // The recent subjects only help the agent to match the style; if the history cannot be read,
  // their line is left out.
  if (auto h = history_->History(c, hreq); h.ok()) {
    for (const auto& commit : h->Commits) {
      if (!subjects.empty()) subjects += "; ";
      subjects += commit.Subject;
    }
  }
  const std::string style = cfg_ ? cfg_->Snapshot().AI.CommitStyle : "";
  // No configuration or an empty setting means conventional; any other value asks for a plain
  // subject.
  const bool conventional = style.empty() || style == "conventional";

  std::string p;
  p += "Generate a Git commit message for the changes below.\n\n";
  p += "Rules:\n";
  p += "- Return only the commit message, without code fences or commentary.\n";
  p += "- Subject line at most 72 characters, imperative mood.\n";
  p += "- Explain why the change is needed in the body when it is not obvious.\n";
  p += conventional ? "- Use Conventional Commits: type(scope): subject.\n" : "- Use a plain sentence-case subject.\n";
  p += "- Do not invent files or changes that are not in the diff.\n\n";
  p += fmt::format("Repository: {}\n", sel.state ? sel.state->repo.Root : std::string());
  p += fmt::format("Branch: {}\n", sel.status.Branch);
  p += fmt::format("Scope: {}\n", sel.staged ? "staged changes" : "all uncommitted changes");
  p += fmt::format("Files: {} (+{} -{})\n", scope.Files, additions, deletions);
  if (!subjects.empty()) p += fmt::format("Recent subjects: {}\n", subjects);
  p += "\n~~~diff\n";
  if (block.size() > static_cast<size_t>(kCommitBytesLimit))
    p += cutUTF8(block, kCommitBytesLimit) + kTruncationMarker;
  else
    p += block;
  p += "\n~~~\n";

  b.prompt = std::move(p);
  b.files = scope.Files;
  // Measures the whole prompt with its rules and headings, while BytesLimit bounds the diff block
  // alone, so Bytes may be the larger one.
  scope.Bytes = static_cast<int>(b.prompt.size());
  scope.FilesLimit = kCommitFilesLimit;
  scope.BytesLimit = kCommitBytesLimit;
  return b;
}

Result<model::AIScope> AI::PrepareCommitMessage(const ctx::Context& c, const std::string& repoID) {
  auto sel = commitInputs(c, repoID);
  if (!sel.ok()) return sel.error();
  // Has to come before the signature, which contains the line counts. generateCommitMessage does
  // the same, so both sides compare equal for unchanged files. If the counts cannot be read, the
  // changes are used as they are.
  if (auto stats = changes_->EnrichChangeStats(c, repoID, sel->changes); stats.ok()) sel->changes = std::move(*stats);
  if (sel->changes.empty()) return apperr::New(apperr::Kind::Validation, "ai.commit-scope", "nothing to summarize");
  builtPrompt built = buildCommitPrompt(c, repoID, *sel);
  // Copied first, because `built` is moved into the stored prompt below.
  const model::AIScope scope = built.scope;
  std::lock_guard lock(prepMu_);
  auto fp = git_->diffFingerprint(c, repoID, sel->staged);
  // There is one slot for all repositories, so a new preparation replaces the last. A failed
  // fingerprint is stored as an empty string, which takePrepared does not accept as a match.
  prep_ = preparedPrompt{repoID, sel->staged, changesSignature(sel->changes, sel->staged),
                         fp.ok() ? *fp : std::string(), std::move(built), now()};
  return scope;
}

std::optional<builtPrompt> AI::takePrepared(const std::string& repoID, bool staged,
                                            const std::vector<model::Change>& changes,
                                            const std::string& fingerprint) {
  std::optional<preparedPrompt> p;
  {
    std::lock_guard lock(prepMu_);
    // The swap empties the slot whatever the checks below say, so a prompt is used at most once
    // and one that does not match is gone. The checks then run on the local copy without the lock.
    p.swap(prep_);
  }
  if (!p || p->repoID != repoID || p->staged != staged) return std::nullopt;
  if (now() - p->at > kPreparedPromptAge) return std::nullopt;
  // Two empty fingerprints would be equal without saying anything about the diff, so an empty one
  // on either side counts as a mismatch.
  if (fingerprint.empty() || p->fingerprint.empty() || p->fingerprint != fingerprint) return std::nullopt;
  if (changesSignature(changes, staged) != p->signature) return std::nullopt;
  return std::move(p->built);
}

Err AI::generateCommitMessage(const ctx::Context& c, const std::string& repoID, const AIEventFunc& onEvent,
                              AIReply& out) {
  out = {};
  auto sel = commitInputs(c, repoID);
  if (!sel.ok()) return sel.error();
  if (auto stats = changes_->EnrichChangeStats(c, repoID, sel->changes); stats.ok()) sel->changes = std::move(*stats);
  if (sel->changes.empty()) return apperr::New(apperr::Kind::Validation, "ai.commit-message", "nothing to summarize");
  auto fp = git_->diffFingerprint(c, repoID, sel->staged);
  // The prepared prompt is used only if the repository still gives the same mode, counts and
  // fingerprint; otherwise the prompt is built anew from the current selection.
  auto built = takePrepared(repoID, sel->staged, sel->changes, fp.ok() ? *fp : std::string());
  if (!built) built = buildCommitPrompt(c, repoID, *sel);
  out.Files = built->files;
  std::string reply;
  std::vector<std::string> messages;
  if (Err err = runPrompt(c, sel->state->repo.Root, built->prompt, onEvent, std::nullopt, reply, &messages)) {
    // On failure the caller gets what arrived so far, uncleaned, together with the error.
    out.Text = std::move(reply);
    return err;
  }
  // The answer is the agent's last message; what it wrote before (a warning
  // about its set-up, what it was about to do) is no part of the message.
  if (messages.size() > 1) {
    // With three messages the third becomes the text and the first two go to Notes, with a blank
    // line between them. The last one has to be read before it is taken off the list.
    out.Text = cleanCommitMessage(messages.back());
    messages.pop_back();
    out.Notes = base::TrimSpaceCopy(base::Join(messages, std::string_view("\n\n")));
  } else {
    out.Text = cleanCommitMessage(reply);
  }
  if (out.Text.empty()) return apperr::New(apperr::Kind::AIProtocol, "ai.commit-message", "the agent returned an empty message");
  logger_.Info("ai commit message generated", {{"files", out.Files}, {"bytes", out.Text.size()}});
  return nullptr;
}

Err AI::GenerateCommitMessage(const ctx::Context& c, const std::string& repoID, AIReply& out) {
  return generateCommitMessage(c, repoID, nullptr, out);
}

Err AI::GenerateCommitMessageStream(const ctx::Context& c, const std::string& repoID, const AIEventFunc& onEvent,
                                    AIReply& out) {
  return generateCommitMessage(c, repoID, onEvent, out);
}

}  // namespace fq::service
