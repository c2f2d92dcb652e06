// The agent service's configuration: the active profile, the command,
// arguments, model and environment it gives, and the profile secrets kept in
// the credential store.
#include "service/agent/ai.h"

#include <cstdlib>
#include <sstream>

#include "base/text.h"
#include "service/changes/changes.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/operations/operations.h"

namespace fq::service {

namespace {

std::string trim(std::string_view s) { return std::string(base::TrimSpace(s)); }

// Set, delete, status and environment lookup all build the name here, so a changed format would
// leave stored secrets unreachable. Profile "p1" with key "API_KEY" gives
// "fernquill.ai.p1.API_KEY".
std::string secretKey(const std::string& profileID, const std::string& key) {
  return "fernquill.ai." + profileID + "." + key;
}

// Splits on white space only and knows no quoting: `--name "a b"` becomes three arguments, with
// the quote characters kept.
std::vector<std::string> envArgs() {
  const char* v = std::getenv("FERNQUILL_ACP_ARGS");
  std::vector<std::string> out;
  if (!v) return out;
  std::istringstream in{std::string(v)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

// The lifetime context hangs off the background context, so no caller's cancellation ends it.
AI::AI(std::shared_ptr<config::Store> cfg, const GitAreas& git, logging::Logger logger, std::string version)
    : cfg_(std::move(cfg)),
      git_(git.Git),
      changes_(git.Changes),
      history_(git.History),
      operations_(git.Operations),
      logger_(std::move(logger)),
      version_(std::move(version)),
      life_(ctx::WithCancel(ctx::Background())) {}

// Inside a destructor the virtual call reaches AI::Close, not an override, because a derived part
// is already destroyed by then.
AI::~AI() { Close(); }

std::shared_ptr<AI> NewAI(std::shared_ptr<config::Store> cfg, const GitAreas& git, logging::Logger logger,
                          std::string version) {
  return std::make_shared<AI>(std::move(cfg), git, std::move(logger), std::move(version));
}

void AI::SetPermissionHandler(PermissionHandler handler) {
  std::lock_guard lock(permission_->mu);
  permission_->handler = std::move(handler);
}

void AI::SetSecretStore(std::shared_ptr<platform::SecretStore> store) {
  std::lock_guard lock(setMu_);
  secrets_ = std::move(store);
}

void AI::SetBranchReviewStore(std::shared_ptr<KVStore> store) {
  std::lock_guard lock(setMu_);
  reviewStore = std::move(store);
}

// Hands out a shared pointer copied under the lock, so callers use the store without holding
// setMu_ and keep it alive even if the setter replaces it meanwhile.
std::shared_ptr<platform::SecretStore> AI::secretStore() const {
  std::lock_guard lock(setMu_);
  return secrets_;
}

bool AI::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

// Empty means that no prompt can start, either because AI is off or because neither the active
// profile nor the general settings hold a command. A profile whose command is blank falls back to
// the general one.
std::string AI::command() const {
  if (!cfg_) return {};
  const config::AISettings ai = cfg_->Snapshot().AI;
  if (!ai.Enabled) return {};
  auto [active, found] = ai.ActiveAgent();
  if (found && !trim(active.Command).empty()) return trim(active.Command);
  return trim(ai.Command);
}

bool AI::Configured() const { return !command().empty(); }

std::string AI::activeModel() const {
  if (!cfg_) return {};
  const config::AISettings ai = cfg_->Snapshot().AI;
  auto [active, found] = ai.ActiveAgent();
  if (found && !trim(active.Model).empty()) return trim(active.Model);
  return trim(ai.Model);
}

// Unlike command(), this does not look at Enabled, so the result can carry a command while
// Configured() is false.
acp::Profile AI::profile(const std::string& cwd) const {
  acp::Profile p;
  p.Cwd = cwd;
  p.Version = version_;
  if (!cfg_) return p;
  const config::AISettings ai = cfg_->Snapshot().AI;
  auto [active, found] = ai.ActiveAgent();
  p.Command = found && !trim(active.Command).empty() ? trim(active.Command) : trim(ai.Command);
  // An active profile supplies its own arguments even when its blank command was replaced by the
  // general one. The general arguments count only while no profiles exist at all.
  if (found)
    p.Args = active.Args;
  else if (ai.Profiles.empty() && ai.Args)
    p.Args = *ai.Args;
  // This also applies to an active profile with an empty argument list, not just to a missing
  // profile.
  if (p.Args.empty()) p.Args = envArgs();
  if (found) p.Env = profileEnv(active);
  return p;
}

// Builds "KEY=value" entries, trying the credential store first and then this process's
// environment. A variable with no value in either is left out rather than passed on empty.
std::vector<std::string> AI::profileEnv(const config::AgentProfile& p) const {
  const std::shared_ptr<platform::SecretStore> store = secretStore();
  std::vector<std::string> out;
  for (const auto& raw : p.EnvKeys) {
    const std::string key = trim(raw);
    if (key.empty()) continue;
    std::string value;
    if (store) {
      auto v = store->Get(secretKey(p.ID, key));
      if (v.ok()) value = *v;
    }
    // Reached with an empty value when there is no store, the read failed or the stored value is
    // empty.
    if (value.empty()) {
      if (const char* env = std::getenv(key.c_str())) value = env;
    }
    if (!value.empty()) out.push_back(key + "=" + value);
  }
  // Only the number of entries is logged, since the entries themselves hold secret values.
  if (!out.empty()) logger_.Debug("ai profile env resolved", {{"profile", p.ID}, {"keys", out.size()}});
  return out;
}

bool AI::profileHasEnvKey(const std::string& profileID, const std::string& key) const {
  if (!cfg_) return false;
  for (const auto& p : cfg_->Snapshot().AI.Profiles) {
    // The search continues past a matching profile that lacks the key, so profiles sharing an ID
    // are all considered.
    if (p.ID != profileID) continue;
    for (const auto& k : p.EnvKeys)
      if (k == key) return true;
  }
  return false;
}

Err AI::SetEnvSecret(const std::string& profileIDIn, const std::string& keyIn, const std::string& valueIn) {
  const std::string profileID = trim(profileIDIn), key = trim(keyIn), value = trim(valueIn);
  if (profileID.empty() || key.empty() || value.empty())
    return apperr::New(apperr::Kind::Validation, "ai.secret", "missing profile, key or value");
  // The variable must already be listed in the saved settings before its secret can be stored.
  if (!profileHasEnvKey(profileID, key))
    return apperr::New(apperr::Kind::Validation, "ai.secret", "the variable is not part of this profile");
  const std::shared_ptr<platform::SecretStore> store = secretStore();
  if (!store) return apperr::New(apperr::Kind::AISecret, "ai.secret", "credential store is unavailable");
  if (Err err = store->Set(secretKey(profileID, key), value)) return apperr::New(apperr::Kind::AISecret, "ai.secret.set", "", err);
  return nullptr;
}

// Does not require the profile to list the key, so a secret can still be removed after its
// variable or profile has left the settings.
Err AI::DeleteEnvSecret(const std::string& profileIDIn, const std::string& keyIn) {
  const std::string profileID = trim(profileIDIn), key = trim(keyIn);
  if (profileID.empty() || key.empty()) return apperr::New(apperr::Kind::Validation, "ai.secret", "missing profile or key");
  const std::shared_ptr<platform::SecretStore> store = secretStore();
  if (!store) return apperr::New(apperr::Kind::AISecret, "ai.secret", "credential store is unavailable");
  if (Err err = store->Delete(secretKey(profileID, key)))
    return apperr::New(apperr::Kind::AISecret, "ai.secret.delete", "", err);
  return nullptr;
}

// The map holds only true entries: an absent key means nothing stored, a failed read or no store.
// Values that would come from the process environment are not reported.
std::map<std::string, bool> AI::SecretStatus(const std::string& profileID, const std::vector<std::string>& keys) {
  std::map<std::string, bool> out;
  const std::shared_ptr<platform::SecretStore> store = secretStore();
  if (!store) return out;
  for (const auto& raw : keys) {
    const std::string key = trim(raw);
    if (key.empty()) continue;
    auto v = store->Get(secretKey(profileID, key));
    if (v.ok() && !v->empty()) out[key] = true;
  }
  return out;
}

}  // namespace fq::service
