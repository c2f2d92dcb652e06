// The automation server service and the repository source bound to the
// focused window.
//
// Index: [SECTION] source, [SECTION] token, [SECTION] server.
#include "service/automation/mcp.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>

#include "base/text.h"
#include "files/files.h"
#include "git/blame.h"
#include "git/refs.h"
#include "git/runner.h"
#include "mcp/server.h"
#include "service/changes/changes.h"
#include "service/tools/files.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/stashes/stashes.h"
#include "service/sync/sync.h"
#include "service/tools/repotools.h"

namespace fq::service {

// [SECTION] source

Result<std::pair<std::shared_ptr<Git>, std::shared_ptr<Files>>> mcpGitSource::acquire(const std::string& kind) const {
  // Both services come from one snapshot, so they belong to the same window even if the binding
  // moves meanwhile. Only a missing git service is an error here; the files service may be null in
  // the returned pair. The kind names the operation in the error, so "status" gives "mcp.status".
  auto pair = binding_ ? binding_->snapshot() : std::pair<std::shared_ptr<Git>, std::shared_ptr<Files>>{};
  if (!pair.first) return apperr::New(apperr::Kind::Internal, "mcp." + kind, "git service unavailable");
  return pair;
}

// Gives null and fills err when no files service is bound. On success err is left untouched, so
// callers test the returned pointer.
std::shared_ptr<Files> mcpGitSource::files(const std::string& op, Err& err) const {
  auto f = binding_ ? binding_->snapshot().second : nullptr;
  if (!f) err = apperr::New(apperr::Kind::Internal, op, "files service unavailable");
  return f;
}

namespace {

// A path from a client must stay inside the repository's top-level folder:
// the lexical gate and the symlink gate on its parent, so that a deleted
// file can still be named.
Err confine(Git& g, const std::string& repoID, const std::string& path, const std::string& op) {
  auto st = g.state(repoID);
  if (!st) return st.error();
  // Client paths are relative to the top-level folder, even when a subfolder was opened as the
  // repository. The opened folder is used only when no top-level folder is recorded.
  auto root = files::Root::Open((*st)->repo.Root.empty() ? (*st)->workDir : (*st)->repo.Root);
  if (!root) return root.error();
  auto abs = root->abs(path);
  if (abs) {
    auto within = root->ensureWithin(*abs, false);
    if (within) return nullptr;
    // The second check's error replaces the path, so a failure of either check reaches the single
    // return below.
    abs = within.error();
  }
  const apperr::Error* e = apperr::AsError(abs.error());
  // Either failure is reported under one error kind with the caller's operation, keeping the inner
  // message where the error carries an application record.
  return apperr::New(apperr::Kind::FilesOutside, op, e ? e->Msg : abs.error().Text());
}

}  // namespace

// Runs `call` on the bound window's area `area` (with the shared sessions for
// the path checks), or answers that no git service is bound.
template <class Area, class Call>
auto mcpGitSource::on(std::shared_ptr<Area> GitAreas::*area, const std::string& op, Call&& call) const
    -> decltype(call(std::declval<Area&>(), std::declval<Git&>())) {
  // The areas are copied out of the binding, and the copy's shared pointers keep the services
  // alive until the call returns. A request already running therefore finishes on the window it
  // began with, even if RouteMCP switches to another. An empty binding and an area that was not
  // built give the same error.
  const GitAreas a = binding_ ? binding_->areas() : GitAreas{};
  if (!a.Git || !(a.*area)) return apperr::New(apperr::Kind::Internal, op, "git service unavailable");
  return call(*(a.*area), *a.Git);
}

Result<std::vector<model::BlameLine>> mcpGitSource::Blame(const ctx::Context& c, const std::string& repoID,
                                                          const std::string& rev, const std::string& path) {
  return on(&GitAreas::RepoTools, "mcp.blame", [&](RepoTools& tools, Git& g) -> Result<std::vector<model::BlameLine>> {
    if (Err e = confine(g, repoID, path, "mcp.blame")) return e;
    // Plain blames, of the work tree unless a revision is given.
    const std::string r(base::TrimSpace(rev));
    // The revision is trimmed first, so one made of blanks counts as none and blames the work
    // tree.
    return r.empty() ? tools.blame(c, repoID, "", path, false, false) : tools.BlameAt(c, repoID, r, path, false, false);
  });
}

Result<std::vector<model::Branch>> mcpGitSource::Branches(const ctx::Context& c, const std::string& repoID) {
  return on(&GitAreas::History, "mcp.branches", [&](HistoryArea& h, Git&) { return h.Branches(c, repoID); });
}

Result<model::CommitDetail> mcpGitSource::CommitDetail(const ctx::Context& c, const std::string& repoID,
                                                       const std::string& hash) {
  return on(&GitAreas::History, "mcp.commit", [&](HistoryArea& h, Git&) { return h.CommitDetail(c, repoID, hash); });
}

Result<model::Diff> mcpGitSource::Diff(const ctx::Context& c, const model::DiffRequest& req) {
  return on(&GitAreas::Changes, "mcp.diff", [&](Changes& changes, Git& g) -> Result<model::Diff> {
    if (Err e = confine(g, req.RepoID, req.Path, "mcp.diff")) return e;
    return changes.Diff(c, req);
  });
}

Result<std::string> mcpGitSource::DiffRefs(const ctx::Context& c, const std::string& repoID,
                                           const std::string& oldRev, const std::string& newRev) {
  // Here the area is the shared Git itself, so the call receives the same object twice and ignores
  // the second.
  return on(&GitAreas::Git, "mcp.diffRefs", [&](Git& g, Git&) { return g.RefDiff(c, repoID, oldRev, newRev); });
}

Err mcpGitSource::Fetch(const ctx::Context& c, const std::string& repoID, const std::string& remote) {
  return on(&GitAreas::Sync, "mcp.fetch", [&](Sync& sync, Git&) {
    model::SyncRequest req;
    req.RepoID = repoID;
    req.Remote = remote;
    return sync.Fetch(c, req);
  });
}

Result<model::HistoryPage> mcpGitSource::Log(const ctx::Context& c, const model::HistoryRequest& req) {
  return on(&GitAreas::History, "mcp.log", [&](HistoryArea& h, Git& g) -> Result<model::HistoryPage> {
    // An empty path means the history is not limited to a file, and there is nothing to confine.
    if (!req.Path.empty()) {
      if (Err e = confine(g, req.RepoID, req.Path, "mcp.log")) return e;
    }
    return h.History(c, req);
  });
}

Result<model::FilePreview> mcpGitSource::ReadFile(const ctx::Context& c, const std::string& repoID,
                                                  const std::string& path, int aroundLine) {
  Err err;
  auto f = files("mcp.read", err);
  if (!f) return err;
  return f->RepoPreview(c, repoID, path, aroundLine);
}

Result<std::vector<model::Remote>> mcpGitSource::Remotes(const ctx::Context& c, const std::string& repoID) {
  return on(&GitAreas::Sync, "mcp.remotes", [&](Sync& sync, Git&) { return sync.Remotes(c, repoID); });
}

Result<model::FileSearchResult> mcpGitSource::SearchFiles(const ctx::Context& c, const model::FileSearchRequest& req) {
  Err err;
  auto f = files("mcp.search", err);
  if (!f) return err;
  auto res = f->Search(c, req);
  if (!res) return res.error();
  // The search runs in the opened folder, the other tools take top-level
  // paths: a subfolder opened as the repository gets its prefix added.
  auto g = binding_ ? binding_->snapshot().first : nullptr;
  // The state is needed only to correct the paths. If it cannot be had, the matches are returned
  // as the search gave them and the call still succeeds.
  auto st = g ? g->state(req.RepoID) : Result<StatePtr>(apperr::New(apperr::Kind::Internal, "mcp.search"));
  if (st && !(*st)->repo.Root.empty() && !(*st)->workDir.empty()) {
    std::string prefix =
        std::filesystem::path((*st)->workDir).lexically_relative((*st)->repo.Root).generic_string();
    // With top-level folder /r and opened folder /r/sub the prefix is "sub", and a match "a.txt"
    // becomes "sub/a.txt". When both folders are the same the prefix is "." and nothing changes. A
    // prefix beginning with ".." means the opened folder is not below the top level, so it is not
    // added.
    if (!prefix.empty() && prefix != "." && prefix.rfind("..", 0) != 0) {
      for (model::FileMatch& m : res->Matches) {
        m.Path = prefix + "/" + m.Path;
        // A match without a line number shows its path as its text, so the text has to follow the
        // changed path.
        if (m.Line == 0) m.Text = m.Path;
      }
    }
  }
  return res;
}

Err mcpGitSource::Stage(const ctx::Context& c, const std::string& repoID, const std::string& path, bool unstage) {
  return on(&GitAreas::Changes, "mcp.index", [&](Changes& changes, Git& g) -> Err {
    if (Err e = confine(g, repoID, path, "mcp.index")) return e;
    model::StageRequest req;
    req.RepoID = repoID;
    req.Path = path;
    req.Hunk = -1;
    req.Unstage = unstage;
    return changes.Stage(c, req);
  });
}

Result<std::vector<model::Stash>> mcpGitSource::Stashes(const ctx::Context& c, const std::string& repoID) {
  return on(&GitAreas::Stashes, "mcp.stashes", [&](StashesArea& s, Git&) { return s.Stashes(c, repoID); });
}

Result<model::Worktree> mcpGitSource::Status(const ctx::Context& c, const std::string& repoID) {
  return on(&GitAreas::Changes, "mcp.status", [&](Changes& changes, Git&) -> Result<model::Worktree> {
    auto w = changes.Status(c, repoID);
    if (!w) return w;
    // The status alone carries no line counts; the window adds them after it
    // is shown, the tool before it answers, for the changes it lists.
    const size_t listed = std::min(w->Changes.size(), mcp::kStatusChanges);
    if (listed == 0) return w;
    // Counting works on a copy of the leading entries, so the full list stays whole until the
    // counts are back.
    std::vector<model::Change> head(w->Changes.begin(), w->Changes.begin() + static_cast<std::ptrdiff_t>(listed));
    auto counted = changes.EnrichChangeStats(c, repoID, head);
    // A failed count fails the whole status; no half-counted list is returned.
    if (!counted) return counted.error();
    // The counted entries overwrite the front of the list in place. This relies on getting back no
    // more entries than were sent, in the same order.
    std::move(counted->begin(), counted->end(), w->Changes.begin());
    return w;
  });
}

Result<std::vector<model::Tag>> mcpGitSource::Tags(const ctx::Context& c, const std::string& repoID) {
  return on(&GitAreas::History, "mcp.tags", [&](HistoryArea& h, Git&) { return h.Tags(c, repoID); });
}

// [SECTION] token

Result<std::string> newMCPToken() { return mcp::randomHex(32); }

MCP::MCP(std::shared_ptr<config::Store> cfg, std::shared_ptr<mcpGitSource> source,
         std::shared_ptr<platform::SecretStore> secrets, logging::Logger logger, std::string version)
    : cfg_(std::move(cfg)),
      source_(std::move(source)),
      secrets_(std::move(secrets)),
      logger_(std::move(logger)),
      version_(std::move(version)) {}

MCP::~MCP() {
  (void)Stop(ctx::Background());
  // Stop takes this lock itself and has released it by now, so it must run before this line.
  std::lock_guard ops(ops_);
  // This wait has no time limit, unlike the one in Stop. The request handler reads the token
  // through a pointer to this object, so a shutdown still running must end before the members go
  // away.
  for (auto& f : lingering_) f.wait();
}

std::string MCP::currentToken() const {
  std::lock_guard lock(mu_);
  return token_;
}

// Looks in memory first, then in the credential store, and mints a token last. The callers hold
// ops_, so two first requests cannot each mint a token. The inner lock mu_ is taken only around
// the fields and never across a call to the credential store, so Status does not wait for it.
Result<std::string> MCP::ensureToken(const ctx::Context& c) {
  if (Err e = c.Error()) return apperr::New(apperr::Kind::Cancelled, "mcp.token", {}, e);
  {
    std::lock_guard lock(mu_);
    if (!token_.empty()) return token_;
  }
  if (secrets_) {
    auto stored = secrets_->Get(kMCPTokenKey);
    if (stored) {
      // Kept trimmed: the endpoint trims the presented token before comparing.
      std::string value(base::TrimSpace(*stored));
      // A stored value shorter than 48 characters after trimming is passed over, and a newly
      // minted one takes its place.
      if (value.size() >= 48) {
        std::lock_guard lock(mu_);
        token_ = value;
        hasToken_ = true;
        return value;
      }
    }
  }
  return mintToken();
}

// Replaces the token whether or not one exists; the callers hold ops_. If the credential store is
// absent or refuses the new value, the fields are not touched and the earlier token stays in
// force.
Result<std::string> MCP::mintToken() {
  auto fresh = newMCPToken();
  if (!fresh) return apperr::New(apperr::Kind::MCP, "mcp.token", {}, fresh.error());
  if (!secrets_) return apperr::New(apperr::Kind::MCP, "mcp.token", "credential store unavailable");
  // Stored before it is served: a token the store lost would lock the
  // clients out at the next start.
  if (Err e = secrets_->Set(kMCPTokenKey, *fresh)) return apperr::New(apperr::Kind::MCP, "mcp.token", {}, e);
  std::lock_guard lock(mu_);
  token_ = *fresh;
  hasToken_ = true;
  return *fresh;
}

Result<std::string> MCP::Token(const ctx::Context& c) {
  std::lock_guard ops(ops_);
  return ensureToken(c);
}

Result<std::string> MCP::RotateToken(const ctx::Context& c) {
  std::lock_guard ops(ops_);
  if (Err e = c.Error()) return apperr::New(apperr::Kind::Cancelled, "mcp.token", {}, e);
  // Goes straight to minting, because ensureToken would hand back the token already in memory. A
  // running server needs no restart: its handler asks for the current token through a callback.
  auto fresh = mintToken();
  if (!fresh) return fresh.error();
  // Only the action is logged, not the token.
  logger_.Info("mcp.token", {{"action", "rotated"}});
  return fresh;
}

// [SECTION] server

namespace {

std::string endpointText(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

}  // namespace

void MCP::SetApprover(mcp::Approver approver) {
  std::shared_ptr<mcp::Handler> h;
  {
    std::lock_guard lock(mu_);
    // Kept for the next Start as well as passed on below, so the approver can be set before the
    // server runs or while it does.
    approver_ = approver;
    h = handler_;
  }
  // Called after mu_ is released, so the handler's own work does not run under this lock.
  if (h) h->SetApprover(std::move(approver));
}

model::MCPStatus MCP::Status() const {
  config::Settings s = cfg_ ? cfg_->Snapshot() : config::Settings{};
  model::MCPStatus out;
  out.Enabled = s.MCP.Enabled;
  out.Port = static_cast<int>(s.MCP.Port);
  std::lock_guard lock(mu_);
  out.Running = running_;
  // A running server reports the address it was started on. If it started on port 8000 and the
  // setting is then changed to 9000, Port says 9000 while Endpoint keeps 8000 until a restart. A
  // stopped server shows the address the configured port would give.
  out.Endpoint = endpoint_.empty() ? endpointText(out.Port) : endpoint_;
  out.LastError = lastErr_;
  out.HasToken = hasToken_;
  return out;
}

// Records the error's text so that Status can show why the last start failed, and returns the same
// error so callers can leave in one statement. It takes mu_, so it must not be called with that
// lock held.
Result<model::MCPStatus> MCP::fail(Err err) {
  {
    std::lock_guard lock(mu_);
    lastErr_ = err.Text();
  }
  return err;
}

Result<model::MCPStatus> MCP::Start(const ctx::Context& c) {
  std::lock_guard ops(ops_);
  // Starting twice is not an error. The second call returns the present status and does not apply
  // a changed port; that takes a Stop first.
  if (Status().Running) return Status();
  config::Settings s = cfg_ ? cfg_->Snapshot() : config::Settings{};
  const int64_t port = s.MCP.Port;
  // Checked on the 64-bit value before it is narrowed to int for the bind. 1023 and 65536 are
  // refused, 1024 and 65535 are accepted.
  if (port < 1024 || port > 65535)
    return fail(apperr::New(apperr::Kind::MCPPortRange, "mcp.start", "port must be between 1024 and 65535"));
  // The token is settled before the port is bound, so the server does not begin to listen without
  // one.
  auto tok = ensureToken(c);
  if (!tok) return fail(tok.error());
  mcp::Approver approver;
  {
    std::lock_guard lock(mu_);
    approver = approver_;
  }
  // The handler gets a function and not the token's value, so a rotation reaches a running server.
  // The function holds a bare pointer to this object, which is why the destructor waits for every
  // shutdown to end.
  auto handler = mcp::NewHandler([this] { return currentToken(); }, source_, approver, version_, logger_, {}, {});
  // Heads within 5 s of accept (or of a kept-alive connection's next first
  // byte), bodies within 15 s, each write within 60 s, 60 s idle between
  // requests; the default connection caps.
  mcp::ServerLimits limits;
  limits.head = std::chrono::seconds(5);
  limits.read = std::chrono::seconds(15);
  limits.write = std::chrono::seconds(60);
  limits.idle = std::chrono::seconds(60);
  auto server = std::make_shared<mcp::GuardedServer>(limits);
  mcp::Mount(*server, handler);
  // Only the loopback address, never a name to resolve.
  if (!server->bind_to_port("127.0.0.1", static_cast<int>(port))) {
    // This handler has not been stored in the object yet, so Stop would not find it; it has to be
    // closed here.
    handler->Close();
    return fail(apperr::New(apperr::Kind::MCPPort, "mcp.start", {},
                            NewError("listen tcp 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno))));
  }
  const std::string endpoint = endpointText(static_cast<int>(port));
  // Binding and listening are separate steps, so a port already in use is reported to the caller
  // of Start and not lost in this thread. The thread holds its own reference to the server.
  std::thread serving([server] { server->listen_after_bind(); });
  {
    // The fields change under one lock, so Status cannot see a running server without its
    // endpoint.
    std::lock_guard lock(mu_);
    server_ = server;
    handler_ = handler;
    // Assigning over a thread that is still joinable would end the process. The running check
    // above and Stop, which moves the thread out, keep this member empty here.
    serving_ = std::move(serving);
    running_ = true;
    endpoint_ = endpoint;
    lastErr_.clear();
  }
  logger_.Info("mcp.server", {{"outcome", "started"}, {"endpoint", endpoint}});
  return Status();
}

Err MCP::Stop(const ctx::Context& c) {
  (void)c;  // the shutdown has its own 3-second limit, whatever the caller's state
  std::lock_guard ops(ops_);
  // Drops earlier shutdowns that have finished since. The zero wait only polls, so one still going
  // stays in the list and does not delay this call.
  std::erase_if(lingering_, [](std::future<void>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  std::shared_ptr<httplib::Server> server;
  std::shared_ptr<mcp::Handler> handler;
  std::thread serving;
  bool wasRunning = false;
  {
    std::lock_guard lock(mu_);
    wasRunning = running_;
    // Taking the parts out under the lock leaves the object stopped at once. A second Stop finds
    // nothing to close and returns early, and the slow shutdown below runs without holding mu_.
    server = std::move(server_);
    handler = std::move(handler_);
    serving = std::move(serving_);
    running_ = false;
    endpoint_.clear();
    lastErr_.clear();
  }
  // Closed before the server is stopped and its thread joined, and also before the early return
  // below.
  if (handler) handler->Close();
  if (!wasRunning) return nullptr;
  // The task owns the server and the thread and touches no member of this object, so it can go on
  // after Stop has returned.
  auto done = std::async(std::launch::async, [server, t = std::move(serving)]() mutable {
    // The accept loop may not have begun yet; a stop() before it would be lost.
    while (!server->is_running()) std::this_thread::yield();
    server->stop();
    // The join comes after stop(), since the thread ends only when the accept loop does.
    if (t.joinable()) t.join();
  });
  if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    logger_.Warn("mcp.server", {{"outcome", "shutdown-incomplete"}, {"err", "context deadline exceeded"}});
    // Requests still in flight keep the server alive on their own; the
    // shutdown goes on and is waited for before this service goes away.
    lingering_.push_back(std::move(done));
  }
  logger_.Info("mcp.server", {{"outcome", "stopped"}});
  return nullptr;
}

}  // namespace fq::service
