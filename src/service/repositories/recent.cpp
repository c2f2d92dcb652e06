// The recent-repositories list and the unsent commit messages, kept in the
// database's key/value table.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "service/core/git.h"
#include "service/repositories/repositories.h"

namespace fq::service {

namespace {

// Keeps the recent list as one JSON array under a single key, and each commit draft under a key of
// its own. A read decodes the stored text, sorts it newest first and cuts it to the cap.
// Remembering and forgetting read the list, build a new one in memory and write it back whole,
// holding recentMu_ from the read to the write so that two windows' changes cannot overwrite each
// other within one instance. With no store, reads come back empty and changes are dropped.
constexpr const char* kRecentKey = "git.recent";
// Applied on reading as well as on writing, so a longer stored list is cut when read and shrinks
// at the next rewrite.
constexpr size_t kRecentMax = 10;
// The trimmed path is appended: the draft for /a lies under git.commit-draft:/a, apart from the
// list's own key.
constexpr const char* kCommitDraftKey = "git.commit-draft:";

// Keys are matched without regard to case; unknown keys are ignored.
std::vector<model::RecentRepo> decodeRecent(const std::string& text) {
  // Decoding is all or nothing: one bad item drops the entries before it too, and the caller gets
  // an empty list with no error.
  std::vector<model::RecentRepo> out;
  // With exceptions off, text that does not parse gives a discarded value, which is no array and
  // so leaves through the next line. Empty text takes the same way.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) return {};
  for (const auto& item : doc) {
    if (!item.is_object()) return {};
    model::RecentRepo r;
    for (const auto& [key, value] : item.items()) {
      const std::string k = base::ToLowerASCII(key);
      // A null leaves the field at its default instead of spoiling the list, so this has to come
      // before the string check.
      if (value.is_null()) continue;
      // The type is tested before the key is compared, so a number under an unknown key also
      // empties the result.
      if (!value.is_string()) return {};
      const std::string v = value.get<std::string>();
      if (k == "path") {
        r.Path = v;
      } else if (k == "name") {
        r.Name = v;
      } else if (k == "branch") {
        r.Branch = v;
      } else if (k == "openedat") {
        auto t = base::ParseRFC3339(v);
        if (!t) return {};
        r.OpenedAt = *t;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The ordered JSON type writes keys as they were inserted, so the text starts with the path; the
// plain type would sort them by name.
std::string encodeRecent(const std::vector<model::RecentRepo>& list) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::array();
  for (const auto& r : list) {
    nlohmann::ordered_json item;
    item["path"] = r.Path;
    item["name"] = r.Name;
    // A missing key decodes to an empty Branch, so leaving it out loses nothing.
    if (!r.Branch.empty()) item["branch"] = r.Branch;
    item["openedAt"] = base::FormatRFC3339Nano(r.OpenedAt, /*utc=*/true);
    doc.push_back(std::move(item));
  }
  // Replacement keeps a path with invalid UTF-8 from throwing out of the dump.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Takes no lock itself, because remember and ForgetRecent call it with recentMu_ already held. A
// store error is passed on as it came, which lets them tell a failed read from an empty list.
Result<std::vector<model::RecentRepo>> Repositories::Recent(const ctx::Context& c) {
  if (!deps_.kv) return std::vector<model::RecentRepo>{};
  auto value = deps_.kv->GetKV(c, kRecentKey);
  if (!value.ok()) return value.error();
  if (!value->has_value() || (*value)->empty()) return std::vector<model::RecentRepo>{};
  auto list = decodeRecent(**value);
  // Stable, so entries with equal times stay in their stored order. The cut has to follow the
  // sort, or it could drop newer entries in favour of older ones.
  std::stable_sort(list.begin(), list.end(),
                   [](const model::RecentRepo& a, const model::RecentRepo& b) { return a.OpenedAt > b.OpenedAt; });
  if (list.size() > kRecentMax) list.resize(kRecentMax);
  return list;
}

// Gives the paths in stored order, neither sorted nor capped, and answers a failed read with an
// empty list as if nothing were stored.
std::vector<std::string> recentRepoPaths(const ctx::Context& c, KVStore* kv) {
  std::vector<std::string> out;
  if (!kv) return out;
  auto value = kv->GetKV(c, kRecentKey);
  if (!value.ok() || !value->has_value()) return out;
  for (auto& r : decodeRecent(**value)) out.push_back(std::move(r.Path));
  return out;
}

// Replaces the whole list. The caller must have checked that there is a store and must hold
// recentMu_.
Err Repositories::writeRecent(const ctx::Context& c, const std::vector<model::RecentRepo>& list) {
  return deps_.kv->SetKV(c, kRecentKey, encodeRecent(list));
}

void Repositories::remember(const ctx::Context& c, const std::string& path, const std::string& name,
                   const std::string& branch) {
  if (!deps_.kv) return;
  std::lock_guard lock(recentMu_);
  // A list that cannot be read is left alone rather than replaced by one entry.
  auto current = Recent(c);
  if (!current.ok()) return;
  std::vector<model::RecentRepo> next;
  // The new entry goes first and an older one with the same path is skipped, so opening again
  // moves it up. With ten others stored, nine are copied and the loop stops before the tenth, the
  // oldest.
  next.push_back({path, name, branch, std::chrono::system_clock::now()});
  for (const auto& r : *current) {
    if (next.size() >= kRecentMax) break;
    if (r.Path != path) next.push_back(r);
  }
  // The caller is not told of a failed write; it is only logged.
  if (Err e = writeRecent(c, next)) logger_.Warn("recent repositories write failed", {{"err", e}});
}

// The store is checked before the path, so without a store even a blank path succeeds.
Err Repositories::ForgetRecent(const ctx::Context& c, const std::string& path) {
  if (!deps_.kv) return nullptr;
  const std::string p(base::TrimSpace(path));
  if (p.empty()) return apperr::New(apperr::Kind::Validation, "git.recent.forget", "missing path");
  std::lock_guard lock(recentMu_);
  auto current = Recent(c);
  if (!current.ok()) return current.error();
  std::vector<model::RecentRepo> next;
  for (const auto& r : *current) {
    if (r.Path != p) next.push_back(r);
  }
  // Written even when no entry matched, which leaves the stored list sorted and capped.
  if (Err e = writeRecent(c, next)) return apperr::New(apperr::Kind::Internal, "git.recent.forget", "", e);
  return nullptr;
}

// The path is stored trimmed but not cleaned; cleaning serves only to find the name. For
// /home/repo the name is repo, while "/" is kept whole because nothing follows its slash.
Err Repositories::RememberRecent(const ctx::Context& c, const std::string& path, const std::string& branch) {
  const std::string p(base::TrimSpace(path));
  if (p.empty()) return apperr::New(apperr::Kind::Validation, "git.recent.remember", "missing path");
  // The name an open gives it: the folder's last element.
  const std::string clean = base::CleanPath(p);
  const size_t slash = clean.rfind('/');
  remember(c, p, clean == "/" || slash == std::string::npos ? clean : clean.substr(slash + 1), branch);
  // Past the path check this is the only outcome, since remember reports no failure.
  return nullptr;
}

// Writes an empty array without reading first, so it also clears a value that cannot be decoded.
// The lock keeps it from falling between another change's read and write, which would bring the
// old entries back.
Err Repositories::ClearRecent(const ctx::Context& c) {
  if (!deps_.kv) return nullptr;
  std::lock_guard lock(recentMu_);
  if (Err e = deps_.kv->SetKV(c, kRecentKey, "[]")) return apperr::New(apperr::Kind::Internal, "git.recent.clear", "", e);
  return nullptr;
}

// A draft outlives its window: the next window that opens the path finds it,
// also after a restart. Keys are the trimmed open path, as the window keys them.
Result<std::string> Repositories::CommitDraft(const ctx::Context& c, const std::string& path) {
  if (!deps_.kv) return std::string();
  const std::string p(base::TrimSpace(path));
  if (p.empty()) return apperr::New(apperr::Kind::Validation, "git.commit-draft", "missing path");
  auto value = deps_.kv->GetKV(c, kCommitDraftKey + p);
  // Wrapped as Internal, whereas Recent hands on the store's own error.
  if (!value.ok()) return apperr::New(apperr::Kind::Internal, "git.commit-draft", "", value.error());
  return value->value_or(std::string());
}

// Only the test for blankness uses a trimmed copy; the message keeps its own spaces and line
// breaks. No lock is needed for a read-then-write, as the value is replaced whole.
Err Repositories::SaveCommitDraft(const ctx::Context& c, const std::string& path, const std::string& message) {
  if (!deps_.kv) return nullptr;
  const std::string p(base::TrimSpace(path));
  if (p.empty()) return apperr::New(apperr::Kind::Validation, "git.commit-draft.save", "missing path");
  // The table has no delete; an empty value reads back as no draft.
  const std::string kept = base::TrimSpace(message).empty() ? std::string() : message;
  if (Err e = deps_.kv->SetKV(c, kCommitDraftKey + p, kept))
    return apperr::New(apperr::Kind::Internal, "git.commit-draft.save", "", e);
  return nullptr;
}

}  // namespace fq::service
