// The commit identity, "user.name" and "user.email", of a repository or of the user.
#include "base/text.h"
#include "git/config.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"
#include "service/core/revs.h"

namespace fq::service {

namespace {

// One line of configuration that git cannot read as an option.
Result<std::string> validateIdentityValue(std::string_view raw) {
  std::string v = base::TrimSpaceCopy(raw);
  if (v.empty() || v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos || looksLikeOption(v)) {
    return apperr::New(apperr::Kind::Validation, "git.identity", "invalid identity value");
  }
  return v;
}

}  // namespace

Result<model::GitBinary> RepoTools::DetectBinary(const ctx::Context& c, const std::string& path) {
  return git_->DetectBinary(c, path);
}

Result<model::GitIdentity> RepoTools::Identity(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  model::GitIdentity out;
  if (!st.hasGit()) return out;
  // An unset value or a failing read both show as an empty field.
  (void)configValue(c, st, "user.name", &out.Name);
  (void)configValue(c, st, "user.email", &out.Email);
  return out;
}

Err RepoTools::SetIdentity(const ctx::Context& c, const std::string& id, const std::string& rawName,
                     const std::string& rawEmail, bool global) {
  auto name = validateIdentityValue(rawName);
  if (!name.ok()) return name.error();
  auto email = validateIdentityValue(rawEmail);
  if (!email.ok()) return email.error();
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  for (const auto& [key, value] : {std::pair{"user.name", &*name}, std::pair{"user.email", &*email}}) {
    if (Err e = git::SetConfigValue(c, st.runner, global, key, *value)) return classify(c, "git.identity", e);
  }
  logger_.Info("identity set", {{"global", global}});
  return nullptr;
}

}  // namespace fq::service
