// Remote address parsing, provider rules and base addresses.
#include "forge/remote.h"

#include <arpa/inet.h>

#include "base/text.h"
#include "platform/http.h"

namespace fq::forge {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool hasBlankOrSlash(std::string_view s) { return s.find_first_of("/\\ \t\r\n") != std::string_view::npos; }

// Splits "host:port" where the port is all digits; IPv6 literals keep their
// colons inside the brackets.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view hp) {
  if (!hp.empty() && hp.front() == '[') {
    const size_t close = hp.find(']');
    if (close == std::string_view::npos) return {hp, {}};
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty() && rest.front() == ':') return {hp.substr(0, close + 1), rest.substr(1)};
    return {hp.substr(0, close + 1), {}};
  }
  const size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos || hp.find(':') != colon) return {hp, {}};
  return {hp.substr(0, colon), hp.substr(colon + 1)};
}

bool ldhName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    std::string_view label = name.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char ch : label) {
      const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
      if (!ok) return false;
    }
    start = dot + 1;
  }
  return true;
}

bool segmentByteKept(unsigned char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
  switch (ch) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

const Err& ErrUnsupportedRemote() {
  static const Err e = NewError("forge: remote is not a supported Git URL");
  return e;
}

std::pair<Provider, bool> ParseProvider(std::string_view text) {
  const std::string p = base::ToLowerASCII(base::TrimSpace(text));
  if (p == kGitHub || p == kGitLab || p == kGitea || p == kBitbucket) return {p, true};
  return {"", false};
}

bool ValidHost(std::string_view host) {
  auto [name, port] = splitHostPort(host);
  if (host.size() > name.size()) {
    // A colon was present: the port must be there and in range.
    if (port.empty() || port.size() > 5) return false;
    int value = 0;
    for (char ch : port) {
      if (ch < '0' || ch > '9') return false;
      value = value * 10 + (ch - '0');
    }
    if (value < 1 || value > 65535) return false;
  }
  if (!name.empty() && name.front() == '[') {
    if (name.size() < 3 || name.back() != ']') return false;
    const std::string inner(name.substr(1, name.size() - 2));
    in6_addr addr{};
    return inet_pton(AF_INET6, inner.c_str(), &addr) == 1;
  }
  return ldhName(name);
}

std::string EscapeSegment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char ch : s) {
    if (segmentByteKept(ch)) {
      out.push_back(static_cast<char>(ch));
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[ch >> 4]);
    out.push_back(kHex[ch & 15]);
  }
  return out;
}

std::string escapeOwner(std::string_view owner) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t slash = owner.find('/', start);
    out += EscapeSegment(owner.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  return out;
}

std::optional<splitResult> splitRemote(std::string_view address) {
  if (address.empty()) return std::nullopt;
  const size_t sep = address.find("://");
  if (sep != std::string_view::npos && sep > 0) {
    const std::string scheme = base::ToLowerASCII(address.substr(0, sep));
    std::string_view rest = address.substr(sep + 3);
    const size_t at = rest.find('@');
    if (at != std::string_view::npos && rest.substr(0, at).find('/') == std::string_view::npos) {
      rest = rest.substr(at + 1);
    }
    if (scheme != "ssh" && scheme != "git" && scheme != "http" && scheme != "https") return std::nullopt;
    // The URL parser resolves dot segments ("g/../h" becomes "h"): refused
    // here, as they are in the short form, before they vanish.
    if (const size_t slash = rest.find('/'); slash != std::string_view::npos &&
                                             !everyPathSegment(rest.substr(slash + 1), [](std::string_view seg) {
                                               return seg != "." && seg != "..";
                                             }))
      return std::nullopt;
    auto parts = platform::ParseURL(scheme + "://" + std::string(rest), true);
    if (!parts.ok() || parts->Host.empty()) return std::nullopt;
    std::string host = parts->Host;
    if (!parts->ExplicitPort.empty()) host += ":" + parts->ExplicitPort;
    return splitResult{host, parts->Path, scheme};
  }
  const size_t at = address.rfind('@');
  std::string_view rest = at == std::string_view::npos ? address : address.substr(at + 1);
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  if (hasBlankOrSlash(host)) return std::nullopt;
  return splitResult{std::string(host), std::string(rest.substr(colon + 1)), "ssh"};
}

std::string normalizeHost(std::string_view host) {
  host = base::TrimSpace(host);
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return base::ToLowerASCII(host);
}

// A segment becomes one element of a request path. Dot segments are
// resolved by the HTTP stack ("a/../../user" reaches "/user" with the
// token), and "%", "?" and "#" would change what the path means once
// written; control and blank bytes have no place in a repository name.
bool validSegment(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (unsigned char ch : s) {
    if (ch < 0x20 || ch == 0x7f || ch == ' ') return false;
    if (ch == '/' || ch == '\\' || ch == '%' || ch == '?' || ch == '#') return false;
  }
  return true;
}

bool validOwner(std::string_view owner) { return everyPathSegment(owner, validSegment); }

bool ValidRemoteFor(const Remote& r, std::string_view provider) {
  if (!validSegment(r.Repo) || !validOwner(r.Owner)) return false;
  // Only GitLab has namespaces of several segments (groups and subgroups).
  return provider == kGitLab || r.Owner.find('/') == std::string::npos;
}

std::optional<std::pair<std::string, std::string>> splitRepoPath(std::string_view path) {
  path = base::TrimSpace(path);
  if (const size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  const size_t last = path.rfind('/');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  std::string owner(path.substr(0, last));
  std::string repo(path.substr(last + 1));
  if (repo.size() > 4 && base::ToLowerASCII(repo.substr(repo.size() - 4)) == ".git") repo.resize(repo.size() - 4);
  if (!validOwner(owner) || !validSegment(repo)) return std::nullopt;
  return std::make_pair(std::move(owner), std::move(repo));
}

Result<Remote> ParseRemote(std::string_view address) {
  auto split = splitRemote(base::TrimSpace(address));
  if (!split) return ErrUnsupportedRemote();
  std::string host = normalizeHost(split->host);
  if (host.empty()) return ErrUnsupportedRemote();
  if (split->scheme == "ssh" || split->scheme == "git") {
    auto [name, port] = splitHostPort(host);
    if (!port.empty() && name.find(':') == std::string_view::npos) host = std::string(name);
  }
  if (!ValidHost(host)) return ErrUnsupportedRemote();
  auto repoPath = splitRepoPath(split->path);
  if (!repoPath) return ErrUnsupportedRemote();
  Remote r;
  r.Host = host;
  r.Provider = ProviderForHost(host);
  r.Owner = repoPath->first;
  r.Repo = repoPath->second;
  const std::string scheme = split->scheme == "http" ? "http" : "https";
  r.URL = scheme + "://" + r.Host + "/" + escapeOwner(r.Owner) + "/" + EscapeSegment(r.Repo);
  return r;
}

Provider ProviderForHost(std::string_view host) {
  host = base::TrimSpace(host);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::string lowered = base::ToLowerASCII(host);
  const std::string name(splitHostPort(lowered).first);
  if (name == kGitHubHost) return std::string(kGitHub);
  if (name == kGitLabHost) return std::string(kGitLab);
  if (name == kGiteaHost || name == kCodebergHost) return std::string(kGitea);
  if (name == kBitbucketHost) return std::string(kBitbucket);
  if (base::HasPrefix(name, "github.") || contains(name, ".github.")) return std::string(kGitHub);
  if (base::HasPrefix(name, "gitlab.") || contains(name, ".gitlab.")) return std::string(kGitLab);
  if (base::HasPrefix(name, "gitea.") || base::HasPrefix(name, "forgejo.") || contains(name, ".gitea.") ||
      contains(name, ".forgejo."))
    return std::string(kGitea);
  if (contains(name, "github")) return std::string(kGitHub);
  if (contains(name, "gitlab")) return std::string(kGitLab);
  if (contains(name, "gitea") || contains(name, "forgejo")) return std::string(kGitea);
  return {};
}

std::string BaseURL(std::string_view host, std::string_view provider) {
  host = base::TrimSpace(host);
  if (host.empty()) return {};
  const std::string h(host);
  const std::string name = base::ToLowerASCII(splitHostPort(host).first);
  if (provider == kGitHub) {
    if (name == kGitHubHost) return "https://" + std::string(kGitHubAPIHost);
    return "https://" + h + "/api/v3";
  }
  if (provider == kGitLab) return "https://" + h + "/api/v4";
  if (provider == kGitea) return "https://" + h + "/api/v1";
  if (provider == kBitbucket) {
    if (name == kBitbucketHost) return "https://" + std::string(kBitbucketAPIHost) + "/2.0";
    return "https://" + h + "/2.0";
  }
  return {};
}

}  // namespace fq::forge
