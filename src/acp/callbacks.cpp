// The agent's calls into the program: file reads inside the read scope,
// refused write and terminal calls, permission questions and progress updates.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "acp/client.h"
#include "base/os.h"
#include "base/text.h"

namespace fq::acp {

namespace {

// Answers what the agent asks of the program while it works. clientHandler borrows a Client:
// request serves file reads and permission questions and refuses other methods, and notify takes
// progress updates. A read passes allowedPath, the git folder check and readAllowed before the
// file is opened, and a refusal goes back as a resource error with its reason. The read scope has
// a shared lock of its own, while the permission and update handlers are copied out under the
// client's mu_ and run without it, so a slow handler does not hold that lock.
constexpr const char* kOutsideRepo = "path is outside the repository";
constexpr const char* kOutsideScope = "path is outside the current request scope";
constexpr const char* kCannotRead = "cannot read file";
constexpr const char* kTooLarge = "file is too large";

std::string slashes(std::string p) {
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  return p;
}

// Zero stands for a missing or non-integer field, which ReadTextFile takes as not given.
int64_t optInt(const json& j, const char* key) {
  if (!j.is_object()) return 0;
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// The git folder holds remote addresses with credentials and the hooks; no
// prompt needs it, whatever its scope.
bool inGitFolder(std::string_view rel) {
  size_t start = 0;
  // Whole components are compared, without regard to ASCII case: "src/.GIT/config" matches,
  // ".gitignore" does not.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    if (base::ToLowerASCII(rel.substr(start, end - start)) == ".git") return true;
    start = end + 1;
  }
  return false;
}

// At most limit+1 bytes of a regular file; a FIFO or device never blocks.
Result<std::string> readRegular(const std::string& path, size_t limit) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal from
  // becoming the controlling one. The type is checked on the open descriptor, so it is that of the
  // very file being read.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.open()) return NewError(kCannotRead);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return NewError(kCannotRead);
  std::string data;
  if (base::ReadAll(fd.get(), data, limit) != 0) return NewError(kCannotRead);
  return data;
}

// A read the program will not serve, in the protocol's own form, so the agent
// can tell the model why rather than report a fault of ours.
Err unreadable(const std::string& path, const char* reason) {
  return NewRPCError(kResourceNotFound, std::string("Resource not found: ") + reason,
                     json{{"uri", path}, {"error", reason}});
}

Err refused(const std::string& method) {
  return NewRPCError(kMethodNotFound, "Method not found", json{{"method", method}});
}

}  // namespace

// [SECTION] read scope

void Client::SetReadRestriction(const std::vector<std::string>& paths) {
  // Replaces the whole earlier scope. Entries that clean to nothing, to the root or to a place
  // above it are dropped; if no entry is left, the scope allows no read at all.
  std::unique_lock lock(readMu_);
  readRestricted_ = true;
  readPaths_.clear();
  for (const auto& p : paths) {
    std::string clean = base::CleanPath(slashes(std::string(base::TrimSpace(p))));
    if (clean.empty() || clean == "." || clean == ".." || base::HasPrefix(clean, "../")) continue;
    readPaths_.insert(std::move(clean));
  }
}

void Client::AllowRepoReads() {
  std::unique_lock lock(readMu_);
  readRestricted_ = false;
  readPaths_.clear();
}

// Looks for the exact cleaned path: a scope holding "docs" does not cover "docs/a.md".
bool Client::readAllowed(const std::string& rel) const {
  std::shared_lock lock(readMu_);
  if (!readRestricted_) return true;
  return readPaths_.count(base::CleanPath(slashes(rel))) > 0;
}

// Gives the path with symbolic links resolved, or nothing when it is relative or lies outside the
// root. A link inside the repository is thus judged by its target. A path that cannot be resolved
// keeps its cleaned form.
std::optional<std::string> Client::allowedPath(const std::string& path) const {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string clean = base::CleanPath(path);
  std::error_code ec;
  auto resolved = std::filesystem::canonical(clean, ec);
  if (!ec) clean = resolved.string();
  if (clean == root_) return clean;
  // With "/" as the root, the prefix tested below would be "//", which an ordinary absolute path
  // does not start with.
  if (root_ == "/") return clean;
  // The added slash matters: with the root /work/app, the path /work/app2/x shares the letters but
  // not the folder.
  if (!base::HasPrefix(clean, root_ + "/")) return std::nullopt;
  return clean;
}

// [SECTION] callbacks

Result<json> clientHandler::request(const ctx::Context& ctx, const std::string& method, const json& params) const {
  if (method == "fs/read_text_file") return ReadTextFile(params);
  if (method == "session/request_permission") return RequestPermission(ctx, params);
  return refused(method);
}

void clientHandler::notify(const std::string& method, const json& params) const {
  if (method == "session/update") SessionUpdate(params);
}

Result<json> clientHandler::ReadTextFile(const json& params) const {
  const std::string path = jsonString(params, "path");
  auto resolved = c->allowedPath(path);
  if (!resolved) return unreadable(path, kOutsideRepo);
  // Drops the root and its slash: /work/app has 9 characters, so substr(10) turns
  // /work/app/src/a.c into src/a.c.
  std::string rel = *resolved == c->root_ ? "." : resolved->substr(c->root_ == "/" ? 1 : c->root_.size() + 1);
  if (inGitFolder(rel)) return unreadable(path, kOutsideRepo);
  if (!c->readAllowed(rel)) {
    c->logger_.Debug("acp fs read denied", {{"scope", "prompt"}});
    return unreadable(path, kOutsideScope);
  }
  // Asks for more than the largest size served, so that a longer file shows as too large instead
  // of being cut unnoticed.
  auto data = readRegular(*resolved, kMaxReadBytes + 1);
  if (!data.ok()) return unreadable(path, kCannotRead);
  if (data->size() > kMaxReadBytes) return unreadable(path, kTooLarge);

  // Views into data, split so that the piece after the last newline counts as a line: "a\nb\n"
  // gives three, the last one empty. An empty file gives one empty line, so n is at least 1.
  std::vector<std::string_view> lines;
  std::string_view rest = *data;
  for (;;) {
    size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  const int64_t n = static_cast<int64_t>(lines.size());
  const int64_t line = optInt(params, "line");
  const int64_t limit = optInt(params, "limit");
  int64_t first = std::min(line > 0 ? line : 1, n);
  int64_t last = limit > 0 ? std::min(first + limit - 1, n) : n;
  std::string content;
  for (int64_t i = first; i <= last; ++i) {
    if (i > first) content += '\n';
    content.append(lines[static_cast<size_t>(i - 1)]);
  }
  return json{{"content", content}};
}

Result<json> clientHandler::RequestPermission(const ctx::Context& ctx, const json& params) const {
  PermissionRequest req;
  const json tool = params.is_object() ? params.value("toolCall", json::object()) : json::object();
  req.Title = jsonString(tool, "title");
  req.Kind = jsonString(tool, "kind");
  if (tool.is_object() && tool.contains("locations") && tool["locations"].is_array())
    for (const auto& l : tool["locations"]) req.Locations.push_back(jsonString(l, "path"));
  if (params.is_object() && params.contains("options") && params["options"].is_array())
    for (const auto& o : params["options"]) req.Options.push_back({jsonString(o, "optionId"), jsonString(o, "name"), jsonString(o, "kind")});

  PermissionFunc handler;
  {
    std::lock_guard lock(c->mu_);
    handler = c->perm_;
  }
  std::string answer = handler ? handler(ctx, req) : std::string();
  // No handler or an empty answer counts as a refusal: the first reject option offered is taken,
  // and without one the outcome is "cancelled". Nothing is granted by default.
  if (answer.empty()) {
    for (const auto& o : req.Options) {
      if (o.Kind == "reject_once" || o.Kind == "reject_always") {
        answer = o.ID;
        break;
      }
    }
  }
  if (answer.empty()) return json{{"outcome", {{"outcome", "cancelled"}}}};
  return json{{"outcome", {{"outcome", "selected"}, {"optionId", answer}}}};
}

// Reduces the protocol's kinds to message, thought, tool, plan and usage; other kinds give nothing
// and SessionUpdate drops them. A chunk whose content is not text keeps its kind and message id
// but has empty text.
std::optional<Update> updateOf(const json& u) {
  const std::string kind = jsonString(u, "sessionUpdate");
  auto chunkText = [&] {
    const json content = u.value("content", json::object());
    return jsonString(content, "type") == "text" ? jsonString(content, "text") : std::string();
  };
  if (kind == "agent_message_chunk" || kind == "user_message_chunk")
    return Update{"message", chunkText(), "", "", "", jsonString(u, "messageId")};
  if (kind == "agent_thought_chunk") return Update{"thought", chunkText(), "", "", "", jsonString(u, "messageId")};
  if (kind == "tool_call" || kind == "tool_call_update")
    return Update{"tool", "", jsonString(u, "title"), jsonString(u, "status"), jsonString(u, "toolCallId"), ""};
  if (kind == "plan") return Update{"plan", "", "", "", "", ""};
  if (kind == "usage_update") return Update{"usage", "", "", "", "", ""};
  return std::nullopt;
}

void clientHandler::SessionUpdate(const json& params) const {
  if (!params.is_object() || !params.contains("update")) return;
  auto u = updateOf(params["update"]);
  if (!u) return;
  // Each prompt has a session of its own: a late update of an earlier one is
  // not part of this answer.
  const std::string session = jsonString(params, "sessionId");
  UpdateFunc handler;
  {
    std::lock_guard lock(c->mu_);
    // An update that names no session goes to whatever handler is installed; Prompt removes its
    // own when its call ends.
    if (session.empty() || session == c->updateSession_) handler = c->update_;
  }
  if (handler) handler(*u);
}

}  // namespace fq::acp
