// External editor table, detection and launch.
#include "editors/editors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/text.h"
#include "platform/spawn.h"

namespace fq::editors {

// Row order is the order in which editors are detected and listed. Two rows may name the same
// command: with only "idea" on the search path, both idea and idea-ce are found and point at the
// same binary.
const std::vector<knownEditor>& knownEditors() {
  static const std::vector<knownEditor> table = {
      {"cursor", "Cursor", "Cursor.app", "Contents/Resources/app/bin/cursor",
       {"Programs\\cursor\\Cursor.exe", "Programs\\Cursor\\Cursor.exe"}, "cursor", 1},
      {"vscode", "Visual Studio Code", "Visual Studio Code.app", "Contents/Resources/app/bin/code",
       {"Programs\\Microsoft VS Code\\Code.exe", "Microsoft VS Code\\Code.exe"}, "code", 1},
      {"vscode-insiders", "VS Code Insiders", "Visual Studio Code - Insiders.app", "Contents/Resources/app/bin/code",
       {"Programs\\Microsoft VS Code Insiders\\Code - Insiders.exe"}, "code-insiders", 1},
      {"windsurf", "Windsurf", "Windsurf.app", "Contents/Resources/app/bin/windsurf",
       {"Programs\\Windsurf\\Windsurf.exe"}, "windsurf", 1},
      {"zed", "Zed", "Zed.app", "Contents/MacOS/cli", {"Programs\\Zed\\zed.exe"}, "zed", 2},
      {"sublime", "Sublime Text", "Sublime Text.app", "Contents/SharedSupport/bin/subl",
       {"Sublime Text\\sublime_text.exe"}, "subl", 2},
      {"trae", "Trae", "Trae.app", "Contents/Resources/app/bin/trae", {"Programs\\Trae\\Trae.exe"}, "trae", 1},
      {"idea", "IntelliJ IDEA", "IntelliJ IDEA.app", "", {}, "idea", 0},
      {"idea-ce", "IntelliJ IDEA CE", "IntelliJ IDEA CE.app", "", {}, "idea", 0},
      {"goland", "GoLand", "GoLand.app", "", {}, "goland", 0},
      {"webstorm", "WebStorm", "WebStorm.app", "", {}, "webstorm", 0},
      {"pycharm", "PyCharm", "PyCharm.app", "", {}, "pycharm", 0},
      {"pycharm-ce", "PyCharm CE", "PyCharm CE.app", "", {}, "pycharm", 0},
      {"phpstorm", "PhpStorm", "PhpStorm.app", "", {}, "phpstorm", 0},
      {"clion", "CLion", "CLion.app", "", {}, "clion", 0},
      {"android-studio", "Android Studio", "Android Studio.app", "", {}, "studio", 0},
      {"xcode", "Xcode", "Xcode.app", "", {}, "", 0},
      {"nova", "Nova", "Nova.app", "", {}, "nova", 0},
      {"bbedit", "BBEdit", "BBEdit.app", "", {}, "bbedit", 0},
      {"textmate", "TextMate", "TextMate.app", "", {}, "mate", 0},
  };
  return table;
}

const Err& ErrEmptyPath() {
  static const Err e = NewError("empty path");
  return e;
}
const Err& ErrUnknownEditor() {
  static const Err e = NewError("unknown editor");
  return e;
}
const Err& ErrEditorUnavailable() {
  static const Err e = NewError("editor unavailable");
  return e;
}

// [SECTION] detection

namespace {

// Matches the id exactly, without trimming. The pointer leads into the static table and stays
// valid.
const knownEditor* rowOf(std::string_view id) {
  for (const auto& row : knownEditors()) {
    if (row.ID == id) return &row;
  }
  return nullptr;
}

std::string slashed(std::string s) {
  for (char& ch : s) {
    if (ch == '\\') ch = '/';
  }
  return s;
}

}  // namespace

// A name with a slash is checked as it stands. Otherwise the PATH entries are tried from left to
// right and the first runnable file wins; an empty entry means the current directory, so "/a::/b"
// tries /a, then ., then /b.
std::string lookPath(const std::string& name) {
  if (name.empty()) return {};
  auto runnable = [](const std::string& p) {
    struct stat st;
    // access() alone would accept a directory, whose execute bit means search permission.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

sources systemSources() {
  sources s;
  s.getenv = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
  };
  s.lookPath = [](const std::string& name) { return lookPath(name); };
  return s;
}

std::vector<std::string> windowsRoots(const sources& src) {
  std::vector<std::string> roots;
  for (const char* name : {"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"}) {
    std::string v(base::TrimSpace(src.getenv(name)));
    if (!v.empty()) roots.push_back(std::move(v));
  }
  return roots;
}

// Anything that exists and is not a directory counts; unlike lookPath, this does not look at the
// execute bit.
bool isExec(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Install roots come before the search path, and the order of the roots before the order of a
// row's executables: each executable is tried under the first root before the second root is
// looked at. No hit there leaves the row's command, and a row with neither, such as xcode, is
// never found.
std::optional<App> resolve(const knownEditor& row, const sources& src) {
  App app{row.ID, row.Name, "", "", row.Style};
  for (const std::string& root : windowsRoots(src)) {
    for (const std::string& exe : row.Executables) {
      // The table is written with backslashes; root "/r" and "Programs\Zed\zed.exe" become
      // "/r/Programs/Zed/zed.exe", which stat can follow.
      std::string p = slashed(root + "\\" + exe);
      if (isExec(p)) {
        app.Binary = p;
        return app;
      }
    }
  }
  if (row.Command.empty()) return std::nullopt;
  std::string found = src.lookPath(row.Command);
  if (found.empty()) return std::nullopt;
  app.Binary = found;
  return app;
}

std::vector<App> detectWith(const sources& src) {
  std::vector<App> apps;
  std::set<std::string> seen;
  for (const auto& row : knownEditors()) {
    auto app = resolve(row, src);
    // A second row with an ID already seen would be dropped; the first one in the table stays.
    if (app && seen.insert(app->ID).second) apps.push_back(std::move(*app));
  }
  return apps;
}

std::optional<App> lookupWith(std::string_view id, const sources& src) {
  std::string_view key = base::TrimSpace(id);
  // Refused before detection, which would check files for the whole table.
  if (key.empty() || key == "system" || !rowOf(key)) return std::nullopt;
  for (App& app : detectWith(src)) {
    if (app.ID == key) return std::move(app);
  }
  return std::nullopt;
}

std::vector<App> Detect() { return detectWith(systemSources()); }
std::optional<App> Lookup(std::string_view id) { return lookupWith(id, systemSources()); }

// [SECTION] launch

std::vector<std::string> cliArgs(const App& app, const std::string& path, int line) {
  if (line <= 0) return {path};
  std::string joined = path + ":" + std::to_string(line);
  if (app.Style == 1) return {"-g", joined};
  if (app.Style == 2) return {joined};
  return {path};
}

Err launch(const ctx::Context& c, const std::string& path, int line, const App& app, const starter& start) {
  if (app.Binary.empty()) return ErrEditorUnavailable();
  return start(c, app.Binary, cliArgs(app, path, line));
}

// The checks run from cheap to costly and the first failure decides the error: blank path, id not
// in the table, editor not found. Detection is reached only with a known id.
Err openWith(const ctx::Context* c, std::string_view id, const std::string& path, int line, const sources& src,
             const starter& start) {
  // Only the test trims; the editor gets the path as given.
  if (base::TrimSpace(path).empty()) return ErrEmptyPath();
  // Here the id must match without trimming, so " cursor " is unknown although lookupWith would
  // accept it.
  if (!rowOf(id)) return ErrUnknownEditor();
  auto app = lookupWith(id, src);
  if (!app) return ErrEditorUnavailable();
  if (c) return launch(*c, path, line, *app, start);
  ctx::Context limited = ctx::WithTimeout(ctx::Background(), kOpenLimit);
  Err e = launch(limited, path, line, *app, start);
  // The result is already in e; ending the context now spares whatever still listens to it from
  // staying tied to the 8 s deadline.
  limited.Cancel();
  return e;
}

Err Open(const ctx::Context* c, std::string_view id, const std::string& path, int line) {
  return openWith(c, id, path, line, systemSources(), startAndWait);
}

Err startAndWait(const ctx::Context& c, const std::string& exe, const std::vector<std::string>& args) {
  if (Err e = c.Error()) return e;
  platform::SpawnSpec spec;
  spec.Argv.reserve(args.size() + 1);
  // argv[0] is the program itself; the arguments follow as separate items, so spaces in a path
  // need no quoting.
  spec.Argv.push_back(exe);
  spec.Argv.insert(spec.Argv.end(), args.begin(), args.end());
  spec.SearchPath = false;
  // A session of its own: the editor outlives this program and its terminal.
  spec.Group = platform::ProcessGroup::Session;
  auto child = platform::Spawn(spec);
  if (!child.ok()) {
    const int e = platform::SpawnErrno(child.error());
    if (e == 0) return child.error();
    return NewError("fork/exec " + exe + ": " + std::strerror(e));
  }
  auto st = child->WaitUntilDone(c);
  // No status means the editor was still running when the context ended. Reaching the time limit
  // then counts as success, while a cancel is handed to the caller as an error.
  if (!st) {
    // Still running: it opened, and it is the user's now. Dropping the handle
    // leaves its wait to the process-wide reaper, so an editor that outlives
    // this call never becomes a zombie of this process.
    return ctx::IsCanceled(c.Error()) ? c.Error() : nullptr;
  }
  // Checked before the exit code, so that death by a signal is reported as such.
  if (st->Signal != 0) return NewError(std::string("signal: ") + ::strsignal(st->Signal));
  if (st->Code != 0) return NewError("exit status " + std::to_string(st->Code));
  return nullptr;
}

}  // namespace fq::editors
