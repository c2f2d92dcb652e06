// Pull-request detail with the provider-neutral merge state, the methods and
// review actions each provider offers, commits and comments.
#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "forge/client.h"
#include "forge/decode.h"

namespace fq::forge {

namespace {

// Fetches one pull request, its commits or its comments, and maps each provider's answer to shared
// types. The three requests follow the same order: check the remote and the number, build the
// provider's path, send the GET, read through one Dec, and test its error before returning
// anything. For the detail, one function per provider reduces the merge fields to "merged",
// "blocked", "conflict", "clean" or "unknown". The supported methods and review events come from
// fixed lists per provider.
constexpr size_t kBodyLimit = 4000;
constexpr size_t kCommentLimit = 2000;
// Both page sizes are used twice, in the query and as the cut after decoding. Only one page is
// requested, so with 130 commits at most 100 are returned.
constexpr int kCommitPage = 100;
constexpr int kCommentPage = 50;

// Applied to provider status words before comparing, so " Clean" still matches "clean".
std::string lowerTrim(std::string_view s) { return base::ToLowerASCII(base::TrimSpace(s)); }

// The same test as in pullRequestFrom; the two must stay in step or list and detail would disagree
// about drafts.
bool isDraft(const pullRecord& p) { return p.draft || p.wip || draftTitle(p.title); }

// The order decides the result: merged comes first, then closed or draft, and only then the
// mergeability fields. A false "mergeable" wins over the state word, so false with "clean" is a
// conflict. A true one alone is not enough: true with "behind" is blocked, and true with an
// unlisted word is unknown.
std::string githubMergeState(const pullRecord& p) {
  const std::string state = normalizeState(p.state);
  if (p.merged || state == "merged") return "merged";
  if (state != "open" || isDraft(p)) return "blocked";
  if (p.mergeable.has_value() && !*p.mergeable) return "conflict";
  const std::string ms = lowerTrim(p.mergeableState);
  if (ms == "clean" || ms == "unstable" || ms == "has_hooks") return "clean";
  if (ms == "dirty") return "conflict";
  if (ms == "draft" || ms == "behind" || ms == "blocked") return "blocked";
  return "unknown";
}

// After the same first checks, "mergeable" alone decides, since decodePull fills mergeableState
// for GitHub only. An unset value is unknown, not a conflict.
std::string giteaMergeState(const pullRecord& p) {
  const std::string state = normalizeState(p.state);
  if (p.merged || state == "merged") return "merged";
  if (state != "open" || isDraft(p)) return "blocked";
  if (!p.mergeable.has_value()) return "unknown";
  return *p.mergeable ? "clean" : "conflict";
}

// The conflict flag wins over both status fields, and merge_status counts only when the detailed
// one is blank. So "checking" with "can_be_merged" is unknown, not clean.
std::string gitlabMergeState(const pullRecord& p) {
  const std::string state = normalizeState(p.state);
  if (state == "merged") return "merged";
  if (state != "open" || isDraft(p)) return "blocked";
  if (p.hasConflicts) return "conflict";
  const std::string detailed = lowerTrim(p.detailedMergeStatus);
  if (detailed.empty()) {
    const std::string ms = lowerTrim(p.mergeStatus);
    if (ms == "can_be_merged") return "clean";
    if (ms == "cannot_be_merged" || ms == "cannot_be_merged_recheck") return "conflict";
    return "unknown";
  }
  if (detailed == "mergeable") return "clean";
  if (detailed == "conflict" || detailed == "broken_status" || detailed == "cannot_be_merged") return "conflict";
  if (detailed == "checking" || detailed == "preparing" || detailed == "unchecked" || detailed == "approvals_syncing")
    return "unknown";
  // Every other detailed status lands here, so a word this list does not know is reported as
  // blocked and never as clean.
  return "blocked";
}

// decodePull reads no mergeability field for Bitbucket, so an open pull request that is no draft
// can only be unknown.
std::string bitbucketMergeState(const pullRecord& p) {
  const std::string state = normalizeState(p.state);
  if (state == "merged") return "merged";
  if (state != "open" || isDraft(p)) return "blocked";
  return "unknown";
}

// Stops zero and negative numbers before a path is built or a request sent. A null Err means
// success.
Err checkNumber(int64_t number) {
  if (number < 1) return NewError("forge: pull request number is required");
  return nullptr;
}

}  // namespace

std::vector<MergeMethod> Client::SupportedMergeMethods() const {
  // checkSupported() returns an error, so a true condition means unsupported. The empty list then
  // makes SupportsMergeMethod refuse every method.
  if (checkSupported()) return {};
  if (provider_ == kGitHub || provider_ == kGitea) return {"merge", "squash", "rebase"};
  if (provider_ == kGitLab || provider_ == kBitbucket) return {"merge", "squash"};
  return {};
}

std::vector<ReviewEvent> Client::SupportedReviewEvents() const {
  if (checkSupported()) return {};
  // Only GitHub and Gitea are offered "request_changes"; the other two get comment and approve.
  if (provider_ == kGitHub || provider_ == kGitea) return {"comment", "approve", "request_changes"};
  if (provider_ == kGitLab || provider_ == kBitbucket) return {"comment", "approve"};
  return {};
}

// Searches the offered list instead of keeping its own rules, so a method added there is accepted
// here as well.
bool Client::SupportsMergeMethod(std::string_view m) const {
  auto list = SupportedMergeMethods();
  return std::find(list.begin(), list.end(), m) != list.end();
}

bool Client::SupportsReviewEvent(std::string_view e) const {
  auto list = SupportedReviewEvents();
  return std::find(list.begin(), list.end(), e) != list.end();
}

// The bool in the pair tells whether the head branch belongs to the repository r names; Detail
// drops it.
Result<std::pair<PullRequestDetail, bool>> Client::detailWithOrigin(const ctx::Context& c, const Remote& r,
                                                                    int64_t number) const {
  if (Err err = checkSupported(r)) return err;
  if (Err err = checkNumber(number)) return err;
  const std::string path = pullPath(number, r);
  nlohmann::json answer;
  if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
  Dec d;
  const pullRecord p = decodePull(d, answer, provider_);
  // Must come before any field of p is used: after a type error the remaining fields are merely
  // empty, which would look like a real answer.
  if (d.err()) return decodeFailure(path, d.err());
  PullRequestDetail out;
  out.Number = p.number;
  out.Title = p.title;
  out.Body = clampText(p.body, kBodyLimit);
  out.Author = provider_ == kBitbucket ? bitbucketAuthorOf(p) : p.author;
  out.State = normalizeState(p.state);
  out.Draft = isDraft(p);
  out.Source = p.source;
  out.Target = p.target;
  out.URL = safeWebURL(p.webURL);
  out.HeadSHA = p.headSHA;
  if (provider_ == kGitHub) out.MergeState = githubMergeState(p);
  else if (provider_ == kGitea) out.MergeState = giteaMergeState(p);
  else if (provider_ == kGitLab) out.MergeState = gitlabMergeState(p);
  else out.MergeState = bitbucketMergeState(p);
  out.MergeMethods = SupportedMergeMethods();
  out.ReviewEvents = SupportedReviewEvents();
  out.CreatedAt = p.createdAt;
  out.UpdatedAt = p.updatedAt;
  // Stays true when decodePull set neither head repository field, as for GitLab and Bitbucket. A
  // null "repo" makes it false.
  bool sameRepo = true;
  if (p.headRepoNull) {
    sameRepo = false;
  } else if (p.headRepo) {
    // Compared without ASCII case, so "Octo/Widgets" matches owner "octo" and repo "widgets".
    sameRepo = base::ToLowerASCII(*p.headRepo) == base::ToLowerASCII(r.Owner + "/" + r.Repo);
  }
  return std::make_pair(std::move(out), sameRepo);
}

Result<PullRequestDetail> Client::Detail(const ctx::Context& c, const Remote& r, int64_t number) const {
  auto d = detailWithOrigin(c, r, number);
  if (!d.ok()) return d.error();
  return std::move(d->first);
}

Result<std::vector<Commit>> Client::Commits(const ctx::Context& c, const Remote& r, int64_t number) const {
  if (Err err = checkSupported(r)) return err;
  if (Err err = checkNumber(number)) return err;
  std::string path = pullPath(number, r);
  // The providers name the page size differently: per_page, limit or pagelen.
  if (provider_ == kGitHub || provider_ == kGitLab) path += fmt::format("/commits?per_page={}", kCommitPage);
  else if (provider_ == kGitea) path += fmt::format("/commits?limit={}&page=1", kCommitPage);
  else path += fmt::format("/commits?pagelen={}", kCommitPage);
  nlohmann::json answer;
  if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
  Dec d;
  std::vector<Commit> out;
  // Bitbucket wraps the list in an object under "values"; the others answer a bare array. The
  // reference points into answer, which must stay unchanged during the loop.
  const JSON& list = provider_ == kBitbucket ? d.arr(d.asObject(answer), "values") : d.asArray(answer);
  for (const auto& v : list) {
    Commit cm;
    if (provider_ == kGitLab) {
      cm.SHA = d.str(v, "id");
      cm.Title = std::string(base::TrimSpace(d.str(v, "title")));
      // Read even when the title is present, so a message of the wrong type fails the answer
      // either way. Its subject is used only for a blank title.
      const std::string message = d.str(v, "message");
      if (cm.Title.empty()) cm.Title = commitSubject(message);
      cm.Author = d.str(v, "author_name");
      cm.CreatedAt = d.time(v, "created_at");
    } else if (provider_ == kBitbucket) {
      cm.SHA = d.str(v, "hash");
      cm.Title = commitSubject(d.str(v, "message"));
      cm.CreatedAt = d.time(v, "date");
      const JSON& author = d.obj(v, "author");
      const std::string raw = d.str(author, "raw");
      // The linked account's display name is preferred; the raw author text is the fallback when
      // that is missing or blank.
      cm.Author = std::string(base::TrimSpace(d.str(d.obj(author, "user"), "display_name")));
      if (cm.Author.empty()) cm.Author = bitbucketRawAuthor(raw);
    } else {
      cm.SHA = d.str(v, "sha");
      const JSON& commit = d.obj(v, "commit");
      cm.Title = commitSubject(d.str(commit, "message"));
      // Taken from the nested "commit" object, so this is the name recorded in the commit, not the
      // account at the top level of the entry.
      const JSON& author = d.obj(commit, "author");
      cm.Author = d.str(author, "name");
      cm.CreatedAt = d.time(author, "date");
    }
    out.push_back(std::move(cm));
  }
  // One test after the loop is enough: once an error is recorded the later reads give empty
  // values, and the whole list is discarded here.
  if (d.err()) return decodeFailure(path, d.err());
  // Bounds the result even if the server ignores the requested page size.
  if (out.size() > static_cast<size_t>(kCommitPage)) out.resize(kCommitPage);
  return out;
}

Result<std::vector<Comment>> Client::Comments(const ctx::Context& c, const Remote& r, int64_t number) const {
  if (Err err = checkSupported(r)) return err;
  if (Err err = checkNumber(number)) return err;
  std::string path;
  // GitHub's "sort" names the field and "direction" the order; Gitea's issue
  // comments take no page size at all and answer the whole conversation,
  // which the cut below bounds.
  if (provider_ == kGitHub)
    path = pullPath(number, r) + fmt::format("/comments?per_page={}&sort=created&direction=asc", kCommentPage);
  else if (provider_ == kGitLab)
    path = pullPath(number, r) + fmt::format("/notes?per_page={}&sort=asc&order_by=created_at", kCommentPage);
  else if (provider_ == kGitea) path = repoPath(r) + fmt::format("/issues/{}/comments", number);
  else path = pullPath(number, r) + fmt::format("/comments?pagelen={}&sort=created_on", kCommentPage);
  nlohmann::json answer;
  if (Err err = request(c, "GET", path, nullptr, &answer)) return err;
  Dec d;
  std::vector<Comment> out;
  const JSON& list = provider_ == kBitbucket ? d.arr(d.asObject(answer), "values") : d.asArray(answer);
  for (const auto& v : list) {
    Comment cm;
    if (provider_ == kGitLab) {
      // Skipped before its other members are read, so their types are not checked. System notes
      // still use up places in the fetched page, so fewer than 50 comments may remain.
      if (d.boolean(v, "system")) continue;
      cm.Author = d.str(d.obj(v, "author"), "username");
      cm.Body = clampText(d.str(v, "body"), kCommentLimit);
      const JSON& pos = d.obj(v, "position");
      cm.Path = d.str(pos, "new_path");
      const std::string oldPath = d.str(pos, "old_path");
      // The new path wins and the old one fills in when it is empty. A note without a "position"
      // has neither, and Path stays empty.
      if (cm.Path.empty()) cm.Path = oldPath;
      cm.CreatedAt = d.time(v, "created_at");
    } else if (provider_ == kBitbucket) {
      if (d.boolean(v, "deleted")) continue;
      cm.Author = d.str(d.obj(v, "user"), "display_name");
      cm.Body = clampText(d.str(d.obj(v, "content"), "raw"), kCommentLimit);
      cm.Path = d.str(d.obj(v, "inline"), "path");
      cm.URL = safeWebURL(d.str(d.obj(d.obj(v, "links"), "html"), "href"));
      cm.CreatedAt = d.time(v, "created_on");
    } else {
      cm.Author = d.str(d.obj(v, "user"), "login");
      cm.Body = clampText(d.str(v, "body"), kCommentLimit);
      // Path is read for GitHub only; Gitea's come from the issue comments, and theirs stays
      // empty.
      if (provider_ == kGitHub) cm.Path = d.str(v, "path");
      cm.URL = safeWebURL(d.str(v, "html_url"));
      cm.CreatedAt = d.time(v, "created_at");
    }
    out.push_back(std::move(cm));
  }
  if (d.err()) return decodeFailure(path, d.err());
  // Counts only the comments that were kept and leaves the first 50 in the order of the answer.
  if (out.size() > static_cast<size_t>(kCommentPage)) out.resize(kCommentPage);
  return out;
}

}  // namespace fq::forge
