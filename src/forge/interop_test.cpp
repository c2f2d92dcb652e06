// The forge client against a mock of GitHub's own REST description that
// refuses any request it does not allow; run by scripts/interop/forge-prism.sh,
// skipped everywhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "forge/client.h"

namespace fq::forge {
namespace {

TEST(Interop, EveryGitHubRequestFitsThePublishedDescription) {
  const char* base = std::getenv("FQ_FORGE_INTEROP_BASE");
  if (!base || !*base) GTEST_SKIP() << "FQ_FORGE_INTEROP_BASE names no mock";
  const Client cl(std::string(kGitHub), "github.com", base, "interop-token", platform::NewHTTPClient(), "");
  const Remote r{"github.com", "github", "octo", "widgets", ""};
  const ctx::Context c;
  auto errOf = [](const auto& res) { return res.ok() ? Err() : res.error(); };
  MergeOptions merge;
  merge.ExpectedSHA = "6dcb09b5b57875f334f61aebed695e2e4193db5e";
  const std::vector<std::pair<std::string, std::function<Err()>>> ops = {
      {"list", [&] { return errOf(cl.ListPullRequestsPage(c, r, 1)); }},
      {"default branch", [&] { return errOf(cl.DefaultBranch(c, r)); }},
      {"create", [&] { return errOf(cl.CreatePullRequest(c, r, {"T", "B", "feat", "main", true})); }},
      {"detail", [&] { return errOf(cl.Detail(c, r, 7)); }},
      {"commits", [&] { return errOf(cl.Commits(c, r, 7)); }},
      {"comments", [&] { return errOf(cl.Comments(c, r, 7)); }},
      {"check runs", [&] { return errOf(cl.checksForSHA(c, r, merge.ExpectedSHA)); }},
      {"merge", [&] {
         merge.Method = "squash";
         return errOf(cl.Merge(c, r, 7, merge));
       }},
      {"review", [&] { return errOf(cl.SubmitReview(c, r, 7, "request_changes", "please rename")); }},
      // The branch deletion is left out: its "{ref}" is "heads/<branch>",
      // which a path parameter of the description cannot match.
  };
  for (const auto& [name, run] : ops) {
    SCOPED_TRACE(name);
    const Err err = run();
    // A mock answer the decoder does not like is the mock's example, not
    // this request's fault; a refusal is.
    const auto* h = err ? err.As<HTTPError>() : nullptr;
    if (h && (h->Status == 400 || h->Status == 404 || h->Status == 405 || h->Status == 422))
      ADD_FAILURE() << err.Text();
  }
}

}  // namespace
}  // namespace fq::forge
