// The effective git configuration with the origin of each value, masked for display.
#include "base/text.h"
#include "git/runner.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {

constexpr size_t kConfigEntryLimit = 5000;

// Settings whose value is a credential: a header left by a CI checkout, a
// password, a token or a secret. Only the last part of the key counts, so a
// section or URL that happens to hold such a word masks nothing.
bool configSecret(std::string_view key) {
  const size_t dot = key.rfind('.');
  const std::string last = base::ToLowerASCII(dot == std::string_view::npos ? key : key.substr(dot + 1));
  return base::HasSuffix(last, "extraheader") || last.find("pass") != std::string::npos ||
         last.find("token") != std::string::npos || last.find("secret") != std::string::npos;
}

}  // namespace

std::vector<model::GitConfigEntry> ParseGitConfig(std::string_view out) {
  const std::vector<std::string_view> pieces = splitViews(out, '\0');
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

Result<std::vector<model::GitConfigEntry>> Git::ConfigEntries(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::GitConfigEntry>{};
  auto out = st.runner.Output(c, {"config", "--list", "--show-origin", "--null"});
  if (!out.ok()) return classify(c, "git.config.list", out.error());
  std::vector<model::GitConfigEntry> entries = ParseGitConfig(*out);
  for (model::GitConfigEntry& e : entries) {
    // A subsection (url.<base>.insteadOf, http.<url>.*) can carry user information too.
    e.Key = git::redactURL(e.Key);
    e.Value = configSecret(e.Key) ? "***" : git::redactURL(e.Value);
  }
  return entries;
}

}  // namespace fq::service
