// The automation endpoint: HTTP checks, JSON-RPC decoding and dispatch, the
// tool calls and the approval queue of one running server.
//
// Index: [SECTION] HTTP shapes, [SECTION] Handler, [SECTION] helpers shared
// with the tools (handler.cpp, tools.cpp, call.cpp, history.cpp, approvals.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apperr/error.h"
#include "ctx/context.h"
#include "logging/logging.h"
#include "mcp/source.h"

namespace httplib {
class Server;
}

namespace fq::mcp {

inline constexpr size_t kMaxBody = 1 << 20;
inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr const char* kServerName = "fernquill";
inline constexpr size_t kMaxPending = 16;
inline constexpr size_t kMaxSettled = 128;
// Clients held waiting for the user's answer at once; each holds a worker of
// the server, so the rest are told the state without waiting.
inline constexpr size_t kMaxWaiting = 4;
// The most changes "git_status" lists.
inline constexpr size_t kStatusChanges = 500;

// [SECTION] HTTP shapes

enum class BodyRead { OK, TooLarge, Failed };

// A request body in pages mapped for the one request and unmapped with it.
// Bodies of up to a megabyte taken from the allocator stayed with its
// per-thread arenas after the request, so that a flood of large requests
// left each worker holding megabytes it no longer used.
class RequestBody {
 public:
  // Reserves address space for `capacity` bytes at the first append; only
  // the pages written are ever backed.
  explicit RequestBody(size_t capacity) : capacity_(capacity) {}
  ~RequestBody();
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;
  // False, with nothing appended, past the capacity or without memory.
  bool append(const char* data, size_t n);
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_;
};

// What the endpoint reads of one HTTP request. The body is read only on
// demand, after the cheap checks, and never beyond `limit` bytes.
struct HTTPRequest {
  std::string method;
  std::string host;
  std::string contentType;
  std::string authorization;
  // Browsers send it; other clients mostly do not, and are not refused for that.
  std::optional<std::string> origin;
  ctx::Context context;
  std::function<BodyRead(RequestBody& body, size_t limit)> readBody;
};

struct HTTPResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType;
};

// [SECTION] Handler

struct RPCError {
  int code = 0;
  std::string message;
};

// One tool answer: one text block and whether the tool failed.
struct ToolResult {
  std::string text;
  bool isError = false;
};

struct Tool {
  std::string Name;
  std::string Description;
  nlohmann::ordered_json InputSchema;
};

// The tool table, built afresh on each call.
std::vector<Tool> tools();

class Handler : public std::enable_shared_from_this<Handler> {
 public:
  using TokenFunc = std::function<std::string()>;
  using Duration = std::chrono::steady_clock::duration;

  Handler(TokenFunc token, std::shared_ptr<Source> source, Approver approver, std::string version,
          logging::Logger logger, Duration timeout, Duration ttl);
  ~Handler();
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  void SetApprover(Approver approver);
  // Expires every pending approval, ends the handler's own work (expiry
  // timers, prompts in wait, an approved action in progress) and joins its
  // threads. Requests that arrive afterwards are answered, but whatever they
  // file expires at once.
  void Close();
  // Ends with Close: the base of every request's and action's context.
  const ctx::Context& lifetime() const { return life_; }
  HTTPResponse ServeHTTP(const HTTPRequest& req);

  bool authorized(const HTTPRequest& req) const;
  // Either a result or an error.
  std::pair<nlohmann::ordered_json, std::optional<RPCError>> dispatch(const ctx::Context& c, const std::string& method,
                                                                      std::string_view params);
  std::pair<nlohmann::ordered_json, std::optional<RPCError>> callTool(const ctx::Context& c, std::string_view params);

  // Approval queue.
  ToolResult requestFetch(std::string_view args);
  ToolResult requestStage(std::string_view args, bool unstage);
  ToolResult requestApproval(const std::string& action, model::MCPApprovalRequest req,
                             std::function<Err(const ctx::Context&)> run);
  // The "approval.resolve" method: a tool result or an error of its own.
  std::pair<std::optional<ToolResult>, std::optional<RPCError>> resolveTool(const ctx::Context& c,
                                                                          std::string_view params);
  Result<std::string> resolveApproval(const std::string& id, bool approve);
  // What became of a request: its outcome once settled, or "pending" (also
  // while its approved action runs) when `wait` passes first. Waits no
  // longer than the call's limit, the caller's context or the server's life.
  struct ApprovalState {
    std::string status;  // "pending", "executed", "failed", "denied" or "expired"
    std::string error;   // a failed action's reason
  };
  Result<ApprovalState> approvalState(const ctx::Context& c, const std::string& id, Duration wait);
  void expireApproval(const std::string& id);
  size_t pendingCount() const;
  // Clients held in approvalState.
  size_t waitingCount() const;

  Duration timeout() const { return timeout_; }
  Duration ttl() const { return ttl_; }

 private:
  struct pendingApproval {
    model::MCPApprovalRequest req;
    std::function<Err(const ctx::Context&)> run;
    ctx::Context timer;  // cancelled to stop the expiry wait
  };
  struct settledApproval {
    std::string action;
    std::string outcome;
    std::chrono::steady_clock::time_point at;
    std::string error;
  };

  void settle(const std::string& id, const std::string& action, const std::string& outcome,
              const std::string& error = {});
  void logApproval(const std::string& outcome, const model::MCPApprovalRequest& r) const;
  void logApprovalError(const Err& err, const model::MCPApprovalRequest& r) const;
  void logRequest(const std::string& method, const std::string& tool, const RPCError& e) const;
  HTTPResponse writeRPC(const std::string& rawID, const nlohmann::ordered_json* result, const RPCError* err) const;

  ToolResult status(const ctx::Context& c, std::string_view args);
  ToolResult diff(const ctx::Context& c, std::string_view args);
  ToolResult log(const ctx::Context& c, std::string_view args);
  ToolResult branches(const ctx::Context& c, std::string_view args);
  ToolResult remotes(const ctx::Context& c, std::string_view args);
  ToolResult stashes(const ctx::Context& c, std::string_view args);
  ToolResult search(const ctx::Context& c, std::string_view args);
  ToolResult read(const ctx::Context& c, std::string_view args);
  ToolResult blame(const ctx::Context& c, std::string_view args);
  ToolResult tags(const ctx::Context& c, std::string_view args);
  ToolResult commit(const ctx::Context& c, std::string_view args);
  ToolResult diffRefs(const ctx::Context& c, std::string_view args);

  TokenFunc token_;
  std::shared_ptr<Source> source_;
  std::string version_;
  logging::Logger logger_;
  Duration timeout_;
  Duration ttl_;

  mutable std::mutex actionsMu_;
  std::map<std::string, pendingApproval> pending_;
  std::map<std::string, settledApproval> settled_;
  // Approved and running: in neither table until the action ends.
  std::map<std::string, std::string> running_;
  std::condition_variable settledCv_;
  size_t waiting_ = 0;

  mutable std::mutex approveM_;
  Approver approver_;

  // Threads of the handler's own: they reach it by plain pointer, since it
  // joins every one of them before it goes away.
  struct worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void spawn(std::function<void()> fn);
  void joinWorkers();
  ctx::Context life_;
  std::mutex workersMu_;
  std::list<worker> workers_;
};

std::shared_ptr<Handler> NewHandler(Handler::TokenFunc token, std::shared_ptr<Source> source, Approver approver,
                                    std::string version, logging::Logger logger, Handler::Duration timeout,
                                    Handler::Duration ttl);

// Routes every method and path of the server to the handler.
void Mount(httplib::Server& server, std::shared_ptr<Handler> handler);

bool loopbackHost(std::string_view host);
// The token of a bearer "Authorization" header (scheme in any letter case),
// trimmed; none for another scheme or an empty token.
std::optional<std::string_view> presentedToken(std::string_view header);
// Whether a browser's Origin is this server's own: "http://" and a loopback
// host with the port of the request's Host. A page from anywhere else (a
// rebound name, another local port, "null") holds no right to the endpoint
// even when it can send the token.
bool ownOrigin(std::string_view origin, std::string_view host);

// [SECTION] helpers shared with the tools

ToolResult toolError(const Err& err);
ToolResult jsonResult(const nlohmann::ordered_json& v);
// The "tools/call" answer: one text block and the error flag, always written.
nlohmann::ordered_json callToolResult(const ToolResult& r);
std::string truncateUTF8(std::string_view s, int64_t n);
std::string diffText(const model::Diff& d);
std::string timeText(std::chrono::system_clock::time_point t);
// 2*n lower-case hex digits from the secure random source.
Result<std::string> randomHex(size_t n);

}  // namespace fq::mcp
