// The credential store on libsecret.
#include "platform/secrets.h"

#include <libsecret/secret.h>

#include "platform/paths.h"

namespace fq::platform {

namespace {

// Owns a GError and turns it into our error; every libsecret failure means
// the service could not be reached or refused to answer.
struct GErrorHolder {
  // Must start as null: libsecret fills it through &gerr.e only on failure, and the callers test
  // it for null afterwards.
  GError* e = nullptr;
  ~GErrorHolder() {
    if (e != nullptr) g_error_free(e);
  }
  // The message is copied into a string because the destructor frees the GError. A null e gives
  // "unknown failure", which Set needs when a store fails without setting an error.
  Err unavailable() const {
    std::string msg = e != nullptr && e->message != nullptr ? e->message : "unknown failure";
    return WrapText("credential store unavailable: " + msg, ErrSecretsUnavailable());
  }
};

// Built per call: the schema name is the application identifier, which the
// build or start-up fixes.
SecretSchema schemaFor(const std::string& appID) {
  SecretSchema s{};
  // The schema borrows this pointer, so appID must outlive it; callers pass the member appID_, not
  // a temporary.
  s.name = appID.c_str();
  s.flags = SECRET_SCHEMA_NONE;
  s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  // The null name ends the attribute list.
  s.attributes[2] = {nullptr, static_cast<SecretSchemaAttributeType>(0)};
  return s;
}

}  // namespace

// The static gives every caller the same error object, which is what ErrIs needs to recognise it;
// its first use is thread-safe.
const Err& ErrSecretNotFound() {
  static const Err e = NewError("secret not found");
  return e;
}

const Err& ErrSecretsUnavailable() {
  static const Err e = NewError("credential store unavailable");
  return e;
}

Err CheckSecretKey(std::string_view key) {
  // Lengths count bytes, not characters: a key of 100 three-byte UTF-8 characters is 300 bytes and
  // is refused.
  if (key.empty() || key.size() > kMaxSecretKey) return NewError("secret key must be 1 to 256 bytes");
  if (key.find('\0') != std::string_view::npos) return NewError("secret key must not contain NUL");
  return nullptr;
}

// An empty value passes, and so does one holding NUL, which Secrets::Set refuses on its own.
Err CheckSecretValue(std::string_view value) {
  if (value.size() > kMaxSecretValue) return NewError("secret value exceeds 2560 bytes");
  return nullptr;
}

Secrets::Secrets() : appID_(AppID()) {}
Secrets::Secrets(std::string appID) : appID_(std::move(appID)) {}

Result<std::string> Secrets::Get(std::string_view key) {
  if (Err err = CheckSecretKey(key)) return err;
  const std::string k(key);
  // With appID_ "org.app" and key "token" this is "org.app/token", so equal keys of two
  // applications stay apart.
  const std::string target = appID_ + "/" + k;
  SecretSchema schema = schemaFor(appID_);
  GErrorHolder gerr;
  // The attributes are variadic name and value pairs ended by nullptr. They need terminated
  // strings, hence the copy k of the string_view.
  gchar* value = secret_password_lookup_sync(&schema, nullptr, &gerr.e, "target", target.c_str(), "user",
                                             k.c_str(), nullptr);
  // The error is tested first because value is null in both cases: with an error the service
  // failed, without one the entry does not exist.
  if (gerr.e != nullptr) return gerr.unavailable();
  if (value == nullptr) return ErrSecretNotFound();
  std::string out(value);
  // The result belongs to us and must go back through libsecret's own free, after the copy is
  // made.
  secret_password_free(value);
  return out;
}

Err Secrets::Set(std::string_view key, std::string_view value) {
  if (Err err = CheckSecretKey(key)) return err;
  if (Err err = CheckSecretValue(value)) return err;
  // The value is passed on as a C string, so anything after a NUL would be lost silently.
  if (value.find('\0') != std::string_view::npos) return NewError("secret value must not contain NUL");
  const std::string k(key);
  const std::string v(value);
  const std::string target = appID_ + "/" + k;
  SecretSchema schema = schemaFor(appID_);
  GErrorHolder gerr;
  // target is passed twice, as the label people see and as a lookup attribute. Get and Delete must
  // use the same pair of attributes to find the entry.
  gboolean ok = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, target.c_str(), v.c_str(),
                                           nullptr, &gerr.e, "target", target.c_str(), "user", k.c_str(),
                                           nullptr);
  if (gerr.e != nullptr || !ok) return gerr.unavailable();
  return nullptr;
}

Err Secrets::Delete(std::string_view key) {
  if (Err err = CheckSecretKey(key)) return err;
  const std::string k(key);
  const std::string target = appID_ + "/" + k;
  SecretSchema schema = schemaFor(appID_);
  GErrorHolder gerr;
  // FALSE without an error means there was nothing to remove.
  secret_password_clear_sync(&schema, nullptr, &gerr.e, "target", target.c_str(), "user", k.c_str(), nullptr);
  if (gerr.e != nullptr) return gerr.unavailable();
  return nullptr;
}

}  // namespace fq::platform
