// An in-memory credential store for tests of the services that keep secrets.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/secrets.h"

namespace fq::platform {

class FakeSecrets final : public SecretStore {
 public:
  Result<std::string> Get(std::string_view key) override {
    // Taken before check, which reads unavailable_ under the same lock.
    std::lock_guard lock(mu_);
    if (Err err = check(key)) return err;
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return ErrSecretNotFound();
    return it->second;
  }
  Err Set(std::string_view key, std::string_view value) override {
    std::lock_guard lock(mu_);
    if (Err err = check(key)) return err;
    if (Err err = CheckSecretValue(value)) return err;
    values_[std::string(key)] = std::string(value);
    return nullptr;
  }
  Err Delete(std::string_view key) override {
    std::lock_guard lock(mu_);
    if (Err err = check(key)) return err;
    // Erasing a key that is not there does nothing, so Delete still succeeds.
    values_.erase(std::string(key));
    return nullptr;
  }

  // Makes every call fail as a store without a reachable service does.
  void SetUnavailable(bool on) {
    std::lock_guard lock(mu_);
    unavailable_ = on;
  }
  // Returns a copy made under the lock, so a test can inspect it while other threads go on. It
  // skips check and works while the store is unavailable.
  std::map<std::string, std::string> Values() const {
    std::lock_guard lock(mu_);
    return values_;
  }

 private:
  // The caller must hold mu_; locking here again would deadlock. Unavailability comes first, so
  // even a malformed key then gives ErrSecretsUnavailable.
  Err check(std::string_view key) const {
    if (unavailable_) return ErrSecretsUnavailable();
    return CheckSecretKey(key);
  }

  mutable std::mutex mu_;
  std::map<std::string, std::string> values_;
  // Only makes calls fail: the entries stay and are readable again after SetUnavailable(false).
  bool unavailable_ = false;
};

}  // namespace fq::platform
