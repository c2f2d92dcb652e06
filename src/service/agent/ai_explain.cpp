// The explanation of one file's diff: the diff as the diff viewer shows it,
// sent with the agent allowed to read only that file.
#include <fmt/format.h>

#include "base/text.h"
#include "service/agent/ai.h"
#include "service/core/git.h"

namespace fq::service {

// Turns one file's diff into a prompt and hands it to the agent. The diff is fetched, refused when
// binary or empty, flattened to text with the kind character before each line, and placed in a
// fence below fixed instructions. The two public entry points share one private method and differ
// only in passing an event callback or null. The change review flattens its diffs with the same
// function, so altering that output also alters the review digests.
std::string diffText(const model::Diff& d) {
  std::string out;
  for (const auto& h : d.Hunks) {
    out += h.Header;
    out += '\n';
    for (const auto& l : h.Lines) {
      out += l.Kind;
      out += l.Text;
      out += '\n';
    }
  }
  return out;
}

std::string buildExplainPrompt(const std::string& path, const std::string& diff) {
  std::string p;
  p += "Explain this Git diff to a developer. Output three short sections: Summary, Risks, Suggested checks.\n";
  p += "Do not claim to have run tests. Do not output shell commands unless the user asked for them.\n\n";
  p += fmt::format("File: {}\n", path);
  p += "~~~diff\n";
  // A diff of exactly the limit goes in whole. A longer one is cut back to a whole character, and
  // the marker comes on top of the limit.
  if (diff.size() > static_cast<size_t>(kExplainBytesLimit))
    p += cutUTF8(diff, kExplainBytesLimit) + kTruncationMarker;
  else
    p += diff;
  p += "\n~~~\n";
  return p;
}

Err AI::explainDiff(const ctx::Context& c, const model::DiffRequest& req, const AIEventFunc& onEvent,
                    std::string& out) {
  out.clear();
  auto st = git_->state(req.RepoID);
  if (!st.ok()) return st.error();
  auto d = changes_->Diff(c, req);
  if (!d.ok()) return d.error();
  if (d->Binary) return apperr::New(apperr::Kind::Validation, "ai.explain", "binary diffs cannot be explained");
  if (d->Empty()) return apperr::New(apperr::Kind::Validation, "ai.explain", "there is no diff to explain");
  const std::string prompt = buildExplainPrompt(req.Path, diffText(*d));
  std::string reply;
  // On failure the caller gets whatever the run left in the reply, untrimmed, together with the
  // error.
  if (Err err = runPrompt(c, (*st)->repo.Root, prompt, onEvent, std::vector<std::string>{req.Path}, reply)) {
    out = std::move(reply);
    return err;
  }
  logger_.Info("ai diff explained", {{"bytes", reply.size()}});
  out = base::TrimSpaceCopy(reply);
  return nullptr;
}

Err AI::ExplainDiff(const ctx::Context& c, const model::DiffRequest& req, std::string& out) {
  return explainDiff(c, req, nullptr, out);
}

Err AI::ExplainDiffStream(const ctx::Context& c, const model::DiffRequest& req, const AIEventFunc& onEvent,
                          std::string& out) {
  return explainDiff(c, req, onEvent, out);
}

}  // namespace fq::service
