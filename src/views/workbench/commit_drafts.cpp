// The unsent commit messages of a window kept in the store: read when a
// repository opens, written when typing pauses, the repository is left or the
// window closes.
#include "views/workbench/workbench.h"

#include "base/text.h"

namespace fq::views {

namespace {

// Long enough that a typed word is one write, short enough that a crash loses little.
constexpr std::chrono::milliseconds kCommitDraftPause{800};

std::string keptDraft(const std::string& message) {
  return base::TrimSpace(message).empty() ? std::string() : message;
}

}  // namespace

// Unknown means not read: an empty draft need not be written over nothing.
bool Workbench::commitDraftStored(const std::string& path, const std::string& kept) const {
  auto known = commitDraftsStored.find(path);
  return known == commitDraftsStored.end() ? kept.empty() : known->second == kept;
}

void Workbench::saveCommitDraft() {
  if (commitDraftKey.empty()) return;
  storeCommitDraft(commitDraftKey, gitCommitMessage);
  if (base::TrimSpace(gitCommitMessage).empty()) {
    commitDrafts.erase(commitDraftKey);
    return;
  }
  commitDrafts[commitDraftKey] = gitCommitMessage;
}

void Workbench::switchCommitDraft(const std::string& key, bool opening) {
  saveCommitDraft();
  commitDraftKey = key;
  commitDraftEditedAt = {};
  if (key.empty()) {
    gitCommitMessage.clear();
    commitDraftSeen.clear();
    return;
  }
  auto draft = commitDrafts.find(key);
  gitCommitMessage = commitDraftSeen = draft == commitDrafts.end() ? "" : draft->second;
  // Another window, or this program before a restart, may have left one. A
  // repository shown again from memory was read at its open unless that read
  // is still out.
  if (draft != commitDrafts.end()) return;
  if (opening || (!commitDraftsStored.count(key) && !commitDraftsWriting.count(key))) loadCommitDraft(key);
}

void Workbench::loadCommitDraft(const std::string& path) {
  auto repos = win->svc().Repositories;
  if (!repos || path.empty()) return;
  win->background<std::string>(
      "git.commit-draft", {.quiet = true},
      [repos, path](const ctx::Context& c) { return repos->CommitDraft(c, path); },
      [this, path](Result<std::string> stored) {
        if (!stored.ok()) return;
        commitDraftsStored[path] = *stored;
        if (stored->empty()) return;
        // What was typed meanwhile wins over what was stored; the template does not.
        if (path == commitDraftKey) {
          if (!base::TrimSpace(gitCommitMessage).empty() && gitCommitMessage != commitTemplateFilled) return;
          gitCommitMessage = commitDraftSeen = *stored;
          win->redraw();
          return;
        }
        commitDrafts.try_emplace(path, *stored);
      });
}

Result<bool> CommitDraftWrites::write(const std::string& path, uint64_t ticket, const std::function<Err()>& write) {
  std::lock_guard lock(mu_);
  uint64_t& landed = landed_[path];
  if (landed > ticket) return false;
  if (Err e = write()) return e;
  landed = ticket;
  return true;
}

void Workbench::storeCommitDraft(const std::string& path, const std::string& message) {
  auto repos = win->svc().Repositories;
  if (!repos || path.empty()) return;
  const std::string kept = keptDraft(message);
  if (auto w = commitDraftsWriting.find(path);
      w != commitDraftsWriting.end() ? w->second.second == kept : commitDraftStored(path, kept))
    return;
  const uint64_t ticket = commitDraftWrites->ticket();
  commitDraftsWriting[path] = {ticket, kept};
  win->background<bool>(
      "git.commit-draft.save", {.quiet = true, .awaited = false},
      [repos, writes = commitDraftWrites, path, kept, ticket](const ctx::Context& c) {
        return writes->write(path, ticket, [&] { return repos->SaveCommitDraft(c, path, kept); });
      },
      [this, path, kept, ticket](Result<bool> saved) {
        // Only the newest write asked for tells what the store holds; an older
        // one that lands later was dropped or is overwritten by it. A failed
        // write is tried again with the next change or at the close.
        auto w = commitDraftsWriting.find(path);
        if (w == commitDraftsWriting.end() || w->second.first != ticket) return;
        commitDraftsWriting.erase(w);
        if (saved.ok() && *saved) commitDraftsStored[path] = kept;
      });
}

void Workbench::storeCommitDraftWhenIdle() {
  if (commitDraftKey.empty()) {
    commitDraftEditedAt = {};
    return;
  }
  const auto now = win->clocks().Steady();
  if (gitCommitMessage != commitDraftSeen) {
    commitDraftSeen = gitCommitMessage;
    commitDraftEditedAt = now;
    return;
  }
  if (commitDraftEditedAt == std::chrono::steady_clock::time_point{} || now - commitDraftEditedAt < kCommitDraftPause)
    return;
  commitDraftEditedAt = {};
  storeCommitDraft(commitDraftKey, gitCommitMessage);
}

std::optional<std::chrono::steady_clock::time_point> Workbench::commitDraftWake() const {
  if (commitDraftEditedAt == std::chrono::steady_clock::time_point{}) return std::nullopt;
  return commitDraftEditedAt + kCommitDraftPause;
}

std::vector<std::pair<std::string, std::string>> Workbench::unstoredCommitDrafts() const {
  std::map<std::string, std::string> now = commitDrafts;
  if (!commitDraftKey.empty()) now[commitDraftKey] = gitCommitMessage;
  for (const auto& [path, stored] : commitDraftsStored)
    if (!stored.empty()) now.try_emplace(path, std::string());
  std::vector<std::pair<std::string, std::string>> out;
  // A write still on its way may be cut off by the close, so it is written again.
  for (const auto& [path, message] : now)
    if (const std::string kept = keptDraft(message); !commitDraftStored(path, kept)) out.emplace_back(path, kept);
  return out;
}

}  // namespace fq::views
