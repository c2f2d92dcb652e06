// The forge service's foundation (tokens, hosts, targets, failure codes) and
// its list, checks and creation operations.
#include "service/sync/forge.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "forge/remote.h"
#include "git/refvalues.h"
#include "service/changes/changes.h"
#include "service/sync/forge_internal.h"
#include "service/core/git.h"
#include "service/sync/sync.h"

namespace fq::service {

namespace {

constexpr int kListCap = 100;
constexpr const char* kUserAgent = "Fernquill";

std::string tokenKey(const std::string& host) { return "forge." + host; }

constexpr size_t kShownMessage = 300;

// The forge's own words from an error answer: the "message" (or "error") of
// its JSON, else the first line of the text, cut to a line's length.
std::string answerMessage(std::string_view body) {
  std::string out;
  const nlohmann::json j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (j.is_object()) {
    for (const char* key : {"message", "error_description", "error"}) {
      auto it = j.find(key);
      if (it == j.end()) continue;
      if (it->is_string()) out = it->get<std::string>();
      // GitLab and Bitbucket nest the text one level down.
      else if (it->is_object() && it->contains("message") && (*it)["message"].is_string())
        out = (*it)["message"].get<std::string>();
      else if (it->is_array() && !it->empty() && (*it)[0].is_string())
        out = (*it)[0].get<std::string>();
      if (!base::IsBlank(out)) break;
    }
  } else if (!j.is_discarded() && j.is_string()) {
    out = j.get<std::string>();
  } else if (j.is_discarded()) {
    out = std::string(body.substr(0, body.find('\n')));
    // An HTML error page says nothing a line can hold.
    if (base::HasPrefix(base::TrimSpace(out), "<")) out.clear();
  }
  for (char& ch : out)
    if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
  return forge::clampText(out, kShownMessage);
}

}  // namespace

std::string normalizeForgeHost(std::string_view host) {
  host = base::TrimSpace(host);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return base::ToLowerASCII(host);
}

Forge::Forge(const GitAreas& git, std::shared_ptr<ForgeSecrets> secrets, logging::Logger logger,
             std::shared_ptr<platform::HTTPClient> http, ctx::Clock::duration timeout, ProviderOverride providers)
    : git_(git.Git),
      changes_(git.Changes),
      sync_(git.Sync),
      secrets_(std::move(secrets)),
      logger_(std::move(logger)),
      http_(std::move(http)),
      timeout_(timeout),
      providerOverride_(std::move(providers)) {}

// [SECTION] tokens and hosts

Err Forge::SetToken(const std::string& rawHost, const std::string& rawToken) {
  constexpr const char* op = "forge.token.set";
  const std::string host = normalizeForgeHost(rawHost);
  const std::string tok(base::TrimSpace(rawToken));
  if (!forge::ValidHost(host) || tok.empty()) return apperr::New(apperr::Kind::Validation, op, "missing host or token");
  if (!secrets_) return apperr::New(apperr::Kind::ForgeToken, op, "credential store is unavailable");
  if (Err err = secrets_->Set(tokenKey(host), tok)) return apperr::New(apperr::Kind::ForgeToken, op, "", err);
  logger_.Info("forge token stored", {{"host", host}});
  return nullptr;
}

Err Forge::DeleteToken(const std::string& rawHost) {
  constexpr const char* op = "forge.token.delete";
  const std::string host = normalizeForgeHost(rawHost);
  if (!forge::ValidHost(host)) return apperr::New(apperr::Kind::Validation, op, "missing host");
  if (!secrets_) return apperr::New(apperr::Kind::ForgeToken, op, "credential store is unavailable");
  if (Err err = secrets_->Delete(tokenKey(host))) return apperr::New(apperr::Kind::ForgeToken, op, "", err);
  logger_.Info("forge token deleted", {{"host", host}});
  return nullptr;
}

bool Forge::TokenStatus(const std::string& rawHost) {
  const std::string host = normalizeForgeHost(rawHost);
  if (!forge::ValidHost(host)) return false;
  return !token(host).first.empty();
}

std::pair<std::string, bool> Forge::token(const std::string& host) const {
  if (!secrets_) return {"", false};
  const std::string key = tokenKey(host);
  if (!secrets_->Has(key)) return {"", true};
  auto value = secrets_->Get(key);
  if (!value.ok()) return {"", false};
  return {std::string(base::TrimSpace(*value)), true};
}

std::pair<forge::Provider, bool> Forge::overrideProvider(const std::string& host) const {
  if (!providerOverride_) return {"", false};
  const auto map = providerOverride_();
  auto it = map.find(normalizeForgeHost(host));
  if (it == map.end()) return {"", false};
  return forge::ParseProvider(it->second);
}

Result<std::vector<model::ForgeHost>> Forge::Hosts(const ctx::Context& c, const std::string& repoID) {
  if (!git_) return std::vector<model::ForgeHost>{};
  auto remotes = sync_->Remotes(c, repoID);
  if (!remotes.ok()) return remotes.error();
  std::vector<model::ForgeHost> out;
  for (const auto& rm : *remotes) {
    auto parsed = forge::ParseRemote(rm.FetchURL);
    if (!parsed.ok()) continue;
    const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& h) { return h.Host == parsed->Host; });
    if (seen) continue;
    model::ForgeHost h;
    h.Host = parsed->Host;
    h.Detected = parsed->Provider;
    if (auto [p, found] = overrideProvider(h.Host); found) h.Override = p;
    h.Provider = h.Override.empty() ? h.Detected : h.Override;
    h.Configured = !token(h.Host).first.empty();
    out.push_back(std::move(h));
  }
  return out;
}

model::Remote Forge::preferredRemote(const ctx::Context& c, const std::string& repoID,
                                     const std::vector<model::Remote>& remotes) {
  std::string upstream;
  if (auto st = changes_->Status(c, repoID); st.ok()) upstream = std::string(base::TrimSpace(st->Upstream));
  if (const size_t slash = upstream.find('/'); slash != std::string::npos) {
    const std::string name = upstream.substr(0, slash);
    for (const auto& r : remotes) {
      if (r.Name == name) return r;
    }
  }
  for (const auto& r : remotes) {
    if (r.Name == "origin") return r;
  }
  return remotes.front();
}

Result<Forge::Target> Forge::target(const ctx::Context& c, const std::string& repoID) {
  if (!git_) return apperr::New(apperr::Kind::Forge, "forge.repo", "git service is unavailable");
  auto remotes = sync_->Remotes(c, repoID);
  if (!remotes.ok()) return remotes.error();
  if (remotes->empty()) return apperr::New(apperr::Kind::ForgeNoRemote, "forge.remote", "repository has no remote");
  const model::Remote chosen = preferredRemote(c, repoID, *remotes);
  auto parsed = forge::ParseRemote(chosen.FetchURL);
  if (!parsed.ok()) return apperr::New(apperr::Kind::ForgeUnsupported, "forge.remote", "", parsed.error());
  Target t{std::move(*parsed), ""};
  if (auto [p, found] = overrideProvider(t.remote.Host); found) t.remote.Provider = p;
  if (t.remote.Provider.empty()) return apperr::New(apperr::Kind::ForgeUnsupported, "forge.remote", "unsupported host");
  auto [tok, usable] = token(t.remote.Host);
  if (!usable) return apperr::New(apperr::Kind::ForgeToken, "forge.token", "credential store is unavailable");
  if (tok.empty()) return apperr::New(apperr::Kind::ForgeNoToken, "forge.token", "no token for " + t.remote.Host);
  t.token = std::move(tok);
  return t;
}

// A base address from the hook must stay on the target host over https, or
// be a loopback literal (which only tests use); anything else would send the
// token elsewhere.
Result<forge::Client> Forge::client(const Target& t) const {
  std::string base;
  if (baseURL_) {
    base = std::string(base::TrimSpace(baseURL_(t.remote.Host, t.remote.Provider)));
    if (!base.empty()) {
      auto parts = platform::ParseURL(base);
      bool ok = false;
      if (parts.ok()) {
        const std::string hostPort =
            parts->ExplicitPort.empty() ? parts->Host : parts->Host + ":" + parts->ExplicitPort;
        const bool loopback = platform::IsLoopbackLiteral(parts->Host);
        ok = (parts->Scheme == "https" && (loopback || hostPort == t.remote.Host)) ||
             (parts->Scheme == "http" && loopback);
      }
      if (!ok) return apperr::New(apperr::Kind::ForgeUnsupported, "forge.remote", "base address is not allowed");
    }
  }
  return forge::Client(t.remote.Provider, t.remote.Host, base, t.token, http_, kUserAgent);
}

Err Forge::report(std::string_view op, apperr::Kind code, const Err& err, const Target& t) const {
  logger_.Info("forge request failed", {{"op", op},
                                        {"host", t.remote.Host},
                                        {"provider", t.remote.Provider},
                                        {"code", apperr::Name(code)},
                                        {"err", err}});
  auto detail = std::make_shared<model::ForgeFailure>();
  detail->Host = t.remote.Host;
  if (const auto* h = err.As<forge::HTTPError>()) {
    detail->Status = h->Status;
    detail->Message = answerMessage(h->Message);
  }
  detail->Cause = err;
  return apperr::New(code, op, "", Err(detail));
}

namespace {

bool writes(std::string_view op) { return op == "forge.create" || op == "forge.merge" || op == "forge.review"; }

}  // namespace

Err Forge::failure(std::string_view op, const Err& err, const Target& t) const {
  apperr::Kind code = apperr::Kind::Forge;
  if (ctx::IsCanceled(err)) {
    code = apperr::Kind::Cancelled;
  } else if (ctx::IsDeadlineExceeded(err)) {
    code = apperr::Kind::ForgeNetwork;
  } else if (ErrIs(err, forge::ErrUnsupportedHost())) {
    code = apperr::Kind::ForgeUnsupported;
  } else if (ErrIs(err, forge::ErrDraftUnsupported())) {
    code = apperr::Kind::ForgeDraftUnsupported;
  } else if (const auto* h = err.As<forge::HTTPError>()) {
    switch (h->Status) {
      case 401: code = apperr::Kind::ForgeAuth; break;
      case 429: code = apperr::Kind::ForgeRateLimit; break;
      case 403: code = h->RateLimited ? apperr::Kind::ForgeRateLimit : apperr::Kind::ForgeForbidden; break;
      // A refused read is the host's answer to a query, not to the pull
      // request's branches: it keeps its status and message.
      case 400: case 409: case 422: code = writes(op) ? apperr::Kind::ForgeRejected : apperr::Kind::Forge; break;
      case 404: code = apperr::Kind::ForgeNotFound; break;
      default: code = apperr::Kind::Forge; break;
    }
  } else if (const auto* n = err.As<platform::NetworkError>()) {
    code = n->Certificate ? apperr::Kind::ForgeTLS : apperr::Kind::ForgeNetwork;
  }
  return report(op, code, err, t);
}

// [SECTION] lists, checks and creation

model::PullRequest forgePullRequest(model::PullRequest&& p) {
  if (p.Checks.State.empty()) p.Checks.State = "unknown";
  return std::move(p);
}

Result<model::ForgePullRequests> Forge::ListPullRequests(const ctx::Context& c, const std::string& repoID) {
  return listPullRequests(c, repoID, 1);
}

Result<model::ForgePullRequests> Forge::ListPullRequestsPage(const ctx::Context& c, const std::string& repoID,
                                                             int page) {
  return listPullRequests(c, repoID, page);
}

Result<model::ForgePullRequests> Forge::listPullRequests(const ctx::Context& c, const std::string& repoID, int page) {
  auto t = target(c, repoID);
  if (!t.ok()) return t.error();
  forgeScope scope(c, timeout_);
  auto cl = client(*t);
  if (!cl.ok()) return cl.error();
  if (page < 1) page = 1;
  auto listed = cl->ListPullRequestsPage(scope.ctx(), t->remote, page);
  if (!listed.ok()) return failure("forge.pull_requests", listed.error(), *t);
  model::ForgePullRequests out;
  if (page < 2) {
    auto branch = cl->DefaultBranch(scope.ctx(), t->remote);
    if (branch.ok()) {
      out.DefaultBranch = *branch;
    } else {
      logger_.Info("forge default branch unavailable", {{"host", t->remote.Host}, {"err", branch.error()}});
    }
  }
  out.Provider = t->remote.Provider;
  out.Host = t->remote.Host;
  out.Owner = t->remote.Owner;
  out.Repo = t->remote.Repo;
  out.Items.reserve(listed->Items.size());
  for (model::PullRequest& p : listed->Items) out.Items.push_back(forgePullRequest(std::move(p)));
  out.DraftSupported = cl->SupportsDraft();
  out.Page = listed->Page;
  out.HasMore = listed->More;
  out.Cap = kListCap;
  out.Capped = listed->Capped;
  logger_.Info("forge pull requests listed", {{"host", out.Host},
                                              {"provider", out.Provider},
                                              {"page", out.Page},
                                              {"count", static_cast<int64_t>(out.Items.size())}});
  return out;
}

Result<model::PullRequestChecks> Forge::PullRequestChecks(const ctx::Context& c, const std::string& repoID,
                                                          int64_t number) {
  return PullRequestChecksAt(c, repoID, number, "");
}

Result<model::PullRequestChecks> Forge::PullRequestChecksAt(const ctx::Context& c, const std::string& repoID,
                                                            int64_t number, const std::string& headSHA) {
  if (number <= 0) return apperr::New(apperr::Kind::Validation, "forge.checks", "missing pull request number");
  auto t = target(c, repoID);
  if (!t.ok()) return t.error();
  forgeScope scope(c, timeout_);
  auto cl = client(*t);
  if (!cl.ok()) return cl.error();
  auto checks = cl->ChecksAt(scope.ctx(), t->remote, number, headSHA);
  if (!checks.ok()) return failure("forge.checks", checks.error(), *t);
  return checks;
}

Result<std::string> Forge::currentBranch(const ctx::Context& c, const std::string& repoID) {
  if (!git_) return apperr::New(apperr::Kind::ForgeBranch, "forge.branch", "git service is unavailable");
  auto st = changes_->Status(c, repoID);
  if (!st.ok()) return st.error();
  if (st->Detached || st->Unborn || base::TrimSpace(st->Branch).empty())
    return apperr::New(apperr::Kind::ForgeBranch, "forge.branch", "repository is not on a branch");
  return st->Branch;
}

Result<model::ForgeSourceBranch> Forge::SourceBranch(const ctx::Context& c, const std::string& repoID,
                                                     const std::string& branch) {
  constexpr std::string_view op = "forge.source_branch";
  const std::string name = base::TrimSpaceCopy(branch);
  if (name.empty()) return apperr::New(apperr::Kind::Validation, op, "missing branch");
  if (!git_ || !sync_) return apperr::New(apperr::Kind::Forge, op, "git service is unavailable");
  auto remotes = sync_->Remotes(c, repoID);
  if (!remotes.ok()) return remotes.error();
  if (remotes->empty()) return apperr::New(apperr::Kind::ForgeNoRemote, "forge.remote", "repository has no remote");
  const model::Remote chosen = preferredRemote(c, repoID, *remotes);
  auto st = git_->state(repoID);
  if (!st.ok()) return st.error();
  // A pattern also matches the refs under it: only the exact name counts.
  const std::string ref = "refs/remotes/" + chosen.Name + "/" + name;
  auto refs = git::RefsUnder(c, (*st)->runner, {ref});
  if (!refs.ok()) return apperr::New(apperr::Kind::Git, op, "", refs.error());
  model::ForgeSourceBranch out{chosen.Name, false};
  for (const git::RefValue& r : *refs)
    if (r.Ref == ref) out.Pushed = true;
  return out;
}

Result<model::PullRequest> Forge::CreatePullRequest(const ctx::Context& c, const std::string& repoID,
                                                    const model::CreatePullRequestRequest& req) {
  auto t = target(c, repoID);
  if (!t.ok()) return t.error();
  std::string source(base::TrimSpace(req.Source));
  if (source.empty()) {
    auto branch = currentBranch(c, repoID);
    if (!branch.ok()) return branch.error();
    source = *branch;
  }
  const std::string title(base::TrimSpace(req.Title));
  if (title.empty()) return apperr::New(apperr::Kind::Validation, "forge.create", "missing title");
  forgeScope scope(c, timeout_);
  auto cl = client(*t);
  if (!cl.ok()) return cl.error();
  std::string targetBranch(base::TrimSpace(req.Target));
  if (targetBranch.empty()) {
    auto branch = cl->DefaultBranch(scope.ctx(), t->remote);
    if (!branch.ok()) return failure("forge.create.default_branch", branch.error(), *t);
    targetBranch = *branch;
  }
  if (targetBranch.empty()) return apperr::New(apperr::Kind::ForgeRejected, "forge.create", "no default branch");
  if (source == targetBranch) return apperr::New(apperr::Kind::Validation, "forge.create", "source and target branches are equal");
  model::CreatePullRequestRequest send{title, std::string(base::TrimSpace(req.Body)), source, targetBranch, req.Draft};
  auto created = cl->CreatePullRequest(scope.ctx(), t->remote, send);
  if (!created.ok()) return failure("forge.create", created.error(), *t);
  logger_.Info("forge pull request created", {{"host", t->remote.Host}, {"number", created->Number}});
  return forgePullRequest(std::move(*created));
}

}  // namespace fq::service
