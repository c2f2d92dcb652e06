// Commits, recent commit messages, the commit message template and the message a squash merge left.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "git/commits.h"
#include "git/diff.h"
#include "git/index.h"
#include "git/log.h"
#include "service/core/classify.h"
#include "service/changes/changes.h"
#include "service/core/git.h"
#include "service/core/revs.h"

namespace fq::service {

namespace {

// Creates and amends commits and supplies texts a commit message can start from. Each Changes
// method here opens the repository with begin and works on the state it holds; Commit also takes
// the write lock, while the others just read. Commit runs its checks, the optional staging, the
// count of staged names and the git commit in that order, and an amend ends by handing its old
// base and tip to recordRewriteAfter.
constexpr size_t kTemplateCap = 65536;

// An empty value counts as missing. Commit calls this before StageAll, so a refusal here leaves
// the index as it was.
Err ensureCommitIdentity(const ctx::Context& c, repoState& st) {
  std::string name, email;
  const bool hasName = configValue(c, st, "user.name", &name);
  const bool hasEmail = configValue(c, st, "user.email", &email);
  if (!hasName || !hasEmail || name.empty() || email.empty()) {
    return apperr::New(apperr::Kind::GitIdentity, "git.commit", "missing user.name or user.email");
  }
  return nullptr;
}

// Git's own configuration wins when it says anything; then the settings.
void commitSigning(const ctx::Context& c, repoState& st, const config::GitSettings& gs, bool* sign, std::string* key) {
  std::string value;
  if (configValue(c, st, "commit.gpgsign", &value)) {
    *sign = configBool(value);
    // Any value in git's configuration decides, even a false against a CommitSign of true, and the
    // key from the settings is then left out too.
    key->clear();
    return;
  }
  *sign = gs.CommitSign;
  *key = gs.SigningKey;
}

}  // namespace

void Git::recordRewriteAfter(const ctx::Context& c, repoState& st, const std::string& kind, const std::string& oldBase,
                             const std::string& oldTip, const std::string& newBase) {
  if (!deps_.rewrites || !st.hasGit() || oldBase.empty() || oldTip.empty()) return;
  const std::string newTip = rewriteRev(c, st, "HEAD");
  if (newTip.empty() || newTip == oldTip) return;
  // An empty newBase means the base did not move, as in an amend, so oldBase is recorded for both.
  // The rewrite has already happened, so a failed record is just logged.
  if (Err e = deps_.rewrites->Record(c, st.workDir, kind, oldBase, oldTip, newBase.empty() ? oldBase : newBase,
                                     newTip)) {
    logger_.Warn("rewrite record failed", {{"kind", kind}, {"err", e}});
  }
}

Result<model::Commit> Changes::Commit(const ctx::Context& c, const model::CommitRequest& req) {
  auto held = begin(req.RepoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string message(base::TrimSpace(req.Message));
  if (message.empty()) return apperr::New(apperr::Kind::Validation, "git.commit", "commit message is required");
  held->lockWrite();

  std::string oldTip, oldBase;
  if (req.Amend) {
    // Read before the commit, because the amend moves HEAD away from the old tip.
    oldTip = rewriteRev(c, st, "HEAD");
    if (!oldTip.empty()) oldBase = rewriteRev(c, st, oldTip + "^");
  }
  if (Err e = ensureCommitIdentity(c, st)) return e;
  if (req.StageAll) {
    if (Err e = git::StageAll(c, st.runner)) return classify(c, "git.commit.stage", e);
  }
  auto staged = git::StagedNames(c, st.runner);
  if (!staged.ok()) return classify(c, "git.commit.check", staged.error());
  // Counted before the commit, which takes these changes out of the staged set.
  const int files = countRecords(*staged);
  if (files == 0 && !req.Amend) return apperr::New(apperr::Kind::Validation, "git.commit", "nothing staged");

  git::CommitOptions opts;
  opts.Amend = req.Amend;
  opts.Signoff = req.Signoff;
  opts.NoVerify = req.NoVerify;
  commitSigning(c, st, settings().Git, &opts.Sign, &opts.SigningKey);
  // An amend that keeps HEAD's message keeps its bytes: git's cleanup would
  // drop its comment-like lines and trailing blanks.
  std::string body = message + "\n";
  if (req.Amend && !oldTip.empty()) {
    // Compared trimmed because message is trimmed: a stored "Fix\n\n# note\n" matches "Fix\n\n#
    // note" and goes back byte for byte. An edited message, or a failed read, keeps the body built
    // above.
    if (auto kept = git::StoredCommitMessage(c, st.runner, oldTip); kept.ok() && base::TrimSpace(*kept) == message) {
      body = *kept;
      opts.Verbatim = true;
    }
  }
  auto made = git::Commit(c, st.runner, body, opts);
  if (!made.ok()) return classify(c, "git.commit", made.error());

  model::Commit out;
  out.Hash = made->Hash;
  out.Short = made->Short;
  out.Subject = message.substr(0, message.find('\n'));
  out.Files = files;
  if (req.Amend) {
    out.Amended = oldTip;
    // The amend's own staged count is often 0 (a reworded message); what the
    // user made is the amended commit, so count its files.
    auto changed = git::CommitChangedNames(c, st.runner, "HEAD");
    // If this read fails the staged count stays; the commit already exists, so no error is
    // returned.
    if (changed.ok()) out.Files = countRecords(*changed);
  }
  logger_.Info("commit created", {{"short", out.Short}, {"files", files}, {"amend", req.Amend}});
  if (req.Amend) recordRewriteAfter(c, st, "amend", oldBase, oldTip, "");
  return out;
}

Result<std::vector<std::string>> Changes::RecentMessages(const ctx::Context& c, const std::string& id, int count) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<std::string>{};
  // A count outside 1 to 20 becomes 20, so 0 and 50 both ask for 20 while 5 stays 5.
  auto msgs = git::RecentMessages(c, st.runner, count >= 1 && count <= 20 ? count : 20);
  if (!msgs.ok()) return classify(c, "git.recent-messages", msgs.error());
  return *msgs;
}

Result<std::string> Changes::CommitTemplate(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::string();
  std::string value;
  if (!configValue(c, st, "commit.template", &value) || value.empty()) return std::string();
  if (base::HasPrefix(value, "~/")) {
    if (const char* home = std::getenv("HOME"); home && *home) value = std::string(home) + "/" + value.substr(2);
  }
  // The check above ruled out an empty value, so front is valid. A relative docs/msg.txt is read
  // from the repository's root, not the process's current directory.
  if (value.front() != '/') value = st.repo.Root + "/" + value;
  std::ifstream in(value, std::ios::binary);
  if (!in) return apperr::New(apperr::Kind::Validation, "git.commit-template", "", NewError("open " + value + ": cannot read"));
  std::string content(kTemplateCap, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file shorter than the cap sets eof and fail but not bad, so that normal case passes. gcount
  // then trims the zero-filled buffer to the bytes read; a longer file is cut at 65536 bytes.
  if (in.bad()) return apperr::New(apperr::Kind::Validation, "git.commit-template", "", NewError("read " + value + ": failed"));
  content.resize(static_cast<size_t>(in.gcount()));
  return content;
}

Result<std::string> Changes::AmendMessage(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit() || rewriteRev(c, st, "HEAD").empty()) return std::string();
  // Commit compares against the same stored message, so handing this text back unedited takes its
  // verbatim path.
  auto msg = git::StoredCommitMessage(c, st.runner, "HEAD");
  if (!msg.ok()) return classify(c, "git.amend-message", msg.error());
  return *msg;
}

Result<std::string> Changes::SquashMessage(const ctx::Context&, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::string();
  // A worktree's squash is written to its own git folder, which GitDir names.
  const std::string path = st.repo.GitDir + "/SQUASH_MSG";
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty answer here, while CommitTemplate reports an error
  // because its file was configured by name.
  if (!in) return std::string();
  std::string content(kTemplateCap, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return apperr::New(apperr::Kind::IO, "git.squash-message", "", NewError("read " + path + ": failed"));
  content.resize(static_cast<size_t>(in.gcount()));
  return content;
}

}  // namespace fq::service
