// The HTTP client with TLS that every outgoing request of the program goes
// through: one request per call, bound to a context, with hard limits on what
// is read back.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"

namespace fq::platform {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

struct HTTPRequest {
  std::string Method = "GET";
  std::string URL;
  HTTPHeaders Headers;
  std::optional<std::string> Body;
  // At most this many body bytes are kept; reaching it ends the read and
  // sets Truncated, which is not a failure.
  size_t MaxBody = 1 << 20;
  // Only the updater follows redirects, and only to https.
  bool FollowRedirects = false;
};

struct HTTPResponse {
  int Status = 0;
  HTTPHeaders Headers;
  std::string Body;
  bool Truncated = false;
  // The first header of that name (compared without regard to case), or "".
  std::string Header(std::string_view name) const;
};

// A request that got no answer because the connection, name lookup, TLS
// handshake or time-out failed. Cancellation and context deadlines are
// reported as the context's own error instead.
struct NetworkError final : ErrorNode {
  std::string Msg;
  bool Timeout = false;
  // The peer's certificate (or its chain) could not be verified.
  bool Certificate = false;
  std::string Text() const override { return Msg; }
};

class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  // Safe for concurrent use. The overall time-out is the smaller of the
  // client's own and the context's remaining time.
  virtual Result<HTTPResponse> Do(const ctx::Context& c, const HTTPRequest& req) = 0;
};

struct HTTPOptions {
  std::chrono::milliseconds Timeout{std::chrono::seconds(20)};
  // Extra trusted certificates (a PEM file); only tests set it. Verification
  // of peer and host name is always on.
  std::string CAFile;
};

std::shared_ptr<HTTPClient> NewHTTPClient(HTTPOptions opts = {});

// The parts of an absolute address as curl's URL parser reads them; the host
// keeps IPv6 brackets and the port is the explicit one or the scheme's default.
struct URLParts {
  std::string Scheme;
  std::string Host;
  int Port = 0;
  std::string ExplicitPort;  // as written in the address, else ""
  std::string Path;  // percent-escapes decoded when asked for
};
Result<URLParts> ParseURL(std::string_view url, bool decodePath = false);
// 127.0.0.1 or [::1].
bool IsLoopbackLiteral(std::string_view host);

}  // namespace fq::platform
