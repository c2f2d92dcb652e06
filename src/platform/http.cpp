// The libcurl client behind HTTPClient: an easy handle per request, no
// signals, no verbose output, verification always on.
#include "platform/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "base/text.h"

namespace fq::platform {

namespace {

// libcurl is opened on first use, not linked: of the libraries the program
// starts with it brought the most (some thirty with its own), each one more
// for the dynamic loader to map and search before the first window, and most
// starts send no request. The functions are libcurl's own, as declared.
struct curlAPI {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_version_info) version_info = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_strerror) url_strerror = nullptr;
  decltype(&curl_free) free = nullptr;
  std::string fault;  // why libcurl cannot be used; empty when it can
};

const curlAPI& curlLib() {
  static const curlAPI api = [] {
    curlAPI a;
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      a.fault = std::string("libcurl cannot be loaded: ") + (why ? why : "libcurl.so.4 not found");
      return a;
    }
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      if (!fn && a.fault.empty()) a.fault = std::string("libcurl lacks ") + name;
    };
    bind(a.global_init, "curl_global_init");
    bind(a.version_info, "curl_version_info");
    bind(a.easy_init, "curl_easy_init");
    bind(a.easy_setopt, "curl_easy_setopt");
    bind(a.easy_perform, "curl_easy_perform");
    bind(a.easy_getinfo, "curl_easy_getinfo");
    bind(a.easy_cleanup, "curl_easy_cleanup");
    bind(a.easy_strerror, "curl_easy_strerror");
    bind(a.slist_append, "curl_slist_append");
    bind(a.slist_free_all, "curl_slist_free_all");
    bind(a.url, "curl_url");
    bind(a.url_set, "curl_url_set");
    bind(a.url_get, "curl_url_get");
    bind(a.url_cleanup, "curl_url_cleanup");
    bind(a.url_strerror, "curl_url_strerror");
    bind(a.free, "curl_free");
    if (!a.fault.empty()) return a;
    // Other threads run by now: the global set-up must be one libcurl says
    // is safe beside them (every build since 7.84 with atomics, Debian's
    // among them).
    const curl_version_info_data* v = a.version_info(CURLVERSION_NOW);
    if (!v || !(v->features & CURL_VERSION_THREADSAFE)) {
      a.fault = "libcurl's global set-up is not safe beside other threads in this build";
      return a;
    }
    if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) a.fault = "libcurl's global set-up failed";
    return a;
  }();
  return api;
}

struct transfer {
  const ctx::Context* c = nullptr;
  HTTPResponse* res = nullptr;
  size_t max = 0;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  const size_t len = size * n;
  const size_t room = t->max - std::min(t->max, t->res->Body.size());
  if (len > room) {
    t->res->Body.append(data, room);
    t->res->Truncated = true;
    return 0;  // ends the read; Do turns this write error back into success
  }
  t->res->Body.append(data, len);
  return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  // A new status line (an interim 100 answer came first) starts afresh.
  if (base::HasPrefix(line, "HTTP/")) {
    t->res->Headers.clear();
    return len;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  t->res->Headers.emplace_back(std::string(base::TrimSpace(line.substr(0, colon))),
                               std::string(base::TrimSpace(line.substr(colon + 1))));
  return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<transfer*>(user);
  return t->c->IsDone() ? 1 : 0;
}

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  const curlAPI& lib = curlLib();
  char* out = nullptr;
  if (lib.url_get(u, part, &out, flags) != CURLUE_OK || !out) return {};
  std::string s(out);
  lib.free(out);
  return s;
}

bool isHTTPLoopback(const std::string& url) {
  auto parts = ParseURL(url);
  return parts.ok() && parts->Scheme == "http" && IsLoopbackLiteral(parts->Host);
}

class curlClient final : public HTTPClient {
 public:
  explicit curlClient(HTTPOptions opts) : opts_(std::move(opts)) {}

  Result<HTTPResponse> Do(const ctx::Context& c, const HTTPRequest& req) override {
    if (Err err = c.Error()) return err;
    const std::string method = req.Method.empty() ? "GET" : req.Method;
    const curlAPI& lib = curlLib();
    if (!lib.fault.empty()) return NewError(method + " " + redactedURL(req.URL) + ": " + lib.fault);
    auto timeout = opts_.Timeout;
    bool deadlineBinds = false;
    if (auto dl = c.Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - ctx::Clock::now());
      if (left <= std::chrono::milliseconds(0)) return ctx::DeadlineExceeded();
      deadlineBinds = left <= timeout;
      timeout = std::min(timeout, left);
    }
    CURL* h = lib.easy_init();
    if (!h) return NewError("http: cannot start a transfer");
    HTTPResponse res;
    transfer t{&c, &res, req.MaxBody};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    bool hasContentType = false;
    for (const auto& [k, v] : req.Headers) {
      if (base::ToLowerASCII(k) == "content-type") hasContentType = true;
      headers = lib.slist_append(headers, (k + ": " + v).c_str());
    }
    // curl would add its own form type to a body and an Expect header to a
    // large one; neither belongs on these requests.
    if (!hasContentType) headers = lib.slist_append(headers, "Content-Type:");
    headers = lib.slist_append(headers, "Expect:");

    lib.easy_setopt(h, CURLOPT_URL, req.URL.c_str());
    // Plain http only to a loopback literal, which only tests address.
    lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, isHTTPLoopback(req.URL) ? "http" : "https");
    lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opts_.CAFile.empty()) lib.easy_setopt(h, CURLOPT_CAINFO, opts_.CAFile.c_str());
    if (req.FollowRedirects) {
      lib.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
      lib.easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
      lib.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
      lib.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }
    lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, timeout.count())));
    lib.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, timeout.count())));
    lib.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    lib.easy_setopt(h, CURLOPT_WRITEDATA, &t);
    lib.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    lib.easy_setopt(h, CURLOPT_HEADERDATA, &t);
    lib.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib.easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    lib.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    if (method == "HEAD") {
      lib.easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || req.Body) {
      lib.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (req.Body) {
      lib.easy_setopt(h, CURLOPT_POSTFIELDS, req.Body->data());
      lib.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body->size()));
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
      lib.easy_setopt(h, CURLOPT_POSTFIELDS, "");
      lib.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }

    const CURLcode rc = lib.easy_perform(h);
    long status = 0;
    lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    lib.easy_cleanup(h);
    lib.slist_free_all(headers);

    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && res.Truncated)) {
      // The context's own cause, so callers can tell a closed window from a
      // dead network.
      if (Err err = c.Error()) return err;
      // curl's limit is the context's time cut to whole milliseconds, so it
      // can run out just before the context does: it is still the caller's
      // deadline that ended the request.
      if (rc == CURLE_OPERATION_TIMEDOUT && deadlineBinds) return ctx::DeadlineExceeded();
      auto e = std::make_shared<NetworkError>();
      e->Timeout = rc == CURLE_OPERATION_TIMEDOUT;
      e->Certificate = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
                       rc == CURLE_SSL_ISSUER_ERROR || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
                       rc == CURLE_SSL_INVALIDCERTSTATUS;
      e->Msg = std::string(method) + " " + redactedURL(req.URL) + ": " + (errbuf[0] ? errbuf : lib.easy_strerror(rc));
      while (!e->Msg.empty() && (e->Msg.back() == '\n' || e->Msg.back() == '\r')) e->Msg.pop_back();
      return Err(e);
    }
    res.Status = static_cast<int>(status);
    return res;
  }

 private:
  // Error texts name the address without its query, which is where a
  // careless caller would have put a credential.
  static std::string redactedURL(const std::string& url) {
    const size_t q = url.find('?');
    return q == std::string::npos ? url : url.substr(0, q);
  }

  HTTPOptions opts_;
};

}  // namespace

std::string HTTPResponse::Header(std::string_view name) const {
  const std::string want = base::ToLowerASCII(name);
  for (const auto& [k, v] : Headers) {
    if (base::ToLowerASCII(k) == want) return v;
  }
  return {};
}

std::shared_ptr<HTTPClient> NewHTTPClient(HTTPOptions opts) {
  return std::make_shared<curlClient>(std::move(opts));
}

Result<URLParts> ParseURL(std::string_view url, bool decodePath) {
  const curlAPI& lib = curlLib();
  if (!lib.fault.empty()) return NewError("url: " + lib.fault);
  CURLU* u = lib.url();
  if (!u) return NewError("url: out of memory");
  const std::string text(url);
  if (CURLUcode rc = lib.url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    lib.url_cleanup(u);
    return NewError(std::string("url: ") + lib.url_strerror(rc));
  }
  URLParts p;
  p.Scheme = base::ToLowerASCII(urlPart(u, CURLUPART_SCHEME));
  p.Host = base::ToLowerASCII(urlPart(u, CURLUPART_HOST));
  p.ExplicitPort = urlPart(u, CURLUPART_PORT);
  const std::string port = p.ExplicitPort.empty() ? urlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT) : p.ExplicitPort;
  p.Port = port.empty() ? 0 : std::atoi(port.c_str());
  p.Path = urlPart(u, CURLUPART_PATH, decodePath ? CURLU_URLDECODE : 0);
  lib.url_cleanup(u);
  if (p.Host.empty()) return NewError("url: no host");
  return p;
}

bool IsLoopbackLiteral(std::string_view host) { return host == "127.0.0.1" || host == "[::1]"; }

}  // namespace fq::platform
