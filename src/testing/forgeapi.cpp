// The published REST descriptions of the four forges, cut down to the routes
// the forge client uses, and the check the fake forge runs against them.
#include "testing/forgeapi.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace fq::testing {

namespace {

// A path pattern's segments: "{}" is any one segment, "{*}" one or more.
std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    // Empty segments are dropped, so a leading, doubled or trailing slash makes no difference:
    // "/repos//o/r/" gives "repos", "o", "r".
    if (end > at) out.emplace_back(path.substr(at, end - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return out;
}

// Walks both lists side by side, the path from segment `from` on. Literals compare exactly, and
// both sides must run out together, so "/repos/{}/{}" does not take "/repos/o/r/pulls".
bool matchFrom(const std::vector<std::string>& pattern, const std::vector<std::string>& path, size_t from) {
  size_t i = from;
  for (size_t k = 0; k < pattern.size(); ++k) {
    // "{*}" takes everything left, so it works only as the pattern's last segment and needs at
    // least one segment to take. That lets a branch name with slashes, as in "git/refs/heads/a/b",
    // fit the route that deletes refs.
    if (pattern[k] == "{*}") return i < path.size() && k + 1 == pattern.size();
    if (i >= path.size()) return false;
    if (pattern[k] != "{}" && pattern[k] != path[i]) return false;
    ++i;
  }
  return i == path.size();
}

// The base address's own prefix ("/api/v3", "/2.0" …) comes before the
// described path, so the pattern may begin at any segment.
bool matchPath(const std::string& pattern, std::string_view path) {
  const auto p = segments(pattern);
  const auto s = segments(path);
  // For "/api/v3/repos/o/r" and "/repos/{}/{}" the tries from 0 and 1 fail on the literal "repos",
  // and the one from 2 reaches the path's end. A path without segments matches nothing.
  for (size_t from = 0; from < s.size(); ++from) {
    if (matchFrom(p, s, from)) return true;
  }
  return false;
}

// Turns one query name or value back into plain text: '+' becomes a space and "%2F" a slash. It
// must run after the query is split, so that an escaped '&' or '=' stays inside its value.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Checks one member against its route's list, for query and body alike; `where` only names the
// side in the message. An empty result means the member fits.
std::string checkField(const std::vector<Field>& fields, const std::string& name, const std::string& value,
                       const char* where) {
  auto f = std::find_if(fields.begin(), fields.end(), [&](const Field& x) { return x.Name == name; });
  if (f == fields.end()) return std::string(where) + " member \"" + name + "\" is not in the description";
  // An empty list lets any text by. A filled one compares exactly, case included: bitbucket takes
  // the state "OPEN" and refuses "open".
  if (!f->Values.empty() && std::find(f->Values.begin(), f->Values.end(), value) == f->Values.end())
    return std::string(where) + " member \"" + name + "\" does not take \"" + value + "\"";
  if (f->Max > 0) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // With Max 100, "1" and "100" pass, while "0", "101", "10x" and an empty value are refused;
    // for "10x" strtol stops at the x, so `end` is short of the terminator. A number too large for
    // long comes back as the largest long and fails the upper bound.
    if (value.empty() || *end != '\0' || n < 1 || n > f->Max)
      return std::string(where) + " member \"" + name + "\" must be 1.." + std::to_string(f->Max);
  }
  return {};
}

// Stands for "no members described": checkField then refuses whichever name is sent, while an
// empty body or "{}" still passes.
const std::vector<Field> kNoFields;

// Each row is method, path, query members and body members; a member is its name, allowed values
// and maximum. A name missing from its row is refused, so a new parameter in the client needs an
// entry here too.
ForgeDescription github() {
  const Field perPage{"per_page", {}, 100}, page{"page", {}, 0};
  const Field direction{"direction", {"asc", "desc"}, 0};
  return {{
      {"GET", "/repos/{}/{}/pulls",
       {{"state", {"open", "closed", "all"}, 0}, {"head", {}, 0}, {"base", {}, 0},
        {"sort", {"created", "updated", "popularity", "long-running"}, 0}, direction, perPage, page},
       kNoFields},
      {"GET", "/repos/{}/{}", {}, kNoFields},
      {"POST", "/repos/{}/{}/pulls", {},
       {{"title", {}, 0}, {"head", {}, 0}, {"head_repo", {}, 0}, {"base", {}, 0}, {"body", {}, 0},
        {"maintainer_can_modify", {}, 0}, {"draft", {}, 0}, {"issue", {}, 0}}},
      {"GET", "/repos/{}/{}/pulls/{}", {}, kNoFields},
      {"GET", "/repos/{}/{}/pulls/{}/commits", {perPage, page}, kNoFields},
      {"GET", "/repos/{}/{}/pulls/{}/comments",
       {{"sort", {"created", "updated"}, 0}, direction, {"since", {}, 0}, perPage, page}, kNoFields},
      {"GET", "/repos/{}/{}/commits/{}/check-runs",
       {{"check_name", {}, 0}, {"status", {"queued", "in_progress", "completed"}, 0},
        {"filter", {"latest", "all"}, 0}, perPage, page, {"app_id", {}, 0}},
       kNoFields},
      {"GET", "/repos/{}/{}/commits/{}/status", {perPage, page}, kNoFields},
      {"PUT", "/repos/{}/{}/pulls/{}/merge", {},
       {{"commit_title", {}, 0}, {"commit_message", {}, 0}, {"sha", {}, 0},
        {"merge_method", {"merge", "squash", "rebase"}, 0}}},
      {"DELETE", "/repos/{}/{}/git/refs/{*}", {}, kNoFields},
      {"POST", "/repos/{}/{}/pulls/{}/reviews", {},
       {{"commit_id", {}, 0}, {"body", {}, 0}, {"event", {"APPROVE", "REQUEST_CHANGES", "COMMENT"}, 0},
        {"comments", {}, 0}}},
  }};
}

// The words differ from GitHub's: an open request is "opened", `sort` holds the direction and
// `order_by` the column. A project is one path segment, so "group/project" has to arrive as
// "group%2Fproject"; the path is matched without unescaping, which keeps it whole.
ForgeDescription gitlab() {
  const Field perPage{"per_page", {}, 100}, page{"page", {}, 0};
  return {{
      {"GET", "/projects/{}/merge_requests",
       {{"state", {"opened", "closed", "locked", "merged", "all"}, 0},
        {"order_by", {"created_at", "updated_at", "title", "merged_at", "label_priority", "milestone_due",
                      "popularity", "priority"}, 0},
        {"sort", {"asc", "desc"}, 0}, {"source_branch", {}, 0}, {"target_branch", {}, 0}, perPage, page},
       kNoFields},
      {"GET", "/projects/{}", {}, kNoFields},
      {"POST", "/projects/{}/merge_requests", {},
       {{"title", {}, 0}, {"description", {}, 0}, {"source_branch", {}, 0}, {"target_branch", {}, 0},
        {"target_project_id", {}, 0}, {"assignee_id", {}, 0}, {"assignee_ids", {}, 0}, {"reviewer_ids", {}, 0},
        {"labels", {}, 0}, {"milestone_id", {}, 0}, {"remove_source_branch", {}, 0}, {"squash", {}, 0},
        {"allow_collaboration", {}, 0}}},
      {"GET", "/projects/{}/merge_requests/{}", {}, kNoFields},
      {"GET", "/projects/{}/merge_requests/{}/pipelines", {perPage, page}, kNoFields},
      {"GET", "/projects/{}/merge_requests/{}/commits", {perPage, page}, kNoFields},
      {"GET", "/projects/{}/merge_requests/{}/notes",
       {{"sort", {"asc", "desc"}, 0}, {"order_by", {"created_at", "updated_at"}, 0}, perPage, page}, kNoFields},
      {"PUT", "/projects/{}/merge_requests/{}/merge", {},
       {{"merge_commit_message", {}, 0}, {"squash_commit_message", {}, 0}, {"squash", {}, 0},
        {"should_remove_source_branch", {}, 0}, {"merge_when_pipeline_succeeds", {}, 0}, {"auto_merge", {}, 0},
        {"sha", {}, 0}}},
      {"POST", "/projects/{}/merge_requests/{}/notes", {},
       {{"body", {}, 0}, {"created_at", {}, 0}, {"internal", {}, 0}, {"merge_request_diff_head_sha", {}, 0}}},
      {"POST", "/projects/{}/merge_requests/{}/approve", {}, {{"sha", {}, 0}, {"approval_password", {}, 0}}},
  }};
}

// Close to GitHub's routes but with its own words: merging is a POST whose method goes in `Do`,
// and an approving review says "APPROVED" where GitHub takes "APPROVE". `limit` has no maximum
// here, so any page size passes.
ForgeDescription gitea() {
  const Field page{"page", {}, 0}, limit{"limit", {}, 0};
  return {{
      {"GET", "/repos/{}/{}/pulls",
       {{"state", {"open", "closed", "all"}, 0},
        {"sort", {"oldest", "recentupdate", "recentclose", "leastupdate", "mostcomment", "leastcomment", "priority"},
         0},
        {"milestone", {}, 0}, {"labels", {}, 0}, {"poster", {}, 0}, {"base_branch", {}, 0}, page, limit},
       kNoFields},
      {"GET", "/repos/{}/{}", {}, kNoFields},
      {"POST", "/repos/{}/{}/pulls", {},
       {{"head", {}, 0}, {"base", {}, 0}, {"title", {}, 0}, {"body", {}, 0}, {"assignee", {}, 0},
        {"assignees", {}, 0}, {"reviewers", {}, 0}, {"team_reviewers", {}, 0}, {"milestone", {}, 0},
        {"labels", {}, 0}, {"due_date", {}, 0}}},
      {"GET", "/repos/{}/{}/pulls/{}", {}, kNoFields},
      {"GET", "/repos/{}/{}/pulls/{}/commits", {page, limit, {"verification", {}, 0}, {"files", {}, 0}}, kNoFields},
      // The issue's own comment list has no pages: it answers every comment.
      {"GET", "/repos/{}/{}/issues/{}/comments", {{"since", {}, 0}, {"before", {}, 0}}, kNoFields},
      {"GET", "/repos/{}/{}/commits/{}/status", {page, limit}, kNoFields},
      {"POST", "/repos/{}/{}/pulls/{}/merge", {},
       {{"Do", {"merge", "rebase", "rebase-merge", "squash", "fast-forward-only", "manually-merged"}, 0},
        {"MergeCommitID", {}, 0}, {"MergeMessageField", {}, 0}, {"MergeTitleField", {}, 0},
        {"delete_branch_after_merge", {}, 0}, {"force_merge", {}, 0}, {"head_commit_id", {}, 0},
        {"merge_when_checks_succeed", {}, 0}}},
      {"POST", "/repos/{}/{}/pulls/{}/reviews", {},
       {{"body", {}, 0}, {"comments", {}, 0}, {"commit_id", {}, 0},
        {"event", {"APPROVED", "PENDING", "COMMENT", "REQUEST_CHANGES", "REQUEST_REVIEW"}, 0}}},
  }};
}

// The page size, `pagelen`, stops at 50 for the list of pull requests and at 100 on the other
// lists, so it cannot be one shared field like `page`.
ForgeDescription bitbucket() {
  const Field page{"page", {}, 0}, fields{"fields", {}, 0}, q{"q", {}, 0}, sort{"sort", {}, 0};
  return {{
      {"GET", "/repositories/{}/{}/pullrequests",
       {{"state", {"OPEN", "MERGED", "DECLINED", "SUPERSEDED"}, 0}, {"pagelen", {}, 50}, page, q, sort, fields},
       kNoFields},
      {"GET", "/repositories/{}/{}", {fields}, kNoFields},
      {"POST", "/repositories/{}/{}/pullrequests", {},
       {{"title", {}, 0}, {"description", {}, 0}, {"source", {}, 0}, {"destination", {}, 0}, {"reviewers", {}, 0},
        {"close_source_branch", {}, 0}, {"draft", {}, 0}}},
      {"GET", "/repositories/{}/{}/pullrequests/{}", {fields}, kNoFields},
      {"GET", "/repositories/{}/{}/pullrequests/{}/commits", {{"pagelen", {}, 100}, page, fields}, kNoFields},
      {"GET", "/repositories/{}/{}/pullrequests/{}/comments", {{"pagelen", {}, 100}, page, q, sort, fields},
       kNoFields},
      {"GET", "/repositories/{}/{}/commit/{}/statuses",
       {{"pagelen", {}, 100}, page, q, sort, {"refname", {}, 0}, fields}, kNoFields},
      {"POST", "/repositories/{}/{}/pullrequests/{}/merge", {},
       {{"type", {}, 0}, {"message", {}, 0}, {"close_source_branch", {}, 0},
        {"merge_strategy", {"merge_commit", "squash", "fast_forward", "squash_fast_forward", "rebase_fast_forward",
                            "rebase_merge"}, 0}}},
      {"POST", "/repositories/{}/{}/pullrequests/{}/comments", {},
       {{"content", {}, 0}, {"inline", {}, 0}, {"parent", {}, 0}}},
      {"POST", "/repositories/{}/{}/pullrequests/{}/approve", {}, kNoFields},
  }};
}

}  // namespace

const ForgeDescription& DescriptionOf(std::string_view provider) {
  // All four tables are built once, at the first call, and live until the program ends, so a
  // caller may keep the reference.
  static const ForgeDescription gh = github(), gl = gitlab(), gt = gitea(), bb = bitbucket();
  // With no routes, Refusal turns down every request for an unknown provider.
  static const ForgeDescription none;
  if (provider == "github") return gh;
  if (provider == "gitlab") return gl;
  if (provider == "gitea") return gt;
  if (provider == "bitbucket") return bb;
  return none;
}

// Checks the route, then the query from left to right, then the body, and returns the first
// complaint. Only what is sent is judged; no member is required.
std::string ForgeDescription::Refusal(std::string_view method, std::string_view target, std::string_view body) const {
  const size_t qmark = target.find('?');
  const std::string_view path = target.substr(0, qmark);
  const std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
  const Route* route = nullptr;
  for (const Route& r : Routes) {
    // The first row that fits wins, so if two patterns could take one path, the earlier row's
    // lists apply.
    if (r.Method == method && matchPath(r.Path, path)) {
      route = &r;
      break;
    }
  }
  if (!route) return std::string(method) + " " + std::string(path) + " is not in the description";
  std::vector<std::string> seen;
  size_t at = 0;
  // `at` may equal the size: after a trailing '&' one more round reads an empty name, which no
  // table holds, so "state=open&" is refused. A missing query or a bare '?' skips the loop.
  while (!query.empty() && at <= query.size()) {
    const size_t amp = query.find('&', at);
    const std::string_view pair = query.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
    const size_t eq = pair.find('=');
    // A pair without '=' is all name, since substr takes npos as the rest, and its value is empty.
    // Only the first '=' splits, so "q=a=b" gives `q` the value "a=b".
    const std::string name = unescape(pair.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? "" : unescape(pair.substr(eq + 1));
    // Names are compared after unescaping, so one name spelled two ways still counts as repeated.
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return "query member \"" + name + "\" is repeated";
    seen.push_back(name);
    if (std::string why = checkField(route->Query, name, value, "query"); !why.empty()) return why;
    if (amp == std::string_view::npos) break;
    at = amp + 1;
  }
  if (body.empty()) return {};
  // With exceptions off, text that does not parse gives a discarded value, which is not an object
  // either, so one test covers both.
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return "body is not a JSON object";
  for (const auto& [name, v] : doc.items()) {
    // Strings are taken bare, as dump would put quotes around them and "squash" would never equal
    // an allowed value. Other types go as JSON text, so true becomes "true"; of a nested object
    // only the outer name is looked up.
    const std::string value = v.is_string() ? v.get<std::string>() : v.dump();
    if (std::string why = checkField(route->Body, name, value, "body"); !why.empty()) return why;
  }
  return {};
}

}  // namespace fq::testing
