// The readers of the lock JSON git-lfs prints. They stand apart from the lock
// commands so that the fuzzer links them without the rest of the service.
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "service/tools/lfslocks.h"

namespace fq::service {

namespace {

using json = nlohmann::json;

// One lock as git-lfs prints it. A member of the wrong JSON type fails the
// whole reading, as any strict decoder would; the owner is kept raw because
// servers send either a name or an object holding one.
struct lfsLockJSON {
  // A member that is missing or null leaves its string empty.
  std::string id, path, lockedAt;
  // Stays JSON null when the lock names no owner, which lfsOwnerName turns into an empty name.
  json owner;
};

// Returns false only for a member that is present with a wrong type; a missing or null one leaves
// out untouched and counts as read.
bool lfsStringMember(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

Err lfsDecodeError(std::string what) { return NewError("lfs lock json: " + what); }

// A null lock decodes to an empty one without error; the list readers later drop it because it has
// no path.
Result<lfsLockJSON> lfsDecodeLock(const json& v) {
  lfsLockJSON out;
  if (v.is_null()) return out;
  if (!v.is_object()) return lfsDecodeError("a lock is not an object");
  if (!lfsStringMember(v, "id", out.id) || !lfsStringMember(v, "path", out.path) ||
      !lfsStringMember(v, "locked_at", out.lockedAt))
    return lfsDecodeError("a lock member is not a string");
  if (auto it = v.find("owner"); it != v.end()) out.owner = *it;
  return out;
}

// One malformed entry fails the whole list, so a caller never gets part of the locks as if they
// were all.
Result<std::vector<lfsLockJSON>> lfsDecodeLocks(const json& v) {
  if (v.is_null()) return std::vector<lfsLockJSON>{};
  if (!v.is_array()) return lfsDecodeError("the locks are not an array");
  std::vector<lfsLockJSON> out;
  for (const json& item : v) {
    auto one = lfsDecodeLock(item);
    if (!one.ok()) return one.error();
    out.push_back(std::move(*one));
  }
  return out;
}

// Both "dev" and {"name": "dev"} give dev. An owner of another shape gives an empty name and no
// error, unlike a wrong type in the other members.
std::string lfsOwnerName(const json& raw) {
  if (raw.is_null()) return {};
  if (raw.is_string()) return base::TrimSpaceCopy(raw.get<std::string>());
  if (!raw.is_object()) return {};
  auto it = raw.find("name");
  if (it == raw.end() || !it->is_string()) return {};
  return base::TrimSpaceCopy(it->get<std::string>());
}

// A time that does not parse leaves LockedAt at its default and keeps the lock.
model::LFSLock lfsConvert(const lfsLockJSON& j) {
  model::LFSLock out;
  out.ID = base::TrimSpaceCopy(j.id);
  out.Path = base::TrimSpaceCopy(j.path);
  out.Owner = lfsOwnerName(j.owner);
  if (!j.lockedAt.empty()) {
    if (auto t = base::ParseRFC3339(j.lockedAt)) out.LockedAt = *t;
  }
  return out;
}

// The false argument turns off the parser's exceptions; bad input comes back as a discarded value,
// which must be tested before use.
Result<json> lfsParse(std::string_view text) {
  json v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return lfsDecodeError("not valid JSON");
  return v;
}

}  // namespace

// Accepts a bare array or an object holding one under "locks". Empty output means no locks, and so
// does an object without that member.
Result<std::vector<model::LFSLock>> ParseLFSLocksJSON(std::string_view out) {
  const std::string_view text = base::TrimSpace(out);
  std::vector<model::LFSLock> locks;
  if (text.empty()) return locks;
  auto v = lfsParse(text);
  if (!v.ok()) return v.error();
  Result<std::vector<lfsLockJSON>> raw = std::vector<lfsLockJSON>{};
  if (text.front() == '[') {
    raw = lfsDecodeLocks(*v);
  } else {
    if (!v->is_object()) return lfsDecodeError("the answer is not an object");
    auto it = v->find("locks");
    if (it != v->end()) raw = lfsDecodeLocks(*it);
  }
  if (!raw.ok()) return raw.error();
  for (const lfsLockJSON& j : *raw) {
    model::LFSLock l = lfsConvert(j);
    // A lock without a path is dropped, as the path is also what the list is sorted by.
    if (!l.Path.empty()) locks.push_back(std::move(l));
  }
  std::sort(locks.begin(), locks.end(),
            [](const model::LFSLock& a, const model::LFSLock& b) { return a.Path < b.Path; });
  return locks;
}

// Unlike the plain list, empty output is an error here, because an empty text is not valid JSON.
Result<std::vector<model::LFSLock>> ParseLFSVerifyJSON(std::string_view out) {
  auto v = lfsParse(base::TrimSpace(out));
  if (!v.ok()) return v.error();
  if (!v->is_object()) return lfsDecodeError("the answer is not an object");
  std::vector<model::LFSLock> locks;
  // The member a lock came from decides Mine. Both lists go into one vector, which the sort below
  // mixes by path.
  for (const auto& [member, mine] : {std::pair{"ours", true}, std::pair{"theirs", false}}) {
    auto it = v->find(member);
    if (it == v->end()) continue;
    auto raw = lfsDecodeLocks(*it);
    if (!raw.ok()) return raw.error();
    for (const lfsLockJSON& j : *raw) {
      model::LFSLock l = lfsConvert(j);
      l.Mine = mine;
      if (!l.Path.empty()) locks.push_back(std::move(l));
    }
  }
  std::sort(locks.begin(), locks.end(),
            [](const model::LFSLock& a, const model::LFSLock& b) { return a.Path < b.Path; });
  return locks;
}

// Reads the answer about a single lock. Empty output or an empty array gives a lock that has only
// fallbackPath set.
Result<model::LFSLock> parseLFSLockJSON(std::string_view out, const std::string& fallbackPath) {
  const std::string_view text = base::TrimSpace(out);
  model::LFSLock lock;
  lock.Path = fallbackPath;
  if (text.empty()) return lock;
  auto v = lfsParse(text);
  if (!v.ok()) return v.error();
  Result<lfsLockJSON> raw = lfsLockJSON{};
  if (v->is_array()) {
    auto all = lfsDecodeLocks(*v);
    if (!all.ok()) return all.error();
    if (all->empty()) return lock;
    // Prefers the entry for the requested path and otherwise takes the first, which exists because
    // an empty array has already returned.
    auto mine = std::find_if(all->begin(), all->end(),
                             [&](const lfsLockJSON& j) { return base::TrimSpace(j.path) == fallbackPath; });
    raw = mine != all->end() ? *mine : all->front();
  } else {
    if (!v->is_object()) return lfsDecodeError("the answer is not an object");
    auto it = v->find("lock");
    // The lock may sit under "lock" or be the object itself; a null "lock" also falls back to the
    // outer object.
    raw = lfsDecodeLock(it != v->end() && !it->is_null() ? *it : *v);
  }
  if (!raw.ok()) return raw.error();
  lock = lfsConvert(*raw);
  if (lock.Path.empty()) lock.Path = fallbackPath;
  return lock;
}

}  // namespace fq::service
