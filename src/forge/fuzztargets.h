// Entry point shared by the forge answers' libFuzzer target and its seed
// replay test: one answer body, given to every request of each provider's
// list, checks, detail, commits, comments and merge.
#pragma once

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "forge/client.h"
#include "forge/remote.h"
#include "platform/http.h"

namespace fq::forge::fuzz {

// Answers every request at once with the same body, as a server would that
// sends the same bytes to each path.
class cannedHTTP final : public platform::HTTPClient {
 public:
  explicit cannedHTTP(std::string_view body) : body_(body) {}
  Result<platform::HTTPResponse> Do(const ctx::Context&, const platform::HTTPRequest& req) override {
    platform::HTTPResponse res;
    res.Status = 200;
    res.Body = std::string(body_.substr(0, req.MaxBody));
    res.Truncated = res.Body.size() < body_.size();
    return res;
  }

 private:
  std::string_view body_;
};

// A web address the interface may open is http(s) or nothing.
inline void checkWebURL(std::string_view url) {
  if (url.empty()) return;
  const std::string head = base::ToLowerASCII(url.substr(0, 8));
  if (!base::HasPrefix(head, "https://") && !base::HasPrefix(head, "http://")) __builtin_trap();
}

inline Remote fuzzRemote(std::string_view provider) {
  if (provider == kGitLab) return {"git.test", "gitlab", "group/sub", "proj", ""};
  if (provider == kGitea) return {"git.test", "gitea", "team", "app", ""};
  if (provider == kBitbucket) return {"git.test", "bitbucket", "ws", "repo", ""};
  return {"git.test", "github", "octo", "widgets", ""};
}

inline void Answers(std::string_view in) {
  const ctx::Context c = ctx::Background();
  auto http = std::make_shared<cannedHTTP>(in);
  for (std::string_view provider : {kGitHub, kGitLab, kGitea, kBitbucket}) {
    const Client cl(std::string(provider), "git.test", "http://127.0.0.1:1/api", "tok", http, "");
    const Remote r = fuzzRemote(provider);
    if (auto page = cl.ListPullRequestsPage(c, r, 1); page.ok()) {
      for (const PullRequest& p : page->Items) {
        if (p.Checks.State.empty()) __builtin_trap();
        checkWebURL(p.URL);
      }
    }
    if (auto checks = cl.PullRequestChecks(c, r, 7); checks.ok()) {
      if (checks->Passed < 0 || checks->Passed > checks->Total) __builtin_trap();
      for (const Check& ch : checks->Runs) checkWebURL(ch.URL);
    }
    if (auto d = cl.detailWithOrigin(c, r, 7); d.ok()) checkWebURL(d->first.URL);
    (void)cl.Commits(c, r, 7);
    (void)cl.Comments(c, r, 7);
    (void)cl.DefaultBranch(c, r);
    for (const MergeMethod& m : cl.SupportedMergeMethods()) {
      MergeOptions o;
      o.Method = m;
      o.DeleteSourceBranch = true;
      o.SourceBranch = "feat";
      o.ExpectedSHA = "abc";
      (void)cl.Merge(c, r, 7, o);
    }
  }
}

}  // namespace fq::forge::fuzz
