// The effective git configuration with the origin of each value, masked for display.
#include "base/text.h"
#include "git/config.h"
#include "git/runner.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

constexpr size_t kConfigEntryLimit = 5000;

// [SECTION] what is masked

enum class configMatch { keyLastHolds, keyLastEnds, valueStarts, valueHolds };

// A rule applies to keys of `section` (any key when empty) and matches the
// key's last part or the value, letter case ignored. Only the last part of a
// key counts, so a section or URL that happens to hold such a word masks
// nothing.
struct configSecretRule {
  std::string_view section;
  configMatch match;
  std::string_view text;
};

constexpr configSecretRule kConfigSecretRules[] = {
    {"", configMatch::keyLastEnds, "extraheader"},  // an authorization header left by a CI checkout
    {"", configMatch::keyLastHolds, "pass"},        // smtpPass, password
    {"", configMatch::keyLastHolds, "token"},       // oauthToken, apiToken
    {"", configMatch::keyLastHolds, "secret"},
    // A helper that is a shell command can carry the secret it prints.
    {"credential", configMatch::valueStarts, "!"},
    {"", configMatch::valueHolds, "password="},
    {"", configMatch::valueHolds, "token="},
};

bool configRuleMatches(const configSecretRule& r, std::string_view section, std::string_view last,
                       std::string_view value) {
  if (!r.section.empty() && section != r.section) return false;
  switch (r.match) {
    case configMatch::keyLastHolds: return last.find(r.text) != std::string_view::npos;
    case configMatch::keyLastEnds: return base::HasSuffix(last, r.text);
    case configMatch::valueStarts: return base::HasPrefix(base::TrimSpace(value), r.text);
    case configMatch::valueHolds: return value.find(r.text) != std::string_view::npos;
  }
  return false;
}

}  // namespace

bool ConfigValueSecret(std::string_view key, std::string_view value) {
  const std::string k = base::ToLowerASCII(key), v = base::ToLowerASCII(value);
  const size_t first = k.find('.'), dot = k.rfind('.');
  const std::string_view kv(k);
  const std::string_view section = kv.substr(0, first);
  const std::string_view last = dot == std::string::npos ? kv : kv.substr(dot + 1);
  for (const configSecretRule& r : kConfigSecretRules) {
    if (configRuleMatches(r, section, last, v)) return true;
  }
  return false;
}

model::GitConfigEntry MaskConfigEntry(model::GitConfigEntry e) {
  // A subsection (url.<base>.insteadOf, http.<url>.*) can carry user information too.
  const bool secret = ConfigValueSecret(e.Key, e.Value);
  e.Key = git::redactURL(e.Key);
  e.Value = secret ? "***" : git::redactURL(e.Value);
  return e;
}

std::vector<model::GitConfigEntry> ParseGitConfig(std::string_view out) {
  const std::vector<std::string_view> pieces = base::Split(out, '\0');
  std::vector<model::GitConfigEntry> entries;
  entries.reserve(std::min(pieces.size() / 2, kConfigEntryLimit));
  for (size_t i = 0; i + 1 < pieces.size() && entries.size() < kConfigEntryLimit; i += 2) {
    std::string_view origin = pieces[i], kv = pieces[i + 1];
    if (origin.size() >= 5 && base::HasPrefix(origin, "file:")) origin.remove_prefix(5);
    const size_t nl = kv.find('\n');
    std::string_view key = kv.substr(0, nl);
    if (key.empty()) continue;
    std::string_view value = nl == std::string_view::npos ? std::string_view() : kv.substr(nl + 1);
    entries.push_back({std::string(origin), std::string(key), std::string(value)});
  }
  return entries;
}

Result<std::vector<model::GitConfigEntry>> RepoTools::ConfigEntries(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::GitConfigEntry>{};
  auto out = git::ConfigListing(c, st.runner);
  if (!out.ok()) return classify(c, "git.config.list", out.error());
  std::vector<model::GitConfigEntry> entries = ParseGitConfig(*out);
  for (model::GitConfigEntry& e : entries) e = MaskConfigEntry(std::move(e));
  return entries;
}

}  // namespace fq::service
