// The updates service and the manifest updater.
#include "service/process/updates.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/http.h"

namespace fq::service {

namespace {

// Checks for a newer version by fetching a JSON manifest over HTTPS and comparing its version with
// the running one. CheckNow starts a worker thread, which asks for the address, fetches, parses
// and then stores the outcome for Last and LastCheck. The mutex guards the stored result, the
// time, the thread and the running flag, and is not held while fetching. The Updates service
// forwards to the updater and logs the requests.
constexpr size_t kManifestMax = 1 << 20;

// "v1.10.0-beta" gives {1, 10, 0}: the "v" is dropped, each dot closes a number, and the "-" ends
// the scan with the last 0 still to be added. An empty text gives no parts.
std::vector<long> versionParts(std::string_view v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
  std::vector<long> parts;
  long cur = 0;
  bool any = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + (c - '0');
      any = true;
    } else if (c == '.') {
      parts.push_back(cur);
      cur = 0;
      any = false;
    } else {
      break;
    }
  }
  if (any) parts.push_back(cur);
  return parts;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  auto pa = versionParts(a), pb = versionParts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    // Missing parts count as 0, so "0.1" equals "0.1.0".
    long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

Result<UpdateResult> parseManifest(std::string_view body, std::string_view current) {
  // The false argument turns off exceptions; bad JSON comes back as a discarded value.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("version") || !j["version"].is_string())
    return NewError("update manifest is not valid");
  UpdateResult r;
  r.Version = j["version"].get<std::string>();
  if (j.contains("url") && j["url"].is_string()) r.URL = j["url"].get<std::string>();
  // A manifest without an address is accepted, but one with another scheme is refused whole, even
  // if its version is newer.
  if (!r.URL.empty() && !base::HasPrefix(r.URL, "https://")) return NewError("update address must use https");
  r.Outcome = compareVersions(r.Version, current) > 0 ? "available" : "no-update";
  return r;
}

Result<std::string> fetchHTTPS(const std::string& url) {
  if (!base::HasPrefix(url, "https://")) return NewError("update manifest address must use https");
  platform::HTTPOptions opts;
  opts.Timeout = std::chrono::seconds(30);
  static const auto client = platform::NewHTTPClient(opts);
  platform::HTTPRequest req;
  req.URL = url;
  // The manifest may move between https addresses; it carries no credential.
  req.FollowRedirects = true;
  // One byte over the limit, so that the size check below can tell a manifest of exactly 1 MiB
  // from a larger one.
  req.MaxBody = kManifestMax + 1;
  auto res = client->Do(ctx::Background(), req);
  if (!res.ok()) return Wrap("fetch update manifest", res.error());
  if (res->Status < 200 || res->Status > 299)
    return NewError("fetch update manifest: the server answered " + std::to_string(res->Status));
  if (res->Body.size() > kManifestMax) return NewError("fetch update manifest: the manifest is larger than 1 MiB");
  return std::move(res->Body);
}

ManifestUpdater::ManifestUpdater(std::function<std::string()> manifestURL, std::string currentVersion,
                                 logging::Logger logger)
    : Fetch(fetchHTTPS), manifestURL_(std::move(manifestURL)), current_(std::move(currentVersion)),
      logger_(std::move(logger)) {}

ManifestUpdater::~ManifestUpdater() { Wait(); }

void ManifestUpdater::CheckNow() {
  std::lock_guard lk(mu_);
  // One check at a time; a request during a check is answered by that check.
  if (running_) return;
  // A finished thread stays joinable, and assigning over it would end the program. As running_ is
  // false, that thread is done with mu_, so joining under the lock cannot deadlock.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  worker_ = std::thread([this] { check(); });
}

void ManifestUpdater::Wait() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    // Moved out under the lock but joined outside it, because check() needs mu_ to finish.
    t = std::move(worker_);
  }
  if (t.joinable()) t.join();
}

void ManifestUpdater::check() {
  std::string url = manifestURL_ ? std::string(base::TrimSpace(manifestURL_())) : std::string();
  UpdateResult r;
  if (url.empty()) {
    // Nothing was asked, so no check happened: the last one stays the last.
    r.Outcome = "unconfigured";
    logger_.Info("update check skipped", {{"reason", "no update source"}});
    std::lock_guard lk(mu_);
    last_ = r;
    running_ = false;
    return;
  }
  if (auto body = Fetch(url); !body.ok()) {
    r.Outcome = "failed";
    r.Error = body.error();
  } else if (auto parsed = parseManifest(*body, current_); !parsed.ok()) {
    r.Outcome = "failed";
    r.Error = parsed.error();
  } else {
    r = *parsed;
  }
  logging::Attrs attrs{{"outcome", r.Outcome}};
  if (!r.Version.empty()) attrs.push_back({"version", r.Version});
  if (r.Error) attrs.push_back({"err", r.Error});
  if (r.Error)
    logger_.Warn("update check finished", attrs);
  else
    logger_.Info("update check finished", attrs);
  std::lock_guard lk(mu_);
  last_ = r;
  // A failed check also counts as a check and sets the time.
  lastCheck_ = std::chrono::system_clock::now();
  running_ = false;
}

bool ManifestUpdater::Configured() const {
  // Asks for the address each time, so a changed setting shows at once; blanks count as no
  // address.
  return manifestURL_ && !base::TrimSpace(manifestURL_()).empty();
}

base::SysTime ManifestUpdater::LastCheck() const {
  std::lock_guard lk(mu_);
  return lastCheck_;
}

UpdateResult ManifestUpdater::Last() const {
  std::lock_guard lk(mu_);
  return last_;
}

void Updates::Check() {
  logger_.Info("checking for updates");
  updater_->CheckNow();
}

void Updates::SetAutomaticChecks(bool on) {
  updater_->SetAutomaticChecks(on);
  logger_.Info("automatic update checks changed", {{"enabled", on}});
}

void Updates::SetAutomaticDownloads(bool on) {
  updater_->SetAutomaticDownloads(on);
  logger_.Info("automatic update downloads changed", {{"enabled", on}});
}

}  // namespace fq::service
