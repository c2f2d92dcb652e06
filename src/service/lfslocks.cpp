// Git LFS locks on the repository's LFS server: listing, locking and
// unlocking through git-lfs, its JSON readers, the lock-path check and the
// failure classifier. None of it takes the write lock: a lock changes nothing
// in the repository's files or refs.
#include "service/lfslocks.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "git/runner.h"
#include "service/git.h"
#include "service/repotools.h"

namespace fq::service {

namespace {

using json = nlohmann::json;

// Runs git-lfs lock commands and turns their JSON into model::LFSLock values. The public methods
// follow one path: open the repository, check that git-lfs runs, run the command under a time
// limit, then parse its output. Lock and unlock also check the path before anything is run. The
// parsers decode into lfsLockJSON first and convert afterwards, so type errors are found before
// any field is used. Failed lock commands go through classifyLFSLock, whose codes also decide
// whether LFSLocks tries a second listing.
constexpr size_t kLFSLockPathMax = 1024;

// A deadline on top of the caller's context, released on every way out.
class lfsLimited {
 public:
  lfsLimited(const ctx::Context& parent, std::chrono::steady_clock::duration d) : c(ctx::WithTimeout(parent, d)) {}
  // Cancelling here ends the derived context as soon as the block is left, rather than when its
  // time runs out. The blocks around the commands below keep that span short.
  ~lfsLimited() { c.Cancel(); }
  lfsLimited(const lfsLimited&) = delete;
  lfsLimited& operator=(const lfsLimited&) = delete;
  const ctx::Context c;
};

// One lock as git-lfs prints it. A member of the wrong JSON type fails the
// whole reading, as any strict decoder would; the owner is kept raw because
// servers send either a name or an object holding one.
struct lfsLockJSON {
  std::string id, path, lockedAt;
  // Stays null when the member is missing, which lfsOwnerName turns into an empty name.
  json owner;
};

// A missing or null member is fine and leaves out as it was. False means a value of another type,
// such as a number for "id".
bool lfsStringMember(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

Err lfsDecodeError(std::string what) { return NewError("lfs lock json: " + what); }

// A null lock decodes to an empty one without error. The list parsers then drop it, because it has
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

// All or nothing: one bad entry fails the list, so a caller does not get a part of it that looks
// complete. Null counts as no locks.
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

// Takes "ann" as well as {"name": "ann"}. Unlike the string members, an owner of another shape
// gives an empty name and not an error, so it cannot cost the caller the whole list.
std::string lfsOwnerName(const json& raw) {
  if (raw.is_null()) return {};
  if (raw.is_string()) return base::TrimSpaceCopy(raw.get<std::string>());
  if (!raw.is_object()) return {};
  auto it = raw.find("name");
  if (it == raw.end() || !it->is_string()) return {};
  return base::TrimSpaceCopy(it->get<std::string>());
}

model::LFSLock lfsConvert(const lfsLockJSON& j) {
  model::LFSLock out;
  out.ID = base::TrimSpaceCopy(j.id);
  out.Path = base::TrimSpaceCopy(j.path);
  out.Owner = lfsOwnerName(j.owner);
  if (!j.lockedAt.empty()) {
    // A time that does not parse leaves LockedAt at its default; the lock itself is kept.
    if (auto t = base::ParseRFC3339(j.lockedAt)) out.LockedAt = *t;
  }
  return out;
}

Result<json> lfsParse(std::string_view text) {
  // The last argument turns exceptions off, so bad input comes back as a discarded value and
  // becomes an ordinary error. Empty text is bad input too, so callers that accept it must test
  // for it first.
  json v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return lfsDecodeError("not valid JSON");
  return v;
}

// Matches "C:/x". Backslashes have to be replaced before the call, as "C:\x" would not match. The
// cast is needed because isalpha is undefined for negative char values.
bool lfsDriveAbsolute(std::string_view p) {
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '/';
}

// The text git-lfs printed for a failed command, else the error's own text.
std::string lfsFailureText(const Err& err) {
  // Both streams are joined so that classifyLFSLock finds a phrase whichever one git-lfs printed
  // it on.
  if (const auto* ce = err.As<git::CommandError>()) return ce->Stderr + "\n" + ce->Stdout;
  return err.Text();
}

}  // namespace

// Reads either a bare array or an object with a "locks" array. Empty output and an object without
// "locks" both mean no locks; any other JSON value is an error. Locks without a path are dropped
// and the rest are sorted by path.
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
    if (!l.Path.empty()) locks.push_back(std::move(l));
  }
  std::sort(locks.begin(), locks.end(),
            [](const model::LFSLock& a, const model::LFSLock& b) { return a.Path < b.Path; });
  return locks;
}

// Mine comes from the list a lock stands in, not from its owner name. Either list may be missing,
// but empty output is an error here, unlike in ParseLFSLocksJSON: a verified answer has to be an
// object.
Result<std::vector<model::LFSLock>> ParseLFSVerifyJSON(std::string_view out) {
  auto v = lfsParse(base::TrimSpace(out));
  if (!v.ok()) return v.error();
  if (!v->is_object()) return lfsDecodeError("the answer is not an object");
  std::vector<model::LFSLock> locks;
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

// Reads the answer to a lock command, which may be empty, an array, an object with a "lock" member
// or the lock object itself. Empty output and an empty array still give a lock, with just the
// requested path filled in.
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
    auto mine = std::find_if(all->begin(), all->end(),
                             [&](const lfsLockJSON& j) { return base::TrimSpace(j.path) == fallbackPath; });
    // Prefers the entry for the requested path and takes the first one otherwise; the empty array
    // has already returned, so front() is valid.
    raw = mine != all->end() ? *mine : all->front();
  } else {
    if (!v->is_object()) return lfsDecodeError("the answer is not an object");
    auto it = v->find("lock");
    // {"lock": {"path": "a.psd"}} is unwrapped, while {"path": "a.psd"} is read as the lock. A
    // null "lock" falls back to the outer object as well.
    raw = lfsDecodeLock(it != v->end() && !it->is_null() ? *it : *v);
  }
  if (!raw.ok()) return raw.error();
  lock = lfsConvert(*raw);
  if (lock.Path.empty()) lock.Path = fallbackPath;
  return lock;
}

// Returns the cleaned path relative to the repository, with forward slashes, or a validation
// error. The full path from worktreePath serves as a check and is not returned.
Result<std::string> lfsLockPath(const repoState& st, std::string_view path) {
  const std::string_view p = base::TrimSpace(path);
  // The explicit length of 3 keeps the NUL in the set; without it the literal would end there and
  // NUL bytes would pass. A leading dash is refused, although the commands also put "--" before
  // the path.
  if (p.empty() || p.size() > kLFSLockPathMax || p.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
      p.front() == '-')
    return apperr::New("validation", "git.lfs.lock", "invalid lock path");
  std::string slashed(p);
  // Has to come before CleanPath so that backslash steps are resolved too: "art\..\..\x" becomes
  // "art/../../x", cleans to "../x" and is refused below.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // A share ("//host/share") cleans to "/host/share" and is caught as rooted.
  const std::string clean = base::CleanPath(slashed);
  if (clean == "." || clean == ".." || base::HasPrefix(clean, "../") || base::HasPrefix(clean, "/") ||
      lfsDriveAbsolute(clean))
    return apperr::New("validation", "git.lfs.lock", "path escapes the repository");
  for (std::string_view part : base::Split(clean, '/')) {
    // Each part is compared without regard to case, so "sub/.GIT/config" is refused as well.
    if (base::ToLowerASCII(part) == ".git") return apperr::New("validation", "git.lfs.lock", "path targets git metadata");
  }
  auto full = worktreePath(st, clean);
  if (!full.ok()) return full.error();
  return clean;
}

Err classifyLFSLock(const ctx::Context& caller, std::string_view op, const Err& err) {
  if (!err) return nullptr;
  // Both the caller's end and our own time limit arrive as a context error. Asking the caller's
  // context, not the limited one, tells them apart.
  if (ctx::IsContextError(err)) {
    // Only the task's own end is silent; a server that never answers is news.
    if (caller.IsDone()) return apperr::New("cancelled", op, "", err);
    return apperr::New("git_timeout", op, "", err);
  }
  const std::string text = base::ToLowerASCII(lfsFailureText(err));
  struct group {
    std::vector<std::string_view> phrases;
    std::string_view code;
  };
  // The first group with a matching phrase wins, so order matters: text that mentions both
  // "credentials" and "connection" is git_auth, not git_network. Phrases must be lower case,
  // because the text has been lowered.
  static const group groups[] = {
      {{"unknown command", "not a git command", "unknown flag", "unknown option"}, "git_lfs"},
      {{"not supported", "not enabled", "unsupported", "unimplemented", "does not support", "locking is not", "501"},
       "git_lfs_unsupported"},
      {{"already locked", "already exists", "locked by", "lock already", "409"}, "git_lfs_locked"},
      {{"authentication", "unauthorized", "forbidden", "permission denied", "credentials", "401", "403"}, "git_auth"},
      {{"could not resolve host", "connection", "network is unreachable", "no such host", "tls"}, "git_network"},
  };
  for (const group& g : groups) {
    for (std::string_view phrase : g.phrases) {
      if (text.find(phrase) != std::string::npos) return apperr::New(g.code, op, "", err);
    }
  }
  return apperr::New("git_lfs_failed", op, "", err);
}

void RepoTools::SetLFSTimeLimits(const LFSTimeLimits& limits) {
  std::lock_guard lock(lfsLimitsMu_);
  lfsLimits_ = limits;
}

// Hands out a copy made under the mutex, so a caller keeps the limits it has read while
// SetLFSTimeLimits changes them.
LFSTimeLimits RepoTools::lfsTimeLimits() const {
  std::lock_guard lock(lfsLimitsMu_);
  return lfsLimits_;
}

// Tells three failures apart, in this order: the caller has ended, the probe ran out of time,
// git-lfs does not run. Testing for the missing program first would report a cancelled call as
// git-lfs not being installed.
Err RepoTools::requireLFSOp(const ctx::Context& c, repoState& st, std::string_view op) const {
  lfsLimited probe(c, lfsTimeLimits().Probe);
  auto out = st.runner.Output(probe.c, {"lfs", "version"});
  if (out.ok()) return nullptr;
  if (Err done = c.Error()) return apperr::New("cancelled", op, "", done);
  if (ctx::IsContextError(out.error())) return apperr::New("git_timeout", op, "", out.error());
  return apperr::New("git_lfs", op, "git-lfs is not installed");
}

Result<std::vector<model::LFSLock>> RepoTools::LFSLocks(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  std::vector<model::LFSLock> locks;
  if (!st.hasGit()) return locks;
  if (Err e = requireLFSOp(c, st, "git.lfs.locks")) return e;
  // The limit applies to each command, not to the whole call: up to three may run here, and each
  // starts its own clock.
  const auto limit = lfsTimeLimits().Command;
  // Which locks are ours is the server's answer: the owner's display name
  // may differ from user.name for our own locks and match it for another's.
  // A server that cannot verify gets the plain list, with none ours.
  std::optional<std::string> verified;
  {
    lfsLimited run(c, limit);
    auto out = st.runner.Output(run.c, {"lfs", "locks", "--verify", "--json"});
    if (out.ok()) {
      verified = std::move(*out);
    } else {
      Err e = classifyLFSLock(c, "git.lfs.locks", out.error());
      const std::string code = apperr::CodeOf(e);
      // Only these two codes lead on to the plain listing. Others, such as a login, network or
      // timeout failure, are returned at once.
      if (code != "git_lfs_unsupported" && code != "git_lfs_failed") return e;
    }
  }
  // Tests whether the command succeeded, not whether it printed something. A successful run with
  // empty output goes to the parser and ends as git_lfs_protocol, not in the fallback.
  if (verified) {
    auto parsed = ParseLFSVerifyJSON(*verified);
    if (!parsed.ok()) return apperr::New("git_lfs_protocol", "git.lfs.locks", "", parsed.error());
    locks = std::move(*parsed);
  } else {
    lfsLimited run(c, limit);
    auto out = st.runner.Output(run.c, {"lfs", "locks", "--json"});
    if (!out.ok()) return classifyLFSLock(c, "git.lfs.locks", out.error());
    auto parsed = ParseLFSLocksJSON(*out);
    if (!parsed.ok()) return apperr::New("git_lfs_protocol", "git.lfs.locks", "", parsed.error());
    locks = std::move(*parsed);
  }
  if (locks.empty()) {
    // git-lfs prints "[]" and succeeds also when the server refused the list
    // or could not be reached; the plain listing fails for those.
    lfsLimited check(c, limit);
    auto plain = st.runner.Output(check.c, {"lfs", "locks"});
    // A failure whose text holds "missing protocol" is let through, and the empty list stands as
    // the answer.
    if (!plain.ok() && base::ToLowerASCII(lfsFailureText(plain.error())).find("missing protocol") == std::string::npos)
      return classifyLFSLock(c, "git.lfs.locks", plain.error());
  }
  logger_.Info("lfs locks listed", {{"count", static_cast<int64_t>(locks.size())}});
  return locks;
}

Result<model::LFSLock> RepoTools::LockLFS(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (st.repo.Bare) return apperr::New("git_bare", "git.lfs.lock", "locks need a working tree");
  auto path = lfsLockPath(st, rawPath);
  if (!path.ok()) return path.error();
  if (!st.hasGit()) return model::LFSLock{};
  if (Err e = requireLFSOp(c, st, "git.lfs.lock")) return e;
  std::string text;
  {
    lfsLimited run(c, lfsTimeLimits().Command);
    auto out = st.runner.Output(run.c, {"lfs", "lock", "--json", "--", *path});
    if (!out.ok()) return classifyLFSLock(c, "git.lfs.lock", out.error());
    text = std::move(*out);
  }
  // The checked path is the fallback, so the caller gets a lock with a path even when git-lfs
  // printed nothing.
  auto lock = parseLFSLockJSON(text, *path);
  if (!lock.ok()) return apperr::New("git_lfs_protocol", "git.lfs.lock", "", lock.error());
  // The lock answer does not say whose lock it is; the command has just succeeded for this user,
  // so it is ours.
  lock->Mine = true;
  logger_.Info("lfs lock created", {{"path", *path}});
  return std::move(*lock);
}

Err RepoTools::UnlockLFS(const ctx::Context& c, const std::string& id, const std::string& rawPath, bool force) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (st.repo.Bare) return apperr::New("git_bare", "git.lfs.unlock", "locks need a working tree");
  auto path = lfsLockPath(st, rawPath);
  if (!path.ok()) return path.error();
  if (!st.hasGit()) return nullptr;
  if (Err e = requireLFSOp(c, st, "git.lfs.unlock")) return e;
  std::vector<std::string> args = {"lfs", "unlock"};
  // Has to stand before "--", after which git-lfs would take it for a path.
  if (force) args.emplace_back("--force");
  args.insert(args.end(), {"--", *path});
  {
    lfsLimited run(c, lfsTimeLimits().Command);
    if (Err e = st.runner.RunOK(run.c, args)) return classifyLFSLock(c, "git.lfs.unlock", e);
  }
  logger_.Info("lfs lock released", {{"path", *path}, {"forced", force}});
  return nullptr;
}

}  // namespace fq::service
