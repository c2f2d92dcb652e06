// Forge repositories named by git remote addresses: parsing, provider
// detection, REST base addresses and path-segment escaping. Pure text work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apperr/error.h"

namespace fq::forge {

using Provider = std::string;

inline constexpr std::string_view kGitHub = "github";
inline constexpr std::string_view kGitLab = "gitlab";
inline constexpr std::string_view kGitea = "gitea";
inline constexpr std::string_view kBitbucket = "bitbucket";

// The public service hosts that detection and base addresses compare with.
inline constexpr std::string_view kGitHubHost = "github.com";
inline constexpr std::string_view kGitHubAPIHost = "api.github.com";
inline constexpr std::string_view kGitLabHost = "gitlab.com";
inline constexpr std::string_view kGiteaHost = "gitea.com";
inline constexpr std::string_view kCodebergHost = "codeberg.org";
inline constexpr std::string_view kBitbucketHost = "bitbucket.org";
inline constexpr std::string_view kBitbucketAPIHost = "api.bitbucket.org";

struct Remote {
  std::string Host;
  ::fq::forge::Provider Provider;
  std::string Owner;
  std::string Repo;
  std::string URL;
};

// "forge: remote is not a supported Git URL"
const Err& ErrUnsupportedRemote();

std::pair<Provider, bool> ParseProvider(std::string_view text);
Result<Remote> ParseRemote(std::string_view address);
Provider ProviderForHost(std::string_view host);
std::string BaseURL(std::string_view host, std::string_view provider);

// A host name of LDH labels, an IPv4 address or a bracketed IPv6 literal,
// with an optional port 1-65535 and nothing else. Remote addresses come from
// the repository, so this is what keeps a token's key and its destination
// the same host.
bool ValidHost(std::string_view host);

// Percent-encoding of one URL path segment (upper-case hex).
std::string EscapeSegment(std::string_view s);
// Each "/"-separated segment escaped, the separators kept.
std::string escapeOwner(std::string_view owner);

struct splitResult {
  std::string host, path, scheme;
};
std::optional<splitResult> splitRemote(std::string_view address);
std::string normalizeHost(std::string_view host);
std::optional<std::pair<std::string, std::string>> splitRepoPath(std::string_view path);
// One path segment as a request may carry it: not empty, "." or "..", and
// free of "/", backslash, "%", "?", "#", control and blank characters.
bool validSegment(std::string_view s);
// Whether every "/"-separated segment of `path` (empty ones included) passes `ok`.
template <class Pred>
bool everyPathSegment(std::string_view path, Pred ok) {
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    if (!ok(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}
// Each "/"-separated segment of an owner path passes validSegment.
bool validOwner(std::string_view owner);
// Whether requests for this remote may be built for the provider: owner and
// repository valid, and an owner of one segment unless the provider is
// GitLab (the provider may be chosen in the settings after parsing).
bool ValidRemoteFor(const Remote& r, std::string_view provider);

}  // namespace fq::forge
