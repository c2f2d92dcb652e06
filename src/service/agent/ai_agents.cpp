// Agent set-up for the settings window: the known agent programs found on the
// search path, a test start of a command, and running one of an agent's
// sign-in methods. Probe and sign-in run an agent of their own that reads
// nothing and is stopped before they return.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "platform/desktop.h"
#include "platform/tool.h"
#include "service/agent/ai.h"

namespace fq::service {

namespace {

struct knownAgent {
  const char* id;
  const char* name;
  const char* command;
  std::vector<std::string> args;
  bool cursorCheck;
};

const std::vector<knownAgent>& knownAgents() {
  static const std::vector<knownAgent> table = {
      {"opencode", "OpenCode", "opencode", {"acp"}, false},
      {"cursor", "Cursor", "cursor-agent", {"acp"}, false},
      {"cursor", "Cursor", "agent", {"acp"}, true},
      {"kimi", "Kimi", "kimi", {"acp"}, false},
      {"kimi-cli", "Kimi CLI", "kimi-cli", {"acp"}, false},
      {"claude-agent", "Claude Code", "claude-agent-acp", {}, false},
      {"claude-code", "Claude Code", "claude-code-acp", {}, false},
      {"codex", "Codex", "codex-acp", {}, false},
      {"gemini", "Gemini CLI", "gemini", {"--experimental-acp"}, false},
      {"copilot", "GitHub Copilot", "copilot", {"--acp", "--stdio"}, false},
      {"goose", "Goose", "goose", {"acp"}, false},
      {"qwen", "Qwen Code", "qwen", {"--acp"}, false},
      {"auggie", "Augment", "auggie", {"--acp"}, false},
      {"cline", "Cline", "cline", {"--acp"}, false},
      {"pi", "Pi", "pi-acp", {}, false},
  };
  return table;
}

// The path with its symlinks resolved; unchanged when that fails.
std::string resolved(const std::string& path) {
  std::error_code ec;
  auto r = std::filesystem::canonical(path, ec);
  if (ec || r.empty()) return path;
  return r.string();
}

// Where a short-lived agent runs: never a repository, so it finds no project
// of its own to read.
std::string agentFolder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0')
    return found->pw_dir;
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec).string();
}

// A time limit on top of a context, released on every way out, and the agent
// started under it, closed on every way out.
class shortAgent {
 public:
  shortAgent(const ctx::Context& parent, std::chrono::steady_clock::duration d) : c(ctx::WithTimeout(parent, d)) {}
  ~shortAgent() {
    if (client) client->Close();
    c.Cancel();
  }
  shortAgent(const shortAgent&) = delete;
  shortAgent& operator=(const shortAgent&) = delete;
  const ctx::Context c;
  std::shared_ptr<acp::Client> client;
};

}  // namespace

std::string findAgentCommand(const std::string& name) { return platform::LookPath(name); }

bool isCursorCLI(const std::string& path) {
  const std::string r = resolved(path);
  const auto slash = r.rfind('/');
  const std::string last = slash == std::string::npos ? r : r.substr(slash + 1);
  return last == "cursor-agent" || r.find("/cursor-agent/") != std::string::npos;
}

std::string agentDedupeKey(const std::string& path, const std::vector<std::string>& args) {
  const std::string nul(1, '\0');
  return resolved(path) + nul + base::Join(args, nul);
}

bool safeSignInLink(std::string_view link) {
  if (link.empty() || platform::CheckWebURL(link)) return false;
  for (unsigned char ch : link)
    if (ch <= 0x20 || ch == 0x7f) return false;
  return true;
}

std::vector<model::AgentCandidate> AI::DetectAgents() {
  std::vector<model::AgentCandidate> out;
  std::vector<std::string> seen;
  for (const auto& row : knownAgents()) {
    const std::string found = findAgentCommand(row.command);
    if (found.empty()) continue;
    if (row.cursorCheck && !isCursorCLI(found)) continue;
    const std::string key = agentDedupeKey(found, row.args);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    out.push_back({row.id, row.name, found, row.args});
  }
  return out;
}

std::vector<model::AgentAuthMethod> AI::authMethods(const std::vector<acp::AuthMethod>& in) const {
  std::vector<model::AgentAuthMethod> out;
  for (const auto& m : in) {
    model::AgentAuthMethod a{m.ID, m.Name, m.Description, m.Type, m.Link, m.Args, m.Env};
    // The settings window offers the link to be opened: anything but a plain
    // web address could start some other handler.
    if (!a.Link.empty() && !safeSignInLink(a.Link)) {
      a.Link.clear();
      logger_.Debug("ai sign-in link dropped", {{"method", m.ID}});
    }
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<std::string> AI::savedProfileEnv(const std::string& command, const std::vector<std::string>& args) const {
  if (!cfg_) return {};
  const config::AISettings ai = cfg_->Snapshot().AI;
  auto names = [&](const config::AgentProfile& p) { return base::TrimSpaceCopy(p.Command) == command && p.Args == args; };
  // The active profile first: the settings form edits that one.
  if (auto [active, found] = ai.ActiveAgent(); found && names(active)) return profileEnv(active);
  for (const auto& p : ai.Profiles)
    if (names(p)) return profileEnv(p);
  return {};
}

Result<std::shared_ptr<acp::Client>> AI::startShortAgent(const ctx::Context& c, const std::string& command,
                                                         const std::vector<std::string>& args) {
  // A saved profile's secrets go only to the very command and arguments it
  // names; any other command is started without them.
  auto started = acp::Start(c, logger_, command, args, savedProfileEnv(command, args), agentFolder(), version_);
  if (!started.ok()) return started.error();
  (*started)->SetReadRestriction({});
  return *started;
}

Result<model::AgentProbe> AI::Probe(const ctx::Context& c, const std::string& commandIn,
                                    const std::vector<std::string>& args) {
  const std::string command = base::TrimSpaceCopy(commandIn);
  if (command.empty()) return apperr::New(apperr::Kind::AIUnconfigured, "ai.probe", "no ACP agent command");
  shortAgent a(c, probeLimit);
  auto started = startShortAgent(a.c, command, args);
  if (!started.ok()) return apperr::New(apperr::Kind::AIProtocol, "ai.probe.start", "", started.error());
  a.client = *started;
  auto info = a.client->Initialize(a.c);
  if (!info.ok()) return mapACPError(a.c, "ai.probe.initialize", info.error());
  model::AgentProbe p;
  p.Name = info->Name;
  p.Title = info->Title;
  p.Version = info->Version;
  p.Auth = authMethods(info->AuthMethods);
  auto session = a.client->NewSession(a.c);
  if (!session.ok()) {
    if (!acp::IsAuthRequired(session.error())) return mapACPError(a.c, "ai.probe.session", session.error());
    p.NeedsAuth = true;
    logger_.Info("ai agent needs authentication", {{"agent", p.Name}, {"auth", p.Auth.size()}});
    return p;
  }
  for (const auto& m : session->Models) p.Models.push_back({m.ConfigID, m.Value, m.Name, m.Description});
  p.Current = session->Model;
  logger_.Info("ai agent probed", {{"agent", p.Name}, {"models", p.Models.size()}, {"auth", p.Auth.size()}});
  return p;
}

Err AI::Authenticate(const ctx::Context& c, const std::string& commandIn, const std::vector<std::string>& args,
                     const std::string& methodIn) {
  const std::string command = base::TrimSpaceCopy(commandIn), method = base::TrimSpaceCopy(methodIn);
  if (command.empty() || method.empty())
    return apperr::New(apperr::Kind::AIAuth, "ai.authenticate", "missing agent or auth method");
  shortAgent a(c, authLimit);
  auto started = startShortAgent(a.c, command, args);
  if (!started.ok()) return apperr::New(apperr::Kind::AIProtocol, "ai.authenticate.start", "", started.error());
  a.client = *started;
  auto info = a.client->Initialize(a.c);
  if (!info.ok()) return mapACPError(a.c, "ai.authenticate.initialize", info.error());
  const bool advertised = std::any_of(info->AuthMethods.begin(), info->AuthMethods.end(),
                                      [&](const acp::AuthMethod& m) { return m.ID == method; });
  if (!advertised) return apperr::New(apperr::Kind::AIAuth, "ai.authenticate", "the agent did not advertise this method");
  if (Err err = a.client->Authenticate(a.c, method)) return mapACPError(a.c, "ai.authenticate", err);
  // The cached agent still has the old sign-in; the next prompt starts afresh.
  dropConversation();
  logger_.Info("ai authenticated", {{"agent", info->Name}, {"method", method}});
  return nullptr;
}

}  // namespace fq::service
