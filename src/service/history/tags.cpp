// Tags: listing, release notes, create, delete, rename, and the tag pushes
// that pass the push gate.
#include "base/text.h"
#include "git/log.h"
#include "git/refs.h"
#include "git/refvalues.h"
#include "git/revisions.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/recovery/snapshots.h"
#include "service/sync/sync.h"

namespace fq::service {

namespace {


bool holdsSpace(std::string_view s) { return s.find_first_of(" \t\r\n") != std::string_view::npos; }

}  // namespace

Result<std::vector<model::Tag>> HistoryArea::Tags(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  auto list = git::Tags(c, held->st().runner);
  if (!list.ok()) return classify(c, "git.tags", list.error());
  return list;
}

Result<std::string> HistoryArea::ReleaseNotes(const ctx::Context& c, const std::string& id, const std::string& revision) {
  std::string rev = revision;
  auto held = begin(id, "git.release-notes", {{rev, "invalid revision"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (rev.empty()) rev = "HEAD";
  // From the parent on, so a tag on the revision itself is not its own start.
  auto prev = git::NearestTag(c, st.runner, rev + "^");
  const std::string previous = prev.ok() ? *prev : std::string();
  const std::string range = previous.empty() ? rev : previous + ".." + rev;
  auto out = git::SubjectList(c, st.runner, range);
  if (!out.ok()) return classify(c, "git.release-notes", out.error());
  return out;
}

Err HistoryArea::Tag(const ctx::Context& c, const model::TagRequest& req) {
  std::string name = req.Name;
  // Only checked: git receives the target as the caller gave it.
  std::string target = req.Delete ? std::string() : req.Target;
  auto held = begin(req.RepoID, "git.tag",
                    {{name, "invalid tag name", "tag name is required"}, {target, "invalid revision"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (req.Delete) return deleteTag(c, st, req.RepoID, name);
  if (req.Sign && base::TrimSpaceCopy(req.Message).empty()) {
    return apperr::New(apperr::Kind::Validation, "git.tag.create", "signed tags need a message");
  }
  return classify(c, "git.tag.create",
                  git::CreateTag(c, st.runner, name, req.Target, req.Message, req.Annotated, req.Sign));
}

// The tag's ref is recorded first and kept from gc: an annotated tag's object
// and message are held by nothing else, and git cannot tell which tags a
// remote still has. The ref goes only at the value recorded.
Err HistoryArea::deleteTag(const ctx::Context& c, repoState& st, const std::string& id, const std::string& name) {
  constexpr std::string_view op = "git.tag.delete";
  const std::string ref = "refs/tags/" + name;
  auto oid = git::VerifyRevision(c, st.runner, ref, {.quiet = true});
  if (!oid.ok() || oid->empty()) return apperr::New(apperr::Kind::Validation, op, "tag does not exist");
  auto* store = recoveryStore();
  if (!store) return apperr::New(apperr::Kind::NotConfigured, op, "no snapshot store");
  const std::vector<git::RefValue> doomed = {{ref, *oid}};
  auto snap = store->snapshotRemovedRefs(c, st, id, "delete-tag", name, doomed);
  if (!snap.ok()) return snap.error();
  if (Err e = git::DeleteRefsAt(c, st.runner, doomed)) {
    // A ref transaction that failed or died part-way (packed-refs rewritten,
    // the loose ref not yet) may have taken the tag all the same: the
    // snapshot goes only once the tag is read back where it was.
    return store->endFailedRefRemoval(c, st.runner, id, snap->ID, doomed, op, "the tag is gone", "it",
                                      classify(c, op, e));
  }
  logger_.Info("tag deleted", {{"tag", name}});
  return nullptr;
}

Err HistoryArea::RenameTag(const ctx::Context& c, const std::string& id, const std::string& rawOld,
                   const std::string& rawNew) {
  std::string from = rawOld, to = rawNew;
  auto held = begin(id, "git.tag.rename",
                    {{from, "invalid tag name", "tag names are required"},
                     {to, "invalid tag name", "tag names are required"}},
                    opLock::none);
  if (!held.ok()) return held.error();
  if (holdsSpace(to)) return apperr::New(apperr::Kind::Validation, "git.tag.rename", "invalid tag name");
  if (from == to) return nullptr;
  held->lockWrite();
  repoState& st = held->st();
  auto list = git::Tags(c, st.runner);
  if (!list.ok()) return classify(c, "git.tag.rename", list.error());
  const git::Tag* old = nullptr;
  for (const auto& t : *list) {
    if (t.Name == from) old = &t;
  }
  if (!old) return apperr::New(apperr::Kind::Validation, "git.tag.rename", "tag does not exist");
  if (old->Annotated) {
    // The same message, tagger and date on an unsigned copy: a signature
    // covers the old name and cannot move to the new one.
    auto object = git::ReadTagObject(c, st.runner, from);
    if (!object.ok()) return classify(c, "git.tag.rename", object.error());
    if (Err e = git::CopyAnnotatedTag(c, st.runner, to, *object)) return classify(c, "git.tag.rename", e);
  } else if (Err e = git::CopyLightweightTag(c, st.runner, to, old->Object)) {
    return classify(c, "git.tag.rename", e);
  }
  if (Err e = git::DeleteTag(c, st.runner, from)) return classify(c, "git.tag.rename", e);
  logger_.Info("tag renamed", {{"from", from}, {"to", to}});
  return nullptr;
}

Err Sync::PushTag(const ctx::Context& c, const std::string& id, const std::string& rawTag, const std::string& rawRemote,
                 const model::PushApproval& approval) {
  std::string tag = rawTag, remote = rawRemote;
  auto held = begin(id, "git.tag.push", {{tag, {}, "missing tag"}, {remote, {}}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  model::PushTarget target;
  target.Kind = "tag";
  target.Remote = remote;
  target.Tag = tag;
  auto verdict = gate(c, st, id, approval.Token, target);
  if (!verdict.ok()) return verdict.error();
  held->lockWrite();
  if (Err e = pushTipStillApproved(c, st, *verdict)) return e;
  return classify(c, "git.tag.push", git::PushTag(c, st.runner, verdict->Target.Remote, verdict->Target.Tag));
}

Err Sync::PushAllTags(const ctx::Context& c, const std::string& id, const std::string& rawRemote,
                     const model::PushApproval& approval) {
  std::string remote = rawRemote;
  auto held = begin(id, "git.tag.push-all", {{remote, {}, "missing remote"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  model::PushTarget target;
  target.Kind = "tags";
  target.Remote = remote;
  auto verdict = gate(c, st, id, approval.Token, target);
  if (!verdict.ok()) return verdict.error();
  held->lockWrite();
  // The approval holds a fingerprint of every local tag: a tag made or moved
  // since then is not what was scanned.
  if (Err e = pushTipStillApproved(c, st, *verdict)) return e;
  return classify(c, "git.tag.push-all", git::PushAllTags(c, st.runner, verdict->Target.Remote));
}

Err Sync::DeleteRemoteTag(const ctx::Context& c, const std::string& id, const std::string& rawTag,
                         const std::string& rawRemote) {
  std::string tag = rawTag, remote = rawRemote;
  auto held = begin(id, "git.tag.push-delete", {{tag, {}, "missing tag"}, {remote, "invalid remote name"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (remote.empty()) remote = "origin";
  if (Err e = git::DeleteRemoteTag(c, st.runner, remote, tag)) return classify(c, "git.tag.push-delete", e);
  logger_.Info("remote tag deleted", {{"remote", remote}, {"tag", tag}});
  return nullptr;
}

}  // namespace fq::service
