// The program's side of the agent protocol: one agent child process, the
// requests the AI service sends it, and the calls it makes back (file reads
// inside the read scope, permission questions, progress updates).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "acp/jsonrpc.h"
#include "apperr/error.h"
#include "ctx/context.h"
#include "logging/logging.h"
#include "platform/spawn.h"

namespace fq::acp {

// The three identity errors (compare with fq::ErrIs).
const Err& ErrProtocolVersion();  // "agent does not support ACP v1"
const Err& ErrPromptCancelled();  // "prompt cancelled"
const Err& ErrAuthRequired();     // "authentication required"
const Err& ErrAgentExited();      // "agent exited", wrapped with how and its last error output

inline constexpr int kProtocolVersion = 1;
inline constexpr size_t kMaxReadBytes = 2 * 1024 * 1024;

struct Profile {
  std::string Command;
  std::vector<std::string> Args;
  std::vector<std::string> Env;  // name=value, after the inherited environment
  std::string Cwd;
  std::string Version;
};

struct AuthMethod {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Type;  // "agent", "terminal" or "env_var"
  std::string Link;
  std::vector<std::string> Args;
  std::vector<std::string> Env;
};

struct AgentInfo {
  std::string Name;
  std::string Title;
  std::string Version;
  std::vector<AuthMethod> AuthMethods;
};

struct ModelOption {
  // The configuration option that selects it; empty for a model of the
  // session's model list, which "session/set_model" selects.
  std::string ConfigID;
  std::string Value;
  std::string Name;
  std::string Description;
};

struct Session {
  std::string ID;
  std::vector<ModelOption> Models;
  std::string Model;
};

struct Update {
  std::string Kind;  // "message", "thought", "tool", "plan" or "usage"
  std::string Text;
  std::string Title;
  std::string Status;
  std::string ToolCallID;
  std::string MessageID;  // of a message or thought chunk, when the agent names one
};

struct PermissionOption {
  std::string ID;
  std::string Name;
  std::string Kind;
};

struct PermissionRequest {
  std::string Title;
  std::string Kind;
  std::vector<std::string> Locations;
  std::vector<PermissionOption> Options;
};

using UpdateFunc = std::function<void(const Update&)>;
// Gives the chosen option id; empty means no answer. `c` ends when the client
// closes: the question is moot then and the handler should give up waiting.
using PermissionFunc = std::function<std::string(const ctx::Context& c, const PermissionRequest&)>;

// The last bytes written to it, at most 4,096.
class tailBuffer {
 public:
  static constexpr size_t kLimit = 4096;
  void Write(std::string_view data);
  std::string String() const;

 private:
  mutable std::mutex mu_;
  std::string buf_;
};

struct PromptResult {
  std::string Text;  // every message, a blank line between two
  // The agent's separate messages in order (a new message id, or a tool call
  // between two chunks, starts one); the last is its answer, the earlier ones
  // what it said on the way (warnings, plans).
  std::vector<std::string> Messages;
  std::string StopReason;
};

class Client;

// Answers the agent's calls for one client (see callbacks.cpp).
class clientHandler {
 public:
  Client* c;
  Result<json> request(const ctx::Context& ctx, const std::string& method, const json& params) const;
  void notify(const std::string& method, const json& params) const;

  Result<json> ReadTextFile(const json& params) const;
  Result<json> RequestPermission(const ctx::Context& ctx, const json& params) const;
  void SessionUpdate(const json& params) const;
};

// The string member `key` of an object; empty when absent or of another type.
std::string jsonString(const json& j, const char* key);

// The `Update` a "session/update" notification's update gives, if any.
std::optional<Update> updateOf(const json& update);

class Client : public std::enable_shared_from_this<Client> {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Result<AgentInfo> Initialize(const ctx::Context& c);
  Err Authenticate(const ctx::Context& c, const std::string& methodID);
  Result<Session> NewSession(const ctx::Context& c);
  Err SetModel(const ctx::Context& c, const std::string& sessionID, const ModelOption& option);
  // The answer text comes back on failure too, as far as it arrived.
  Err Prompt(const ctx::Context& c, const std::string& sessionID, const std::string& text, const UpdateFunc& onUpdate,
             PromptResult& out);
  void Cancel(const std::string& sessionID);
  // Whether the agent answered the last prompt it was asked to cancel, waiting
  // for that answer until `c` ends; true when no prompt was left unanswered.
  bool CancelHeeded(const ctx::Context& c);
  void Close();
  bool Alive() const;
  std::string StderrTail() const;
  // How the process ended ("exit status 3", "signal: Killed"); empty while it runs.
  std::string ExitText() const;
  int Pid() const { return proc_.Pid(); }
  const std::string& Root() const { return root_; }

  void SetPermissionHandler(PermissionFunc handler);
  void SetReadRestriction(const std::vector<std::string>& paths);
  void AllowRepoReads();

  // [SECTION] callbacks (see callbacks.cpp)
  bool readAllowed(const std::string& rel) const;
  // The resolved path when `path` is absolute and inside root.
  std::optional<std::string> allowedPath(const std::string& path) const;

 private:
  friend Result<std::shared_ptr<Client>> Start(const ctx::Context& c, logging::Logger logger,
                                               const std::string& command, const std::vector<std::string>& args,
                                               const std::vector<std::string>& env, const std::string& cwd,
                                               const std::string& version);
  friend class clientHandler;
  Client() = default;
  void setUpdate(const std::string& sessionID, UpdateFunc f);
  void killProcess(bool tree);
  // The failure of a request that ended because the agent did.
  Err exitedError(Err cause);

  Profile profile_;
  std::string root_;
  logging::Logger logger_;
  platform::Process proc_;
  std::unique_ptr<Conn> conn_;

  mutable std::mutex mu_;
  std::string session_;
  std::string updateSession_;  // whose updates reach update_
  UpdateFunc update_;
  std::shared_ptr<Conn::Open> unanswered_;  // a cancelled prompt's request
  std::string exitText_;
  PermissionFunc perm_;
  bool closed_ = false;

  std::mutex closeMu_;
  bool closeDone_ = false;

  std::shared_ptr<tailBuffer> stderr_ = std::make_shared<tailBuffer>();
  ctx::Context exited_ = ctx::WithCancel(ctx::Background());
  ctx::Context closing_ = ctx::WithCancel(ctx::Background());

  mutable std::shared_mutex readMu_;
  bool readRestricted_ = false;
  std::set<std::string> readPaths_;

  // Owned and joined by the destructor; the callbacks of conn_ run on its
  // own tasks, which Close joins.
  std::thread waiter_;
  std::thread stderrReader_;
  int stderrWake_[2] = {-1, -1};
  std::thread watcher_;
};

// Starts the agent with `cwd` as working folder in a process group of its own.
// When `c` ends, the client closes itself.
Result<std::shared_ptr<Client>> Start(const ctx::Context& c, logging::Logger logger, const std::string& command,
                                      const std::vector<std::string>& args, const std::vector<std::string>& env,
                                      const std::string& cwd, const std::string& version);

// Whether an agent's failure means that sign-in is still needed.
bool IsAuthRequired(const Err& err);

// The display name of a model choice from its group's name and its own.
std::string modelDisplayName(std::string_view group, std::string_view name);
// The models of a "session/new" answer: its model selector among the
// configuration options, else its model list ("models").
Session sessionModels(const json& answer);
// The environment of the child: `base` followed by `extra`, a later entry
// replacing an earlier one of the same name.
std::vector<std::string> mergeEnv(const std::vector<std::string>& base, const std::vector<std::string>& extra);

}  // namespace fq::acp
