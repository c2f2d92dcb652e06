// JSON-RPC 2.0 over a pair of pipes, one JSON object per line: our requests
// with their answers, the peer's notifications in arrival order, and the
// peer's requests each on a task of its own. Every task is owned by the
// connection and joined when it shuts down.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "apperr/error.h"
#include "ctx/context.h"
#include "logging/logging.h"

namespace fq::acp {

using json = nlohmann::json;

inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kRequestCancelled = -32800;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kResourceNotFound = -32002;

// A message of the peer longer than this, or nested deeper, ends the
// connection: the reader would hold the whole line, and nlohmann copies and
// writes documents recursively, so one deep message overflows the stack.
inline constexpr size_t kMaxLineBytes = size_t{16} << 20;
inline constexpr int kMaxNesting = 256;

// Whether the JSON text nests arrays and objects deeper than `limit`, by one
// scan of the brackets outside strings; it neither parses nor checks the text.
bool nestedDeeperThan(std::string_view text, int limit);

// An error answer of the peer, or one the connection made up for a request
// that could not be answered. It carries no other cause, so a context's end
// is not in its chain; its text is the JSON form of the three members.
class RPCError final : public ErrorNode {
 public:
  RPCError(int code, std::string message, json data = nullptr)
      : Code(code), Message(std::move(message)), Data(std::move(data)) {}
  std::string Text() const override;

  int Code;
  std::string Message;
  json Data;  // null when absent
};

Err NewRPCError(int code, std::string message, json data = nullptr);
// -32603 "Internal error" with data {"error": text}.
Err InternalError(std::string_view text);
// Whether a request failed because the peer's output ended before its answer.
bool IsDisconnected(const Err& err);

class Conn {
 public:
  // Answers one request of the peer: a result, or an error (an RPCError is
  // sent as it is; any other becomes InternalError of its text). `c` ends
  // when the connection shuts down, so a long wait (a permission question)
  // gives up rather than hold the shutdown.
  using RequestFunc =
      std::function<Result<json>(const ctx::Context& c, const std::string& method, const json& params)>;
  using NotifyFunc = std::function<void(const std::string& method, const json& params)>;
  // Called once, on the reading task, when the peer sent a message the
  // connection refuses (too long, too deep); reading has stopped and every
  // waiting request fails with `reason`. The owner ends the peer.
  using BrokenFunc = std::function<void(const std::string& reason)>;

  // Takes ownership of both descriptors.
  Conn(int readFd, int writeFd, RequestFunc onRequest, NotifyFunc onNotify, logging::Logger logger,
       BrokenFunc onBroken = nullptr);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Sends a request and waits for its answer, handed over only after every
  // notification that arrived before it was handled. When `c` ends first the
  // request is withdrawn with "$/cancel_request".
  Result<json> Call(const ctx::Context& c, const std::string& method, json params);
  // A request the caller stopped waiting for without withdrawing it, so that
  // its late answer still tells whether the peer heeded a cancel.
  class Open;
  // As Call, but when `c` ends the request stays open and `left` holds it.
  Result<json> Call(const ctx::Context& c, const std::string& method, json params, std::shared_ptr<Open>& left);
  // Waits for the open request's answer until `c` ends; withdraws it with
  // "$/cancel_request" when none came. Whether it was answered.
  bool Settle(const ctx::Context& c, const std::shared_ptr<Open>& open);
  Err Notify(const std::string& method, json params);
  // Closes our end of the peer's input; later sends fail.
  void CloseWrite();
  // Stops reading even when the peer's output stays open; ends the context
  // of the peer's requests being answered and waits for every task. Called
  // from one of the connection's own tasks, it waits for the others; that one
  // is joined by the destructor.
  void Shutdown();

  struct state;

 private:
  std::shared_ptr<state> s_;
};

}  // namespace fq::acp
