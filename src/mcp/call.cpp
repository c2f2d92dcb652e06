// Tool dispatch and the eight read tools of the automation handler.
#include "base/json.h"
#include "base/text.h"
#include "mcp/handler.h"
#include "mcp/internal.h"

namespace fq::mcp {

namespace {

using json = nlohmann::ordered_json;


// Leaves the key out when the value is empty, so clients must treat a missing key as "none".
void putIfText(json& o, const char* key, const std::string& v) {
  if (!v.empty()) o[key] = v;
}
void putIfList(json& o, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) o[key] = v;
}

// Sends the output, halving its list while the encoding is over the limit.
ToolResult halving(json out, const char* listKey, const char* op) {
  // Each round encodes the whole object again and drops the back half of the list, keeping the
  // first entries: 100 rows become 50, then 25. A single row that is too large goes as well, since
  // 1 / 2 is 0, so the loop ends at an empty list at the latest.
  while (!out[listKey].empty()) {
    std::string text = base::MarshalJSON(out);
    if (text.size() <= kOutputLimit) return {std::move(text), false};
    out["truncated"] = true;
    json& list = out[listKey];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2), list.end());
  }
  (void)op;  // the writer cannot fail on values built here
  // Reached with an empty list, either because there was nothing to list or because not even one
  // row fitted; "truncated" tells the two apart when the source had not set it already.
  return jsonResult(out);
}

}  // namespace

// Decodes the call, then hands the raw arguments to the method for that tool name. Malformed
// parameters, a missing name and an unknown tool come back as RPCError; a tool's own failure is
// wrapped as a normal result that carries the error, so the client can read it.
std::pair<json, std::optional<RPCError>> Handler::callTool(const ctx::Context& c, std::string_view params) {
  std::string name;
  std::string args;
  bool hasArgs = false;
  {
    base::JValue root;
    Err err = base::ParseJSON(params, root);
    if (!err) {
      base::Decoder d;
      d.record(root, "callParams", "mcp.callParams",
               {
                   {"name", [&](const base::JValue& m) { d.text(m, name); }},
                   {"arguments",
                    [&](const base::JValue& m) {
                      hasArgs = true;
                      // Cuts the original bytes of the value out of `params` by its offsets, so
                      // that each tool decodes its arguments against its own field list.
                      args = std::string(params.substr(m.begin, m.end - m.begin));
                    }},
               });
      err = d.first;
    }
    if (err) return {json(), RPCError{-32602, "invalid tools/call params"}};
  }
  name = trimmed(name);
  if (name.empty()) return {json(), RPCError{-32602, "missing tool name"}};
  // A call without arguments reads as an empty object, so the tool's own checks report what is
  // missing instead of a parse error.
  if (!hasArgs) args = "{}";

  auto wrap = [](const ToolResult& r) { return std::pair<json, std::optional<RPCError>>{callToolResult(r), std::nullopt}; };
  // Checked once here, before dispatch, because the read tools use source_ without testing it.
  if (!source_) return wrap(toolError(apperr::New(apperr::Kind::MCP, "mcp.call", "no Git source")));

  // Limits the work done within this call. An approved action is not bound by it, as it runs under
  // its own context taken from life_.
  ctx::Context call = ctx::WithTimeout(c, timeout_);
  // Cancels the call's context on every way out, the early returns included.
  struct cancelOnExit {
    ctx::Context c;
    ~cancelOnExit() { c.Cancel(); }
  } guard{call};

  using Read = ToolResult (Handler::*)(const ctx::Context&, std::string_view);
  // Read tools run at once and share one signature, so adding one takes a method and a row here.
  // Mutating tools stay out of this table and are matched below, where they only file a request.
  static const std::map<std::string, Read> kRead = {
      {"git_status", &Handler::status},   {"git_diff", &Handler::diff},         {"git_log", &Handler::log},
      {"git_branches", &Handler::branches}, {"git_remotes", &Handler::remotes}, {"git_stashes", &Handler::stashes},
      {"files_search", &Handler::search}, {"files_read", &Handler::read},       {"git.blame", &Handler::blame},
      {"git.tags", &Handler::tags},       {"git.commit", &Handler::commit},     {"git.diffRefs", &Handler::diffRefs},
  };
  if (auto it = kRead.find(name); it != kRead.end()) return wrap((this->*(it->second))(call, args));
  if (name == "git.fetch") return wrap(requestFetch(args));
  if (name == "index.stage") return wrap(requestStage(args, false));
  if (name == "index.unstage") return wrap(requestStage(args, true));
  if (name == "approval.resolve") {
    auto [result, err] = resolveTool(call, args);
    // By now the call itself was well formed, so a parameter error from resolveTool is turned into
    // a tool error instead of failing the whole RPC.
    if (err) return wrap(toolError(apperr::New(apperr::Kind::MCPApproval, "mcp.approval", err->message)));
    return wrap(*result);
  }
  return {json(), RPCError{-32602, "unknown tool: " + name}};
}

// [SECTION] read tools

ToolResult Handler::status(const ctx::Context& c, std::string_view raw) {
  // The counts come straight from the source, so they still cover the whole tree when the list of
  // changes below is cut.
  std::string repo;
  if (Err err = decodeArgs(raw, "repoArgs", {textArg("repoId", repo)})) return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  auto wt = source_->Status(c, repo);
  if (!wt) return toolError(wt.error());
  json out = json::object();
  out["repoId"] = wt->RepoID;
  out["branch"] = wt->Branch;
  out["upstream"] = wt->Upstream;
  out["head"] = wt->Head;
  out["ahead"] = wt->Ahead;
  out["behind"] = wt->Behind;
  out["detached"] = wt->Detached;
  out["unborn"] = wt->Unborn;
  out["bare"] = wt->Bare;
  out["staged"] = wt->Staged;
  out["unstaged"] = wt->Unstaged;
  out["conflicts"] = wt->Conflicts;
  putIfText(out, "operation", wt->Operation.Kind);
  json changes = json::array();
  // Takes the first kStatusChanges entries; changesTruncated compares the full size, so a list of
  // exactly that many is not marked as cut.
  for (size_t i = 0; i < wt->Changes.size() && i < kStatusChanges; ++i) {
    const model::Change& ch = wt->Changes[i];
    json row = json::object();
    row["path"] = ch.Path;
    putIfText(row, "oldPath", ch.OldPath);
    putIfText(row, "index", ch.Index);
    putIfText(row, "worktree", ch.Worktree);
    row["staged"] = ch.Staged;
    row["unstaged"] = ch.Unstaged;
    row["untracked"] = ch.Untracked;
    row["conflict"] = ch.Conflict;
    row["additions"] = ch.Additions;
    row["deletions"] = ch.Deletions;
    changes.push_back(std::move(row));
  }
  out["changes"] = std::move(changes);
  out["changesTruncated"] = wt->Changes.size() > kStatusChanges;
  return jsonResult(out);
}

ToolResult Handler::diff(const ctx::Context& c, std::string_view raw) {
  std::string repo, path, oldRev, newRev;
  bool staged = false, ignoreWS = false;
  // Optional, so that an explicit 0, meaning no context lines, differs from a field that was left
  // out.
  std::optional<int> context;
  if (Err err = decodeArgs(raw, "diffArgs",
                           {textArg("repoId", repo), textArg("path", path), boolArg("staged", staged),
                            optionalIntArg("context", context), textArg("oldRev", oldRev),
                            textArg("newRev", newRev), boolArg("ignoreWhitespace", ignoreWS)}))
    return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  // Only the test trims. The path goes on exactly as sent, since spaces at either end can be part
  // of a file name.
  if (base::TrimSpace(path).empty()) return toolError(apperr::New(apperr::Kind::Validation, "mcp.diff", "path is required"));
  if (context && (*context < 0 || *context > 20))
    return toolError(apperr::New(apperr::Kind::Validation, "mcp.diff", "context must be between 0 and 20"));
  // A revision that reads as an option never reaches git.
  if (startsWithDash(oldRev) || startsWithDash(newRev))
    return toolError(apperr::New(apperr::Kind::Validation, "mcp.diff", "invalid revision"));
  model::DiffRequest req;
  req.RepoID = repo;
  req.Path = path;
  req.Staged = staged;
  // -1 means the client gave no context; the range check above keeps a client from sending it
  // itself.
  req.Context = context.value_or(-1);
  req.OldRev = oldRev;
  req.NewRev = newRev;
  req.IgnoreWhitespace = ignoreWS;
  auto d = source_->Diff(c, req);
  if (!d) return toolError(d.error());
  std::string text = diffText(*d);
  bool limited = false;
  // Measures the plain diff text, before JSON escaping makes it longer. "limited" tells the client
  // that the end is missing.
  if (text.size() > kDiffLimit) {
    text = truncateUTF8(text, kDiffLimit);
    limited = true;
  }
  json out = json::object();
  out["repoId"] = repo;
  out["path"] = path;
  out["staged"] = staged;
  out["binary"] = d->Binary;
  out["limited"] = limited;
  out["text"] = std::move(text);
  return jsonResult(out);
}

// Decodes straight into the request, so fields the client omits keep the defaults of
// HistoryRequest.
ToolResult Handler::log(const ctx::Context& c, std::string_view raw) {
  model::HistoryRequest req;
  if (Err err = decodeArgs(raw, "logArgs",
                           {textArg("repoId", req.RepoID), textArg("branch", req.Branch), textArg("path", req.Path),
                            intArg("skip", req.Skip), intArg("limit", req.Limit), boolArg("all", req.All),
                            textArg("grep", req.Grep), textArg("author", req.Author), textArg("since", req.Since),
                            textArg("until", req.Until)}))
    return toolError(err);
  if (Err err = requireRepo(req.RepoID)) return toolError(err);
  // Out-of-range limits are pulled into 1 to 100 without an error: 0 or -5 becomes 20, and 500
  // becomes 100. The limit used is returned, so the client can page by it.
  if (req.Limit < 1) req.Limit = 20;
  if (req.Limit > 100) req.Limit = 100;
  // Refused, unlike a bad limit, which is corrected above.
  if (req.Skip < 0) return toolError(apperr::New(apperr::Kind::Validation, "mcp.log", "skip must not be negative"));
  if (startsWithDash(req.Branch)) return toolError(apperr::New(apperr::Kind::Validation, "mcp.log", "invalid revision"));
  auto page = source_->Log(c, req);
  if (!page) return toolError(page.error());
  json commits = json::array();
  for (const model::CommitInfo& ci : page->Commits) {
    json row = json::object();
    row["hash"] = ci.Hash;
    row["short"] = ci.Short;
    // The free-text fields are cut row by row, so one huge subject does not use up the space of
    // the other commits.
    row["author"] = truncateUTF8(ci.Author, 200);
    row["email"] = truncateUTF8(ci.Email, 200);
    row["subject"] = truncateUTF8(ci.Subject, 1000);
    row["time"] = timeText(ci.Time);
    putIfList(row, "parents", ci.Parents);
    putIfList(row, "refs", ci.Refs);
    commits.push_back(std::move(row));
  }
  json out = json::object();
  out["commits"] = std::move(commits);
  out["hasMore"] = page->HasMore;
  out["limit"] = req.Limit;
  // Set up front so the key is present in every reply; halving turns it to true when it drops
  // rows.
  out["truncated"] = false;
  return halving(std::move(out), "commits", "mcp.log");
}

// Lists local and remote branches as the source gives them, told apart by "remote". The reply has
// no row limit and no "truncated" flag, unlike log and search.
ToolResult Handler::branches(const ctx::Context& c, std::string_view raw) {
  std::string repo;
  if (Err err = decodeArgs(raw, "repoArgs", {textArg("repoId", repo)})) return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  auto list = source_->Branches(c, repo);
  if (!list) return toolError(list.error());
  json rows = json::array();
  for (const model::Branch& b : *list) {
    json row = json::object();
    row["name"] = b.Name;
    row["hash"] = b.Hash;
    putIfText(row, "upstream", b.Upstream);
    row["current"] = b.Current;
    row["remote"] = b.Remote;
    row["ahead"] = b.Ahead;
    row["behind"] = b.Behind;
    // The subject is shortened first, then left out if empty.
    putIfText(row, "lastSubject", truncateUTF8(b.LastSubject, 500));
    rows.push_back(std::move(row));
  }
  return jsonResult(json{{"branches", std::move(rows)}});
}

ToolResult Handler::remotes(const ctx::Context& c, std::string_view raw) {
  std::string repo;
  if (Err err = decodeArgs(raw, "repoArgs", {textArg("repoId", repo)})) return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  auto list = source_->Remotes(c, repo);
  if (!list) return toolError(list.error());
  json rows = json::array();
  for (const model::Remote& r : *list) {
    // These keys start with a capital, unlike those of the other tools. Clients read them by name,
    // so changing the case would break them.
    rows.push_back(json{{"Name", r.Name}, {"FetchURL", r.FetchURL}, {"PushURL", r.PushURL}});
  }
  return jsonResult(json{{"remotes", std::move(rows)}});
}

ToolResult Handler::stashes(const ctx::Context& c, std::string_view raw) {
  std::string repo;
  if (Err err = decodeArgs(raw, "repoArgs", {textArg("repoId", repo)})) return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  auto list = source_->Stashes(c, repo);
  if (!list) return toolError(list.error());
  json rows = json::array();
  for (const model::Stash& s : *list) {
    rows.push_back(json{{"ref", s.Ref}, {"message", truncateUTF8(s.Message, 500)}, {"time", timeText(s.Time)}});
  }
  return jsonResult(json{{"stashes", std::move(rows)}});
}

ToolResult Handler::search(const ctx::Context& c, std::string_view raw) {
  model::FileSearchRequest req;
  if (Err err = decodeArgs(raw, "searchArgs",
                           {textArg("repoId", req.RepoID), textArg("query", req.Query),
                            boolArg("content", req.Content), boolArg("regex", req.Regex),
                            boolArg("caseSensitive", req.CaseSensitive), intArg("maxResults", req.MaxResults)}))
    return toolError(err);
  if (Err err = requireRepo(req.RepoID)) return toolError(err);
  // The trimmed query is the one searched, so spaces at either end are not matched, in a regex
  // either.
  req.Query = trimmed(req.Query);
  if (req.Query.empty()) return toolError(apperr::New(apperr::Kind::Validation, "mcp.search", "query is required"));
  // Same scheme as the log limit: below 1 becomes 100, above 500 becomes 500.
  if (req.MaxResults < 1) req.MaxResults = 100;
  if (req.MaxResults > 500) req.MaxResults = 500;
  auto res = source_->SearchFiles(c, req);
  if (!res) return toolError(res.error());
  json matches = json::array();
  for (const model::FileMatch& m : res->Matches) {
    matches.push_back(
        json{{"path", m.Path}, {"line", m.Line}, {"column", m.Column}, {"text", truncateUTF8(m.Text, 300)}});
  }
  json out = json::object();
  out["matches"] = std::move(matches);
  // Taken from the source's result and not adjusted when halving drops matches, so it can count
  // files that no longer appear in the list.
  out["files"] = res->Files;
  // May be true already; halving sets it to true but does not clear it.
  out["truncated"] = res->Truncated;
  return halving(std::move(out), "matches", "mcp.search");
}

// Returns the part of a file the source picks for `aroundLine`, with the metadata needed to write
// it back: the line-end style, the start line and whether anything was cut. An omitted aroundLine
// is passed on as 0.
ToolResult Handler::read(const ctx::Context& c, std::string_view raw) {
  std::string repo, path;
  int around = 0;
  if (Err err = decodeArgs(raw, "readArgs",
                           {textArg("repoId", repo), textArg("path", path), intArg("aroundLine", around)}))
    return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  if (base::TrimSpace(path).empty()) return toolError(apperr::New(apperr::Kind::Validation, "mcp.read", "path is required"));
  if (around < 0) return toolError(apperr::New(apperr::Kind::Validation, "mcp.read", "aroundLine must not be negative"));
  auto p = source_->ReadFile(c, repo, path, around);
  if (!p) return toolError(p.error());
  std::string content;
  bool truncated = p->Truncated;
  // A binary file keeps its metadata but gets empty content.
  if (!p->Binary) {
    // Join puts line ends only between lines: "a" and "b" give "a\nb", with nothing after the "b".
    content = base::Join(p->Lines, "\n");
    // The file's own last line end: without it a client that writes the
    // content back drops the newline the file had.
    if (!p->Truncated && p->FinalNewline && !p->Lines.empty()) content += '\n';
    // A first cut on the raw bytes, so the loop below does not start by encoding far more than can
    // be sent.
    if (content.size() > kOutputLimit) {
      content = truncateUTF8(content, kOutputLimit);
      truncated = true;
    }
  }
  // Escaping and metadata can push the encoded reply over the limit even when the content alone
  // fits, as each quote or newline takes two bytes. So the real encoding is measured and the
  // content shrunk until it passes.
  while (true) {
    json out = json::object();
    out["repoId"] = repo;
    out["path"] = p->Path;
    out["size"] = p->Size;
    out["startLine"] = p->StartLine;
    out["binary"] = p->Binary;
    out["truncated"] = truncated;
    out["crlf"] = p->CRLF;
    putIfText(out, "language", p->Language);
    out["content"] = content;
    std::string text = base::MarshalJSON(out);
    if (text.size() <= kOutputLimit) return {std::move(text), false};
    // With no content left, the metadata itself is too long, for instance through a huge path, so
    // a fixed short reply ends the loop.
    if (content.empty()) return {R"({"truncated":true,"message":"file metadata exceeded the output limit"})", false};
    // Keeps three quarters each round, rounded down: 1000 bytes become at most 750, then 562. A
    // single byte becomes 0, so the content always shrinks and the loop ends.
    content = truncateUTF8(content, static_cast<int64_t>(3 * content.size() / 4));
    truncated = true;
  }
}

}  // namespace fq::mcp
