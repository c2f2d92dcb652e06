// Starting and stopping the agent process and the requests the program sends it.
#include "acp/client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "base/text.h"
#include "platform/tool.h"

// Starts the agent as a child process, talks to it over its standard input and output, and takes
// it down again. Start builds a Client with three threads, which wait for the exit, collect the
// error output and watch the caller's context, while the connection carries requests and passes
// the agent's calls to clientHandler. Initialize comes first, then Authenticate where needed,
// NewSession, and Prompt with the session's id. Close ends process and connection and may be
// called repeatedly; the destructor calls it and then joins the threads. mu_ guards the session,
// handlers and exit text they share.
extern char** environ;

namespace fq::acp {

namespace {

Err fixed(const char* text) { return NewError(text); }

std::vector<std::string> strings(const json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& v : j)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Without a "=" find gives npos, and the whole entry is its own name.
std::string envName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The command as the child is started with: a bare name found on the search
// path (never in the repository the agent runs in), a path made absolute
// against our own folder rather than the agent's.
Result<std::string> resolveCommand(const std::string& command) {
  if (command.find('/') == std::string::npos) {
    std::string found = platform::LookPath(command);
    if (found.empty()) return NewError("exec: " + base::Quote(command) + ": executable file not found in $PATH");
    return found;
  }
  std::error_code ec;
  auto abs = std::filesystem::absolute(command, ec);
  if (ec) return NewError(command + ": " + ec.message());
  return abs.string();
}

}  // namespace

// Gives an empty string for a missing field, a field of another type or a value that is no object,
// so oddly shaped agent data reads as absent instead of throwing.
std::string jsonString(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Static, as in the three functions below, so that each call returns the same error for ErrIs to
// compare with.
const Err& ErrProtocolVersion() {
  static const Err e = NewError("agent does not support ACP v1");
  return e;
}
const Err& ErrPromptCancelled() {
  static const Err e = NewError("prompt cancelled");
  return e;
}
const Err& ErrAuthRequired() {
  static const Err e = NewError("authentication required");
  return e;
}
const Err& ErrAgentExited() {
  static const Err e = NewError("agent exited");
  return e;
}

// Appends first and then cuts the excess from the front, so the last kLimit bytes remain. The cut
// is by byte and can fall inside a UTF-8 character.
void tailBuffer::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  buf_.append(data);
  if (buf_.size() > kLimit) buf_.erase(0, buf_.size() - kLimit);
}

std::string tailBuffer::String() const {
  std::lock_guard lock(mu_);
  return buf_;
}

// A later entry replaces an earlier one of the same name in its old position, so each name occurs
// once and extra wins: base A=1, B=2 with extra A=3 gives A=3, B=2.
std::vector<std::string> mergeEnv(const std::vector<std::string>& base, const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  std::map<std::string, size_t> at;
  auto add = [&](const std::string& entry) {
    const std::string name = envName(entry);
    auto it = at.find(name);
    if (it != at.end()) {
      out[it->second] = entry;
      return;
    }
    at[name] = out.size();
    out.push_back(entry);
  };
  for (const auto& e : base) add(e);
  for (const auto& e : extra) add(e);
  return out;
}

Result<std::shared_ptr<Client>> Start(const ctx::Context& c, logging::Logger logger, const std::string& command,
                                      const std::vector<std::string>& args, const std::vector<std::string>& env,
                                      const std::string& cwd, const std::string& version) {
  if (base::TrimSpace(command).empty()) return fixed("agent command is empty");
  if (base::TrimSpace(cwd).empty()) return fixed("agent cwd is empty");
  std::error_code ec;
  auto abs = std::filesystem::absolute(cwd, ec);
  if (ec) return NewError(cwd + ": " + ec.message());
  // The root has to take the form allowedPath compares with: links resolved where possible,
  // otherwise the normalised absolute path.
  std::string root = abs.lexically_normal().string();
  auto resolved = std::filesystem::canonical(abs, ec);
  if (!ec) root = resolved.string();
  // allowedPath adds a slash of its own to root_, so one left here would make its prefix test
  // fail; "/" itself stays.
  if (root.size() > 1 && root.back() == '/') root.pop_back();

  auto program = resolveCommand(command);
  if (!program.ok()) return Wrap("start agent", program.error());
  std::vector<std::string> inherited;
  for (char** e = environ; e && *e; ++e) inherited.emplace_back(*e);

  platform::SpawnSpec spec;
  spec.Argv = {*program};
  spec.Argv.insert(spec.Argv.end(), args.begin(), args.end());
  // The program path is already resolved, so spawning must not search for it again.
  spec.SearchPath = false;
  spec.Dir = root;
  spec.Env = mergeEnv(inherited, env);
  spec.Stdin = platform::Stdio::Pipe;
  spec.Stdout = platform::Stdio::Pipe;
  spec.Stderr = platform::Stdio::Pipe;
  // A group of its own lets the agent's helpers be killed with it without touching the group this
  // program runs in.
  spec.Group = platform::ProcessGroup::Own;
  auto child = platform::Spawn(spec);
  if (!child.ok()) return Wrap("start agent", child.error());

  std::shared_ptr<Client> cl(new Client());
  cl->profile_ = Profile{command, args, env, cwd, version};
  cl->root_ = root;
  cl->logger_ = logger;
  cl->proc_ = std::move(*child);
  // The descriptors leave the child object here: the connection gets stdout and stdin, and the
  // error reader closes stderr itself.
  const int childStdout = cl->proc_.Stdout().release();
  const int childStdin = cl->proc_.Stdin().release();
  const int childStderr = cl->proc_.Stderr().release();

  // The threads get a bare pointer. A shared_ptr held by them would keep the client alive, and the
  // destructor that joins them would not run.
  Client* raw = cl.get();
  cl->waiter_ = std::thread([raw] {
    // What the agent started in its group dies with it, while its id still
    // names the group; reaped first, the group could belong to another.
    const platform::ExitStatus st = raw->proc_.WaitEndingGroup();
    {
      std::lock_guard lock(raw->mu_);
      // Stored before exited_ is cancelled, so whoever wakes on the exit finds the text in place.
      raw->exitText_ = st.Text().empty() ? "exit status 0" : st.Text();
    }
    raw->exited_.Cancel();
  });
  // A grandchild that left the process group may keep the stream open long
  // after the agent is gone, so the destructor wakes this task rather than
  // wait for the end of the stream.
  if (::pipe2(cl->stderrWake_, O_CLOEXEC) != 0) cl->stderrWake_[0] = cl->stderrWake_[1] = -1;
  // Works on its own copies of the buffer pointer and descriptors and does not touch the client.
  cl->stderrReader_ = std::thread([tail = cl->stderr_, fd = childStderr, wake = cl->stderrWake_[0]] {
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      // Without a wake pipe only the stream is polled, and the thread ends when the stream does.
      int rc = ::poll(fds, wake >= 0 ? 2 : 1, -1);
      if (rc < 0 && errno == EINTR) continue;
      // Looked at before reading, so an agent helper that keeps writing cannot hold up the
      // destructor.
      if (rc < 0 || (wake >= 0 && (fds[1].revents & POLLIN))) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      tail->Write(std::string_view(buf, static_cast<size_t>(n)));
    }
    ::close(fd);
  });

  // The callbacks use the client without owning it: the connection's tasks
  // are joined in Close, before any member they touch goes away.
  cl->conn_ = std::make_unique<Conn>(
      childStdout, childStdin,
      [raw](const ctx::Context& c, const std::string& method, const json& params) -> Result<json> {
        return clientHandler{raw}.request(c, method, params);
      },
      [raw](const std::string& method, const json& params) { clientHandler{raw}.notify(method, params); },
      logger,
      // An agent that broke the framing is not talked to again; its requests
      // have failed already, and it must not live on unseen.
      [raw](const std::string&) { raw->killProcess(false); });

  // Closes the client when the caller's context ends, or just returns when Close was called
  // elsewhere and cancels closing_.
  cl->watcher_ = std::thread([raw, c] {
    std::mutex m;
    std::condition_variable_any cv;
    // The wait below listens to closing_ itself; the end of c needs this callback. Taking m before
    // notifying keeps the signal from slipping in between the test of the condition and the sleep.
    std::stop_callback wake(c.Done(), [&] {
      std::lock_guard lock(m);
      cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, raw->closing_.Done(), [&] { return c.IsDone(); });
    // Close can take seconds. With m still held, the callback, and with it the thread that cancels
    // c, would be stuck for that time.
    lock.unlock();
    if (c.IsDone()) raw->Close();
  });
  return cl;
}

// The order matters: Close ends the process and the connection, then the threads are joined, and
// the wake pipe is closed last because the error reader polls it until it ends.
Client::~Client() {
  Close();
  // Joins a task of the connection that closed it from a callback, before the
  // members that task may still touch go away.
  conn_.reset();
  // Both can finish by now: closing_ is cancelled for the watcher, and the waiter returns once the
  // killed process is reaped.
  if (watcher_.joinable()) watcher_.join();
  if (waiter_.joinable()) waiter_.join();
  if (stderrWake_[1] >= 0) {
    char b = 1;
    (void)::write(stderrWake_[1], &b, 1);
  }
  if (stderrReader_.joinable()) stderrReader_.join();
  for (int fd : stderrWake_)
    if (fd >= 0) ::close(fd);
}

// Makes the opening handshake. The capabilities it announces have to agree with clientHandler,
// which serves reads and refuses writes and terminals. An answer whose protocol version is
// missing, not an integer or different gives ErrProtocolVersion.
Result<AgentInfo> Client::Initialize(const ctx::Context& c) {
  const std::string version = profile_.Version.empty() ? "0.0.0" : profile_.Version;
  json params = {
      {"protocolVersion", kProtocolVersion},
      {"clientCapabilities", {{"fs", {{"readTextFile", true}, {"writeTextFile", false}}}, {"terminal", false}}},
      {"clientInfo", {{"name", "fernquill"}, {"title", "Fernquill"}, {"version", version}}},
  };
  auto r = conn_->Call(c, "initialize", std::move(params));
  if (!r.ok()) return r.error();
  const json& a = *r;
  if (!a.is_object() || !a.contains("protocolVersion") || !a["protocolVersion"].is_number_integer() ||
      a["protocolVersion"].get<int64_t>() != kProtocolVersion)
    return ErrProtocolVersion();
  AgentInfo info;
  if (a.contains("agentInfo") && a["agentInfo"].is_object()) {
    const json& ai = a["agentInfo"];
    info.Name = jsonString(ai, "name");
    info.Version = jsonString(ai, "version");
    info.Title = jsonString(ai, "title");
    if (info.Title.empty()) info.Title = info.Name;
  }
  if (a.contains("authMethods") && a["authMethods"].is_array()) {
    for (const auto& m : a["authMethods"]) {
      if (!m.is_object()) continue;
      AuthMethod am{jsonString(m, "id"), jsonString(m, "name"), jsonString(m, "description"), "", "", {}, {}};
      // A method without a type counts as the agent's own kind; one with a type not handled here
      // is left out of the list.
      const std::string type = m.contains("type") ? jsonString(m, "type") : "agent";
      if (type == "agent") {
        am.Type = "agent";
      } else if (type == "terminal") {
        am.Type = "terminal";
        am.Args = strings(m.value("args", json::array()));
      } else if (type == "env_var") {
        am.Type = "env_var";
        am.Link = jsonString(m, "link");
        if (m.contains("vars") && m["vars"].is_array())
          for (const auto& v : m["vars"]) am.Env.push_back(jsonString(v, "name"));
      } else {
        continue;
      }
      info.AuthMethods.push_back(std::move(am));
    }
  }
  return info;
}

Err Client::Authenticate(const ctx::Context& c, const std::string& methodID) {
  if (base::TrimSpace(methodID).empty()) return fixed("auth method is empty");
  auto r = conn_->Call(c, "authenticate", {{"methodId", methodID}});
  if (r.ok()) return nullptr;
  // The different ways an agent says this become one shared error; other errors pass through
  // unchanged.
  if (IsAuthRequired(r.error())) return ErrAuthRequired();
  return r.error();
}

// Puts the group in front only when the name does not contain it already, ignoring ASCII case:
// "Beta" and "Mini" give "Beta / Mini", "Beta" and "mini beta" give "mini beta". An empty name
// gives the group.
std::string modelDisplayName(std::string_view group, std::string_view name) {
  const std::string g(base::TrimSpace(group));
  const std::string n(base::TrimSpace(name));
  if (g.empty() || base::ToLowerASCII(g) == base::ToLowerASCII(n)) return n;
  if (n.empty()) return g;
  if (base::ToLowerASCII(n).find(base::ToLowerASCII(g)) != std::string::npos) return n;
  return g + " / " + n;
}

namespace {

// The session's model list: {"availableModels": [{modelId, name, description}], "currentModelId"}.
Session listedModels(const json& models) {
  // These models carry an empty ConfigID, which makes SetModel use session/set_model.
  Session s;
  if (!models.is_object()) return s;
  const json list = models.value("availableModels", json::array());
  if (list.is_array())
    for (const auto& m : list)
      if (m.is_object() && !jsonString(m, "modelId").empty())
        s.Models.push_back({"", jsonString(m, "modelId"), modelDisplayName("", jsonString(m, "name")),
                            jsonString(m, "description")});
  s.Model = jsonString(models, "currentModelId");
  return s;
}

}  // namespace

// Takes the models from the first select option that is about models by its category or id, and
// falls back to the plain "models" list without one. The option's id is kept with each model so
// that SetModel can send the choice back to that same option.
Session sessionModels(const json& answer) {
  Session s;
  const json configOptions = answer.is_object() ? answer.value("configOptions", json(nullptr)) : json(nullptr);
  // Points into configOptions, a local copy that must stay in place while this is used.
  const json* selector = nullptr;
  if (configOptions.is_array()) {
    for (const auto& o : configOptions) {
      if (!o.is_object() || jsonString(o, "type") != "select") continue;
      const std::string id = jsonString(o, "id");
      if (jsonString(o, "category") == "model" || id == "model" || id == "models") {
        selector = &o;
        break;
      }
    }
  }
  if (!selector) return answer.is_object() ? listedModels(answer.value("models", json(nullptr))) : s;
  const std::string configID = jsonString(*selector, "id");
  auto add = [&](const json& choice, const std::string& group) {
    s.Models.push_back({configID, jsonString(choice, "value"), modelDisplayName(group, jsonString(choice, "name")),
                        jsonString(choice, "description")});
  };
  const json options = selector->value("options", json::array());
  if (options.is_array()) {
    // Ungrouped choices are listed first and grouped ones after them, whatever their order in the
    // answer.
    for (const auto& o : options)
      if (o.is_object() && !o.contains("group")) add(o, "");
    for (const auto& o : options) {
      if (!o.is_object() || !o.contains("group")) continue;
      for (const auto& choice : o.value("options", json::array()))
        if (choice.is_object()) add(choice, jsonString(o, "name"));
    }
  }
  s.Model = jsonString(*selector, "currentValue");
  return s;
}

Result<Session> Client::NewSession(const ctx::Context& c) {
  auto r = conn_->Call(c, "session/new", {{"cwd", root_}, {"mcpServers", json::array()}});
  if (!r.ok()) return r.error();
  const std::string id = jsonString(*r, "sessionId");
  if (id.empty()) return fixed("agent returned an empty session id");
  {
    std::lock_guard lock(mu_);
    // Kept for Close, which cancels this session; a later NewSession replaces it.
    session_ = id;
  }
  Session s = sessionModels(*r);
  s.ID = id;
  return s;
}

Err Client::SetModel(const ctx::Context& c, const std::string& sessionID, const ModelOption& option) {
  auto r = option.ConfigID.empty()
               ? conn_->Call(c, "session/set_model", {{"sessionId", sessionID}, {"modelId", option.Value}})
               : conn_->Call(c, "session/set_config_option",
                             {{"sessionId", sessionID}, {"configId", option.ConfigID}, {"value", option.Value}});
  return r.ok() ? Err() : r.error();
}

// Both change under one lock, so SessionUpdate cannot pair a new session with the previous
// handler.
void Client::setUpdate(const std::string& sessionID, UpdateFunc f) {
  std::lock_guard lock(mu_);
  updateSession_ = sessionID;
  update_ = std::move(f);
}

std::string Client::ExitText() const {
  std::lock_guard lock(mu_);
  return exitText_;
}

// Turns a lost connection into an error that tells how the agent ended and shows the end of its
// error output. Other causes, and a lost connection while the agent still counts as alive, come
// back unchanged.
Err Client::exitedError(Err cause) {
  if (!IsDisconnected(cause)) return cause;
  // The end of the output comes a moment before the wait sees the process go.
  (void)exited_.Sleep(std::chrono::seconds(2));
  if (Alive()) return cause;
  std::string tail = StderrTail();
  constexpr size_t kShown = 600;
  if (tail.size() > kShown) {
    // Starts 600 bytes before the end and moves forward past UTF-8 continuation bytes (top bits
    // 10). With a tail of 1,000 bytes the start is 400, or 401 if byte 400 continues a character
    // that ends there.
    size_t from = tail.size() - kShown;
    while (from < tail.size() && (static_cast<unsigned char>(tail[from]) & 0xC0) == 0x80) ++from;
    tail = "\u2026" + tail.substr(from);
  }
  std::string what = "agent exited (" + ExitText() + ")";
  if (!tail.empty()) what += ": " + tail;
  return WrapText(std::move(what), ErrAgentExited());
}

// Sends one prompt and waits for its outcome. The answer's text arrives meanwhile through
// SessionUpdate and is gathered in an accumulator; out receives what was gathered even when the
// call fails.
Err Client::Prompt(const ctx::Context& c, const std::string& sessionID, const std::string& text,
                   const UpdateFunc& onUpdate, PromptResult& out) {
  struct accumulator {
    std::mutex mu;
    std::vector<std::string> messages;
    std::string lastID;
    bool broken = true;  // the next chunk starts a message of its own
  };
  // Shared with the handler, because SessionUpdate may have copied the handler just before it is
  // removed and run it after Prompt has returned.
  auto acc = std::make_shared<accumulator>();
  setUpdate(sessionID, [acc, onUpdate](const Update& u) {
    {
      std::lock_guard lock(acc->mu);
      if (u.Kind == "message") {
        // A message starts with the first chunk, with a changed message id, or with the first text
        // after a tool call. Without ids, the chunks "A" and "B", a tool call and then "C" give
        // "AB" and "C".
        if (acc->messages.empty() || (!u.MessageID.empty() && u.MessageID != acc->lastID) ||
            (acc->broken && !u.Text.empty()))
          acc->messages.emplace_back();
        if (!u.MessageID.empty()) acc->lastID = u.MessageID;
        acc->messages.back() += u.Text;
        if (!u.Text.empty()) acc->broken = false;
      } else if (u.Kind == "tool" && !acc->messages.empty()) {
        // What the agent writes after a tool call is a turn of its own.
        acc->broken = true;
      }
    }
    if (onUpdate) onUpdate(u);
  });
  std::shared_ptr<Conn::Open> left;
  auto r = conn_->Call(c, "session/prompt",
                       {{"sessionId", sessionID}, {"prompt", json::array({{{"type", "text"}, {"text", text}}})}}, left);
  // Removed before the messages are collected, so updates arriving from here on find no handler.
  setUpdate("", nullptr);
  if (left) {
    // Whatever the call leaves open is kept for CancelHeeded, which settles it later.
    std::lock_guard lock(mu_);
    unanswered_ = std::move(left);
  }
  {
    std::lock_guard lock(acc->mu);
    out.Messages.clear();
    for (auto& m : acc->messages)
      if (!m.empty()) out.Messages.push_back(std::move(m));
    out.Text = base::Join(out.Messages, std::string_view("\n\n"));
  }
  out.StopReason.clear();
  // If the caller's context ended, the call's error is returned as it is; otherwise a lost
  // connection is checked for the agent's exit.
  if (!r.ok()) return c.IsDone() ? r.error() : exitedError(r.error());
  out.StopReason = jsonString(*r, "stopReason");
  // A cancelled turn arrives as a successful answer and becomes an error here; out still holds the
  // text written before it.
  if (out.StopReason == "cancelled") return ErrPromptCancelled();
  return nullptr;
}

// Moves the open request out under the lock, so that one call at most settles it, and waits
// without the lock. With nothing open the result is true.
bool Client::CancelHeeded(const ctx::Context& c) {
  std::shared_ptr<Conn::Open> open;
  {
    std::lock_guard lock(mu_);
    open = std::move(unanswered_);
  }
  if (!open || !conn_) return true;
  return conn_->Settle(c, open);
}

// A notification has no answer to wait for, and a failed send is ignored. An empty id, which Close
// passes when no session was opened, does nothing.
void Client::Cancel(const std::string& sessionID) {
  if (sessionID.empty() || !conn_) return;
  (void)conn_->Notify("session/cancel", {{"sessionId", sessionID}});
}

void Client::killProcess(bool tree) {
  // The agent leads its own group, so its helpers go with it; with `tree`,
  // also those that left the group while the agent still lives.
  if (tree)
    proc_.KillTree();
  else
    proc_.Kill(SIGKILL);
}

// Cancels the session, closes the agent's input, kills the process tree and allows two seconds for
// the exit to be seen before shutting the connection down. closeMu_ is held throughout, so a
// second caller returns only when the first is done.
void Client::Close() {
  std::lock_guard once(closeMu_);
  if (closeDone_) return;
  std::string session;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    session = session_;
  }
  Cancel(session);
  if (conn_) conn_->CloseWrite();
  killProcess(true);
  (void)exited_.Sleep(std::chrono::seconds(2));
  // Ends the permission questions still waiting and joins every task that
  // calls back into this client.
  if (conn_) conn_->Shutdown();
  // Lets the watcher go when the context has not ended; a watcher that is itself running this
  // Close has already left its wait.
  closing_.Cancel();
  closeDone_ = true;
}

// Turns false once the waiter has recorded the exit, which can be slightly after the process
// ended.
bool Client::Alive() const { return !exited_.IsDone(); }

std::string Client::StderrTail() const { return std::string(base::TrimSpace(stderr_->String())); }

void Client::SetPermissionHandler(PermissionFunc handler) {
  std::lock_guard lock(mu_);
  perm_ = std::move(handler);
}

// Tries the shared error first, then an RPC error's code and message, and for other kinds the
// error text. An RPC error is decided by its code and message and does not reach the last test.
bool IsAuthRequired(const Err& err) {
  if (!err) return false;
  if (ErrIs(err, ErrAuthRequired())) return true;
  if (auto* rpc = err.As<RPCError>())
    return rpc->Code == -32000 || base::ToLowerASCII(rpc->Message).find("authentication required") != std::string::npos;
  return base::ToLowerASCII(err.Text()).find("auth_required") != std::string::npos;
}

}  // namespace fq::acp
