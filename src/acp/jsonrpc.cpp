// The line-delimited JSON-RPC connection: one reading task, one task that
// handles notifications and answers in arrival order, one task per request
// of the peer; all of them joined at shutdown.
#include "acp/jsonrpc.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/json.h"
#include "platform/tool.h"

namespace fq::acp {

std::string RPCError::Text() const {
  json j = {{"code", Code}, {"message", Message}};
  if (!Data.is_null()) j["data"] = Data;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

Err NewRPCError(int code, std::string message, json data) {
  return Err(std::make_shared<RPCError>(code, std::move(message), std::move(data)));
}

Err InternalError(std::string_view text) {
  return NewRPCError(kInternalError, "Internal error", json{{"error", std::string(text)}});
}

bool nestedDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (inString) {
      if (ch == '\\')
        ++i;
      else if (ch == '"')
        inString = false;
      continue;
    }
    if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > limit) return true;
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      // Not below zero: stray closers must not hide the depth that follows.
      --depth;
    }
  }
  return false;
}

namespace {

constexpr const char* kDisconnected = "peer disconnected before response";

struct waiter {
  std::mutex mu;
  std::condition_variable_any cv;
  bool done = false;
  std::optional<json> result;
  Err err;
};

// What the dispatching task handles, in the order the reader saw it.
struct event {
  enum Kind { Notification, Response, End } kind = End;
  json msg;
};

// The code of a peer's error answer. A code that is not an integer an int
// holds counts as an internal error: reading it as one would throw on the
// dispatching task, which ends the process.
int errorCode(const json& e) {
  auto it = e.find("code");
  if (it == e.end()) return kInternalError;
  if (it->is_number_unsigned())
    return it->get<uint64_t>() <= uint64_t{INT32_MAX} ? static_cast<int>(it->get<uint64_t>()) : kInternalError;
  if (!it->is_number_integer()) return kInternalError;
  const int64_t v = it->get<int64_t>();
  return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : kInternalError;
}

std::string encode(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// The top-level "id" of a message and whether it names a method, read by the
// event parser, which builds no tree and does not recurse, so a message too
// deep to parse into a tree can still be answered.
struct envelope final : nlohmann::json_sax<json> {
  enum Pending { None, ID, Method };
  int depth = 0;
  Pending pending = None;
  json id;  // null when absent or not a string or an integer
  bool hasMethod = false;

  bool value(const json& v) {
    if (depth == 1 && pending == ID && (v.is_number_integer() || v.is_string())) id = v;
    if (depth == 1 && pending == Method && v.is_string()) hasMethod = true;
    pending = None;
    return true;
  }
  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool string(string_t& v) override { return value(v); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool start_object(std::size_t) override {
    pending = None;
    ++depth;
    return true;
  }
  bool key(string_t& k) override {
    if (depth == 1) pending = k == "id" ? ID : k == "method" ? Method : None;
    return true;
  }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override {
    pending = None;
    ++depth;
    return true;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// Takes the task a connection was destroyed on, which cannot join itself; the
// task is on its way out and is joined here once it has returned.
class reaper {
 public:
  static reaper& get() {
    static reaper r;
    return r;
  }
  void take(std::thread t) {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(t));
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    cv_.notify_one();
  }
  ~reaper() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_one();
    if (worker_.joinable()) worker_.join();
  }

 private:
  void run() {
    for (;;) {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::thread t = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      t.join();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::thread> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

struct Conn::state {
  int readFd = -1;
  int wake[2] = {-1, -1};
  RequestFunc onRequest;
  NotifyFunc onNotify;
  BrokenFunc onBroken;
  logging::Logger logger;

  std::mutex writeMu;
  int writeFd = -1;

  std::mutex pendMu;
  std::map<int64_t, std::shared_ptr<waiter>> pending;
  int64_t nextID = 0;
  bool disconnected = false;
  std::string brokenReason;  // why reading stopped early; empty when the peer hung up

  std::mutex queueMu;
  std::condition_variable queueCv;
  std::deque<event> queue;

  std::thread reader;
  std::thread dispatcher;
  std::once_flag shutdownOnce;

  // The tasks answering the peer's requests; finished ones are joined when
  // the next one starts, the rest at shutdown.
  struct serving {
    std::thread task;
    std::shared_ptr<std::atomic<bool>> done;
  };
  ctx::Context life = ctx::WithCancel(ctx::Background());
  std::mutex servingMu;
  std::vector<serving> servingTasks;

  ~state() {
    if (readFd >= 0) ::close(readFd);
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
    std::lock_guard lock(writeMu);
    if (writeFd >= 0) ::close(writeFd);
  }

  Err write(const json& msg) {
    const std::string line = encode(msg);
    std::lock_guard lock(writeMu);
    if (writeFd < 0) return NewError("connection closed");
    size_t off = 0;
    while (off < line.size()) {
      long n = platform::writeNoSigpipe(writeFd, line.data() + off, line.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return NewError("write to agent: " + std::string(std::strerror(errno)));
      off += static_cast<size_t>(n);
    }
    return nullptr;
  }

  void push(event e) {
    {
      std::lock_guard lock(queueMu);
      queue.push_back(std::move(e));
    }
    queueCv.notify_one();
  }

  void finish(const std::shared_ptr<waiter>& w, std::optional<json> result, Err err) {
    {
      std::lock_guard lock(w->mu);
      w->done = true;
      w->result = std::move(result);
      w->err = std::move(err);
    }
    w->cv.notify_all();
  }

  // Under pendMu.
  Err disconnectedError() const { return InternalError(brokenReason.empty() ? kDisconnected : brokenReason); }

  void failAllPending() {
    std::map<int64_t, std::shared_ptr<waiter>> taken;
    Err err;
    {
      std::lock_guard lock(pendMu);
      disconnected = true;
      taken.swap(pending);
      err = disconnectedError();
    }
    for (auto& [id, w] : taken) finish(w, std::nullopt, err);
  }

  void broke(const std::string& reason) {
    logger.Warn("acp connection refused a message", {{"reason", reason}});
    {
      std::lock_guard lock(pendMu);
      brokenReason = reason;
    }
    if (onBroken) onBroken(reason);
  }

  // A request among the refused messages still gets its answer, so the peer
  // learns why it is being ended.
  void refuse(std::string_view line, const std::string& reason) {
    envelope env;
    (void)json::sax_parse(line.begin(), line.end(), &env);
    if (!env.hasMethod || env.id.is_null()) return;
    (void)write({{"jsonrpc", "2.0"},
                 {"id", env.id},
                 {"error", {{"code", kInvalidRequest}, {"message", "Invalid Request"}, {"data", {{"error", reason}}}}}});
  }

  void answer(const json& msg) {
    if (!msg["id"].is_number_integer()) return;
    std::shared_ptr<waiter> w;
    {
      std::lock_guard lock(pendMu);
      auto it = pending.find(msg["id"].get<int64_t>());
      if (it == pending.end()) return;  // withdrawn meanwhile
      w = it->second;
      pending.erase(it);
    }
    if (msg.contains("error") && msg["error"].is_object()) {
      const json& e = msg["error"];
      const int code = errorCode(e);
      std::string message = e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : "";
      finish(w, std::nullopt, NewRPCError(code, std::move(message), e.contains("data") ? e["data"] : json(nullptr)));
      return;
    }
    finish(w, msg.contains("result") ? msg["result"] : json(nullptr), nullptr);
  }

  static void serve(const std::shared_ptr<state>& s, json msg) {
    const std::string method = msg["method"].get<std::string>();
    const json params = msg.contains("params") ? msg["params"] : json::object();
    Result<json> r = s->onRequest ? s->onRequest(s->life, method, params) : Result<json>(NewRPCError(kMethodNotFound, "Method not found", json{{"method", method}}));
    json reply = {{"jsonrpc", "2.0"}, {"id", msg["id"]}};
    if (r.ok()) {
      reply["result"] = *r;
    } else if (auto* rpc = r.error().As<RPCError>()) {
      reply["error"] = {{"code", rpc->Code}, {"message", rpc->Message}};
      if (!rpc->Data.is_null()) reply["error"]["data"] = rpc->Data;
    } else {
      reply["error"] = {{"code", kInternalError}, {"message", "Internal error"}, {"data", {{"error", r.error().Text()}}}};
    }
    (void)s->write(reply);
  }

  void startServing(const std::shared_ptr<state>& self, json msg) {
    std::vector<std::thread> finished;
    {
      std::lock_guard lock(servingMu);
      for (auto it = servingTasks.begin(); it != servingTasks.end();) {
        if (!it->done->load()) {
          ++it;
          continue;
        }
        finished.push_back(std::move(it->task));
        it = servingTasks.erase(it);
      }
      auto done = std::make_shared<std::atomic<bool>>(false);
      servingTasks.push_back({std::thread([self, done, m = std::move(msg)]() mutable {
                                serve(self, std::move(m));
                                done->store(true);
                              }),
                              done});
    }
    for (auto& t : finished) t.join();
  }

  // Gives why the connection must end, or nothing to go on reading.
  std::string handleLine(const std::shared_ptr<state>& self, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) return {};
    if (nestedDeeperThan(line, kMaxNesting)) {
      std::string reason = "agent message nested deeper than " + std::to_string(kMaxNesting) + " levels";
      refuse(line, reason);
      return reason;
    }
    json msg = json::parse(line, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) {
      logger.Debug("acp malformed line", {{"bytes", line.size()}});
      return {};
    }
    const bool hasMethod = msg.contains("method") && msg["method"].is_string();
    const bool hasID = msg.contains("id") && !msg["id"].is_null();
    if (hasMethod && hasID) {
      // A permission question may wait minutes for the user; it must not
      // hold up the reading of further messages.
      startServing(self, std::move(msg));
      return {};
    }
    if (hasMethod) {
      push({event::Notification, std::move(msg)});
      return {};
    }
    if (hasID) push({event::Response, std::move(msg)});
    return {};
  }

  void readLoop(const std::shared_ptr<state>& self) {
    const std::string tooLong = "agent message longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB";
    std::string buf;
    size_t scanned = 0;  // the bytes of buf before this hold no line end
    std::string reason;
    char chunk[65536];
    while (reason.empty()) {
      pollfd fds[2] = {{readFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || (fds[1].revents & POLLIN)) break;
      ssize_t n = ::read(readFd, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t nl; reason.empty() && (nl = buf.find('\n', scanned)) != std::string::npos; start = scanned = nl + 1)
        reason = nl - start > kMaxLineBytes ? tooLong : handleLine(self, std::string_view(buf).substr(start, nl - start));
      if (!reason.empty()) break;
      buf.erase(0, start);
      scanned = buf.size();
      if (buf.size() > kMaxLineBytes) reason = tooLong;
    }
    if (!reason.empty()) broke(reason);
    push({event::End, nullptr});
  }

  void dispatchLoop() {
    for (;;) {
      event e;
      {
        std::unique_lock lock(queueMu);
        queueCv.wait(lock, [&] { return !queue.empty(); });
        e = std::move(queue.front());
        queue.pop_front();
      }
      if (e.kind == event::End) break;
      if (e.kind == event::Response) {
        answer(e.msg);
        continue;
      }
      if (onNotify) onNotify(e.msg["method"].get<std::string>(), e.msg.contains("params") ? e.msg["params"] : json::object());
    }
    failAllPending();
  }
};

Conn::Conn(int readFd, int writeFd, RequestFunc onRequest, NotifyFunc onNotify, logging::Logger logger,
           BrokenFunc onBroken)
    : s_(std::make_shared<state>()) {
  s_->readFd = readFd;
  s_->writeFd = writeFd;
  s_->onRequest = std::move(onRequest);
  s_->onNotify = std::move(onNotify);
  s_->onBroken = std::move(onBroken);
  s_->logger = std::move(logger);
  if (::pipe2(s_->wake, O_CLOEXEC) != 0) s_->wake[0] = s_->wake[1] = -1;
  auto s = s_;
  s_->reader = std::thread([s] { s->readLoop(s); });
  s_->dispatcher = std::thread([s] { s->dispatchLoop(); });
}

Conn::~Conn() {
  Shutdown();
  // What Shutdown left because it ran on that task. When the last owner lets
  // go inside a callback, the destructor runs on that task too, and the task
  // goes to the reaper, which joins it once the callback has returned.
  const auto self = std::this_thread::get_id();
  auto finish = [&](std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == self)
      reaper::get().take(std::move(t));
    else
      t.join();
  };
  finish(s_->reader);
  finish(s_->dispatcher);
  std::vector<state::serving> tasks;
  {
    std::lock_guard lock(s_->servingMu);
    tasks.swap(s_->servingTasks);
  }
  for (auto& t : tasks) finish(t.task);
}

void Conn::Shutdown() {
  std::call_once(s_->shutdownOnce, [this] {
    if (s_->wake[1] >= 0) {
      char b = 1;
      (void)::write(s_->wake[1], &b, 1);
    }
    s_->life.Cancel();
    // A callback may close the connection from one of its tasks; that task
    // cannot be joined here and stays for the destructor.
    const auto self = std::this_thread::get_id();
    auto stop = [&](std::thread& t) {
      if (t.joinable() && t.get_id() != self) t.join();
    };
    stop(s_->reader);
    stop(s_->dispatcher);
    // The reader has ended, so no request task starts any more.
    std::vector<state::serving> tasks;
    {
      std::lock_guard lock(s_->servingMu);
      tasks.swap(s_->servingTasks);
    }
    for (auto& t : tasks) {
      if (t.task.joinable() && t.task.get_id() == self) {
        std::lock_guard lock(s_->servingMu);
        s_->servingTasks.push_back(std::move(t));
        continue;
      }
      stop(t.task);
    }
    CloseWrite();
  });
}

void Conn::CloseWrite() {
  std::lock_guard lock(s_->writeMu);
  if (s_->writeFd >= 0) ::close(s_->writeFd);
  s_->writeFd = -1;
}

Err Conn::Notify(const std::string& method, json params) {
  return s_->write({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

bool IsDisconnected(const Err& err) {
  const auto* rpc = err.As<RPCError>();
  return rpc && rpc->Code == kInternalError && rpc->Data.is_object() &&
         rpc->Data.value("error", json()) == json(kDisconnected);
}

class Conn::Open {
 public:
  int64_t id = 0;
  std::shared_ptr<waiter> w;
};

Result<json> Conn::Call(const ctx::Context& c, const std::string& method, json params) {
  std::shared_ptr<Open> left;
  auto r = Call(c, method, std::move(params), left);
  if (left) {
    auto ended = ctx::WithCancel(ctx::Background());
    ended.Cancel();
    (void)Settle(ended, left);
  }
  return r;
}

Result<json> Conn::Call(const ctx::Context& c, const std::string& method, json params, std::shared_ptr<Open>& left) {
  left.reset();
  auto w = std::make_shared<waiter>();
  int64_t id = 0;
  {
    std::lock_guard lock(s_->pendMu);
    if (s_->disconnected) return s_->disconnectedError();
    id = ++s_->nextID;
    s_->pending[id] = w;
  }
  if (Err err = s_->write({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}})) {
    std::lock_guard lock(s_->pendMu);
    s_->pending.erase(id);
    return err;
  }
  std::unique_lock lock(w->mu);
  w->cv.wait(lock, c.Done(), [&] { return w->done; });
  if (w->done) {
    if (w->err) return w->err;
    return std::move(*w->result);
  }
  lock.unlock();
  left = std::make_shared<Open>();
  left->id = id;
  left->w = w;
  Err cause = c.Error();
  if (ctx::IsCanceled(cause)) return NewRPCError(kRequestCancelled, "Request cancelled");
  return InternalError(cause.Text());
}

bool Conn::Settle(const ctx::Context& c, const std::shared_ptr<Open>& open) {
  if (!open) return true;
  {
    std::unique_lock lock(open->w->mu);
    open->w->cv.wait(lock, c.Done(), [&] { return open->w->done; });
    if (open->w->done) return true;
  }
  {
    std::lock_guard plock(s_->pendMu);
    s_->pending.erase(open->id);
  }
  (void)Notify("$/cancel_request", {{"requestId", open->id}});
  return false;
}

}  // namespace fq::acp
