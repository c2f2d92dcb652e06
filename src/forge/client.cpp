// The shared core of the forge client: construction, request, the error
// types, paths and the small normalizers.
#include "forge/client.h"

#include <sstream>

#include "base/json.h"
#include "base/text.h"
#include "forge/decode.h"

namespace fq::forge {

namespace {

Err sentinel(const char* text) { return NewError(text); }

// Drops every trailing character found in chars, so several slashes at the end go as well; a text
// made up only of them becomes empty.
std::string trimRight(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return std::string(s);
}

// Wraps a cause as a request that got no answer. requestMerge relies on this type to tell such a
// failure from an empty success.
Err transport(Err cause) {
  auto e = std::make_shared<TransportError>();
  e->Err = std::move(cause);
  return Err(e);
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

// The error is made once, on the first call, and the same object is returned from then on. That
// matters because ErrIs compares by identity: a second error with the same text would not match.
const Err& ErrUnsupportedHost() {
  static const Err e = sentinel("forge: host is not a supported forge");
  return e;
}
const Err& ErrDraftUnsupported() {
  static const Err e = sentinel("forge: provider does not support draft pull requests");
  return e;
}
const Err& ErrMergeMethodUnsupported() {
  static const Err e = sentinel("forge: provider does not support this merge method");
  return e;
}
const Err& ErrReviewUnsupported() {
  static const Err e = sentinel("forge: provider does not support this review action");
  return e;
}
const Err& ErrReviewBodyRequired() {
  static const Err e = sentinel("forge: review body is required");
  return e;
}
const Err& ErrReviewBodyTooLong() {
  static const Err e = sentinel("forge: review body is too long");
  return e;
}
const Err& ErrPullRequestNotOpen() {
  static const Err e = sentinel("forge: pull request is not open");
  return e;
}
// Cause of a success answer with a blank body. request wraps it through decodeFailure and
// requestMerge looks for it again, so both must use this one object.
const Err& errEmptyAnswer() {
  static const Err e = sentinel("EOF");
  return e;
}

// Puts the path in front of the cause's text and keeps the cause itself attached, so ErrIs can
// still find a sentinel beneath it.
Err decodeFailure(const std::string& path, const Err& cause) {
  return WrapText("forge: decode " + path + ": " + cause.Text(), cause);
}

// Message is appended as it stands; request has already redacted and shortened it.
std::string HTTPError::Text() const {
  std::string s = "forge: " + Provider + " " + Method + " " + Path + " returned " + std::to_string(Status);
  if (RateLimited) s += " (rate limited)";
  if (!Message.empty()) s += ": " + Message;
  return s;
}

Client::Client(::fq::forge::Provider provider, std::string host, std::string baseURL, std::string token,
               std::shared_ptr<platform::HTTPClient> http, std::string userAgent)
    : provider_(std::move(provider)), host_(std::move(host)), token_(std::move(token)), http_(std::move(http)) {
  // Paths begin with a slash, so trailing slashes are removed here to avoid a double one when
  // request joins the two.
  baseURL_ = trimRight(base::TrimSpace(baseURL), "/");
  // Uses the members host_ and provider_, because the parameters of the same meaning were moved
  // from in the initializer list.
  if (baseURL_.empty()) baseURL_ = BaseURL(host_, provider_);
  if (!http_) {
    platform::HTTPOptions opts;
    opts.Timeout = kHTTPTimeout;
    http_ = platform::NewHTTPClient(opts);
  }
  userAgent_ = std::string(base::TrimSpace(userAgent));
  if (userAgent_.empty()) userAgent_ = "Fernquill";
}

// Worked out by exclusion: any provider that is set and is not Bitbucket counts as supporting
// drafts.
bool Client::SupportsDraft() const { return !provider_.empty() && provider_ != kBitbucket; }

// Needs a provider, a base address and a provider name that ParseProvider accepts; with any of
// them lacking, no request should be attempted.
Err Client::checkSupported() const {
  if (provider_.empty() || baseURL_.empty() || !ParseProvider(provider_).second) return ErrUnsupportedHost();
  return nullptr;
}

Err Client::checkSupported(const Remote& r) const {
  if (Err err = checkSupported()) return err;
  if (!ValidRemoteFor(r, provider_)) {
    // The text names the real reason, while the wrapped sentinel lets callers treat it like any
    // other unsupported host.
    return WrapText("forge: remote owner or repository cannot be used with " + provider_, ErrUnsupportedHost());
  }
  return nullptr;
}

// Each provider expects the token in its own form: a Bearer value, Gitea's "token" value or
// GitLab's separate header. Without a token no credential header is added and the request goes out
// anonymously.
void Client::authorize(platform::HTTPHeaders& headers) const {
  if (token_.empty()) return;
  if (provider_ == kGitHub || provider_ == kBitbucket) {
    headers.emplace_back("Authorization", "Bearer " + token_);
  } else if (provider_ == kGitea) {
    headers.emplace_back("Authorization", "token " + token_);
  } else if (provider_ == kGitLab) {
    headers.emplace_back("PRIVATE-TOKEN", token_);
  }
}

// The token goes only to the origin of the base address; a path that tried
// to point elsewhere (or a base that is not https) sends nothing.
Err Client::checkOrigin(const std::string& url) const {
  auto base = platform::ParseURL(baseURL_);
  if (!base.ok()) return NewError("base address is not a valid URL");
  // Plain http is accepted only for a loopback literal, where the token does not leave the
  // machine.
  const bool loopbackHTTP = base->Scheme == "http" && platform::IsLoopbackLiteral(base->Host);
  if (base->Scheme != "https" && !loopbackHTTP) return NewError("base address must use https");
  auto target = platform::ParseURL(url);
  if (!target.ok()) return NewError("request address is not a valid URL");
  // Scheme, host and port must all agree. The check is made on the joined address because joining
  // can change the host: a base that ends in its bare host name, followed by the path ".other",
  // would name a different host.
  if (target->Scheme != base->Scheme || target->Host != base->Host || target->Port != base->Port)
    return NewError("request address is not on the forge host");
  return nullptr;
}

// Builds, checks and sends the request, then sorts the outcome: TransportError when it was not
// sent or got no answer, HTTPError for a status outside 2xx, a decode failure for an unusable
// body. out is filled only by the parser at the end.
Err Client::request(const ctx::Context& c, std::string_view method, const std::string& path, const Body* body,
                    nlohmann::json* out) const {
  platform::HTTPRequest req;
  req.Method = std::string(method);
  req.URL = baseURL_ + path;
  if (body) req.Body = base::MarshalJSON(*body);
  // Comes before authorize, so a refused address never gets as far as having the token attached.
  if (Err err = checkOrigin(req.URL)) return transport(err);
  req.Headers.emplace_back("Accept", "application/json");
  req.Headers.emplace_back("User-Agent", userAgent_);
  if (body) req.Headers.emplace_back("Content-Type", "application/json");
  authorize(req.Headers);
  // One byte past the limit tells an answer of exactly 4 MiB from a longer one.
  req.MaxBody = out ? kMaxDecoded + 1 : kMaxDiscarded;

  auto res = http_->Do(c, req);
  if (!res.ok()) return transport(res.error());
  if (!isSuccess(res->Status)) {
    auto e = std::make_shared<HTTPError>();
    e->Provider = provider_;
    e->Method = req.Method;
    e->Path = path;
    e->Status = res->Status;
    e->RateLimited = rateLimited(*res);
    // Redacted whole before the cut: a token that straddles the cut would
    // otherwise keep its first bytes, which no longer match the token.
    const std::string redacted = redact(res->Body);
    std::string_view head(redacted);
    e->Message = std::string(base::TrimSpace(head.substr(0, std::min(head.size(), kMaxErrorBody))));
    return Err(e);
  }
  // A caller that wants no answer is done at any 2xx, whatever the body holds, so the size and
  // emptiness checks below do not apply to it.
  if (!out) return nullptr;
  // 4194304 bytes still pass and 4194305 are refused; a body cut at the limit would otherwise show
  // up as broken JSON.
  if (res->Body.size() > kMaxDecoded) return decodeFailure(path, NewError("answer is larger than 4 MiB"));
  // Tested before parsing, so that an empty answer keeps its own cause instead of becoming a
  // syntax error.
  if (base::TrimSpace(res->Body).empty()) return decodeFailure(path, errEmptyAnswer());
  // The parser's message quotes the text it had read, which can be any part
  // of a token (a prefix is not caught by redaction): only the position is
  // kept.
  try {
    std::istringstream in(res->Body);
    in >> *out;
  } catch (const nlohmann::json::parse_error& ex) {
    return decodeFailure(path, NewError("answer is not valid JSON (byte " + std::to_string(ex.byte) + ")"));
  } catch (const std::exception&) {
    return decodeFailure(path, NewError("answer is not valid JSON"));
  }
  return nullptr;
}

Err Client::requestMerge(const ctx::Context& c, std::string_view method, const std::string& path, const Body* body,
                         nlohmann::json* out) const {
  // When the empty answer is accepted below, out has not been written, so a caller must cope with
  // the value it passed in.
  Err err = request(c, method, path, body, out);
  // Only a 2xx answer without a body: a transport failure never carries this
  // cause, so a dropped connection is not mistaken for a merge.
  if (err && !err.As<TransportError>() && !err.As<HTTPError>() && ErrIs(err, errEmptyAnswer())) return nullptr;
  return err;
}

// Replaces every occurrence of the token with three asterisks: with the token "abc", the text "x
// abc y" becomes "x *** y".
std::string Client::redact(std::string_view text) const {
  // The test for an empty token is also what lets the loop end: searching for an empty string
  // matches at start each time, and start would never move on.
  if (token_.empty() || text.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(token_, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out += "***";
    // Continues behind the match in the original text, so the inserted asterisks are never
    // searched themselves.
    start = at + token_.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string Client::repoPath(const Remote& r) const {
  // GitLab takes the whole project path as a single segment, so owner and repository are joined
  // first and the slash between them is escaped too.
  if (provider_ == kGitLab) return "/projects/" + EscapeSegment(r.Owner + "/" + r.Repo);
  if (provider_ == kBitbucket) return "/repositories/" + escapeOwner(r.Owner) + "/" + EscapeSegment(r.Repo);
  return "/repos/" + escapeOwner(r.Owner) + "/" + EscapeSegment(r.Repo);
}

std::string Client::pullPath(int64_t number, const Remote& r) const {
  const std::string n = std::to_string(number);
  if (provider_ == kGitLab) return repoPath(r) + "/merge_requests/" + n;
  if (provider_ == kBitbucket) return repoPath(r) + "/pullrequests/" + n;
  // GitHub and Gitea share this form.
  return repoPath(r) + "/pulls/" + n;
}

bool rateLimited(const platform::HTTPResponse& res) {
  if (res.Status == 429) return true;
  if (res.Status != 403) return false;
  // A 403 is also the usual answer to missing rights, so it counts as a rate limit only when a
  // header says that nothing remains.
  return res.Header("X-RateLimit-Remaining") == "0" || res.Header("RateLimit-Remaining") == "0";
}

// Returns the trimmed address if it starts with http or https, and an empty string for anything
// else, such as a "javascript:" address, so that it never becomes a link.
std::string safeWebURL(std::string_view url) {
  url = base::TrimSpace(url);
  const std::string lowered = base::ToLowerASCII(url.substr(0, std::min<size_t>(url.size(), 8)));
  if (base::HasPrefix(lowered, "https://") || base::HasPrefix(lowered, "http://")) return std::string(url);
  return {};
}

std::string normalizeState(std::string_view state) {
  std::string s = base::ToLowerASCII(base::TrimSpace(state));
  // GitLab says "opened" where the others say "open"; the rest only needs lower case, such as
  // Bitbucket's "MERGED".
  if (s == "opened") return "open";
  return s;
}

bool draftTitle(std::string_view title) {
  const std::string t = base::ToLowerASCII(base::TrimSpace(title));
  return base::HasPrefix(t, "draft:") || base::HasPrefix(t, "wip:") || base::HasPrefix(t, "[wip]");
}

// A title that already carries any of the marks draftTitle knows is kept, so "WIP: x" does not
// turn into "Draft: WIP: x".
std::string draftPrefixedTitle(std::string_view title) {
  const std::string t(base::TrimSpace(title));
  if (draftTitle(t)) return t;
  return "Draft: " + t;
}

std::string wipPrefixedTitle(std::string_view title) {
  const std::string t(base::TrimSpace(title));
  const std::string lowered = base::ToLowerASCII(t);
  // Narrower than draftTitle on purpose of the prefix: "Draft: x" does not count here and becomes
  // "WIP: Draft: x".
  if (base::HasPrefix(lowered, "wip:") || base::HasPrefix(lowered, "[wip]")) return t;
  return "WIP: " + t;
}

// Limits by characters, not bytes, and the ellipsis comes on top of the limit. With a limit of 6,
// "hello world" is cut to "hello ", loses the blank and ends as "hello…".
std::string clampText(std::string_view text, size_t limit) {
  text = base::TrimSpace(text);
  if (base::RuneCount(text) <= limit) return std::string(text);
  size_t i = 0;
  // Advances by whole decoded characters, so the cut at byte i never splits a multi-byte one.
  for (size_t n = 0; n < limit && i < text.size(); ++n) i += static_cast<size_t>(base::DecodeRune(text, i).size);
  std::string out(text.substr(0, i));
  while (!out.empty() && std::string_view(" \t\r\n\v\f").find(out.back()) != std::string_view::npos) out.pop_back();
  return out + "\u2026";
}

std::string commitSubject(std::string_view message) {
  const size_t lf = message.find('\n');
  // Without a line feed the whole message is the subject; trimming also removes the carriage
  // return of a CRLF line end.
  return std::string(base::TrimSpace(lf == std::string_view::npos ? message : message.substr(0, lf)));
}

std::string bitbucketRawAuthor(std::string_view raw) {
  raw = base::TrimSpace(raw);
  const size_t lt = raw.find('<');
  // "Ann <mail>" gives "Ann". With the bracket in first place there is no name to keep, so the
  // text stays whole instead of becoming empty.
  if (lt != std::string_view::npos && lt > 0) raw = base::TrimSpace(raw.substr(0, lt));
  return std::string(raw);
}

}  // namespace fq::forge
