// The credential store: secrets kept by the desktop's Secret Service, never in a file.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"

namespace fq::platform {

inline constexpr size_t kMaxSecretKey = 256;
inline constexpr size_t kMaxSecretValue = 2560;

// Identity errors of the store (compare with fq::ErrIs).
const Err& ErrSecretNotFound();     // "secret not found"
const Err& ErrSecretsUnavailable(); // "credential store unavailable"

// Refuses keys outside 1..256 bytes or holding NUL, and values over 2560 bytes.
Err CheckSecretKey(std::string_view key);
Err CheckSecretValue(std::string_view value);

// What the agent, automation and forge services need of a credential store.
// Callers treat every error as the absence of a value.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::string> Get(std::string_view key) = 0;
  // Creates or replaces the entry.
  virtual Err Set(std::string_view key, std::string_view value) = 0;
  // A key that is not there counts as success.
  virtual Err Delete(std::string_view key) = 0;
  virtual bool Has(std::string_view key) { return Get(key).ok(); }
};

// The Secret Service over D-Bus. Each entry is labelled and looked up by the
// target "<app id>/<key>" with the key as user name. With no service
// reachable every call fails with an error wrapping ErrSecretsUnavailable();
// there is deliberately no clear-text fall-back. Calls block until the
// service answers and may come from any thread.
class Secrets final : public SecretStore {
 public:
  Secrets();
  explicit Secrets(std::string appID);

  Result<std::string> Get(std::string_view key) override;
  Err Set(std::string_view key, std::string_view value) override;
  Err Delete(std::string_view key) override;

 private:
  std::string appID_;
};

}  // namespace fq::platform
