// Tags: listing, release notes, create, delete, rename, and the tag pushes
// that pass the push gate.
#include "base/text.h"
#include "git/refs.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {


// Callers pass text that is already trimmed, so a hit means a blank, tab or line break inside the
// name, such as "v 1".
bool holdsSpace(std::string_view s) { return s.find_first_of(" \t\r\n") != std::string_view::npos; }

model::Tag toModelTag(const git::Tag& t) {
  model::Tag out;
  out.Name = t.Name;
  out.Target = t.Target;
  out.Object = t.Object;
  out.Message = t.Message;
  out.Tagger = t.Tagger;
  out.Annotated = t.Annotated;
  // The git layer gives whole seconds since the epoch, so 0 becomes the epoch itself rather than
  // an unset time.
  out.Time = std::chrono::system_clock::time_point(std::chrono::seconds(t.Time));
  return out;
}

}  // namespace

// Reads without taking the repository's write mutex, so a listing does not wait for a running tag
// change. Either the complete list or a classified error comes back; an empty list is a success.
Result<std::vector<model::Tag>> Git::Tags(const ctx::Context& c, const std::string& id) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  auto list = git::Tags(c, (*found)->runner);
  if (!list.ok()) return classify(c, "git.tags", list.error());
  std::vector<model::Tag> out;
  out.reserve(list->size());
  for (const git::Tag& t : *list) out.push_back(toModelTag(t));
  return out;
}

// Builds the notes from the commits between the nearest earlier tag and the revision. With
// revision "v2.0" and an earlier tag "v1.0", the range is "v1.0..v2.0"; with no earlier tag it is
// just "v2.0", which means all history reachable from it.
Result<std::string> Git::ReleaseNotes(const ctx::Context& c, const std::string& id, const std::string& revision) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  std::string rev = base::TrimSpaceCopy(revision);
  if (rev.empty()) rev = "HEAD";
  // The revision becomes part of two git argument lists, so text that could be taken for an option
  // is refused before either command runs.
  if (looksLikeOption(rev)) return apperr::New("validation", "git.release-notes", "invalid revision");
  // From the parent on, so a tag on the revision itself is not its own start.
  auto prev = st.runner.Output(c, {"describe", "--tags", "--abbrev=0", rev + "^"});
  // A failed describe is not an error here: a root commit has no parent and a young repository may
  // have no tag. A revision that does not exist fails here too, and is then reported by the log
  // call below.
  const std::string previous = prev.ok() ? base::TrimSpaceCopy(*prev) : std::string();
  const std::string range = previous.empty() ? rev : previous + ".." + rev;
  // Merges are filtered out before the limit counts, so up to 500 ordinary commits are listed, one
  // line each: the subject and the short hash in brackets.
  auto out = st.runner.Output(c, {"log", "--no-merges", "-n", "500", "--pretty=format:- %s (%h)", range});
  if (!out.ok()) return classify(c, "git.release-notes", out.error());
  return base::TrimSpaceCopy(*out);
}

// One entry for both creation and deletion, chosen by req.Delete. The target, message and signing
// flags matter only for a creation, which is why their checks are skipped for a delete.
Err Git::Tag(const ctx::Context& c, const model::TagRequest& req) {
  auto found = state(req.RepoID);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string name = base::TrimSpaceCopy(req.Name);
  if (name.empty()) return apperr::New("validation", "git.tag", "tag name is required");
  if (looksLikeOption(name)) return apperr::New("validation", "git.tag", "invalid tag name");
  if (!req.Delete && looksLikeOption(base::TrimSpaceCopy(req.Target))) {
    return apperr::New("validation", "git.tag", "invalid revision");
  }
  // Held until return, so the git command cannot interleave with another change that takes the
  // same mutex.
  std::lock_guard lock(st.write);
  if (req.Delete) return classify(c, "git.tag.delete", st.runner.RunOK(c, {"tag", "-d", name}));
  if (req.Sign && base::TrimSpaceCopy(req.Message).empty()) {
    return apperr::New("validation", "git.tag.create", "signed tags need a message");
  }
  return classify(c, "git.tag.create",
                  git::CreateTag(c, st.runner, name, req.Target, req.Message, req.Annotated, req.Sign));
}

// Renames by creating the new tag and then deleting the old one. The order matters: if the
// creation fails the old tag is still there, and if the deletion fails both names exist and the
// error is returned.
Err Git::RenameTag(const ctx::Context& c, const std::string& id, const std::string& rawOld,
                   const std::string& rawNew) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string from = base::TrimSpaceCopy(rawOld), to = base::TrimSpaceCopy(rawNew);
  if (from.empty() || to.empty()) return apperr::New("validation", "git.tag.rename", "tag names are required");
  // Only the new name is checked for inner whitespace, because the old one has to match an
  // existing tag exactly anyway.
  if (looksLikeOption(from) || looksLikeOption(to) || holdsSpace(to)) {
    return apperr::New("validation", "git.tag.rename", "invalid tag name");
  }
  // Names equal after trimming succeed without a git command. Going on would try to create a tag
  // that already exists and then delete it.
  if (from == to) return nullptr;
  std::lock_guard lock(st.write);
  // Listed under the lock, so no other holder of the mutex can move or delete the tag between this
  // lookup and the creation.
  auto list = git::Tags(c, st.runner);
  if (!list.ok()) return classify(c, "git.tag.rename", list.error());
  // Points into the vector owned by list, which must stay alive and unchanged until the new tag
  // has been created.
  const git::Tag* old = nullptr;
  for (const auto& t : *list) {
    if (t.Name == from) old = &t;
  }
  if (!old) return apperr::New("validation", "git.tag.rename", "tag does not exist");
  if (old->Annotated) {
    // A plain annotated copy: the signature cannot move to a new name, and
    // the tagger and date become the current ones.
    auto message = git::TagMessage(c, st.runner, from);
    if (!message.ok()) return classify(c, "git.tag.rename", message.error());
    if (Err e = git::CreateAnnotatedTag(c, st.runner, to, old->Target, *message)) {
      return classify(c, "git.tag.rename", e);
    }
  } else if (Err e = git::CreateTag(c, st.runner, to, old->Target, "", false, false)) {
    return classify(c, "git.tag.rename", e);
  }
  if (Err e = git::DeleteTag(c, st.runner, from)) return classify(c, "git.tag.rename", e);
  logger_.Info("tag renamed", {{"from", from}, {"to", to}});
  return nullptr;
}

// The gate decides first, without the write lock; the lock is then taken and the approved tip is
// compared again. Without that second check, a tag moved between the two steps would be pushed on
// an approval given for something else.
Err Git::PushTag(const ctx::Context& c, const std::string& id, const std::string& rawTag, const std::string& rawRemote,
                 const model::PushApproval& approval) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string tag = base::TrimSpaceCopy(rawTag);
  if (tag.empty()) return apperr::New("validation", "git.tag.push", "missing tag");
  std::string remote = base::TrimSpaceCopy(rawRemote);
  if (remote.empty()) remote = "origin";
  model::PushTarget target;
  target.Kind = "tag";
  target.Remote = remote;
  target.Tag = tag;
  auto verdict = gate(c, st, id, approval.Token, target);
  if (!verdict.ok()) return verdict.error();
  std::lock_guard lock(st.write);
  if (Err e = pushTipStillApproved(c, st, *verdict)) return e;
  // Remote and tag come from the verdict, not from the local strings, so the push names exactly
  // what the gate approved.
  return classify(c, "git.tag.push", git::PushTag(c, st.runner, verdict->Target.Remote, verdict->Target.Tag));
}

Err Git::PushAllTags(const ctx::Context& c, const std::string& id, const std::string& rawRemote,
                     const model::PushApproval& approval) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string remote = base::TrimSpaceCopy(rawRemote);
  // Unlike the single tag push, a blank remote is refused here instead of falling back to
  // "origin".
  if (remote.empty()) return apperr::New("validation", "git.tag.push-all", "missing remote");
  model::PushTarget target;
  target.Kind = "tags";
  target.Remote = remote;
  auto verdict = gate(c, st, id, approval.Token, target);
  if (!verdict.ok()) return verdict.error();
  std::lock_guard lock(st.write);
  // The approval holds a fingerprint of every local tag: a tag made or moved
  // since then is not what was scanned.
  if (Err e = pushTipStillApproved(c, st, *verdict)) return e;
  return classify(c, "git.tag.push-all", git::PushAllTags(c, st.runner, verdict->Target.Remote));
}

Err Git::DeleteRemoteTag(const ctx::Context& c, const std::string& id, const std::string& rawTag,
                         const std::string& rawRemote) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string tag = base::TrimSpaceCopy(rawTag);
  if (tag.empty()) return apperr::New("validation", "git.tag.push-delete", "missing tag");
  std::string remote = base::TrimSpaceCopy(rawRemote);
  if (remote.empty()) remote = "origin";
  if (looksLikeOption(remote)) return apperr::New("validation", "git.tag.push-delete", "invalid remote name");
  std::lock_guard lock(st.write);
  // Logged only once git has reported success, so the log line stands for a completed deletion.
  if (Err e = git::DeleteRemoteTag(c, st.runner, remote, tag)) return classify(c, "git.tag.push-delete", e);
  logger_.Info("remote tag deleted", {{"remote", remote}, {"tag", tag}});
  return nullptr;
}

}  // namespace fq::service
