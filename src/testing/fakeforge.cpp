// The fake forge server and the throw-away test certificate.
#include "testing/fakeforge.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "testing/forgeapi.h"

namespace fq::testing {

namespace {

// Folds a header name so that lookups ignore case. The unsigned char parameter matters, because
// std::tolower is undefined for a negative char value.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool FakeRequest::HasHeader(std::string_view name) const {
  const std::string want = lower(name);
  return std::any_of(Headers.begin(), Headers.end(), [&](const auto& h) { return lower(h.first) == want; });
}

// Returns the first recorded match. An absent header and one sent with an empty value both give an
// empty string; HasHeader tells them apart.
std::string FakeRequest::Header(std::string_view name) const {
  const std::string want = lower(name);
  for (const auto& [k, v] : Headers) {
    if (lower(k) == want) return v;
  }
  return {};
}

// A missing fixture marks the running test as failed but does not stop it; the caller goes on with
// an empty body.
std::string ForgeFixture(const std::string& rel) {
  std::ifstream in(std::string(FQ_TESTING_SOURCE_DIR) + "/src/forge/testdata/" + rel, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing forge fixture " << rel;
    return {};
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

FakeAnswer JSONAnswer(const std::string& fixture, int status) {
  FakeAnswer a;
  a.Status = status;
  a.Body = ForgeFixture(fixture);
  return a;
}

struct FakeForge::impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  // Guards the fields below it, which handler threads and the test both use. The ones above are
  // set while the server is built, before a request can arrive.
  mutable std::mutex mu;
  std::condition_variable stopCV;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, FakeAnswer> answers;
  Responder responder;
  // Borrowed, not owned; null turns the check off.
  const ForgeDescription* description = nullptr;
  std::vector<std::string> refusals;
  std::vector<FakeRequest> requests;
  int inFlight = 0;
  int maxInFlight = 0;

  // Runs on the server's threads, several at once if requests overlap. The answer is chosen in
  // this order: a refusal by the description, the canned answer, the responder, then the 404 set
  // up here.
  void handle(const httplib::Request& req, httplib::Response& res) {
    FakeRequest rec;
    rec.Method = req.method;
    rec.Target = req.target;
    rec.Body = req.body;
    for (const auto& [k, v] : req.headers) {
      // httplib adds these itself for its own bookkeeping.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      rec.Headers.emplace_back(k, v);
    }
    FakeAnswer answer;
    answer.Status = 404;
    answer.Body = R"({"message":"Not Found"})";
    bool canned = false;
    Responder respond;
    {
      std::unique_lock lk(mu);
      // Recorded before any delay, so a test can already see a request whose answer is still held
      // back.
      requests.push_back(rec);
      // If one request is held while a second arrives, inFlight goes from 1 to 2 and the maximum
      // becomes 2; it stays 2 after both have ended.
      maxInFlight = std::max(maxInFlight, ++inFlight);
      std::string refusal = description ? description->Refusal(req.method, req.target, req.body) : "";
      auto it = answers.find({req.method, req.target});
      if (!refusal.empty()) {
        refusals.push_back(req.method + " " + req.target + ": " + refusal);
        answer.Status = 422;
        answer.Body = nlohmann::json{{"message", "Validation Failed"}, {"errors", {refusal}}}.dump();
        canned = true;
      } else if (it != answers.end()) {
        answer = it->second;
        canned = true;
      }
      // The wait releases mu, so other requests proceed meanwhile. The answer is already a copy,
      // so On may replace the map entry during the wait.
      if (answer.Delay.count() > 0) stopCV.wait_for(lk, answer.Delay, [&] { return stopping; });
      // The responder is copied under the lock and called outside it. Its request stays counted in
      // inFlight until it returns, while other requests are counted out here.
      if (!canned) respond = responder;
      if (!respond) --inFlight;
    }
    if (respond) {
      // An empty optional leaves the 404 in place.
      if (std::optional<FakeAnswer> a = respond(rec)) answer = std::move(*a);
      std::lock_guard lk(mu);
      --inFlight;
    }
    res.status = answer.Status;
    for (const auto& [k, v] : answer.Headers) res.set_header(k, v);
    if (answer.Drop) {
      // The provider fails on its first call, so the client gets the headers of a chunked reply
      // but never its end. Body is not sent.
      res.set_chunked_content_provider(answer.ContentType, [](size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (!answer.Body.empty()) res.set_content(answer.Body, answer.ContentType);
  }

  void start() {
    auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server->Get(".*", h);
    server->Post(".*", h);
    server->Put(".*", h);
    server->Delete(".*", h);
    server->Patch(".*", h);
    // Binding happens before the thread starts, so the port is known once the constructor returns.
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    // The socket listens once bound, so requests queue until accept starts.
  }
};

FakeForge::FakeForge() : p_(std::make_unique<impl>()) {
  p_->server = std::make_unique<httplib::Server>();
  p_->start();
}

FakeForge::FakeForge(const std::string& certFile, const std::string& keyFile) : p_(std::make_unique<impl>()) {
  p_->tls = true;
  p_->server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
  p_->start();
}

FakeForge::~FakeForge() {
  {
    // Set under the lock so that a handler about to wait on its delay cannot miss the wake-up.
    std::lock_guard lk(p_->mu);
    p_->stopping = true;
  }
  p_->stopCV.notify_all();
  // A stop() before the accept loop began would be lost and the join below
  // would wait for ever: a server that got no request can end that early.
  if (p_->port > 0)
    while (!p_->server->is_running()) std::this_thread::yield();
  p_->server->stop();
  if (p_->thread.joinable()) p_->thread.join();
}

int FakeForge::Port() const { return p_->port; }

std::string FakeForge::Base(std::string_view suffix) const {
  return std::string(p_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(p_->port) + std::string(suffix);
}

void FakeForge::On(const std::string& method, const std::string& target, FakeAnswer answer) {
  std::lock_guard lk(p_->mu);
  p_->answers[{method, target}] = std::move(answer);
}

void FakeForge::Describe(std::string_view provider) {
  std::lock_guard lk(p_->mu);
  // Only the address is kept, so the description must outlive its use here.
  p_->description = provider.empty() ? nullptr : &DescriptionOf(provider);
}

std::vector<std::string> FakeForge::Refusals() const {
  std::lock_guard lk(p_->mu);
  return p_->refusals;
}

void FakeForge::Respond(Responder responder) {
  std::lock_guard lk(p_->mu);
  p_->responder = std::move(responder);
}

std::vector<FakeRequest> FakeForge::Requests() const {
  std::lock_guard lk(p_->mu);
  return p_->requests;
}

size_t FakeForge::Count() const {
  std::lock_guard lk(p_->mu);
  return p_->requests.size();
}

int FakeForge::MaxInFlight() const {
  std::lock_guard lk(p_->mu);
  return p_->maxInFlight;
}

// Canned answers, the responder and the description stay. So does inFlight, since requests still
// being answered will decrement it later.
void FakeForge::Clear() {
  std::lock_guard lk(p_->mu);
  p_->requests.clear();
  p_->refusals.clear();
  p_->maxInFlight = 0;
}

TestCert MakeTestCert(const std::string& dir) {
  TestCert out{dir + "/cert.pem", dir + "/key.pem"};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Offsets are seconds from now: valid from an hour ago, to tolerate small clock differences,
  // until 86400 seconds ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject makes the certificate self-issued.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  // The certificate is both issuer and subject here. The key identifier is hashed from its public
  // key, so the key must be set before this loop.
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  const char* exts[][2] = {{"basicConstraints", "critical,CA:TRUE"},
                           {"keyUsage", "critical,digitalSignature,keyCertSign"},
                           {"subjectAltName", "IP:127.0.0.1"},
                           {"subjectKeyIdentifier", "hash"}};
  for (const auto& e : exts) {
    X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &v3, e[0], e[1]);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert, key, EVP_sha256());
  FILE* cf = std::fopen(out.CertFile.c_str(), "wb");
  PEM_write_X509(cf, cert);
  std::fclose(cf);
  FILE* kf = std::fopen(out.KeyFile.c_str(), "wb");
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  PEM_write_PrivateKey(kf, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(kf);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace fq::testing
