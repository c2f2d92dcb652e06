// Entry point shared by the automation server's libFuzzer target and its seed
// replay test: one request body, sent as an authorised client would, and the
// checks every answer must pass.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/handler.h"

namespace fq::mcp::fuzz {

// A repository with a few changes and nothing else, so that the tools format
// answers instead of failing at their source.
struct quietSource final : Source {
  Result<std::vector<model::BlameLine>> Blame(const ctx::Context&, const std::string&, const std::string&,
                                              const std::string&) override {
    return std::vector<model::BlameLine>(2);
  }
  Result<std::vector<model::Branch>> Branches(const ctx::Context&, const std::string&) override {
    return std::vector<model::Branch>(2);
  }
  Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string&, const std::string&) override {
    return model::CommitDetail{};
  }
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest&) override { return model::Diff{}; }
  Result<std::string> DiffRefs(const ctx::Context&, const std::string&, const std::string&,
                               const std::string&) override {
    return std::string("diff --git a/f b/f\n");
  }
  Err Fetch(const ctx::Context&, const std::string&, const std::string&) override { return nullptr; }
  Result<model::HistoryPage> Log(const ctx::Context&, const model::HistoryRequest&) override {
    return model::HistoryPage{};
  }
  Result<model::FilePreview> ReadFile(const ctx::Context&, const std::string&, const std::string&, int) override {
    return model::FilePreview{};
  }
  Result<std::vector<model::Remote>> Remotes(const ctx::Context&, const std::string&) override {
    return std::vector<model::Remote>(1);
  }
  Result<model::FileSearchResult> SearchFiles(const ctx::Context&, const model::FileSearchRequest&) override {
    return model::FileSearchResult{};
  }
  Err Stage(const ctx::Context&, const std::string&, const std::string&, bool) override { return nullptr; }
  Result<std::vector<model::Stash>> Stashes(const ctx::Context&, const std::string&) override {
    return std::vector<model::Stash>(1);
  }
  Result<model::Worktree> Status(const ctx::Context&, const std::string&) override {
    model::Worktree w;
    w.Changes.resize(3);
    return w;
  }
  Result<std::vector<model::Tag>> Tags(const ctx::Context&, const std::string&) override {
    return std::vector<model::Tag>(1);
  }
};

inline const std::string& fuzzToken() {
  static const std::string token(64, 'a');
  return token;
}

inline HTTPResponse serve(Handler& h, std::string method, std::string host, std::string contentType,
                          std::string_view body) {
  HTTPRequest req;
  req.method = std::move(method);
  req.host = std::move(host);
  req.contentType = std::move(contentType);
  req.authorization = "Bearer " + fuzzToken();
  req.readBody = [body](RequestBody& out, size_t limit) {
    if (body.size() > limit) return BodyRead::TooLarge;
    return out.append(body.data(), body.size()) ? BodyRead::OK : BodyRead::Failed;
  };
  return h.ServeHTTP(req);
}

inline void Requests(std::string_view in) {
  // Approvals that are asked for are approved at once and expire soon, so
  // that the actions behind them run within the input.
  auto h = NewHandler(fuzzToken, std::make_shared<quietSource>(),
                      [](const ctx::Context&, const model::MCPApprovalRequest&) -> Result<bool> { return true; },
                      "1.2.3", {}, std::chrono::seconds(5), std::chrono::milliseconds(1));
  const HTTPResponse r = serve(*h, "POST", "127.0.0.1:9", "application/json", in);
  if (r.status == 200) {
    // Every answer with a body is one JSON-RPC object on one line.
    if (r.body.empty() || r.body.back() != '\n') __builtin_trap();
    const nlohmann::json out = nlohmann::json::parse(r.body, nullptr, false);
    if (!out.is_object() || out.value("jsonrpc", "") != "2.0") __builtin_trap();
    if (out.contains("result") == out.contains("error")) __builtin_trap();
  } else if (r.status != 202 && r.status != 400 && r.status != 413) {
    __builtin_trap();
  }
  // The header checks read the same bytes as a host and a media type.
  const std::string_view head = in.substr(0, std::min<size_t>(in.size(), 256));
  (void)loopbackHost(head);
  (void)serve(*h, "POST", "localhost", std::string(head), "{}");
  h->Close();
}

}  // namespace fq::mcp::fuzz
