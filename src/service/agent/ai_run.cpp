// The cached agent of a window and the prompt runner every AI feature goes
// through: one prompt at a time, each in a session of its own, one retry on a
// fresh agent, a stuck agent replaced, and agent failures mapped to error codes.

#include "base/text.h"
#include "service/agent/ai.h"
#include "service/recovery/snapfs.h"

namespace fq::service {

namespace {

std::string lastElement(const std::string& path) {
  auto at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool kindIn(const Err& err, std::initializer_list<apperr::Kind> kinds) {
  const apperr::Kind kind = apperr::KindOf(err);
  for (auto k : kinds)
    if (kind == k) return true;
  return false;
}

// A time limit on top of a context, released on every way out.
class aiLimited {
 public:
  aiLimited(const ctx::Context& parent, std::chrono::steady_clock::duration d) : c(ctx::WithTimeout(parent, d)) {}
  ~aiLimited() { c.Cancel(); }
  aiLimited(const aiLimited&) = delete;
  aiLimited& operator=(const aiLimited&) = delete;
  const ctx::Context c;
};

// Runs the prompt; when `limited` ends first the agent is asked to stop the
// work it may still be doing. The wait ends the moment the context does, so
// the cancel is sent here rather than from a watcher task, which could find
// the prompt already returned and stay silent.
Err promptWithCancel(const ctx::Context& limited, aiConversation& conv, const std::string& prompt,
                     const acp::UpdateFunc& onUpdate, acp::PromptResult& out) {
  Err err = conv.client->Prompt(limited, conv.sessionID, prompt, onUpdate, out);
  if (err && limited.Error()) {
    conv.client->Cancel(conv.sessionID);
    conv.cancelledAt = std::chrono::steady_clock::now();
  }
  return err;
}

}  // namespace

std::string conversationKey(const acp::Profile& p, const std::string& model) {
  const std::string sep("\0\x01", 2);
  return p.Command + sep + base::Join(p.Args, std::string_view("\0", 1)) + sep + p.Cwd + sep +
         std::string(base::TrimSpace(model)) + sep + snapfs::sha256Hex(base::Join(p.Env, std::string_view("\0", 1)));
}

Err mapACPError(const ctx::Context& c, std::string_view op, const Err& err) {
  if (!err) return nullptr;
  auto code = [&]() -> apperr::Kind {
    if (ErrIs(err, acp::ErrProtocolVersion())) return apperr::Kind::AIProtocol;
    if (ErrIs(err, acp::ErrPromptCancelled())) return apperr::Kind::Cancelled;
    if (ctx::IsCanceled(err) || ctx::IsCanceled(c.Error())) return apperr::Kind::Cancelled;
    if (ErrIs(err, acp::ErrAgentExited())) return apperr::Kind::AIExited;
    const auto deadline = c.Deadline();
    if (ctx::IsDeadlineExceeded(err) || ctx::IsDeadlineExceeded(c.Error()) ||
        (deadline && *deadline <= ctx::Clock::now()))
      return apperr::Kind::AITimeout;
    if (acp::IsAuthRequired(err)) return apperr::Kind::AIAuth;
    if (base::ToLowerASCII(err.Text()).find("auth") != std::string::npos) return apperr::Kind::AIAuth;
    return apperr::Kind::AIProtocol;
  }();
  // The way the agent ended and its last words are the user's only clue.
  if (code == apperr::Kind::AIExited) return apperr::New(code, op, err.Text(), err);
  return apperr::New(code, op, "", err);
}

// [SECTION] conversations

void AI::dropConversation(const std::shared_ptr<aiConversation>& which) {
  std::shared_ptr<aiConversation> dropped;
  {
    std::lock_guard lock(mu_);
    if (which && which != conv_) return;
    dropped = std::move(conv_);
    conv_ = nullptr;
  }
  if (dropped && dropped->client) dropped->client->Close();
}

void AI::Close() {
  std::shared_ptr<aiConversation> taken;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    taken = std::move(conv_);
    conv_ = nullptr;
  }
  life_.Cancel();
  if (taken && taken->client) taken->client->Close();
}

Result<std::shared_ptr<aiConversation>> AI::acquire(const ctx::Context& c, const acp::Profile& p) {
  const std::string key = conversationKey(p, activeModel());
  std::shared_ptr<aiConversation> cached;
  {
    std::lock_guard lock(mu_);
    if (closed_) return apperr::New(apperr::Kind::Cancelled, "ai.start", "", ctx::Canceled());
    if (conv_ && conv_->key == key) cached = conv_;
  }
  if (cached && reusable(*cached)) return cached;
  dropConversation();

  // The agent outlives the prompt: it runs under the service's lifetime.
  auto started = acp::Start(life_, logger_, p.Command, p.Args, p.Env, p.Cwd, p.Version);
  if (!started.ok()) return apperr::New(apperr::Kind::AIProtocol, "ai.start", "", started.error());
  std::shared_ptr<acp::Client> client = *started;
  bool hasHandler = false;
  {
    std::lock_guard lock(permission_->mu);
    hasHandler = static_cast<bool>(permission_->handler);
  }
  if (hasHandler) {
    client->SetPermissionHandler([slot = permission_](const ctx::Context& qc, const acp::PermissionRequest& q) -> std::string {
      PermissionHandler h;
      {
        std::lock_guard lock(slot->mu);
        h = slot->handler;
      }
      if (!h) return {};
      model::PermissionRequest req{q.Title, q.Kind, q.Locations, {}};
      for (const auto& o : q.Options) req.Options.push_back({o.ID, o.Name, o.Kind});
      return h(qc, req);
    });
  }
  // Every start-up request has a limit of its own: an agent that stays
  // silent, or writes anything but an answer, would otherwise hold the caller
  // and every prompt queued behind it. A failure is mapped against the
  // limited context, so that running out of time reads as a timeout.
  auto info = [&] {
    aiLimited step(c, stepLimit);
    auto r = client->Initialize(step.c);
    if (!r.ok()) return Result<acp::AgentInfo>(mapACPError(step.c, "ai.initialize", r.error()));
    return r;
  }();
  if (!info.ok()) {
    client->Close();
    return info.error();
  }
  auto conv = std::make_shared<aiConversation>(aiConversation{client, "", key, std::nullopt});
  bool wasClosed = false;
  {
    std::lock_guard lock(mu_);
    wasClosed = closed_;
    if (!wasClosed) conv_ = conv;
  }
  if (wasClosed) {
    client->Close();
    return apperr::New(apperr::Kind::Cancelled, "ai.start", "", ctx::Canceled());
  }
  logger_.Info("ai agent ready", {{"agent", lastElement(p.Command)}});
  return conv;
}

bool AI::reusable(aiConversation& conv) {
  if (!conv.client->Alive()) return false;
  if (!conv.cancelledAt) return true;
  // A cancelled prompt the agent never ended means an agent that no longer
  // listens; the next prompt would wait on it in vain.
  auto grace = ctx::WithDeadline(life_, *conv.cancelledAt + cancelGrace);
  const bool heeded = conv.client->CancelHeeded(grace);
  grace.Cancel();
  conv.cancelledAt.reset();
  if (!heeded) logger_.Warn("ai agent ignored a cancel; starting another", {{"pid", conv.client->Pid()}});
  return heeded && conv.client->Alive();
}

Err AI::openSession(const ctx::Context& c, const acp::Profile& p, aiConversation& conv) {
  auto session = [&] {
    aiLimited step(c, stepLimit);
    auto r = conv.client->NewSession(step.c);
    if (!r.ok()) return Result<acp::Session>(mapACPError(step.c, "ai.session", r.error()));
    return r;
  }();
  if (!session.ok()) return session.error();
  conv.sessionID = session->ID;
  const std::string model = activeModel();
  if (!model.empty()) {
    const acp::ModelOption* pick = nullptr;
    for (const auto& m : session->Models) {
      if (m.Value == model || m.Name == model) {
        pick = &m;
        break;
      }
    }
    if (!pick) {
      logger_.Warn("ai model not offered", {{"model", model}, {"models", session->Models.size()}});
    } else if (aiLimited step(c, stepLimit); Err err = conv.client->SetModel(step.c, session->ID, *pick)) {
      logger_.Warn("ai model not applied", {{"model", model}, {"error", err}});
    }
  }
  logger_.Info("ai session ready", {{"agent", lastElement(p.Command)}, {"models", session->Models.size()}});
  return nullptr;
}

// [SECTION] prompts

Err AI::promptOnce(const ctx::Context& c, const acp::Profile& p, const std::string& prompt,
                   const AIEventFunc& onEvent, const std::optional<std::vector<std::string>>& readPaths,
                   std::string& text, std::vector<std::string>* messages) {
  text.clear();
  if (messages) messages->clear();
  auto conv = acquire(c, p);
  if (!conv.ok()) return conv.error();
  // Each request its own session: what the agent was shown or read for one
  // feature must not travel into the next one's answer.
  if (Err err = openSession(c, p, **conv)) {
    // An agent that let a session request run out of its time is stuck too.
    if (!(*conv)->client->Alive() || (!c.IsDone() && apperr::Is(err, apperr::Kind::AITimeout))) dropConversation(*conv);
    return err;
  }
  auto& client = (*conv)->client;
  if (readPaths)
    client->SetReadRestriction(*readPaths);
  else
    client->AllowRepoReads();

  aiLimited attempt(c, attemptLimit);
  acp::PromptResult out;
  Err err = promptWithCancel(attempt.c, **conv, prompt, [&onEvent](const acp::Update& u) {
    if (onEvent) onEvent(model::AIEvent{model::ParseAIEventKind(u.Kind), u.Text, u.Title, u.Status});
  }, out);
  text = out.Text;
  if (messages) *messages = std::move(out.Messages);
  // An agent that used up the whole attempt is not trusted with the next one.
  const bool timedOut = err && !c.IsDone() && ctx::IsDeadlineExceeded(attempt.c.Error());
  if (timedOut || (err && !ErrIs(err, acp::ErrPromptCancelled()) && !ctx::IsContextError(err) && !client->Alive()))
    dropConversation(*conv);
  // Mapped against the attempt's own context: an attempt that ran out of its
  // time is a timeout, not a broken agent to be tried again on a fresh one,
  // which would double the wait. The caller's cancellation ends it too and
  // still reads as cancelled.
  return mapACPError(attempt.c, "ai.prompt", err);
}

Err AI::runPrompt(const ctx::Context& c, const std::string& root, const std::string& prompt,
                  const AIEventFunc& onEvent, const std::optional<std::vector<std::string>>& readPaths,
                  std::string& text, std::vector<std::string>* messages) {
  text.clear();
  if (command().empty()) return apperr::New(apperr::Kind::AIUnconfigured, "ai.run", "no ACP agent configured");
  const acp::Profile p = profile(root);
  std::lock_guard serial(promptMu_);
  if (closed()) return apperr::New(apperr::Kind::Cancelled, "ai.run", "", ctx::Canceled());
  Err err = promptOnce(c, p, prompt, onEvent, readPaths, text, messages);
  if (!err || c.IsDone() || !base::TrimSpace(text).empty()) return err;
  if (kindIn(err, {apperr::Kind::AIUnconfigured, apperr::Kind::AIAuth, apperr::Kind::Cancelled, apperr::Kind::AITimeout}))
    return err;
  dropConversation();
  return promptOnce(c, p, prompt, onEvent, readPaths, text, messages);
}

}  // namespace fq::service
