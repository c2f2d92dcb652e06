// The history tools of the automation handler: blame, tags, one commit, and
// the diff between two revisions.
#include "base/json.h"
#include "base/text.h"
#include "mcp/handler.h"
#include "mcp/internal.h"

namespace fq::mcp {

namespace {

using json = nlohmann::ordered_json;

// Sends the record once its encoding fits, halving `listKey` and raising
// `flagKey` until it does; fails once halving stops making it shorter.
ToolResult boundedResult(json record, const char* listKey, const char* flagKey) {
  std::string text = base::MarshalJSON(record);
  // The limit applies to the encoded text, where escapes and member names count too, so the record
  // is encoded anew after each cut.
  while (text.size() > kOutputLimit) {
    record[flagKey] = true;
    json& list = record[listKey];
    // Keeps the front half in its order: five entries become two, then one, then none.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2), list.end());
    std::string next = base::MarshalJSON(record);
    // An empty list has nothing left to drop, so the next encoding is no shorter. This ends the
    // loop when the other members alone exceed the limit, and the caller gets an error rather than
    // an oversized answer.
    if (next.size() >= text.size()) {
      return toolError(apperr::New(apperr::Kind::Internal, "mcp.encode", "tool metadata exceeded the output limit"));
    }
    text = std::move(next);
  }
  return {std::move(text), false};
}

}  // namespace

// The tools here share one path: decode the arguments, check the repository, check the tool's own
// fields, and only then ask the source. A failure at any step returns as a tool result with its
// error text, not as a JSON-RPC error.
ToolResult Handler::blame(const ctx::Context& c, std::string_view raw) {
  std::string repo, path, rev;
  int maxLines = 0;
  if (Err err = decodeArgs(raw, "blameArgs",
                           {textArg("repoId", repo), textArg("path", path), textArg("rev", rev),
                            intArg("maxLines", maxLines)}))
    return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  // Only the test ignores blanks; the path goes on as it was sent, since file names may begin or
  // end with them.
  if (base::TrimSpace(path).empty()) return toolError(apperr::New(apperr::Kind::Validation, "mcp.blame", "path is required"));
  // Refused before the source sees it, because a leading dash can make a revision look like a
  // command-line option. An empty `rev` is allowed and is left out of the answer.
  if (startsWithDash(rev)) return toolError(apperr::New(apperr::Kind::Validation, "mcp.blame", "invalid revision"));
  auto lines = source_->Blame(c, repo, rev, path);
  if (!lines) return toolError(lines.error());
  // Missing, zero and negative values give 200, and 5000 is lowered to 1000.
  int limit = maxLines < 1 ? 200 : std::min(maxLines, 1000);
  json out = json::object();
  out["path"] = path;
  if (!rev.empty()) out["rev"] = rev;
  out["limit"] = limit;
  // Judged on the full count: 250 lines under the default limit give 200 rows and true.
  // `boundedResult` may still turn a false into true.
  out["truncated"] = lines->size() > static_cast<size_t>(limit);
  json rows = json::array();
  for (size_t i = 0; i < lines->size() && i < static_cast<size_t>(limit); ++i) {
    const model::BlameLine& l = (*lines)[i];
    json row = json::object();
    row["line"] = l.Line;
    row["hash"] = l.Hash;
    // Long fields are cut one by one, so that a single huge line does not use up the room of the
    // others.
    row["author"] = truncateUTF8(l.Author, 200);
    row["email"] = truncateUTF8(l.Email, 200);
    row["time"] = timeText(l.Time);
    std::string summary = truncateUTF8(l.Summary, 300);
    if (!summary.empty()) row["summary"] = summary;
    row["text"] = truncateUTF8(l.Text, 500);
    rows.push_back(std::move(row));
  }
  out["lines"] = std::move(rows);
  return boundedResult(std::move(out), "lines", "truncated");
}

ToolResult Handler::tags(const ctx::Context& c, std::string_view raw) {
  std::string repo;
  if (Err err = decodeArgs(raw, "repoArgs", {textArg("repoId", repo)})) return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  auto list = source_->Tags(c, repo);
  if (!list) return toolError(list.error());
  json rows = json::array();
  // Exactly 1000 tags are all listed and not flagged; with 1001 the last is dropped and
  // `truncated` is true.
  for (size_t i = 0; i < list->size() && i < 1000; ++i) {
    const model::Tag& t = (*list)[i];
    json row = json::object();
    row["name"] = t.Name;
    row["target"] = t.Target;
    row["object"] = t.Object;
    // A message cut here is not flagged, as `truncated` speaks of the list of tags only.
    std::string msg = truncateUTF8(t.Message, 500);
    if (!msg.empty()) row["message"] = msg;
    std::string tagger = truncateUTF8(t.Tagger, 200);
    if (!tagger.empty()) row["tagger"] = tagger;
    row["annotated"] = t.Annotated;
    row["time"] = timeText(t.Time);
    rows.push_back(std::move(row));
  }
  json out = json::object();
  out["tags"] = std::move(rows);
  out["truncated"] = list->size() > 1000;
  return boundedResult(std::move(out), "tags", "truncated");
}

ToolResult Handler::commit(const ctx::Context& c, std::string_view raw) {
  std::string repo, hash;
  if (Err err = decodeArgs(raw, "commitArgs", {textArg("repoId", repo), textArg("hash", hash)})) return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  // Trimming comes first, so that " -x" is caught by the dash test below; the test for emptiness
  // must come before `front()`, which needs a character.
  hash = trimmed(hash);
  if (hash.empty()) return toolError(apperr::New(apperr::Kind::Validation, "mcp.commit", "hash is required"));
  if (hash.front() == '-') return toolError(apperr::New(apperr::Kind::Validation, "mcp.commit", "invalid hash"));
  auto d = source_->CommitDetail(c, repo, hash);
  if (!d) return toolError(d.error());
  json out = json::object();
  out["hash"] = d->Hash;
  out["short"] = d->Short;
  out["author"] = truncateUTF8(d->Author, 200);
  out["email"] = truncateUTF8(d->Email, 200);
  out["subject"] = truncateUTF8(d->Subject, 1000);
  out["time"] = timeText(d->Time);
  // Left out rather than sent empty, as for a root commit, which has no parents.
  if (!d->Parents.empty()) out["parents"] = d->Parents;
  if (!d->Refs.empty()) out["refs"] = d->Refs;
  std::string body = truncateUTF8(d->Body, 16384);
  if (!body.empty()) out["body"] = body;
  // Compares the lengths before and after the cut, so a body that is merely empty counts as
  // complete.
  out["bodyTruncated"] = body.size() < d->Body.size();
  if (!d->Signature.empty()) out["signature"] = d->Signature;
  std::string signer = truncateUTF8(d->Signer, 200);
  if (!signer.empty()) out["signer"] = signer;
  json files = json::array();
  for (size_t i = 0; i < d->Files.size() && i < 500; ++i) {
    const model::CommitFile& f = d->Files[i];
    files.push_back(json{{"path", f.Path},
                         {"status", f.Status},
                         {"additions", f.Additions},
                         {"deletions", f.Deletions},
                         {"binary", f.Binary}});
  }
  out["files"] = std::move(files);
  out["filesTruncated"] = d->Files.size() > 500;
  // Only the file list is halved to fit; the body keeps the cut made above, and `filesTruncated`
  // covers both the cap of 500 and the halving.
  return boundedResult(std::move(out), "files", "filesTruncated");
}

ToolResult Handler::diffRefs(const ctx::Context& c, std::string_view raw) {
  std::string repo, oldRev, newRev;
  if (Err err = decodeArgs(raw, "diffRefsArgs",
                           {textArg("repoId", repo), textArg("oldRev", oldRev), textArg("newRev", newRev)}))
    return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  // The trimmed forms are the ones checked, passed to the source and echoed in the answer.
  oldRev = trimmed(oldRev);
  newRev = trimmed(newRev);
  if (oldRev.empty() || newRev.empty())
    return toolError(apperr::New(apperr::Kind::Validation, "mcp.diffRefs", "oldRev and newRev are required"));
  if (oldRev.front() == '-' || newRev.front() == '-')
    return toolError(apperr::New(apperr::Kind::Validation, "mcp.diffRefs", "invalid revision"));
  auto text = source_->DiffRefs(c, repo, oldRev, newRev);
  if (!text) return toolError(text.error());
  // Measured on the full diff before the cut; a text of exactly `kDiffLimit` bytes goes out whole
  // and unflagged.
  bool limited = text->size() > kDiffLimit;
  json out = json::object();
  out["repoId"] = repo;
  out["oldRev"] = oldRev;
  out["newRev"] = newRev;
  out["limited"] = limited;
  out["text"] = limited ? truncateUTF8(*text, kDiffLimit) : *text;
  // There is no list to halve here, so the cut on `text` takes the place of `boundedResult`.
  return jsonResult(out);
}

}  // namespace fq::mcp
