// A fake code-forge REST server for tests: cpp-httplib on 127.0.0.1 with a
// port the system picks, canned answers per method and path, and a record of
// every request it was sent. Started by the fixture, stopped by its
// destructor; it never listens on anything but loopback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fq::testing {

struct FakeRequest {
  std::string Method;
  std::string Target;  // path with its query, as sent
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool HasHeader(std::string_view name) const;
  std::string Header(std::string_view name) const;
};

struct FakeAnswer {
  FakeAnswer() = default;
  FakeAnswer(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {},
             std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : Status(status), Body(std::move(body)), Headers(std::move(headers)), Delay(delay) {}
  int Status = 200;
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
  // Held back this long (or until the server stops) before answering.
  std::chrono::milliseconds Delay{0};
  // Sends the status line and headers, then closes the connection mid-body.
  bool Drop = false;
  std::string ContentType = "application/json";
};

// A canned answer from a fixture file under src/forge/testdata.
FakeAnswer JSONAnswer(const std::string& fixture, int status = 200);
std::string ForgeFixture(const std::string& rel);

class FakeForge {
 public:
  // Plain http.
  FakeForge();
  // https with the given PEM certificate and key.
  FakeForge(const std::string& certFile, const std::string& keyFile);
  ~FakeForge();
  FakeForge(const FakeForge&) = delete;
  FakeForge& operator=(const FakeForge&) = delete;

  int Port() const;
  // "http://127.0.0.1:<port>" (https for the TLS server) followed by suffix.
  std::string Base(std::string_view suffix = "") const;

  // Answers requests with exactly this method and target; later calls for
  // the same pair replace the answer. Anything unmatched gets 404.
  void On(const std::string& method, const std::string& target, FakeAnswer answer);
  // Answers what no canned answer matches, in place of the 404; runs on the
  // server's thread, outside the server's own lock, so it may wait. Set it
  // before the first request.
  using Responder = std::function<std::optional<FakeAnswer>(const FakeRequest&)>;
  void Respond(Responder responder);
  // Holds every later request to the provider's published description (see
  // forgeapi.h): one outside it is answered 422, as a validating host does,
  // and kept in Refusals. An empty provider lifts the check.
  void Describe(std::string_view provider);
  std::vector<std::string> Refusals() const;
  std::vector<FakeRequest> Requests() const;
  size_t Count() const;
  // The most requests that were being answered at one moment.
  int MaxInFlight() const;
  void Clear();

  struct impl;

 private:
  std::unique_ptr<impl> p_;
};

// A throw-away self-signed certificate for 127.0.0.1, written as PEM files
// into `dir`; the certificate file doubles as the CA file of the client.
struct TestCert {
  std::string CertFile;
  std::string KeyFile;
};
TestCert MakeTestCert(const std::string& dir);

}  // namespace fq::testing
