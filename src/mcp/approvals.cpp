// The approval queue: mutating tools file a request, and only the user's
// answer in the app runs it; the client may withdraw it or ask what became
// of it.
#include "base/json.h"
#include "base/text.h"
#include "mcp/handler.h"
#include "mcp/internal.h"

namespace fq::mcp {

namespace {

using json = nlohmann::ordered_json;

}  // namespace

// Checks the arguments, then files a request whose closure does the fetch later. Nothing is
// fetched during this call; an empty remote stands for all remotes.
ToolResult Handler::requestFetch(std::string_view raw) {
  std::string repo, remote;
  if (Err err = decodeArgs(raw, "fetchArgs", {textArg("repoId", repo), textArg("remote", remote)}))
    return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  remote = trimmed(remote);
  // Tested after trimming, so " --x" is caught too. A leading dash could be read as an option
  // instead of a remote name.
  if (!remote.empty() && remote.front() == '-')
    return toolError(apperr::New(apperr::Kind::Validation, "mcp.fetch", "invalid remote"));
  model::MCPApprovalRequest req;
  req.Action = "git.fetch";
  req.RepoID = repo;
  req.Remote = remote;
  req.Summary = remote.empty() ? "fetch all remotes" : "fetch " + remote;
  // The closure runs after this call has returned, so it holds its own reference to the source and
  // copies of the arguments.
  std::shared_ptr<Source> src = source_;
  return requestApproval(req.Action, req, [src, repo, remote](const ctx::Context& c) {
    return src->Fetch(c, repo, remote);
  });
}

// Serves both index tools: `unstage` picks the action name and the summary, and is passed on to
// Source::Stage when the request is approved.
ToolResult Handler::requestStage(std::string_view raw, bool unstage) {
  std::string repo, path;
  if (Err err = decodeArgs(raw, "indexArgs", {textArg("repoId", repo), textArg("path", path)})) return toolError(err);
  if (Err err = requireRepo(repo)) return toolError(err);
  path = trimmed(path);
  if (path.empty()) return toolError(apperr::New(apperr::Kind::Validation, "mcp.index", "path is required"));
  model::MCPApprovalRequest req;
  req.Action = unstage ? "index.unstage" : "index.stage";
  req.RepoID = repo;
  req.Path = path;
  req.Summary = (unstage ? "unstage " : "stage ") + path;
  std::shared_ptr<Source> src = source_;
  return requestApproval(req.Action, req, [src, repo, path, unstage](const ctx::Context& c) {
    return src->Stage(c, repo, path, unstage);
  });
}

// Files the request, starts its expiry task and, if an approver is set, its prompt, then answers
// at once with the id. The outcome is reached later through resolveApproval, expireApproval or
// Close, whichever takes the entry out of pending_ first.
ToolResult Handler::requestApproval(const std::string& action, model::MCPApprovalRequest req,
                                    std::function<Err(const ctx::Context&)> run) {
  auto id = randomHex(16);
  if (!id) return toolError(apperr::New(apperr::Kind::MCP, "mcp.approval", {}, id.error()));
  req.ID = *id;
  req.Action = action;
  // A child of life_, so stopping the server ends the timer along with the request's own Cancel.
  ctx::Context timer = ctx::WithCancel(life_);
  {
    std::lock_guard lock(actionsMu_);
    // Each pending request holds a task and a prompt of its own.
    if (pending_.size() >= kMaxPending)
      return toolError(apperr::New(apperr::Kind::MCPApproval, "mcp.approval", "too many pending approvals"));
    // Stored before either task below starts, since both look the request up by its id.
    pending_[req.ID] = pendingApproval{req, std::move(run), timer};
  }
  logApproval("requested", req);

  const Duration ttl = ttl_;
  // Once the timer ends, by its time or by Close, whatever is still pending
  // expires; a request settled meanwhile is no longer there.
  spawn([this, timer, ttl, id = req.ID] {
    (void)timer.Sleep(ttl);
    expireApproval(id);
  });

  Approver approver;
  {
    // The approver is copied under its lock and called outside it, so a prompt waiting for the
    // user does not hold approveM_.
    std::lock_guard lock(approveM_);
    approver = approver_;
  }
  if (approver) {
    // The prompt lives as long as the request: a withdrawal, an expiry or the
    // server's stop takes it away, so the user never answers a request that is gone.
    spawn([this, approver, req, ttl, timer] {
      ctx::Context c = ctx::WithTimeout(timer, ttl);
      auto answer = approver(c, req);
      c.Cancel();
      // A prompt that fails or times out counts as a refusal: only a successful answer of true
      // approves.
      bool approve = answer.ok() && *answer;
      if (!resolveApproval(req.ID, approve) && answer.ok()) logApproval("replayed", req);
    });
  }

  // The client gets this reply while the request is still open, and uses approvalId to withdraw it
  // or to ask for its state.
  json out = json::object();
  out["approval_required"] = true;
  out["approvalId"] = req.ID;
  out["action"] = req.Action;
  out["summary"] = req.Summary;
  out["expiresInSeconds"] = std::chrono::duration_cast<std::chrono::seconds>(ttl_).count();
  return jsonResult(out);
}

// Settles a request by the user's answer or the client's withdrawal. Finding and erasing the entry
// under one lock lets a single caller win, so an action cannot run twice however many answers
// arrive. The losers get an error that tells expired, already resolved and unknown apart.
Result<std::string> Handler::resolveApproval(const std::string& id, bool approve) {
  std::optional<pendingApproval> entry;
  std::optional<settledApproval> settled;
  {
    std::lock_guard lock(actionsMu_);
    if (auto it = pending_.find(id); it != pending_.end()) {
      entry = std::move(it->second);
      pending_.erase(it);
      // Marked in the same locked step that removes it from pending_, so approvalState still sees
      // the request as open while its action runs.
      if (approve) running_[id] = entry->req.Action;
    }
    if (auto it = settled_.find(id); it != settled_.end()) settled = it->second;
  }
  if (!entry) {
    if (!settled) return apperr::New(apperr::Kind::MCPApproval, "mcp.approval", "unknown approval");
    if (settled->outcome == "expired") return apperr::New(apperr::Kind::MCPApproval, "mcp.approval", "approval expired");
    return apperr::New(apperr::Kind::MCPApproval, "mcp.approval", "approval already resolved");
  }
  // Wakes the expiry task early; it finds the id gone from pending_ and returns.
  entry->timer.Cancel();
  if (approve && life_.IsDone()) {
    // Filed while the server stopped: nothing runs after Close.
    settle(id, entry->req.Action, "expired");
    logApproval("expired", entry->req);
    return apperr::New(apperr::Kind::MCPApproval, "mcp.approval", "approval expired");
  }
  if (!approve) {
    settle(id, entry->req.Action, "denied");
    logApproval("denied", entry->req);
    return std::string("denied");
  }
  // The action outlives the request that approved it: its own limit only,
  // and the server's stop.
  ctx::Context c = ctx::WithTimeout(life_, timeout_);
  // Called without actionsMu_, so other requests can be filed, answered and queried during a long
  // fetch.
  Err err = entry->run(c);
  c.Cancel();
  if (err) {
    // Keeps the text a tool error would show, so a client asking later through approvalState
    // learns why the action failed.
    settle(id, entry->req.Action, "failed", toolError(err).text);
    logApprovalError(err, entry->req);
    return err;
  }
  settle(id, entry->req.Action, "executed");
  logApproval("approved", entry->req);
  return std::string("executed");
}

// Does nothing if the request was answered or withdrawn first, which is the usual end of a timer
// that was cancelled.
void Handler::expireApproval(const std::string& id) {
  std::optional<pendingApproval> entry;
  {
    std::lock_guard lock(actionsMu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    entry = std::move(it->second);
    pending_.erase(it);
  }
  entry->timer.Cancel();
  settle(id, entry->req.Action, "expired");
  logApproval("expired", entry->req);
}

// Records the final outcome and wakes the waiters in approvalState. It takes actionsMu_ itself, so
// callers must not hold it.
void Handler::settle(const std::string& id, const std::string& action, const std::string& outcome,
                     const std::string& error) {
  {
    std::lock_guard lock(actionsMu_);
    auto now = std::chrono::steady_clock::now();
    for (auto it = settled_.begin(); it != settled_.end();) {
      // Outcomes stay for four times the request's lifetime: with a ttl of 5 minutes, one settled
      // 21 minutes ago is dropped here.
      it = now - it->second.at > 4 * ttl_ ? settled_.erase(it) : std::next(it);
    }
    // Still full after the pruning: the first entry in the container's order makes room, whatever
    // its age.
    if (settled_.size() >= kMaxSettled) settled_.erase(settled_.begin());
    settled_[id] = settledApproval{action, outcome, now, error};
    // Cleared under the same lock that stores the outcome, so a waiter cannot find a finished
    // action in neither map.
    running_.erase(id);
  }
  settledCv_.notify_all();
}

// Reports what became of a request, waiting up to `wait` for it to settle. "pending" is also the
// answer when the time runs out, the caller cancels or too many callers already wait; a `wait` of
// zero just looks once.
Result<Handler::ApprovalState> Handler::approvalState(const ctx::Context& c, const std::string& id, Duration wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(actionsMu_);
  bool counted = false;
  // Gives the waiting slot back on every return. Declared after the lock, it is destroyed before
  // the lock is released, so the count changes only under actionsMu_.
  struct uncount {
    size_t& n;
    bool& on;
    ~uncount() {
      if (on) --n;
    }
  } guard{waiting_, counted};
  for (;;) {
    if (auto it = settled_.find(id); it != settled_.end()) return ApprovalState{it->second.outcome, it->second.error};
    const bool open = pending_.count(id) > 0 || running_.count(id) > 0;
    // Close takes every pending request before it settles them as expired.
    if (!open && life_.IsDone()) return ApprovalState{"expired", {}};
    if (!open) return apperr::New(apperr::Kind::MCPApproval, "mcp.approval", "unknown approval");
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || c.IsDone() || life_.IsDone()) return ApprovalState{"pending", {}};
    if (!counted) {
      // Over the cap the caller is told "pending" at once instead of blocking, and can ask again.
      if (waiting_ >= kMaxWaiting) return ApprovalState{"pending", {}};
      ++waiting_;
      counted = true;
    }
    // Woken by every settling; the slices notice a cancelled caller or a stop.
    settledCv_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
  }
}

// Takes all pending requests, cancels life_, settles what it took as expired and joins the workers
// last. The cancel must precede the join, because expiry tasks sleep on contexts under life_ and
// could otherwise hold it up for a whole ttl.
void Handler::Close() {
  std::map<std::string, pendingApproval> all;
  {
    std::lock_guard lock(actionsMu_);
    all.swap(pending_);
  }
  // Only now: a prompt ended by it finds its request gone, not pending.
  life_.Cancel();
  for (auto& [id, entry] : all) {
    entry.timer.Cancel();
    settle(id, entry.req.Action, "expired");
    logApproval("expired", entry.req);
  }
  joinWorkers();
}

size_t Handler::pendingCount() const {
  std::lock_guard lock(actionsMu_);
  return pending_.size();
}

size_t Handler::waitingCount() const {
  std::lock_guard lock(actionsMu_);
  return waiting_;
}

// The client's side of a request. With approve set it only waits for the user's decision; without
// it, or with the field left out, it withdraws the request. Exactly one half of the pair is
// filled: an RPCError for malformed parameters, a ToolResult for everything else.
std::pair<std::optional<ToolResult>, std::optional<RPCError>> Handler::resolveTool(const ctx::Context& c,
                                                                                 std::string_view params) {
  std::string id;
  bool approve = false;
  {
    base::JValue root;
    Err err = base::ParseJSON(params, root);
    if (!err) {
      base::Decoder d;
      d.record(root, "resolveParams", "mcp.resolveParams",
               {
                   {"approvalId", [&](const base::JValue& m) { d.text(m, id); }},
                   {"approve", [&](const base::JValue& m) { d.boolean(m, approve); }},
               });
      err = d.first;
    }
    if (err) return {std::nullopt, RPCError{-32602, "invalid approval.resolve params"}};
  }
  id = trimmed(id);
  if (id.empty()) return {std::nullopt, RPCError{-32602, "approvalId is required"}};
  // Carries just the id, so a "rejected" log line has empty action, repo, path and remote fields.
  model::MCPApprovalRequest only;
  only.ID = id;
  // The requester never approves its own request: only the user can, in the
  // app. Asking to is asking what the user made of it, within the call's limit.
  if (approve) {
    auto state = approvalState(c, id, timeout_);
    if (!state) {
      logApproval("rejected", only);
      return {toolError(state.error()), std::nullopt};
    }
    json out = json::object();
    out["approvalId"] = id;
    out["status"] = state->status;
    if (!state->error.empty()) out["error"] = state->error;
    return {jsonResult(out), std::nullopt};
  }
  // Passing false can only deny, so no path from the client reaches entry->run.
  auto status = resolveApproval(id, false);
  if (!status) {
    logApproval("rejected", only);
    return {toolError(status.error()), std::nullopt};
  }
  json out = json::object();
  out["approvalId"] = id;
  out["status"] = *status;
  return {jsonResult(out), std::nullopt};
}

void Handler::logApproval(const std::string& outcome, const model::MCPApprovalRequest& r) const {
  logger_.Info("mcp.approval", {{"action", r.Action},
                                {"repo", r.RepoID},
                                {"path", r.Path},
                                {"remote", r.Remote},
                                {"approval", r.ID},
                                {"outcome", outcome}});
}

// Logs the error's code and not its text; the text is kept with the settled outcome.
void Handler::logApprovalError(const Err& err, const model::MCPApprovalRequest& r) const {
  logger_.Warn("mcp.approval", {{"action", r.Action},
                                {"repo", r.RepoID},
                                {"path", r.Path},
                                {"remote", r.Remote},
                                {"approval", r.ID},
                                {"outcome", "failed"},
                                {"code", apperr::CodeOf(err)}});
}

}  // namespace fq::mcp
