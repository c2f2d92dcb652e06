// Typed, lenient reads of forge answers and the pull-request records of every
// provider.
#include "forge/decode.h"

#include "base/text.h"

namespace fq::forge {

namespace {

// Reads parsed forge JSON through Dec and turns it into a pullRecord, then into the
// provider-neutral PullRequest. Dec keeps the first type error, and its member readers hand back
// empty values from then on, so decoders read straight through without testing each step. The
// caller must check err() before using a record, because a failed decode still returns one that is
// partly filled. decodePull picks member names by provider, and pullRequestFrom works on its
// record alone.
const JSON& emptyObject() {
  static const JSON v = JSON::object();
  return v;
}
// Static, so the reference that arr() and asArray() pass on stays valid after they return; a loop
// over it runs zero times.
const JSON& emptyArray() {
  static const JSON v = JSON::array();
  return v;
}

}  // namespace

// Later errors are dropped, so the message names the member that failed first. A number under
// "title" gives: member "title" is not a string.
void Dec::fail(const char* key, const char* want) {
  if (err_) return;
  err_ = NewError(std::string("member \"") + key + "\" is not " + want);
}

// The gate for the typed readers: an earlier error, a parent that is no object, a missing key and
// a null all come back as nullptr. The pointer leads into o and lives only as long as it.
const JSON* Dec::member(const JSON& o, const char* key) {
  if (err_ || !o.is_object()) return nullptr;
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

// Looks at the JSON directly because member() treats null and missing alike. It ignores any
// recorded error.
bool Dec::isNull(const JSON& o, const char* key) {
  if (!o.is_object()) return false;
  auto it = o.find(key);
  return it != o.end() && it->is_null();
}

std::string Dec::str(const JSON& o, const char* key) {
  const JSON* v = member(o, key);
  if (!v) return {};
  if (!v->is_string()) {
    fail(key, "a string");
    return {};
  }
  return v->get<std::string>();
}

int64_t Dec::integer(const JSON& o, const char* key) {
  const JSON* v = member(o, key);
  if (!v) return 0;
  // Only JSON integers pass: 7 is accepted, while 7.0 and "7" fail the answer.
  if (!v->is_number_integer()) {
    fail(key, "an integer");
    return 0;
  }
  return v->get<int64_t>();
}

bool Dec::boolean(const JSON& o, const char* key) { return optBool(o, key).value_or(false); }

// An empty result covers missing, null and wrong type; only the last records an error.
std::optional<bool> Dec::optBool(const JSON& o, const char* key) {
  const JSON* v = member(o, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    fail(key, "a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

Time Dec::time(const JSON& o, const char* key) {
  const JSON* v = member(o, key);
  if (!v) return {};
  if (!v->is_string()) {
    fail(key, "a time");
    return {};
  }
  auto t = base::ParseRFC3339(v->get<std::string>());
  if (!t) {
    fail(key, "an RFC 3339 time");
    return {};
  }
  return *t;
}

// Falling back to an empty object lets calls be chained: without "author", d.str(d.obj(v,
// "author"), "username") gives "" and no error. Otherwise the reference points into o, which must
// outlive it.
const JSON& Dec::obj(const JSON& o, const char* key) {
  const JSON* v = member(o, key);
  if (!v) return emptyObject();
  if (!v->is_object()) {
    fail(key, "an object");
    return emptyObject();
  }
  return *v;
}

const JSON& Dec::arr(const JSON& o, const char* key) {
  const JSON* v = member(o, key);
  if (!v) return emptyArray();
  if (!v->is_array()) {
    fail(key, "an array");
    return emptyArray();
  }
  return *v;
}

// A null answer counts as an empty list. There is no key to name here, so the error speaks of the
// whole answer.
const JSON& Dec::asArray(const JSON& v) {
  if (v.is_null()) return emptyArray();
  if (!v.is_array()) {
    if (!err_) err_ = NewError("answer is not an array");
    return emptyArray();
  }
  return v;
}

const JSON& Dec::asObject(const JSON& v) {
  if (v.is_null()) return emptyObject();
  if (!v.is_object()) {
    if (!err_) err_ = NewError("answer is not an object");
    return emptyObject();
  }
  return v;
}

std::optional<pipelineRecord> decodePipeline(Dec& d, const JSON& o, const char* key) {
  // Tested before obj(), which would turn a missing or null pipeline into an empty object and so
  // into a record with id 0. nullopt has to keep meaning that there is no pipeline.
  if (!o.is_object() || !o.contains(key) || o.at(key).is_null()) return std::nullopt;
  const JSON& p = d.obj(o, key);
  pipelineRecord r;
  r.id = d.integer(p, "id");
  r.status = d.str(p, "status");
  r.webURL = d.str(p, "web_url");
  return r;
}

// Any provider other than GitLab and Bitbucket falls through to the last branch. A null value
// gives a record with default fields and no error.
pullRecord decodePull(Dec& d, const JSON& value, std::string_view provider) {
  const JSON& v = d.asObject(value);
  pullRecord p;
  p.title = d.str(v, "title");
  p.state = d.str(v, "state");
  p.draft = d.boolean(v, "draft");
  if (provider == kGitLab) {
    // GitLab's "iid" is the number within the project, the one its merge request paths use; "id"
    // is global.
    p.number = d.integer(v, "iid");
    p.body = d.str(v, "description");
    p.wip = d.boolean(v, "work_in_progress");
    p.source = d.str(v, "source_branch");
    p.target = d.str(v, "target_branch");
    p.webURL = d.str(v, "web_url");
    p.headSHA = d.str(v, "sha");
    p.hasConflicts = d.boolean(v, "has_conflicts");
    p.mergeStatus = d.str(v, "merge_status");
    p.detailedMergeStatus = d.str(v, "detailed_merge_status");
    (void)d.str(v, "merge_error");
    p.createdAt = d.time(v, "created_at");
    p.updatedAt = d.time(v, "updated_at");
    p.author = d.str(d.obj(v, "author"), "username");
    p.headPipeline = decodePipeline(d, v, "head_pipeline");
    p.pipeline = decodePipeline(d, v, "pipeline");
    return p;
  }
  if (provider == kBitbucket) {
    p.number = d.integer(v, "id");
    p.body = d.str(v, "description");
    const JSON& author = d.obj(v, "author");
    p.author = d.str(author, "display_name");
    p.nickname = d.str(author, "nickname");
    const JSON& source = d.obj(v, "source");
    p.source = d.str(d.obj(source, "branch"), "name");
    p.headSHA = d.str(d.obj(source, "commit"), "hash");
    p.target = d.str(d.obj(d.obj(v, "destination"), "branch"), "name");
    p.webURL = d.str(d.obj(d.obj(v, "links"), "html"), "href");
    p.mergeCommitSHA = d.str(d.obj(v, "merge_commit"), "hash");
    p.createdAt = d.time(v, "created_on");
    p.updatedAt = d.time(v, "updated_on");
    return p;
  }
  // GitHub and Gitea share one shape.
  p.number = d.integer(v, "number");
  p.body = d.str(v, "body");
  p.merged = d.boolean(v, "merged");
  // Kept optional so that the merge state can tell "not known yet" (null or missing) from a
  // definite false.
  p.mergeable = d.optBool(v, "mergeable");
  if (provider == kGitHub) p.mergeableState = d.str(v, "mergeable_state");
  if (provider == kGitea) p.mergeCommitSHA = d.str(v, "merge_commit_sha");
  p.webURL = d.str(v, "html_url");
  p.createdAt = d.time(v, "created_at");
  p.updatedAt = d.time(v, "updated_at");
  p.author = d.str(d.obj(v, "user"), "login");
  const JSON& head = d.obj(v, "head");
  p.source = d.str(head, "ref");
  p.headSHA = d.str(head, "sha");
  // Null is tested first because contains() is also true for a null member. A missing "repo" sets
  // neither field.
  if (Dec::isNull(head, "repo")) {
    p.headRepoNull = true;
  } else if (head.is_object() && head.contains("repo")) {
    const JSON& repo = d.obj(head, "repo");
    if (repo.is_object() && repo.contains("full_name")) p.headRepo = d.str(repo, "full_name");
  }
  p.target = d.str(d.obj(v, "base"), "ref");
  return p;
}

std::string bitbucketAuthorOf(const pullRecord& p) {
  // A display name of only spaces counts as empty and gives way to the nickname; if both are blank
  // the author is "".
  std::string name(base::TrimSpace(p.author));
  if (name.empty()) name = std::string(base::TrimSpace(p.nickname));
  return name;
}

PullRequest pullRequestFrom(const pullRecord& p, std::string_view provider, bool fromList) {
  PullRequest out;
  out.Number = p.number;
  out.Title = p.title;
  out.Author = provider == kBitbucket ? bitbucketAuthorOf(p) : p.author;
  out.State = normalizeState(p.state);
  out.Draft = p.draft || p.wip || draftTitle(p.title);
  out.Source = p.source;
  out.Target = p.target;
  out.URL = safeWebURL(p.webURL);
  out.HeadSHA = p.headSHA;
  out.UpdatedAt = p.updatedAt;
  if (provider == kGitLab) {
    // "pipeline" stands in only for list answers without a head pipeline. With fromList false, a
    // missing head pipeline is passed on as nullopt.
    out.Checks = gitlabPipelineChecks(fromList && !p.headPipeline ? p.pipeline : p.headPipeline);
  }
  return out;
}

}  // namespace fq::forge
