// A repository source for the automation handler's tests: canned answers and
// a record of the calls made.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "mcp/handler.h"
#include "mcp/server.h"

namespace fq::mcp::testing {

// Stands in for a repository and puts the real handler behind a real HTTP server, so tests can
// drive it through a socket. A test fills the canned fields of FakeSource, sends a request through
// LoopbackServer, and then reads the answer together with the recorded requests and counters. The
// source methods run on server workers while the test runs on its own thread. Plain fields are
// therefore to be set before a request is sent and read once its answer is back.
struct FakeSource : Source {
  model::Worktree worktree;
  model::Diff diff;
  // Stored before `fail` is looked at, so a test can inspect the request even when the call was
  // made to fail. A later call overwrites it; lastLog works the same way.
  model::DiffRequest lastDiff;
  model::HistoryPage page;
  model::HistoryRequest lastLog;
  model::FileSearchResult found;
  model::FilePreview preview;
  std::vector<model::Remote> remotes;
  std::vector<model::BlameLine> blame;
  std::vector<model::Tag> tags;
  model::CommitDetail commit;
  std::string refDiff;
  // A null Err means success, so a default FakeSource answers with empty values. Fetch and Stage
  // do not look at this field.
  Err fail;  // when set, every read fails with it
  Err stageFail;  // when set, an approved stage fails with it
  // Atomic because workers increment the counters while the test thread may be reading them.
  std::atomic<int> fetches{0};
  std::atomic<int> stages{0};

  Result<std::vector<model::BlameLine>> Blame(const ctx::Context&, const std::string&, const std::string&,
                                              const std::string&) override {
    if (fail) return fail;
    return blame;
  }
  Result<std::vector<model::Branch>> Branches(const ctx::Context&, const std::string&) override {
    if (fail) return fail;
    // There is no canned field for branches: without `fail` the list is always empty, as it is for
    // stashes.
    return std::vector<model::Branch>{};
  }
  Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string&, const std::string&) override {
    if (fail) return fail;
    return commit;
  }
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest& req) override {
    lastDiff = req;
    if (fail) return fail;
    return diff;
  }
  Result<std::string> DiffRefs(const ctx::Context&, const std::string&, const std::string&,
                               const std::string&) override {
    if (fail) return fail;
    return refDiff;
  }
  Err Fetch(const ctx::Context&, const std::string&, const std::string&) override {
    // Only counts the call and reports success, so a test can tell whether a fetch got as far as
    // the source.
    ++fetches;
    return nullptr;
  }
  Result<model::HistoryPage> Log(const ctx::Context&, const model::HistoryRequest& req) override {
    lastLog = req;
    if (fail) return fail;
    return page;
  }
  Result<model::FilePreview> ReadFile(const ctx::Context&, const std::string&, const std::string&, int) override {
    if (fail) return fail;
    return preview;
  }
  Result<std::vector<model::Remote>> Remotes(const ctx::Context&, const std::string&) override {
    if (fail) return fail;
    return remotes;
  }
  Result<model::FileSearchResult> SearchFiles(const ctx::Context&, const model::FileSearchRequest&) override {
    if (fail) return fail;
    return found;
  }
  Err Stage(const ctx::Context&, const std::string&, const std::string&, bool) override {
    // Counted before the outcome is returned, so a stage that fails with stageFail still adds one.
    ++stages;
    return stageFail;
  }
  Result<std::vector<model::Stash>> Stashes(const ctx::Context&, const std::string&) override {
    if (fail) return fail;
    return std::vector<model::Stash>{};
  }
  Result<model::Worktree> Status(const ctx::Context&, const std::string&) override {
    if (fail) return fail;
    return worktree;
  }
  Result<std::vector<model::Tag>> Tags(const ctx::Context&, const std::string&) override {
    if (fail) return fail;
    return tags;
  }
};

// A handler served on an ephemeral loopback port for the life of the value.
struct LoopbackServer {
  // Members are destroyed in reverse order, so the server goes before the handler, and the handler
  // before the token and source it uses.
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::string token = std::string(64, 'a');
  std::shared_ptr<Handler> handler;
  // The program's own server, with its limits and its queue of requests.
  GuardedServer server;
  std::thread thread;
  int port = 0;

  // The two durations have the same type and are passed on in the opposite order: `ttl` comes
  // first here, but NewHandler takes `timeout` before `ttl`. A swap would compile silently.
  explicit LoopbackServer(Approver approver = nullptr, Handler::Duration ttl = {}, Handler::Duration timeout = {}) {
    // The lambda reads the member through `this` when called, so a changed `token` is seen by
    // later calls and by post() alike.
    handler = NewHandler([this] { return token; }, source, std::move(approver), "1.2.3", {}, timeout, ttl);
    Mount(server, handler);
    // Binding before the thread starts makes `port` known when the constructor returns. The socket
    // already listens, so an early client waits in the backlog instead of being refused.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~LoopbackServer() {
    // stop() before the accept loop began would leave it running.
    while (!server.is_running()) std::this_thread::yield();
    server.stop();
    // The thread uses `server`, so it has to end before the members are destroyed; destroying a
    // joinable std::thread would also terminate the program.
    thread.join();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    // Bounds the wait for an answer to ten seconds, so a stuck handler fails the test instead of
    // hanging it.
    c.set_read_timeout(10, 0);
    return c;
  }
  // POSTs one JSON-RPC body with the token.
  httplib::Result post(const std::string& body, const std::string& bearer = {}) const {
    // An empty `bearer` selects the server's own token, so this helper cannot send an empty one.
    auto c = client();
    httplib::Headers h{{"Authorization", "Bearer " + (bearer.empty() ? token : bearer)}};
    return c.Post("/mcp", h, body, "application/json");
  }
  // Both arguments are pasted in unescaped, so `params` must itself be JSON: "ping" with "{}" ends
  // in "method":"ping","params":{}}.
  nlohmann::json rpc(const std::string& method, const std::string& params) const {
    auto r = post(R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}");
    EXPECT_TRUE(r);
    // EXPECT_TRUE records the failure but carries on, so this return keeps the empty result from
    // being dereferenced below.
    if (!r) return {};
    EXPECT_EQ(r->status, 200);
    return nlohmann::json::parse(r->body);
  }
  // The text block of a tools/call answer and its error flag.
  std::pair<std::string, bool> call(const std::string& tool, const std::string& args) const {
    nlohmann::json out = rpc("tools/call", R"({"name":")" + tool + R"(","arguments":)" + args + "}");
    // A protocol-level error has no "result" member, and neither has the null value rpc() returns
    // without a response. Both are recorded as a failure here and give an empty text with a false
    // flag.
    if (!out.contains("result")) {
      ADD_FAILURE() << out.dump();
      return {};
    }
    // A tool that fails still answers with a result, so its message arrives here with the flag
    // true.
    return {out["result"]["content"][0]["text"].get<std::string>(), out["result"]["isError"].get<bool>()};
  }
};

}  // namespace fq::mcp::testing
