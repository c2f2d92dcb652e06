// The loopback LFS lock server: its lock table, the endpoints and the
// scripted failures.
#include "testing/lfsserver.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace fq::testing {

namespace {

using json = nlohmann::json;

// Plays a Git LFS lock server by answering the requests that reach the fake forge. The constructor
// registers answer as the forge's responder; answer produces the scripted failures according to
// the mode and hands everything else to serve, which picks the endpoint by method and path and
// reads or changes the lock table. One mutex guards the mode, the table and the stall counters,
// and a condition variable lets Release or the destructor wake requests held in a stall.
constexpr std::string_view kLFSBase = "/repo.git/info/lfs";
constexpr const char* kLFSType = "application/vnd.git-lfs+json";

FakeAnswer lfsAnswer(int status, const json& body) {
  FakeAnswer a(status, body.dump());
  a.ContentType = kLFSType;
  return a;
}

FakeAnswer lfsMessage(int status, const std::string& message) { return lfsAnswer(status, {{"message", message}}); }

json lfsLockJSON(const LFSServerLock& l) {
  return {{"id", l.ID}, {"path", l.Path}, {"locked_at", l.LockedAt}, {"owner", {{"name", l.Owner}}}};
}

int lfsHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form-style text: '+' becomes a space and "%41" becomes 4 * 16 + 1 = 65, 'A'. A '%'
// without two hex digits after it is kept as it stands, so "100%" stays "100%".
std::string lfsUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && lfsHex(s[i + 1]) >= 0 && lfsHex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(lfsHex(s[i + 1]) * 16 + lfsHex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The value of one query parameter; empty when absent.
std::string lfsQuery(std::string_view query, std::string_view name) {
  // For "path=a&id=7" and the name id, the first pair ends at 6, at moves to 7, and "7" is
  // returned. After the last pair at is one past the size, which ends the loop.
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    // Without '=' eq is npos and the substr covers the whole pair, so a bare name would match; the
    // second test treats it as absent.
    if (pair.substr(0, eq) == name && eq != std::string_view::npos) return lfsUnescape(pair.substr(eq + 1));
    at = end + 1;
  }
  return {};
}

}  // namespace

LFSLockServer::LFSLockServer(std::string user) : user_(std::move(user)) {
  forge_.Respond([this](const FakeRequest& req) { return answer(req); });
}

LFSLockServer::~LFSLockServer() {
  {
    // Set under the mutex so that a request between checking its condition and going to sleep
    // cannot miss it. A request left stalled would hold up forge_, whose threads are joined after
    // this body.
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

std::string LFSLockServer::URL() const { return forge_.Base(kLFSBase); }

void LFSLockServer::SetMode(Mode mode) {
  std::lock_guard lk(mu_);
  mode_ = mode;
}

std::string LFSLockServer::AddLock(const std::string& path, const std::string& owner, const std::string& lockedAt) {
  std::lock_guard lk(mu_);
  // The counter is shared with locks taken through the server, so ids stay unique and are not
  // reused after an unlock. The path is not checked against existing locks.
  LFSServerLock l{std::to_string(nextID_++), path, owner, lockedAt};
  locks_.push_back(l);
  return l.ID;
}

std::vector<LFSServerLock> LFSLockServer::Locks() const {
  std::lock_guard lk(mu_);
  return locks_;
}

void LFSLockServer::Release() {
  {
    std::lock_guard lk(mu_);
    ++releases_;
  }
  cv_.notify_all();
}

int LFSLockServer::Stalled() const {
  std::lock_guard lk(mu_);
  return stalled_;
}

std::optional<FakeAnswer> LFSLockServer::answer(const FakeRequest& req) {
  std::unique_lock lk(mu_);
  switch (mode_) {
    case Mode::Unsupported:
      return lfsMessage(501, "Locking is not supported by this server");
    case Mode::Unauthorized:
      return lfsMessage(401, "Credentials needed");
    case Mode::Forbidden:
      return lfsMessage(403, "Forbidden");
    case Mode::EmptyError: {
      FakeAnswer a(500, "");
      a.ContentType = kLFSType;
      return a;
    }
    case Mode::Stall: {
      // A count rather than a flag: a request that arrives at 2 waits until the count differs, so
      // one Release frees all that wait now, while a later arrival remembers 3 and waits for the
      // next.
      const uint64_t gen = releases_;
      ++stalled_;
      cv_.wait(lk, [&] { return releases_ != gen || stopping_; });
      --stalled_;
      break;
    }
    case Mode::Normal:
      break;
  }
  // serve takes the same mutex, which is not recursive; calling it with the lock held would
  // deadlock.
  lk.unlock();
  return serve(req);
}

FakeAnswer LFSLockServer::serve(const FakeRequest& req) {
  std::string_view target = req.Target;
  if (target.substr(0, kLFSBase.size()) != kLFSBase) return lfsMessage(404, "Not Found");
  target.remove_prefix(kLFSBase.size());
  const size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  // An empty body, normal for a GET, counts as {}. The false makes a parse error come back as a
  // discarded value instead of an exception.
  json body = json::parse(req.Body.empty() ? std::string("{}") : req.Body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return lfsMessage(400, "bad request body");

  // Held from the search to the change, so two requests for one path cannot both get the lock.
  std::lock_guard lk(mu_);
  if (req.Method == "GET" && path == "/locks") {
    // An absent or empty parameter does not filter; when both are given, a lock must match both.
    const std::string want = lfsQuery(query, "path"), id = lfsQuery(query, "id");
    json list = json::array();
    for (const LFSServerLock& l : locks_) {
      if ((want.empty() || l.Path == want) && (id.empty() || l.ID == id)) list.push_back(lfsLockJSON(l));
    }
    return lfsAnswer(200, {{"locks", list}});
  }
  if (req.Method == "POST" && path == "/locks") {
    const std::string want = body.value("path", "");
    for (const LFSServerLock& l : locks_) {
      if (l.Path == want)
        return lfsAnswer(409, {{"lock", lfsLockJSON(l)}, {"message", want + " is already locked by " + l.Owner}});
    }
    LFSServerLock l{std::to_string(nextID_++), want, user_, "2026-12-16T10:00:00Z"};
    locks_.push_back(l);
    return lfsAnswer(201, {{"lock", lfsLockJSON(l)}});
  }
  if (req.Method == "POST" && path == "/locks/verify") {
    json ours = json::array(), theirs = json::array();
    // Ownership is decided by comparing the name with user_, so a lock added under that name
    // counts as ours too.
    for (const LFSServerLock& l : locks_) (l.Owner == user_ ? ours : theirs).push_back(lfsLockJSON(l));
    return lfsAnswer(200, {{"ours", ours}, {"theirs", theirs}});
  }
  const std::string_view unlock = "/unlock";
  if (req.Method == "POST" && path.starts_with("/locks/") && path.ends_with(unlock)) {
    // 7 is the length of "/locks/". "/locks/12/unlock" has 16 characters, and 16 - 7 - 7 leaves
    // the 2 of "12".
    const std::string id(path.substr(7, path.size() - 7 - unlock.size()));
    auto it = std::find_if(locks_.begin(), locks_.end(), [&](const LFSServerLock& l) { return l.ID == id; });
    if (it == locks_.end()) return lfsMessage(404, "no lock with id " + id);
    if (it->Owner != user_ && !body.value("force", false))
      return lfsMessage(403, "Forbidden: the lock belongs to " + it->Owner);
    // Copied out first, because erase invalidates the iterator.
    json gone = lfsLockJSON(*it);
    locks_.erase(it);
    return lfsAnswer(200, {{"lock", gone}});
  }
  return lfsMessage(404, "Not Found");
}

}  // namespace fq::testing
