// The automation endpoint: HTTP checks in order, JSON-RPC decoding, dispatch of
// the five methods, and the helpers every tool shares.
#include "mcp/handler.h"

#include <arpa/inet.h>
#include <sys/mman.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "base/json.h"
#include "base/jsonread.h"
#include "base/text.h"
#include "mcp/internal.h"

namespace fq::mcp {

namespace {

using json = nlohmann::ordered_json;

// The constructor uses this for a timeout of zero or less. A positive one, such as the fuzz
// target's five seconds, is kept.
constexpr std::chrono::seconds kDefaultTimeout{30};
// Used for a ttl of zero or less. kInstructions states the same span in words as two minutes, so a
// change here needs one there.
constexpr std::chrono::seconds kDefaultTTL{120};

// Sent by initialize as fixed text. Its times are not computed from timeout_ or ttl_, so a handler
// built with other values still announces these.
constexpr const char* kInstructions =
    "Git access for the repositories open in Fernquill. Read tools never change repository state. git.fetch, "
    "index.stage and index.unstage require explicit user approval in the app: tools/call returns "
    "approval_required with an approvalId instead of acting, and only the user approves or denies it, in "
    "Fernquill. approval.resolve with approve false withdraws the request; with approve true it approves "
    "nothing, but waits up to 30 seconds for the user's answer and returns the request's status: pending, "
    "executed, failed (with the error), denied or expired. Requests expire after two minutes. Pass the "
    "repository id (its opened path) in every call.";

constexpr const char* kChallenge = "Bearer realm=\"fernquill\"";
// Starts with a comma because ServeHTTP appends it to kChallenge, where it continues the parameter
// list after realm.
constexpr const char* kInvalidToken =
    ", error=\"invalid_token\", error_description=\"the token is not the one Fernquill shows for its "
    "automation server\"";

// Refusals made before JSON-RPC decoding use plain text, while later errors go through writeRPC
// with status 200.
HTTPResponse plainError(int status, std::string_view msg) {
  HTTPResponse r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = std::string(msg) + "\n";
  return r;
}

// The media type without its parameters, lower-cased; empty when unusable.
std::string mediaType(std::string_view header) {
  // Without a semicolon find gives npos and substr keeps the whole header. "Application/JSON;
  // charset=utf-8" comes out as "application/json".
  std::string_view t = header.substr(0, header.find(';'));
  std::string out = base::ToLowerASCII(base::TrimSpace(t));
  if (out.find('/') == std::string::npos || out.find(' ') != std::string::npos) return {};
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Tells a batch from broken JSON once decoding has failed. Empty or all-blank input gives 0, which
// matches no bracket.
char firstNonBlank(std::string_view s) {
  for (char c : s) {
    if (!isBlank(c)) return c;
  }
  return 0;
}

// The request's envelope: raw id (empty when the member is absent) and raw params.
struct rpcRequest {
  std::string jsonrpc;
  std::string method;
  // Raw JSON text, so that the answer repeats the id in the client's own type: 7 stays a number
  // and "7" keeps its quotes.
  std::string id;
  // Separates an absent id from a null one: "id":null sets this and stores the text null, so that
  // request is answered, while one without the member gets a bare 202.
  bool hasID = false;
  // Left unparsed here because its shape depends on the method; decodeArgs parses it once the
  // tool's fields are known.
  std::string params;
};

// Returns the first error met. The values' begin and end are offsets into body, so the raw members
// must be cut from the same text that was parsed.
Err decodeRequest(std::string_view body, rpcRequest& out) {
  base::JValue root;
  if (Err err = base::ParseJSON(body, root)) return err;
  base::Decoder d;
  d.record(root, "rpcRequest", "mcp.rpcRequest",
           {
               {"jsonrpc", [&](const base::JValue& m) { d.text(m, out.jsonrpc); }},
               {"id",
                [&](const base::JValue& m) {
                  out.hasID = true;
                  out.id = base::CompactRaw(body, m);
                }},
               {"method", [&](const base::JValue& m) { d.text(m, out.method); }},
               {"params", [&](const base::JValue& m) { out.params = std::string(body.substr(m.begin, m.end - m.begin)); }},
           });
  return d.first;
}

}  // namespace

// [SECTION] Handler

Handler::Handler(TokenFunc token, std::shared_ptr<Source> source, Approver approver, std::string version,
                 logging::Logger logger, Duration timeout, Duration ttl)
    : token_(std::move(token)),
      source_(std::move(source)),
      version_(base::TrimSpace(version)),
      logger_(std::move(logger)),
      timeout_(timeout > Duration::zero() ? timeout : Duration(kDefaultTimeout)),
      ttl_(ttl > Duration::zero() ? ttl : Duration(kDefaultTTL)),
      approver_(std::move(approver)),
      life_(ctx::WithCancel(ctx::Background())) {
  // A version that is empty or only blanks was trimmed to nothing above, and initialize would
  // otherwise report an empty one.
  if (version_.empty()) version_ = "dev";
}

// Close must bear being called twice: the fuzz target closes the handler itself and the destructor
// then does so again.
Handler::~Handler() { Close(); }

// Starts fn on its own thread and uses the occasion to collect workers that have ended, so that
// the list does not grow with each call over the handler's life.
void Handler::spawn(std::function<void()> fn) {
  // Shared by the thread and its list entry, as either may be the last to use it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::list<worker> finished;
  {
    std::lock_guard lock(workersMu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        // Taken before the splice, which moves the node into the other list; stepping on from it
        // afterwards would walk finished instead of workers_.
        auto next = std::next(it);
        finished.splice(finished.end(), workers_, it);
        it = next;
      } else {
        ++it;
      }
    }
    // The flag is set after fn returns, so a set flag means that the thread has nothing left to do
    // but end. An exception leaving fn would terminate the process, as with any std::thread.
    workers_.push_back(worker{std::thread([fn = std::move(fn), done] {
                                fn();
                                done->store(true);
                              }),
                              done});
  }
  // Joined outside the lock, so other callers of spawn do not wait for it. The join cannot be left
  // out: destroying a joinable std::thread terminates the process.
  for (worker& w : finished) w.thread.join();
}

void Handler::joinWorkers() {
  // Workers may still spawn (a prompt's answer never does, but a request in
  // flight may file one): join until none is left.
  for (;;) {
    std::list<worker> all;
    {
      std::lock_guard lock(workersMu_);
      // The list is taken under the lock but joined without it, since a running worker that calls
      // spawn needs the same mutex. A worker must not call this itself, as it would then join its
      // own thread.
      all.swap(workers_);
    }
    if (all.empty()) return;
    for (worker& w : all) w.thread.join();
  }
}

std::shared_ptr<Handler> NewHandler(Handler::TokenFunc token, std::shared_ptr<Source> source, Approver approver,
                                    std::string version, logging::Logger logger, Handler::Duration timeout,
                                    Handler::Duration ttl) {
  return std::make_shared<Handler>(std::move(token), std::move(source), std::move(approver), std::move(version),
                                   std::move(logger), timeout, ttl);
}

// The lock lets the approver be replaced while requests are being served. Code that reads
// approver_ concurrently has to hold approveM_ as well.
void Handler::SetApprover(Approver approver) {
  std::lock_guard lock(approveM_);
  approver_ = std::move(approver);
}

// The checks run from host to token on headers alone, and the body is read only after the token
// has matched. Their order decides the status when several fail: a GET with a wrong token gets
// 405, not 401.
HTTPResponse Handler::ServeHTTP(const HTTPRequest& req) {
  if (!loopbackHost(req.host)) return plainError(403, "loopback host required");
  // A request without an Origin header passes. One that is present but empty is still checked, and
  // ownOrigin refuses it.
  if (req.origin && !ownOrigin(*req.origin, req.host)) return plainError(403, "origin not allowed");
  if (req.method != "POST") {
    HTTPResponse r = plainError(405, "method not allowed");
    r.headers.emplace_back("Allow", "POST");
    return r;
  }
  if (mediaType(req.contentType) != "application/json") return plainError(415, "application/json required");
  if (!authorized(req)) {
    HTTPResponse r = plainError(401, "unauthorized");
    // A client that sent no bearer token only learns the scheme; one that
    // sent a wrong one is told so, so that it does not take the answer for
    // a login it could still perform.
    r.headers.emplace_back("WWW-Authenticate", presentedToken(req.authorization)
                                                   ? kChallenge + std::string(kInvalidToken)
                                                   : std::string(kChallenge));
    return r;
  }
  RequestBody buffer(kMaxBody);
  BodyRead got = req.readBody ? req.readBody(buffer, kMaxBody) : BodyRead::OK;
  // The view points into buffer's memory, so buffer has to stay alive until decoding and the raw
  // copies are done.
  const std::string_view body = buffer.view();
  if (got == BodyRead::TooLarge) return plainError(413, "request too large");
  if (got == BodyRead::Failed) return plainError(400, "invalid request body");

  // The reader would take such bytes into its strings and the raw id would
  // be echoed as it came, an answer no JSON parser reads.
  if (!base::ValidUTF8(body)) {
    RPCError e{-32700, "parse error"};
    return writeRPC("", nullptr, &e);
  }
  rpcRequest rpc;
  if (decodeRequest(body, rpc)) {
    // A batch such as [{"id":1}] fails in decodeRequest because its root is not an object. The
    // first character then picks the clearer message. The id is unknown in both cases and goes out
    // as null.
    RPCError e = firstNonBlank(body) == '[' ? RPCError{-32600, "batch requests are not supported"}
                                            : RPCError{-32700, "parse error"};
    return writeRPC("", nullptr, &e);
  }
  // The envelope was readable here, so its id is echoed. This runs before the notification test,
  // so a bad version without an id is still answered, with a null id.
  if (rpc.jsonrpc != "2.0" || base::TrimSpace(rpc.method).empty()) {
    RPCError e{-32600, "invalid JSON-RPC request"};
    return writeRPC(rpc.id, nullptr, &e);
  }
  // A request without an id is accepted but not dispatched, so a tools/call sent that way runs no
  // tool.
  if (!rpc.hasID) {
    HTTPResponse r;
    r.status = 202;
    return r;
  }
  // The result counts only when err is empty; on failure dispatch returns a null JSON value beside
  // the error.
  auto [result, err] = dispatch(req.context, rpc.method, rpc.params);
  if (err) {
    logRequest(rpc.method, "", *err);
    return writeRPC(rpc.id, nullptr, &*err);
  }
  return writeRPC(rpc.id, &result, nullptr);
}

// The result is a view into header and is valid only as long as that text. "bearer  abc " gives
// "abc"; "Bearer" alone or another scheme gives nothing.
std::optional<std::string_view> presentedToken(std::string_view header) {
  constexpr std::string_view scheme = "bearer";
  // The scheme's letter case is free; one blank at least parts it from the token.
  if (header.size() <= scheme.size() || !isBlank(header[scheme.size()])) return std::nullopt;
  if (base::ToLowerASCII(header.substr(0, scheme.size())) != scheme) return std::nullopt;
  std::string_view got = base::TrimSpace(header.substr(scheme.size()));
  if (got.empty()) return std::nullopt;
  return got;
}

// Asks token_ for the wanted value on each request, so a changed token counts from the next one.
// An empty token admits nobody, and neither does a missing token function.
bool Handler::authorized(const HTTPRequest& req) const {
  if (!token_) return false;
  const std::string want = token_();
  if (want.empty()) return false;
  const std::optional<std::string_view> got = presentedToken(req.authorization);
  // The sizes must match first because CRYPTO_memcmp reads want.size() bytes from both sides. Its
  // running time does not depend on where the contents differ.
  if (!got || got->size() != want.size()) return false;
  return CRYPTO_memcmp(got->data(), want.data(), want.size()) == 0;
}

// The error half is for protocol failures. A tool that ran and failed comes back as a result with
// isError set, built by toolError and callToolResult.
std::pair<json, std::optional<RPCError>> Handler::dispatch(const ctx::Context& c, const std::string& method,
                                                           std::string_view params) {
  if (method == "initialize") {
    json out = json::object();
    out["protocolVersion"] = kProtocolVersion;
    out["capabilities"] = json{{"tools", json{{"listChanged", false}}}};
    out["serverInfo"] = json{{"name", kServerName}, {"version", version_}};
    out["instructions"] = kInstructions;
    return {out, std::nullopt};
  }
  if (method == "ping") return {json::object(), std::nullopt};
  if (method == "tools/list") {
    json list = json::array();
    for (const Tool& t : tools()) {
      json row = json::object();
      row["name"] = t.Name;
      row["description"] = t.Description;
      row["inputSchema"] = t.InputSchema;
      list.push_back(std::move(row));
    }
    return {json{{"tools", std::move(list)}}, std::nullopt};
  }
  if (method == "tools/call") return callTool(c, params);
  if (method == "approval.resolve") {
    auto [result, err] = resolveTool(c, params);
    if (err) return {json(), err};
    // Wrapped in the content form of a tool result, although approval.resolve is a method of its
    // own.
    return {callToolResult(*result), std::nullopt};
  }
  return {json(), RPCError{-32601, "unknown method: " + method}};
}

// Assembled by hand so that rawID goes in exactly as received. Callers pass either result or err,
// not both: ping with id 7 gives {"jsonrpc":"2.0","id":7,"result":{}}. The fuzz target traps if
// both or neither appear, or if the final newline is absent.
HTTPResponse Handler::writeRPC(const std::string& rawID, const json* result, const RPCError* err) const {
  std::string body = "{\"jsonrpc\":\"2.0\",\"id\":";
  body += rawID.empty() ? "null" : rawID;
  if (result != nullptr) {
    body += ",\"result\":";
    body += base::MarshalJSON(*result);
  }
  if (err != nullptr) {
    body += ",\"error\":";
    body += base::MarshalJSON(json{{"code", err->code}, {"message", err->message}});
  }
  body += "}\n";
  HTTPResponse r;
  r.status = 200;
  r.contentType = "application/json; charset=utf-8";
  r.body = std::move(body);
  return r;
}

void Handler::logRequest(const std::string& method, const std::string& tool, const RPCError& e) const {
  logger_.Debug("mcp.request", {{"method", method}, {"tool", tool}, {"code", e.code}, {"error", e.message}});
}

// [SECTION] HTTP server binding

void Mount(httplib::Server& server, std::shared_ptr<Handler> handler) {
  // Each copy of this lambda holds the shared pointer, so the handler lives at least as long as
  // the routes that use it.
  auto serve = [handler](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader* reader) {
    HTTPRequest req;
    req.method = in.method;
    req.host = in.get_header_value("Host");
    req.contentType = in.get_header_value("Content-Type");
    req.authorization = in.get_header_value("Authorization");
    if (in.has_header("Origin")) req.origin = in.get_header_value("Origin");
    // A stopping server ends the work of the requests still in flight.
    req.context = handler->lifetime();
    bool bodyRead = false;
    req.readBody = [&](RequestBody& body, size_t limit) {
      bodyRead = true;
      if (reader == nullptr) return BodyRead::OK;
      // Past the limit the rest is drained, up to a bound, so that the client
      // still reads the 413 instead of a reset connection.
      const size_t drainLimit = 4 * kMaxBody;
      size_t seen = 0;
      // Returning false stops the transfer. A chunk that crosses the limit is counted but not
      // stored, and reading goes on until more than four times kMaxBody has been seen.
      bool ok = (*reader)([&](const char* data, size_t len) {
        seen += len;
        if (seen <= limit && !body.append(data, len)) return false;
        return seen <= drainLimit;
      });
      // Tested before ok, because passing the drain bound also makes the reader report failure,
      // and that would turn the 413 into a 400.
      if (seen > limit) return BodyRead::TooLarge;
      return ok ? BodyRead::OK : BodyRead::Failed;
    };
    HTTPResponse res = handler->ServeHTTP(req);
    if (!bodyRead && reader != nullptr) {
      // Answered before the body: drain it (bounded) after the fact, so the
      // client is not cut off while it is still sending.
      RequestBody ignored(0);
      (void)req.readBody(ignored, 0);
    }
    out.status = res.status;
    for (const auto& [k, v] : res.headers) out.set_header(k, v);
    // The 202 for a notification has no content type, and so no body is set for it.
    if (!res.contentType.empty()) out.set_content(res.body, res.contentType.c_str());
  };
  auto withBody = [serve](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& reader) {
    serve(in, out, &reader);
  };
  auto noBody = [serve](const httplib::Request& in, httplib::Response& out) { serve(in, out, nullptr); };
  // Methods without a route of their own would get the library's own 400 or
  // 404 before the checks: they are answered here, with no body read.
  server.set_pre_routing_handler([serve](const httplib::Request& in, httplib::Response& out) {
    static const std::set<std::string> routed = {"POST", "PUT", "PATCH", "DELETE", "GET", "HEAD", "OPTIONS"};
    // Unhandled lets the library go on to the routes below, which can supply a body reader. HEAD
    // is listed because httplib serves it through the Get routes.
    if (routed.count(in.method)) return httplib::Server::HandlerResponse::Unhandled;
    serve(in, out, nullptr);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Each pattern matches any path, so the path plays no part. The methods other than POST are
  // routed only to be refused by ServeHTTP, with the same host and origin checks first.
  server.Post(".*", withBody);
  server.Put(".*", withBody);
  server.Patch(".*", withBody);
  server.Delete(".*", withBody);
  server.Get(".*", noBody);
  server.Options(".*", noBody);
}

// [SECTION] helpers

RequestBody::~RequestBody() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

// Stores all n bytes or none. size_ does not exceed capacity_, so the subtraction cannot wrap, as
// size_ + n might. Zero bytes succeed even at capacity 0, before any mapping is tried.
bool RequestBody::append(const char* data, size_t n) {
  if (n == 0) return true;
  if (n > capacity_ - size_) return false;
  if (data_ == nullptr) {
    // The full capacity is mapped at the first byte, so later appends never move the data. Pages
    // take up memory only once they are written.
    void* at = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return false;
    data_ = static_cast<char*>(at);
  }
  std::memcpy(data_ + size_, data, n);
  size_ += n;
  return true;
}

json callToolResult(const ToolResult& r) {
  json block = json::object();
  block["type"] = "text";
  block["text"] = r.text;
  json out = json::object();
  out["content"] = json::array({block});
  out["isError"] = r.isError;
  return out;
}

bool loopbackHost(std::string_view host) {
  if (host.empty()) return false;
  std::string h(host);
  // A port follows the last colon, unless the colons belong to a bare IPv6 address.
  if (!h.empty() && h.front() == '[') {
    size_t close = h.find(']');
    if (close != std::string::npos && close + 1 < h.size() && h[close + 1] == ':') h = h.substr(0, close + 1);
  } else if (std::count(h.begin(), h.end(), ':') == 1) {
    h = h.substr(0, h.find(':'));
  }
  // inet_pton takes no brackets: "[::1]:80" was cut to "[::1]" above and becomes "::1" here.
  size_t b = h.find_first_not_of("[]");
  if (b == std::string::npos) return false;
  size_t e = h.find_last_not_of("[]");
  h = h.substr(b, e - b + 1);
  if (base::ToLowerASCII(h) == "localhost") return true;
  in_addr v4{};
  // s_addr is in network order, so ntohl is needed before the shift brings the first octet down.
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) != 1) return false;
  static const unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(v6.s6_addr, loop6, 16) == 0) return true;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(v6.s6_addr, mapped, 12) == 0 && v6.s6_addr[12] == 127;
}

namespace {

// The port of a Host value ("h:1", "[::1]:1"); empty when it names none.
std::string_view hostPort(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos || close + 1 >= host.size() || host[close + 1] != ':') return {};
    // In "[::1]:1" the bracket closes at index 4 and the colon is at 5, so the port starts at 6.
    return host.substr(close + 2);
  }
  if (std::count(host.begin(), host.end(), ':') != 1) return {};
  return host.substr(host.find(':') + 1);
}

}  // namespace

bool ownOrigin(std::string_view origin, std::string_view host) {
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() || base::ToLowerASCII(origin.substr(0, scheme.size())) != scheme) return false;
  const std::string_view authority = origin.substr(scheme.size());
  if (authority.find_first_of("/?#@") != std::string_view::npos) return false;
  if (!loopbackHost(authority)) return false;
  auto port = [](std::string_view p) { return p.empty() ? std::string_view("80") : p; };
  return port(hostPort(authority)) == port(hostPort(host));
}

// Turns an error into the text a client reads, prefixed with its code unless that is the internal
// one. A null error is replaced first, so a failure does not come out without a message.
ToolResult toolError(const Err& in) {
  Err err = in ? in : apperr::New(apperr::Kind::Internal, "mcp.call", "tool failed");
  // Wrapped before CodeOf is asked, so that a cancelled or timed-out call carries the cancelled
  // code.
  if (ctx::IsContextError(err)) err = apperr::New(apperr::Kind::Cancelled, "mcp.call", {}, err);
  std::string code = apperr::CodeOf(err);
  if (code == apperr::kInternal) return {err.Text(), true};
  return {code + ": " + err.Text(), true};
}

ToolResult jsonResult(const json& v) { return {base::MarshalJSON(v), false}; }

// Cuts to at most n bytes without splitting a character: "aé" is three bytes, so n = 2 gives "a".
// Text that already fits is returned unchanged, even if it holds invalid bytes.
std::string truncateUTF8(std::string_view s, int64_t n) {
  if (n < 1) return {};
  if (static_cast<int64_t>(s.size()) <= n) return std::string(s);
  size_t end = 0;
  while (end < s.size()) {
    base::Rune r = base::DecodeRune(s, end);
    // U+FFFD with size 1 marks an undecodable byte and ends the copy. The same character really
    // present in the text takes three bytes and passes.
    if (r.cp == 0xFFFD && r.size == 1) break;
    if (end + static_cast<size_t>(r.size) > static_cast<size_t>(n)) break;
    end += static_cast<size_t>(r.size);
  }
  return std::string(s.substr(0, end));
}

// Writes the parsed diff back as unified text, with one name on both sides. An empty Diff still
// gives its three header lines, with nothing after a/ and b/.
std::string diffText(const model::Diff& d) {
  const std::string& name = d.Path.empty() ? d.NewPath : d.Path;
  std::string out = "diff --git a/" + name + " b/" + name + "\n";
  if (d.Binary) return out + "Binary files differ\n";
  out += d.NewFile ? "--- /dev/null\n" : "--- a/" + name + "\n";
  out += "+++ b/" + name + "\n";
  for (const model::Hunk& h : d.Hunks) {
    out += h.Header;
    out += '\n';
    for (const model::DiffLine& l : h.Lines) {
      // Kind goes directly before the text, so it has to be the line's diff prefix.
      out += l.Kind;
      out += l.Text;
      out += '\n';
    }
  }
  return out;
}

// A default time point stands for no time and prints as year one. The Unix epoch itself has that
// same value and prints the same way.
std::string timeText(std::chrono::system_clock::time_point t) {
  if (t == std::chrono::system_clock::time_point{}) return "0001-01-01T00:00:00Z";
  return base::FormatRFC3339(std::chrono::floor<std::chrono::seconds>(t), true);
}

// Returns 2 * n characters, the high half of each byte first: 0x3f becomes "3f". If the random
// source fails, the caller gets an error and no partial string.
Result<std::string> randomHex(size_t n) {
  std::vector<unsigned char> buf(n);
  if (RAND_bytes(buf.data(), static_cast<int>(n)) != 1) {
    return NewError("random source failed: " + std::to_string(ERR_get_error()));
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned char b : buf) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// [SECTION] argument decoding

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

bool startsWithDash(std::string_view s) {
  std::string_view t = base::TrimSpace(s);
  return !t.empty() && t.front() == '-';
}

namespace {

// A member of the wrong kind is refused in the argument's own name and rule;
// the reader's words name its record types, which no client knows.
void refuseArg(base::Decoder& d, std::string_view key, std::string_view rule) {
  // The first refusal is kept, so a later bad argument does not replace its message.
  if (!d.first) d.first = NewError(std::string(key) + " must be " + std::string(rule));
}

// A JSON number as an integer argument: any notation of a whole number, held
// to the range of int so that each tool's own bounds decide; false for a
// number with a fraction.
bool wholeNumber(const base::JValue& v, int& out) {
  const char* b = v.text.data();
  const char* e = b + v.text.size();
  int64_t n = 0;
  // Requiring end == e matters: for "3.0" from_chars succeeds on the "3" and stops at the dot.
  // Such text, and digits too many for int64_t, go on to the double below.
  if (auto [end, ec] = std::from_chars(b, e, n); ec == std::errc() && end == e) {
    out = static_cast<int>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
    return true;
  }
  double f = 0;
  auto [end, ec] = std::from_chars(b, e, f);
  if (end != e) return false;
  if (ec == std::errc::result_out_of_range) {
    // Only overflow is whole; an underflow is a fraction of one.
    const bool tiny = v.text.find_first_of("eE") != std::string::npos &&
                      v.text.find('-', v.text.find_first_of("eE")) != std::string::npos;
    if (tiny) return false;
    // from_chars leaves f unchanged when out of range, so the sign is read from the text: "-1e999"
    // becomes INT32_MIN.
    out = v.text.front() == '-' ? INT32_MIN : INT32_MAX;
    return true;
  }
  if (ec != std::errc() || f != std::floor(f)) return false;
  // The bounds are tested before the cast, since converting a double outside int's range is
  // undefined. "3e0" gives 3, while "2.5" was refused above.
  out = f <= INT32_MIN ? INT32_MIN : f >= INT32_MAX ? INT32_MAX : static_cast<int>(f);
  return true;
}

void readInt(base::Decoder& d, std::string_view key, const base::JValue& v, int& out) {
  if (v.kind != base::JValue::Kind::Number || !wholeNumber(v, out)) refuseArg(d, key, "an integer");
}

}  // namespace

// The field keeps a view of key and a reference to out, so both must outlive the decodeArgs call.
// Null is treated like an absent argument and leaves out at the caller's default.
argField textArg(std::string_view key, std::string& out) {
  return {key, [key, &out](base::Decoder& d, const base::JValue& v) {
            if (v.kind == base::JValue::Kind::Null) return;
            if (v.kind != base::JValue::Kind::String) return refuseArg(d, key, "a string");
            d.text(v, out);
          }};
}
argField boolArg(std::string_view key, bool& out) {
  return {key, [key, &out](base::Decoder& d, const base::JValue& v) {
            if (v.kind == base::JValue::Kind::Null) return;
            if (v.kind != base::JValue::Kind::Bool) return refuseArg(d, key, "true or false");
            out = v.boolean;
          }};
}
argField intArg(std::string_view key, int& out) {
  return {key, [key, &out](base::Decoder& d, const base::JValue& v) {
            if (v.kind == base::JValue::Kind::Null) return;
            readInt(d, key, v, out);
          }};
}
// Stays empty when the argument is absent or null, which lets a tool tell that from an explicit 0.
argField optionalIntArg(std::string_view key, std::optional<int>& out) {
  return {key, [key, &out](base::Decoder& d, const base::JValue& v) {
            if (v.kind == base::JValue::Kind::Null) return;
            int n = 0;
            readInt(d, key, v, n);
            if (!d.first) out = n;
          }};
}

// Blank params are read as an empty object, so a call without arguments reaches the tool's own
// checks. Whatever fails first, parsing or a field, is returned as a validation error. Fields set
// before the failure keep their new values, so callers must not use them after an error.
Err decodeArgs(std::string_view raw, std::string_view record, const std::vector<argField>& fields) {
  std::string_view text = base::TrimSpace(raw).empty() ? std::string_view("{}") : raw;
  base::JValue root;
  Err err = base::ParseJSON(text, root);
  if (!err) {
    base::Decoder d;
    std::vector<base::Decoder::Field> bound;
    bound.reserve(fields.size());
    for (const argField& f : fields) {
      // Captures d and f by reference, so bound must not leave this block.
      bound.push_back({f.key, [&d, &f](const base::JValue& v) { f.set(d, v); }});
    }
    d.record(root, record, "mcp." + std::string(record), bound);
    err = d.first;
  }
  if (err) return apperr::New(apperr::Kind::Validation, "mcp.args", {}, err);
  return nullptr;
}

// Needed after decoding because an absent argument is no error to decodeArgs and just leaves the
// string as it was. A value of blanks counts as absent.
Err requireRepo(const std::string& repoID) {
  if (base::TrimSpace(repoID).empty()) return apperr::New(apperr::Kind::Validation, "mcp.args", "repoId is required");
  return nullptr;
}

}  // namespace fq::mcp
