// Pull-request pages with the list allowance, the default branch and creation.
#include <fmt/format.h>

#include "base/text.h"
#include "forge/client.h"
#include "forge/decode.h"

namespace fq::forge {

namespace {

constexpr int kPageSize = 30;
constexpr int kListCap = 100;

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

}  // namespace

Result<PullRequestPage> Client::ListPullRequestsPage(const ctx::Context& c, const Remote& r, int page) const {
  if (Err err = checkSupported(r)) return err;
  if (page < 1) page = 1;
  PullRequestPage out;
  out.Page = page;
  const int allowance = kListCap - kPageSize * (page - 1);
  if (allowance <= 0) {
    out.Capped = true;
    return out;
  }
  std::string path;
  if (provider_ == kGitHub) {
    path = repoPath(r) + fmt::format("/pulls?state=open&per_page={}&page={}&sort=updated&direction=desc", kPageSize, page);
  } else if (provider_ == kGitLab) {
    path = repoPath(r) + fmt::format("/merge_requests?state=opened&per_page={}&page={}&order_by=updated_at&sort=desc",
                                     kPageSize, page);
  } else if (provider_ == kGitea) {
    path = repoPath(r) + fmt::format("/pulls?state=open&limit={}&page={}&sort=recentupdate", kPageSize, page);
  } else if (provider_ == kBitbucket) {
    path = repoPath(r) + fmt::format("/pullrequests?state=OPEN&pagelen={}&page={}&sort=-updated_on", kPageSize, page);
  } else {
    return out;
  }
  nlohmann::json answer;
  if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
  Dec d;
  std::vector<PullRequest> items;
  bool more = false;
  if (provider_ == kBitbucket) {
    const JSON& pageObj = d.asObject(answer);
    for (const auto& v : d.arr(pageObj, "values")) items.push_back(pullRequestFrom(decodePull(d, v, provider_), provider_, true));
    more = !base::TrimSpace(d.str(pageObj, "next")).empty();
  } else {
    for (const auto& v : d.asArray(answer)) items.push_back(pullRequestFrom(decodePull(d, v, provider_), provider_, true));
    more = static_cast<int>(items.size()) == kPageSize;
  }
  if (d.err()) return decodeFailure(path, d.err());
  if (static_cast<int>(items.size()) > allowance) {
    items.resize(static_cast<size_t>(allowance));
    out.More = false;
    out.Capped = true;
  } else {
    out.More = more;
  }
  enrichChecks(c, items, r);
  for (auto& it : items) {
    if (it.Checks.State.empty()) it.Checks.State = "unknown";
  }
  out.Items = std::move(items);
  return out;
}

Result<std::string> Client::DefaultBranch(const ctx::Context& c, const Remote& r) const {
  if (Err err = checkSupported(r)) return err;
  const std::string path = repoPath(r);
  nlohmann::json answer;
  if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
  Dec d;
  const JSON& v = d.asObject(answer);
  std::string branch = provider_ == kBitbucket ? d.str(d.obj(v, "mainbranch"), "name") : d.str(v, "default_branch");
  if (d.err()) return decodeFailure(path, d.err());
  return trimmed(branch);
}

Result<PullRequest> Client::CreatePullRequest(const ctx::Context& c, const Remote& r,
                                              const model::CreatePullRequestRequest& req) const {
  if (Err err = checkSupported(r)) return err;
  const std::string title = trimmed(req.Title), source = trimmed(req.Source), target = trimmed(req.Target);
  const std::string body = trimmed(req.Body);
  if (title.empty() || source.empty() || target.empty()) return NewError("forge: title, source and target are required");
  if (req.Draft && !SupportsDraft()) return ErrDraftUnsupported();

  Body payload = Body::object();
  std::string path;
  if (provider_ == kGitHub || provider_ == kGitea) {
    path = repoPath(r) + "/pulls";
    // Gitea and Forgejo have no draft member: a pull request is a draft by
    // its title's work-in-progress prefix, and an unknown member would be
    // dropped without a word, opening a ready pull request.
    const bool prefixed = req.Draft && provider_ == kGitea;
    payload["title"] = prefixed ? wipPrefixedTitle(title) : title;
    if (!body.empty()) payload["body"] = body;
    payload["head"] = source;
    payload["base"] = target;
    if (req.Draft && !prefixed) payload["draft"] = true;
  } else if (provider_ == kGitLab) {
    path = repoPath(r) + "/merge_requests";
    payload["title"] = req.Draft ? draftPrefixedTitle(title) : title;
    if (!body.empty()) payload["description"] = body;
    payload["source_branch"] = source;
    payload["target_branch"] = target;
  } else if (provider_ == kBitbucket) {
    path = repoPath(r) + "/pullrequests";
    payload["title"] = title;
    if (!body.empty()) payload["description"] = body;
    payload["source"] = Body{{"branch", Body{{"name", source}}}};
    payload["destination"] = Body{{"branch", Body{{"name", target}}}};
  } else {
    return ErrUnsupportedHost();
  }
  nlohmann::json answer;
  if (Err err = request(c, "POST", path, &payload, &answer)) return err;
  Dec d;
  PullRequest pr = pullRequestFrom(decodePull(d, answer, provider_), provider_, false);
  if (d.err()) return decodeFailure(path, d.err());
  return pr;
}

}  // namespace fq::forge
