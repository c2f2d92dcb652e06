// History pages with their lane graph, commit detail and the reflog.
#include "base/text.h"
#include "git/blame.h"
#include "git/commitdetail.h"
#include "git/log.h"
#include "model/graph.h"
#include "service/classify.h"
#include "service/git.h"
#include "service/status.h"

namespace fq::service {

namespace {

// Answers requests for history pages, commit details and the reflog by running git in the session
// that state() finds for the repository id, then copying the parsed result into model types.
// Branches and revisions that look like options are refused before git is started, and git's own
// failures go through classify. History and CommitDetailWhitespace share this conversion, so a
// commit carries the same basic fields in a page and in its detail.
model::CommitInfo toCommitInfo(const git::LogEntry& e) {
  model::CommitInfo i;
  i.Hash = e.Hash;
  i.Short = e.Short;
  i.Author = e.Author;
  i.Email = e.Email;
  i.Subject = e.Subject;
  i.Time = e.Time;
  i.Parents = e.Parents;
  i.Refs = e.Refs;
  return i;
}

}  // namespace

Result<model::HistoryPage> Git::History(const ctx::Context& c, const model::HistoryRequest& req) {
  auto found = state(req.RepoID);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  // A folder without git gives an empty page, not an error.
  if (!st.hasGit()) return model::HistoryPage{};
  // A limit of zero or less means 50, and a negative skip starts at the newest commit.
  const int limit = req.Limit > 0 ? req.Limit : 50;
  const int skip = req.Skip < 0 ? 0 : req.Skip;
  // With All set the branch is dropped, so an invalid name sent along with it is not refused.
  const std::string branch = req.All ? std::string() : std::string(base::TrimSpace(req.Branch));
  if (looksLikeOption(branch)) return apperr::New("validation", "git.history", "invalid branch");
  git::LogFilter f;
  f.Grep = base::TrimSpace(req.Grep);
  f.Author = base::TrimSpace(req.Author);
  f.Content = base::TrimSpace(req.Content);
  f.Since = base::TrimSpace(req.Since);
  f.Until = base::TrimSpace(req.Until);
  // Asks for one commit more than the page holds, to learn whether another page follows without
  // counting the history. With limit 50, 51 entries set HasMore and the last one is left out
  // below.
  auto entries = req.Path.empty() ? git::Log(c, st.runner, branch, skip, limit + 1, req.All, f)
                                  : git::LogPath(c, st.runner, branch, req.Path, skip, limit + 1, req.All, f);
  if (!entries.ok()) {
    // A repository without commits makes git log fail; that counts as an empty history.
    if (isEmptyHistory(entries.error())) return model::HistoryPage{};
    return classify(c, "git.history", entries.error());
  }
  model::HistoryPage page;
  page.HasMore = static_cast<int>(entries->size()) > limit;
  for (size_t i = 0; i < entries->size() && static_cast<int>(i) < limit; ++i) {
    page.Commits.push_back(toCommitInfo((*entries)[i]));
  }
  // Lanes start afresh on every page: the graph is drawn from this page alone.
  model::AnnotateCommitGraph(page.Commits);
  logger_.Debug("history page", {{"skip", req.Skip},
                                 {"limit", limit},
                                 {"commits", static_cast<int64_t>(page.Commits.size())},
                                 {"hasMore", page.HasMore}});
  return page;
}

Result<model::CommitDetail> Git::CommitDetail(const ctx::Context& c, const std::string& id, const std::string& rev) {
  return CommitDetailWhitespace(c, id, rev, false);
}

Result<model::CommitDetail> Git::CommitDetailWhitespace(const ctx::Context& c, const std::string& id,
                                                        const std::string& rev, bool ignoreWhitespace) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  // Trimmed for the test so that " -p" is refused like "-p".
  if (looksLikeOption(base::TrimSpace(rev))) return apperr::New("validation", "git.commit-detail", "invalid revision");
  auto d = git::ReadCommitDetail(c, (*found)->runner, rev, ignoreWhitespace);
  if (!d.ok()) return classify(c, "git.commit-detail", d.error());
  model::CommitDetail out;
  // Fills only the CommitInfo base part of out; the fields special to a detail follow one by one.
  static_cast<model::CommitInfo&>(out) = toCommitInfo(*d);
  out.Body = d->Body;
  out.Signature = d->Signature;
  out.Signer = d->Signer;
  for (const auto& f : d->Files) out.Files.push_back({f.Path, f.Status, f.Additions, f.Deletions, f.Binary});
  for (const auto& diff : d->Diffs) out.Diffs.push_back(toModelDiff(diff));
  return out;
}

Result<std::vector<model::ReflogEntry>> Git::Reflog(const ctx::Context& c, const std::string& id, int count) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  // The count is clamped first and then joined to its flag, so 20 is passed as the single argument
  // "-n20".
  auto out = (*found)->runner.Output(
      c, {"reflog", std::string(git::kReflogFormat), "-n" + std::to_string(git::clampReflogCount(count))});
  if (!out.ok()) return classify(c, "git.reflog", out.error());
  std::vector<model::ReflogEntry> list;
  for (const auto& e : git::ParseReflog(*out)) list.push_back({e.Hash, e.Short, e.Selector, e.Message, e.Time});
  return list;
}

}  // namespace fq::service
