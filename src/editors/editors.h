// External editors: the table of known editors, detection of the installed
// ones and starting one with a file at a line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"

namespace fq::editors {

// How a line number reaches the editor: 0 drops it, 1 passes "-g" and
// "path:line", 2 passes "path:line" alone.
using lineStyle = int;

struct knownEditor {
  std::string ID;
  std::string Name;
  std::string BundleName;
  std::string BundleTool;
  std::vector<std::string> Executables;  // below an install root, "\" separated
  std::string Command;                   // on the search path; may be empty
  lineStyle Style = 0;
};

const std::vector<knownEditor>& knownEditors();

struct App {
  std::string ID;
  std::string Name;
  std::string AppName;  // stays empty here
  std::string Binary;
  lineStyle Style = 0;
};

const Err& ErrEmptyPath();
const Err& ErrUnknownEditor();
const Err& ErrEditorUnavailable();

// Installed editors in table order.
std::vector<App> Detect();
std::optional<App> Lookup(std::string_view id);
// Starts the editor in a session of its own and waits for it to exit, at
// most until the context ends; then it stops waiting and leaves the editor
// running, since the user may have unsaved work in it. A non-zero exit is an
// error. Without a context the wait is limited to 8 s.
Err Open(const ctx::Context* c, std::string_view id, const std::string& path, int line);

inline constexpr auto kOpenLimit = std::chrono::seconds(8);

// [SECTION] internals, open to tests
struct sources {
  std::function<std::string(const std::string&)> getenv;
  std::function<std::string(const std::string&)> lookPath;  // "" when not found
};
sources systemSources();
// The install roots of the environment ("LOCALAPPDATA", "ProgramFiles",
// "ProgramFiles(x86)"), trimmed; unset or blank ones left out.
std::vector<std::string> windowsRoots(const sources& src);
bool isExec(const std::string& path);
std::optional<App> resolve(const knownEditor& row, const sources& src);
std::vector<App> detectWith(const sources& src);
std::optional<App> lookupWith(std::string_view id, const sources& src);
std::vector<std::string> cliArgs(const App& app, const std::string& path, int line);
// Looks a program up on PATH as execvp would.
std::string lookPath(const std::string& name);

using starter = std::function<Err(const ctx::Context&, const std::string& exe, const std::vector<std::string>& args)>;
Err openWith(const ctx::Context* c, std::string_view id, const std::string& path, int line, const sources& src,
             const starter& start);
Err launch(const ctx::Context& c, const std::string& path, int line, const App& app, const starter& start);
// The platform's process starter.
Err startAndWait(const ctx::Context& c, const std::string& exe, const std::vector<std::string>& args);

}  // namespace fq::editors
