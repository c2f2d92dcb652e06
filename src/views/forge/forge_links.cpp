// Forge web links: the repository's web address and the page paths of the
// three path styles, with the two escapings they need.
#include "views/forge/pull_requests_face.h"

#include "base/text.h"
#include "views/history/history_pane_face.h"

namespace fq::views {
namespace {

// Builds page links by pure text work. Every page function first turns the remote address into a
// web address, trims its values and gives the empty text if any of them is missing; it then reads
// the path style from the web address and joins on the page path. Values placed in a path and
// values placed in a query string go through different escapings, so a new page must pick the one
// for the place its value lands in. A separate function chooses which remote's address to start
// from.
enum class forgeStyle { Default, GitLab, Bitbucket };

bool asciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Writes one byte as two hex digits, high half first: 0xC3 gives "%C3". The byte has to be
// unsigned, since a negative value would index outside the digits.
void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// A path segment keeps the sub-delimiters a forge reads literally; "/" is
// escaped so a branch "feature/x" stays one segment.
std::string pathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // Bytes from 0x80 up are in neither set, so a multi-byte character is escaped byte by byte:
    // "é" becomes "%C3%A9".
    if (asciiAlnum(c) || std::string_view("-._~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos)
      out += static_cast<char>(c);
    else
      appendEscaped(out, c);
  }
  return out;
}

std::string queryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // Keeps fewer marks than the path form, because "&", "=" and "+" have a meaning inside a
    // query. A space becomes "+" here and "%20" in a path, where "+" would be read literally.
    if (asciiAlnum(c) || std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos)
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      appendEscaped(out, c);
  }
  return out;
}

std::string withoutGitSuffix(std::string_view s) {
  // Cuts one suffix only and compares with case, so "r.git.git" keeps one ".git" and "r.GIT" stays
  // whole.
  if (base::HasSuffix(s, ".git")) s.remove_suffix(4);
  return std::string(s);
}

// Self-hosted forges keep their product's name in the host, and some only in
// the path, so the whole address is looked at.
forgeStyle styleOf(std::string_view web) {
  // Lower-cased first, so "GitLab." counts too. The dot is part of what is searched for:
  // "gitlab-mirror" alone does not select the style.
  const std::string lower = base::ToLowerASCII(web);
  if (lower.find("gitlab.") != std::string::npos) return forgeStyle::GitLab;
  if (lower.find("bitbucket.") != std::string::npos) return forgeStyle::Bitbucket;
  return forgeStyle::Default;
}

}  // namespace

std::string browserURLForRemote(std::string_view address) {
  const std::string_view a = base::TrimSpace(address);
  // Web addresses keep their scheme, port and any trailing slash; only the suffix goes.
  if (base::HasPrefix(a, "https://") || base::HasPrefix(a, "http://")) return withoutGitSuffix(a);
  if (!base::HasPrefix(a, "git@")) return "";
  const std::string_view rest = a.substr(4);
  const size_t colon = rest.find(':');
  // No colon, nothing before it or nothing after it leaves no host or no path to link to.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) return "";
  return "https://" + std::string(rest.substr(0, colon)) + "/" + withoutGitSuffix(rest.substr(colon + 1));
}

std::string commitBrowserURL(std::string_view address, std::string_view commit) {
  const std::string web = browserURLForRemote(address);
  const std::string_view id = base::TrimSpace(commit);
  if (web.empty() || id.empty()) return "";
  switch (styleOf(web)) {
    case forgeStyle::GitLab: return web + "/-/commit/" + std::string(id);
    // The commit id goes in unescaped in all three styles, so callers should pass a plain id.
    case forgeStyle::Bitbucket: return web + "/commits/" + std::string(id);
    case forgeStyle::Default: break;
  }
  return web + "/commit/" + std::string(id);
}

std::string branchBrowserURL(std::string_view address, std::string_view branch) {
  const std::string web = browserURLForRemote(address);
  const std::string_view b = base::TrimSpace(branch);
  if (web.empty() || b.empty()) return "";
  switch (styleOf(web)) {
    case forgeStyle::GitLab: return web + "/-/tree/" + pathEscape(b);
    case forgeStyle::Bitbucket: return web + "/branch/" + pathEscape(b);
    case forgeStyle::Default: break;
  }
  return web + "/tree/" + pathEscape(b);
}

std::string tagBrowserURL(std::string_view address, std::string_view tag) {
  const std::string web = browserURLForRemote(address);
  const std::string_view t = base::TrimSpace(tag);
  if (web.empty() || t.empty()) return "";
  switch (styleOf(web)) {
    case forgeStyle::GitLab: return web + "/-/tags/" + pathEscape(t);
    // This style shows a tag through its source listing, hence the closing slash.
    case forgeStyle::Bitbucket: return web + "/src/" + pathEscape(t) + "/";
    case forgeStyle::Default: break;
  }
  return web + "/releases/tag/" + pathEscape(t);
}

std::string pullRequestURL(std::string_view address, std::string_view branch) {
  const std::string web = browserURLForRemote(address);
  const std::string_view b = base::TrimSpace(branch);
  if (web.empty() || b.empty()) return "";
  switch (styleOf(web)) {
    // The brackets of the parameter name are already escaped in the literal and must not go
    // through queryEscape, which would turn their "%" into "%25".
    case forgeStyle::GitLab: return web + "/-/merge_requests/new?merge_request%5Bsource_branch%5D=" + queryEscape(b);
    case forgeStyle::Bitbucket: return web + "/pull-requests/new?source=" + queryEscape(b);
    case forgeStyle::Default: break;
  }
  // Here the branch is part of the path, so it takes the path escaping, unlike in the two styles
  // above.
  return web + "/compare/" + pathEscape(b) + "?expand=1";
}

std::string compareBrowserURL(std::string_view address, std::string_view baseRev, std::string_view head) {
  const std::string web = browserURLForRemote(address);
  const std::string_view b = base::TrimSpace(baseRev), h = base::TrimSpace(head);
  if (web.empty() || b.empty() || h.empty()) return "";
  switch (styleOf(web)) {
    case forgeStyle::GitLab: return web + "/-/compare/" + pathEscape(b) + "..." + pathEscape(h);
    // Names the two ends instead of ordering them: the head is the source and the base is the
    // destination, so the head comes first.
    case forgeStyle::Bitbucket: return web + "/pull-requests/new?source=" + queryEscape(h) + "&dest=" + queryEscape(b);
    case forgeStyle::Default: break;
  }
  return web + "/compare/" + pathEscape(b) + "..." + pathEscape(h);
}

std::string preferredRemoteFetchURLIn(const std::vector<model::Remote>& remotes, std::string_view upstream) {
  if (remotes.empty()) return "";
  const upstreamParts split = splitUpstreamWith(remotes, upstream);
  // An upstream that names only a remote, with no branch, is passed over and the search goes on to
  // "origin".
  if (split.ok && !split.branch.empty())
    for (const model::Remote& r : remotes)
      if (r.Name == split.remote) return r.FetchURL;
  for (const model::Remote& r : remotes)
    if (r.Name == "origin") return r.FetchURL;
  return remotes.front().FetchURL;
}

}  // namespace fq::views
