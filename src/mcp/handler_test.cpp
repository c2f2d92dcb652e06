// The automation endpoint over real loopback HTTP: check order, JSON-RPC
// decoding and the error table.
#include "mcp/handler.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "mcp/testsource_test.h"

namespace fq::mcp {
namespace {

using testing::LoopbackServer;
using json = nlohmann::json;

// Sends real HTTP requests to a running loopback server and compares status, headers and exact
// body text with literal answers. The tests of the HTTP checks start from a `raw` whose defaults
// are accepted, change a field or two through `mod` and pass it to `send`, so that a refusal can
// be put down to that change. The tests of the JSON-RPC layer go through the server object's own
// `post` and `rpc` instead. The flood test builds its clients itself, because it measures the
// memory of the whole process. The last two tests need no server and call `ownOrigin` and
// `loopbackHost` directly.
struct raw {
  std::string method = "POST";
  std::string host;  // empty: the client's own
  std::string contentType = "application/json";
  std::string auth = "token";  // "token": the right one
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::optional<std::string> origin;
};

// Lets a table row state just what differs from a good request: setting only `method` to GET keeps
// the valid token and content type, so the 405 can come from nothing else.
template <class F>
raw mod(F f) {
  raw r;
  f(r);
  return r;
}

// An empty field leaves its header out altogether, which is how the rows without a content type or
// a token are made. The result is null when the exchange itself fails, so callers test it before
// they read a status.
httplib::Result send(const LoopbackServer& s, const raw& r) {
  auto c = s.client();
  httplib::Request req;
  req.method = r.method;
  req.path = "/mcp";
  // Without a header set here the HTTP library fills in Host from the address it connects to,
  // which is a loopback one.
  if (!r.host.empty()) req.set_header("Host", r.host);
  if (!r.contentType.empty()) req.set_header("Content-Type", r.contentType);
  if (r.origin) req.set_header("Origin", *r.origin);
  // The word "token" is a marker, replaced by the server's token as it stands at the time of
  // sending. Other text goes out as the whole header value, scheme included, so that rows can
  // misspell the scheme or glue it to the token.
  if (r.auth == "token") {
    req.set_header("Authorization", "Bearer " + s.token);
  } else if (!r.auth.empty()) {
    req.set_header("Authorization", r.auth);
  }
  req.body = r.body;
  return c.send(req);
}

TEST(Endpoint, ChecksRunInOrderAndAnswerPlainErrors) {
  LoopbackServer s;
  std::string wrongLast = s.token;
  // Differs from the right token in its last byte only, so a comparison of lengths or of a prefix
  // would let it through. This relies on the server's token not ending in 'b' already.
  wrongLast.back() = 'b';
  struct Case {
    const char* name;
    raw req;
    int status;
    // Empty means that the text is not compared, as for a successful ping or a HEAD, whose answer
    // has no body to read.
    std::string body;
    // A 401 for a token that was sent says the token is wrong; one for no
    // token names only the scheme.
    bool badToken = false;
  };
  // Rows that break two rules at once fix the order of the checks by which error wins. A foreign
  // host with TRACE gets 403 and not 405, a foreign origin without a token gets 403 and not 401,
  // plain text without a token gets 415 and not 401, and an oversized body without a token gets
  // 401 and not 413. Moving a check in the handler shows up in these rows first.
  const std::vector<Case> cases = {
      {"foreign host with a valid token", mod([&](raw& r) { r.host = "example.com"; }), 403, "loopback host required\n"},
      {"foreign address", mod([&](raw& r) { r.host = "10.0.0.1:47123"; }), 403, "loopback host required\n"},
      // A page a browser loaded from elsewhere, even one that has the token.
      {"foreign origin with a valid token", mod([&](raw& r) { r.origin = "http://evil.example"; }), 403, "origin not allowed\n"},
      {"rebound name as origin", mod([&](raw& r) { r.origin = "http://evil.example:" + std::to_string(s.port); }), 403, "origin not allowed\n"},
      {"opaque origin", mod([&](raw& r) { r.origin = "null"; }), 403, "origin not allowed\n"},
      {"another local port as origin", mod([&](raw& r) { r.origin = "http://127.0.0.1:1"; }), 403, "origin not allowed\n"},
      {"foreign origin without a token", mod([&](raw& r) { r.origin = "http://evil.example"; r.auth = ""; }), 403, "origin not allowed\n"},
      {"own origin", mod([&](raw& r) { r.origin = "http://127.0.0.1:" + std::to_string(s.port); }), 200, ""},
      {"own origin by name", mod([&](raw& r) { r.origin = "http://localhost:" + std::to_string(s.port); }), 200, ""},
      {"GET with a token", mod([&](raw& r) { r.method = "GET"; r.body = ""; }), 405, "method not allowed\n"},
      // Methods the HTTP library has no route for still meet the checks.
      {"TRACE from a foreign host", mod([&](raw& r) { r.method = "TRACE"; r.host = "example.com"; r.body = ""; }), 403, "loopback host required\n"},
      {"TRACE", mod([&](raw& r) { r.method = "TRACE"; r.body = ""; }), 405, "method not allowed\n"},
      {"PRI", mod([&](raw& r) { r.method = "PRI"; r.body = ""; }), 405, "method not allowed\n"},
      {"HEAD from a foreign host", mod([&](raw& r) { r.method = "HEAD"; r.host = "example.com"; r.body = ""; }), 403, ""},
      {"DELETE", mod([&](raw& r) { r.method = "DELETE"; }), 405, "method not allowed\n"},
      {"plain text without a token", mod([&](raw& r) { r.contentType = "text/plain"; r.auth = ""; }), 415, "application/json required\n"},
      {"no content type", mod([&](raw& r) { r.contentType = ""; }), 415, "application/json required\n"},
      {"no token", mod([&](raw& r) { r.auth = ""; }), 401, "unauthorized\n"},
      {"lower-case scheme", mod([&](raw& r) { r.auth = "bearer " + s.token; }), 200, ""},
      {"upper-case scheme", mod([&](raw& r) { r.auth = "BEARER " + s.token; }), 200, ""},
      {"scheme glued to the token", mod([&](raw& r) { r.auth = "Bearer" + s.token; }), 401, "unauthorized\n"},
      {"another scheme", mod([&](raw& r) { r.auth = "Basic " + s.token; }), 401, "unauthorized\n"},
      {"scheme without a token", mod([&](raw& r) { r.auth = "Bearer   "; }), 401, "unauthorized\n"},
      {"last byte differs", mod([&](raw& r) { r.auth = "Bearer " + wrongLast; }), 401, "unauthorized\n", true},
      {"wrong token, lower-case scheme", mod([&](raw& r) { r.auth = "bearer x"; }), 401, "unauthorized\n", true},
      {"token with blanks around it", mod([&](raw& r) { r.auth = "Bearer   " + s.token + "  "; }), 200, ""},
      {"charset parameter", mod([&](raw& r) { r.contentType = "application/json; charset=utf-8"; }), 200, ""},
      {"too large without a token", mod([&](raw& r) { r.auth = ""; r.body = std::string(kMaxBody + 1, ' '); }), 401, "unauthorized\n"},
      {"one byte over the limit", mod([&](raw& r) { r.body = std::string(kMaxBody + 1, ' '); }), 413, "request too large\n"},
      {"notification", mod([&](raw& r) { r.body = R"({"jsonrpc":"2.0","method":"ping"})"; }), 202, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = send(s, c.req);
    // Ends the whole test on a failed exchange, since the lines below dereference the result.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(r->body, c.body);
    }
    // The row's own empty body would skip the comparison above, so the rule that a notification
    // gets no answer text is tested here.
    if (c.status == 202) {
      EXPECT_EQ(r->body, "");
    }
    // HTTP requires a 405 to name the methods that are allowed.
    if (c.status == 405) {
      EXPECT_EQ(r->get_header_value("Allow"), "POST");
    }
    // The challenge tells a wrong token from a missing one. "Bearer x" presents a token and gets
    // the `invalid_token` text; "Basic" with the right token, or "Bearer" followed by blanks,
    // counts as presenting none and gets the realm alone.
    if (c.status == 401) {
      EXPECT_EQ(r->get_header_value("WWW-Authenticate"),
                c.badToken ? "Bearer realm=\"fernquill\", error=\"invalid_token\", error_description=\"the token is "
                             "not the one Fernquill shows for its automation server\""
                           : "Bearer realm=\"fernquill\"");
    }
  }
}

// The other side of the boundary from the 413 row above: 1,048,576 bytes are accepted, 1,048,577
// are refused.
TEST(Endpoint, BodyOfExactlyTheLimitIsRead) {
  LoopbackServer s;
  std::string body = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  // The ping takes 40 bytes, so 1,048,536 blanks follow. Blanks after a JSON value are valid, so
  // the padded body still parses, and the echoed id 3 shows that it was decoded.
  body.append(kMaxBody - body.size(), ' ');
  auto r = send(s, mod([&](raw& r) { r.body = body; }));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n");
}

// Linux gives the sizes in `statm` in pages, the resident one second. With 4096-byte pages the
// factor is 4, so 1000 pages are 4000 KiB. The figure covers the whole process, clients and server
// alike.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A flood of large malformed requests from many clients at once leaves the
// server's memory where it was: the bodies go back to the system with their
// requests instead of staying with the allocator of each worker.
TEST(Endpoint, AFloodOfLargeRequestsLeavesNoMemoryBehind) {
  LoopbackServer s;
  // Exactly the limit, so the size check passes and the server reads all of it before the parser
  // rejects it.
  const std::string body(kMaxBody, 'x');
  // Guards `lost`, which the client threads append to and both rounds share, so that a failed
  // count can print its reasons.
  std::mutex lostMu;
  std::vector<std::string> lost;
  // Runs 16 clients with `rounds` requests apiece and returns how many were answered, so a full
  // success is 16 times `rounds`.
  auto flood = [&](int rounds) {
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int t = 0; t < 16; ++t) {
      clients.emplace_back([&] {
        auto c = s.client();
        // Sixteen clients of a megabyte each take turns at the server's
        // workers; on a loaded machine a turn is seconds long, which the
        // client waits out rather than give up on an answer still coming.
        c.set_read_timeout(120, 0);
        c.set_write_timeout(120, 0);
        for (int i = 0; i < rounds; ++i) {
          // Sent from the one buffer: the clients' own copies would be
          // memory of this process too.
          auto r = c.Post(
              "/mcp", {{"Authorization", "Bearer " + s.token}}, body.size(),
              [&](size_t offset, size_t length, httplib::DataSink& sink) {
                // The library calls this again with the remaining range until the body is sent. At
                // most 64 KiB go out per call, so a megabyte takes at least 16 calls.
                return sink.write(body.data() + offset, std::min<size_t>(length, 64 * 1024));
              },
              "application/json");
          // A body that does not parse is still answered with HTTP 200, the parse error being
          // inside the JSON, so 200 here means read in full and answered.
          if (r && r->status == 200) {
            ++answered;
            continue;
          }
          std::lock_guard lock(lostMu);
          lost.push_back(r ? "status " + std::to_string(r->status) : httplib::to_string(r.error()));
        }
      });
    }
    // The threads hold references to `answered` and `rounds`, so they must end before the count is
    // read and this call returns.
    for (auto& t : clients) t.join();
    return answered.load();
  };
  // A first round lets every worker and connection settle.
  ASSERT_EQ(flood(2), 32) << ::testing::PrintToString(lost);
  // Taken after the warm-up, so that threads, buffers and allocator pools created once do not
  // count as growth.
  const long before = residentKiB();
  ASSERT_EQ(flood(20), 320) << ::testing::PrintToString(lost);
  const long grown = residentKiB() - before;
  // The second round carries 320 MiB of bodies; less than 16 MiB of growth leaves room for
  // ordinary noise but not for bodies that stay behind.
  EXPECT_LT(grown, 16 * 1024) << "resident memory grew by " << grown << " KiB";
}

// The server has to compare with the token of the moment, not with one copied at its start: the
// change takes effect without a restart.
TEST(Endpoint, RotatedTokenLocksTheOldOneOutAtOnce) {
  LoopbackServer s;
  std::string old = s.token;
  // Shows that the first token works, so that the later 401 is due to the change alone.
  ASSERT_EQ(s.post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")->status, 200);
  s.token = std::string(64, 'c');
  EXPECT_EQ(s.post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", old)->status, 401);
  EXPECT_EQ(s.post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")->status, 200);
  s.token.clear();  // no token at all authorises nothing
  EXPECT_EQ(s.post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", old)->status, 401);
}

// Errors of the JSON-RPC layer travel in an HTTP 200. A few requests that succeed stand among them
// to mark where the tolerance ends.
TEST(Endpoint, JSONRPCErrorTable) {
  LoopbackServer s;
  struct Case {
    std::string body;
    std::string want;
  };
  // Text that cannot be decoded gives -32700 with a null id, and so does a `jsonrpc` of the wrong
  // type such as 2. A decoded request with wrong content, such as "2.0 ", gives -32600 and echoes
  // its id. Blanks count only in the test for emptiness: "  " is no method at all, while " ping"
  // is an unknown one. Member names match in any letter case, and an id of any JSON shape comes
  // back without its spacing.
  const std::vector<Case> cases = {
      {"  [{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"batch requests are not supported"}})"},
      {"", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {R"({"jsonrpc":2,"id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {R"({"jsonrpc":"2.0 ","id":5,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"invalid JSON-RPC request"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"  "})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"invalid JSON-RPC request"}})"},
      {R"({"jsonrpc":"2.0","id":"x","method":" ping"})",
       R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"unknown method:  ping"}})"},
      {R"({"JSONRPC":"2.0","ID": { "a" : [1, 2] },"Method":"ping"})",
       R"({"jsonrpc":"2.0","id":{"a":[1,2]},"result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      // Bytes that are not UTF-8, in the id that would be echoed, elsewhere
      // in a string, and before a batch.
      {"{\"jsonrpc\":\"2.0\",\"id\":\"x\xbe\",\"method\":\"ping\"}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"git_status\",\"arguments\":{\"repoId\":\"\xc3\x28\"}}}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {"[\"\xff\"]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call"})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"invalid tools/call params"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"  "}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"missing tool name"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"Git_status"}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"unknown tool: Git_status"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"approval.resolve","params":"x"})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"invalid approval.resolve params"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"approval.resolve","params":{"approvalId":" "}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"approvalId is required"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = s.post(c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // Compares bytes rather than parsed values, so member order, spacing and the closing newline
    // are part of the contract.
    EXPECT_EQ(r->body, c.want + "\n");
  }
}

// Tools are listed before any `initialize`, so a client needs no session and may repeat the
// handshake.
TEST(Endpoint, InitializeIsStatelessAndRepeatable) {
  LoopbackServer s;
  json a = s.rpc("tools/list", "{}");
  // The size of the whole tool table; adding or removing a tool changes this number.
  EXPECT_EQ(a["result"]["tools"].size(), 16u);
  json first = s.rpc("initialize", R"({"protocolVersion":"2025-03-26"})");
  json second = s.rpc("initialize", "null");
  // Neither the version asked for nor null parameters change the answer: a client that asks for
  // 2025-03-26 is told 2024-11-05.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(first["result"]["serverInfo"], json({{"name", "fernquill"}, {"version", "1.2.3"}}));
  EXPECT_EQ(first["result"]["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
  // Pins one phrase of the instructions, so the text around it may be reworded freely.
  EXPECT_NE(first["result"]["instructions"].get<std::string>().find("with approve true it approves nothing"),
            std::string::npos);
}

TEST(Endpoint, OwnOrigins) {
  struct Case {
    const char *origin, *host;
    bool own;
  };
  // The host names may differ as long as both are loopback and the ports agree, with 80 standing
  // in for a missing one on either side. An origin has no path and no user part, so a closing
  // slash or "u@" is enough to refuse it.
  const Case cases[] = {
      {"http://127.0.0.1:47123", "127.0.0.1:47123", true},
      {"HTTP://localhost:47123", "127.0.0.1:47123", true},
      {"http://[::1]:47123", "[::1]:47123", true},
      {"http://127.0.0.1", "127.0.0.1:80", true},
      {"http://127.0.0.1:80", "localhost", true},
      {"http://127.0.0.1:47124", "127.0.0.1:47123", false},
      {"http://127.0.0.1", "127.0.0.1:47123", false},
      {"https://127.0.0.1:47123", "127.0.0.1:47123", false},
      {"http://127.0.0.1:47123/", "127.0.0.1:47123", false},
      {"http://u@127.0.0.1:47123", "127.0.0.1:47123", false},
      {"http://evil.example:47123", "127.0.0.1:47123", false},
      {"null", "127.0.0.1:47123", false},
      {"http://", "127.0.0.1:47123", false},
  };
  for (const Case& k : cases) EXPECT_EQ(ownOrigin(k.origin, k.host), k.own) << k.origin << " " << k.host;
}

TEST(Endpoint, LoopbackHosts) {
  for (const char* h : {"localhost", "LOCALHOST:47123", "127.0.0.1", "127.0.0.2:80", "[::1]:47123", "::1", "[::1]",
                        "::ffff:127.0.0.1", "[::ffff:127.1.2.3]:9"}) {
    EXPECT_TRUE(loopbackHost(h)) << h;
  }
  for (const char* h : {"", "example.com", "localhost.example.com", "10.0.0.1", "[::2]:80", "::ffff:10.0.0.1",
                        "128.0.0.1", "0.0.0.0", "127.0.0.1.nip.io"}) {
    EXPECT_FALSE(loopbackHost(h)) << h;
  }
}

}  // namespace
}  // namespace fq::mcp
