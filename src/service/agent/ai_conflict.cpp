// Conflict suggestions: the chosen blocks of one conflicted file with a few
// lines around each, the fenced reply format asked of the agent and its
// parser, and the receipt whose digest tells whether the suggestions still
// fit the file.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/text.h"
#include "service/agent/ai.h"
#include "service/core/git.h"
#include "service/core/patterns.h"
#include "service/recovery/snapfs.h"

namespace fq::service {

namespace {

// Must stay upper case: splitConflictNote upper-cases the first line of a section before it
// compares. The prompt prints the same constant, so what is asked for and what is parsed cannot
// drift apart.
constexpr std::string_view kNotePrefix = "FERNQUILL-NOTE:";

// An empty side occupies no line between its markers, so it counts 0, while "o1\no2" counts 2.
int sideLines(const std::string& s) { return s.empty() ? 0 : static_cast<int>(base::Split(s, '\n').size()); }

// Joins the half-open range [from, to) without a trailing line feed; from == to gives an empty
// string. The caller keeps `to` within the vector.
std::string joinLines(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

// Strips only CR and LF, never spaces or tabs, so the indentation of a replacement's first line
// survives. The result is a view into the argument.
std::string_view trimCRLF(std::string_view s) {
  while (!s.empty() && (s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool contains(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The line feed before the closing tildes is written even when the text is empty, so the closing
// fence is always on its own line.
void fencedPart(std::string& out, std::string_view label, std::string_view fence, const std::string& text) {
  out += label;
  out += ":\n~~~";
  out += fence;
  out += '\n';
  out += text;
  out += "\n~~~\n";
}

}  // namespace

std::string conflictDigest(std::string_view text) { return snapfs::sha256Hex(text); }

// Blank IDs are dropped and repeated ones collapse in the set. The result follows the order of
// `blocks`, not of the selection: choosing b9 then b1 returns b1 first.
Result<std::vector<model::ConflictBlock>> selectConflictBlocks(const std::vector<model::ConflictBlock>& blocks,
                                                               const std::vector<std::string>& selected) {
  std::set<std::string> want;
  for (const auto& id : selected)
    if (std::string t = base::TrimSpaceCopy(id); !t.empty()) want.insert(std::move(t));
  if (want.empty()) return apperr::New(apperr::Kind::Validation, "ai.conflict.suggest", "no conflict blocks selected");
  std::vector<model::ConflictBlock> taken;
  for (const auto& b : blocks) {
    // erase both tests and consumes the ID, so a second block with the same ID is passed over.
    // Whatever remains in `want` after the loop matched no block.
    if (want.erase(b.ID) == 0) continue;
    taken.push_back(b);
  }
  // Has to come before the check for leftovers: when nothing matched, `want` is non-empty too, and
  // the message would say that only some blocks are gone.
  if (taken.empty())
    return apperr::New(apperr::Kind::GitConflict, "ai.conflict.suggest", "the selected blocks are no longer present");
  if (!want.empty())
    return apperr::New(apperr::Kind::GitConflict, "ai.conflict.suggest", "some selected blocks are no longer present");
  return taken;
}

// Returns the 1-based line of the closing marker, which is also the 0-based index of the first
// line after the block. A start at 5 with one line per side gives 5 + 2 + 2 = 9.
int conflictBlockEndIndex(const model::ConflictBlock& b) {
  const int sides = sideLines(b.Ours) + sideLines(b.Theirs);
  // The label decides, not the base text, because an empty base still has its own marker line.
  // With a base of two lines, start 2 and one line per side, the result is 2 + 2 + 2 + 3 = 9.
  if (b.BaseLabel.empty()) return b.StartLine + sides + 2;
  return b.StartLine + sides + sideLines(b.Base) + 3;
}

std::pair<std::string, std::string> conflictBlockContext(std::string_view text, const model::ConflictBlock& b) {
  if (text.empty()) return {};
  const std::vector<std::string_view> lines = base::Split(text, '\n');
  const int n = static_cast<int>(lines.size());
  const int s = b.StartLine - 1;
  // The block and the text come from separate reads, so the start line may not fit this text; such
  // a block simply gets no context.
  if (s < 0 || s >= n) return {};
  const int e = std::max(conflictBlockEndIndex(b), s);
  std::string before = joinLines(lines, static_cast<size_t>(std::max(s - 3, 0)), static_cast<size_t>(s));
  std::string after;
  // e equals n when the closing marker is the last line, and `after` then stays empty.
  if (e < n) after = joinLines(lines, static_cast<size_t>(e), static_cast<size_t>(std::min(e + 3, n)));
  return {std::move(before), std::move(after)};
}

// Both sides are written even when empty, since an empty side tells the agent that the lines were
// deleted there. Base and context appear only when they have text.
std::string conflictPromptSection(const conflictPromptBlock& b) {
  std::string out = fmt::format("### block {} \u00b7 line {}\n", b.ID, b.StartLine);
  fencedPart(out, "ours", "ours", b.Ours);
  fencedPart(out, "theirs", "theirs", b.Theirs);
  if (!b.Base.empty()) fencedPart(out, "base", "base", b.Base);
  if (!b.ContextBefore.empty()) fencedPart(out, "context before", "context", b.ContextBefore);
  if (!b.ContextAfter.empty()) fencedPart(out, "context after", "context", b.ContextAfter);
  out += '\n';
  return out;
}

// The sections are built first because the header quotes how many blocks fitted and their IDs.
std::pair<std::string, model::ConflictAIScope> buildConflictAIPrompt(const std::string& pathIn,
                                                                    const std::vector<conflictPromptBlock>& blocks) {
  model::ConflictAIScope scope;
  scope.Path = base::TrimSpaceCopy(pathIn);
  scope.BytesLimit = kConflictBytesLimit;
  std::string sections;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // The budget is tested before a section is added and counts sections only, so the last one may
    // carry the total past the limit. The number of blocks is a hard limit.
    if (scope.Blocks >= kConflictBlocksLimit || sections.size() >= static_cast<size_t>(kConflictBytesLimit)) {
      scope.Truncated = true;
      scope.Skipped = static_cast<int>(blocks.size() - i);
      break;
    }
    std::string section = conflictPromptSection(blocks[i]);
    // A cut section still counts as sent and its ID is still listed, so an answer to it is
    // expected. The marker is added after the cut and comes on top of kConflictSectionBytes.
    if (section.size() > static_cast<size_t>(kConflictSectionBytes)) {
      section = cutUTF8(section, kConflictSectionBytes) + kTruncationMarker;
      scope.Truncated = true;
    }
    sections += section;
    ++scope.Blocks;
    // Holds only the IDs really sent. The caller hands this list to the parser, so blocks left out
    // here are not later reported as unparsed.
    scope.BlockIDs.push_back(blocks[i].ID);
  }
  const std::string& path = scope.Path;
  std::string p;
  p += "Resolve the Git conflict blocks in one file. Propose a replacement for every block below.\n\n";
  p += "What you receive, and nothing else:\n";
  p += fmt::format("- path: {}\n", path);
  p += fmt::format("- blocks: {} (IDs: {})\n", scope.Blocks, base::Join(scope.BlockIDs, ", "));
  p += "- for each block: ours, theirs, an optional base, and up to 3 surrounding lines of that file.\n\n";
  p += "Privacy and read scope:\n";
  p += "- No other files, no diffs, no commit history and no repository path is sent.\n";
  p += fmt::format("- You may read only {}. Every other file read is refused.\n", path);
  p += "- Do not ask for other files or repository content.\n\n";
  p += "Rules:\n";
  p += "- Replace the whole block with merged text; keep what both sides agree on.\n";
  p += "- Never include conflict markers (<<<<<<<, =======, >>>>>>>) in a replacement.\n";
  p += "- Reply with exactly one section per block ID, using these fences:\n";
  // These fence lines must keep matching the pattern that conflictFence uses; change both
  // together.
  p += "<<<FERNQUILL-SUGGESTION <block id> BEGIN>>>\n";
  p += fmt::format("{} one short sentence (optional)\n", kNotePrefix);
  p += "<replacement text>\n";
  p += "<<<FERNQUILL-SUGGESTION <block id> END>>>\n";
  p += "- Do not modify, stage, commit or push anything. You are proposing text only.\n\n";
  p += "Blocks:\n\n";
  p += sections;
  if (scope.Truncated) p += "\n[The request was shortened to fit the size budget.]\n";
  p += "\nReply with the fenced sections only.\n";
  // Measures the whole prompt, fixed text included, and must be read before p is moved out.
  scope.Bytes = static_cast<int>(p.size());
  return {std::move(p), std::move(scope)};
}

// The full match means a fence has to stand alone on its line, spaces aside. The ID keeps its
// letter case, while the keyword is lowered so callers compare with "begin" and "end".
std::optional<conflictFenceLine> conflictFence(std::string_view line) {
  const std::string_view t = base::TrimSpace(line);
  std::string id, word;
  if (!re2::RE2::FullMatch(t, Patterns().suggestionFence, &id, &word)) return std::nullopt;
  return conflictFenceLine{std::move(id), base::ToLowerASCII(word)};
}

// Without a note the body is returned unchanged. With one, the line feeds around the remaining
// text are stripped as well.
std::pair<std::string, std::string> splitConflictNote(std::string_view body) {
  const size_t nl = body.find('\n');
  const std::string_view first = base::TrimSpace(body.substr(0, nl));
  std::string upper(first);
  // The cast to unsigned char is required: toupper is undefined for negative values, which UTF-8
  // bytes can be where char is signed.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (!base::HasPrefix(upper, kNotePrefix)) return {std::string(), std::string(body)};
  std::string note = base::TrimSpaceCopy(first.substr(kNotePrefix.size()));
  const std::string_view rest = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
  return {std::move(note), std::string(trimCRLF(rest))};
}

// At any moment a section is being collected (`open`), being ignored (`skipping`), or neither, but
// not both. Text outside a collected section is dropped.
conflictParse parseConflictSuggestions(std::string_view reply, const std::vector<std::string>& requested) {
  conflictParse out;
  std::optional<std::string> open, skipping;
  // Views into `reply`, which has to outlive the loop.
  std::vector<std::string_view> lines;
  std::vector<std::string> completed;
  for (std::string_view raw : base::Split(reply, '\n')) {
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fence = conflictFence(line);
    if (!fence) {
      if (open) lines.push_back(line);
      continue;
    }
    if (fence->kind == "begin") {
      // A begin fence inside a collected section means its end never came. The partial text is
      // discarded, and as the ID is not marked completed, a later section may still answer it.
      if (open) {
        out.Unterminated = true;
        open.reset();
        lines.clear();
      }
      // Fences nested in an ignored section have no effect until the end fence with the ignored
      // ID, so a section quoted inside an unknown one is not taken as an answer.
      if (skipping) continue;
      if (!contains(requested, fence->id)) {
        if (!contains(out.Unknown, fence->id)) out.Unknown.push_back(fence->id);
        skipping = fence->id;
      } else if (contains(completed, fence->id)) {
        if (!contains(out.Duplicates, fence->id)) out.Duplicates.push_back(fence->id);
        skipping = fence->id;
      } else {
        open = fence->id;
        lines.clear();
      }
      continue;
    }
    // An end fence with another ID neither closes the section nor becomes part of its text.
    if (open && fence->id == *open) {
      std::string body;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) body += '\n';
        body.append(lines[i]);
      }
      // Trimming first lets a note be found even after blank lines.
      auto [note, proposed] = splitConflictNote(trimCRLF(body));
      out.Suggestions.push_back({*open, std::move(proposed), std::move(note)});
      completed.push_back(*open);
      open.reset();
      lines.clear();
    } else if (skipping && fence->id == *skipping) {
      skipping.reset();
    }
  }
  if (open) out.Unterminated = true;
  for (const auto& id : requested)
    if (!contains(completed, id)) out.Unparsed.push_back(id);
  return out;
}

// Validates, picks the blocks, sends one prompt and parses the reply. All checks up to the
// selection run before the agent is contacted.
Err AI::SuggestConflictResolutionStream(const ctx::Context& c, const std::string& repoID, const std::string& pathIn,
                                        const std::vector<std::string>& blockIDs, const AIEventFunc& onEvent,
                                        model::ConflictAIOutcome& out) {
  // Cleared first, so a failed request cannot leave an earlier result in the caller's object.
  out = {};
  if (command().empty()) return apperr::New(apperr::Kind::AIUnconfigured, "ai.conflict.suggest", "no ACP agent configured");
  const std::string path = base::TrimSpaceCopy(pathIn);
  if (path.empty()) return apperr::New(apperr::Kind::Validation, "ai.conflict.suggest", "missing path");
  auto st = git_->state(repoID);
  if (!st.ok()) return st.error();
  auto blocks = operations_->ConflictBlocks(c, repoID, path);
  if (!blocks.ok()) return blocks.error();
  if (blocks->empty())
    return apperr::New(apperr::Kind::GitConflict, "ai.conflict.suggest", "the file has no unresolved conflict blocks");
  auto chosen = selectConflictBlocks(*blocks, blockIDs);
  if (!chosen.ok()) return chosen.error();
  // An unreadable file still gets its suggestions, without context lines.
  auto file = operations_->ConflictFile(c, repoID, path);
  const std::string text = file.ok() ? *file : std::string();

  std::vector<conflictPromptBlock> prompt;
  for (const auto& b : *chosen) {
    auto [before, after] = conflictBlockContext(text, b);
    prompt.push_back({b.ID, b.StartLine, b.Ours, b.Theirs, b.Base, std::move(before), std::move(after)});
  }
  auto [promptText, scope] = buildConflictAIPrompt(path, prompt);
  std::string reply;
  // The error is kept rather than returned at once, so whatever text arrived is still parsed and
  // handed over in `out`. The one-element list names the file the agent may read.
  Err err = runPrompt(c, (*st)->repo.Root, promptText, onEvent, std::vector<std::string>{path}, reply);

  conflictParse parsed = parseConflictSuggestions(reply, scope.BlockIDs);
  auto [agent, model] = reviewIdentity();
  // Must be filled before scope is moved into out.Scope below. The digest covers the same text the
  // context lines were taken from.
  out.Receipt = {path, scope.BlockIDs, agent, model, conflictDigest(text), scope.Bytes, std::chrono::system_clock::now()};
  out.Scope = std::move(scope);
  out.Suggestions = std::move(parsed.Suggestions);
  out.Unparsed = std::move(parsed.Unparsed);
  out.Unknown = std::move(parsed.Unknown);
  out.Duplicates = std::move(parsed.Duplicates);
  out.Unterminated = parsed.Unterminated;
  out.Raw = base::TrimSpaceCopy(reply);
  if (err) return err;
  logger_.Info("ai conflict suggestions generated",
               {{"blocks", out.Suggestions.size()}, {"unparsed", out.Unparsed.size()}, {"bytes", out.Scope.Bytes}});
  return nullptr;
}

// Reads the file again and hashes it the same way as the receipt, so equal digests mean unchanged
// text. Here a failed read is an error.
Result<std::string> AI::ConflictSuggestionDigest(const ctx::Context& c, const std::string& repoID,
                                                 const std::string& path) {
  auto file = operations_->ConflictFile(c, repoID, path);
  if (!file.ok()) return file.error();
  return conflictDigest(*file);
}

}  // namespace fq::service
