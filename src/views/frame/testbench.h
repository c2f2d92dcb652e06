// Test support for tests of a whole App: a repository service that opens any
// path, an App over the test host and in-memory settings whose tasks a test
// runs by name, and a headless frame around such an App. Linked only into tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "views/frame/testhost.h"

namespace fq::views::testing {

// What opening a path answers: a work tree on main rooted there.
inline model::Repo RepoAt(const std::string& path) {
  model::Repo r;
  r.ID = r.Root = path;
  r.GitDir = path + "/.git";
  r.Branch = "main";
  return r;
}

// A status on main with nothing changed.
inline model::Worktree CleanStatus(const std::string& id) {
  model::Worktree w;
  w.RepoID = id;
  w.Branch = "main";
  return w;
}

// The pieces of a diff a fake service answers with.
// The line's text is a view: a literal's, or a string that outlives the
// hunk the line is handed to.
inline model::DiffLine ln(char kind, std::string_view text, int oldNo = 0, int newNo = 0) {
  return model::DiffLine{.Kind = kind, .Text = text, .OldNo = oldNo, .NewNo = newNo};
}
inline model::Hunk hunk(const std::string& header, model::DiffLines lines) {
  model::Hunk h;
  h.Header = header;
  h.Lines = std::move(lines);
  return h;
}

// A repository service that opens every path and finds it clean; a test's own
// fake adds the calls it records.
class OpeningGit : public ports::RepositoriesAPI, public ports::ChangesAPI {
 public:
  Result<model::Repo> Open(const ctx::Context&, const std::string& path) override { return RepoAt(path); }
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override { return CleanStatus(id); }
};

// A file service answering from tables a test fills, keyed by the folder or
// path ("repo|path" first, then the path alone), recording every call. A
// cancelled task's context makes it answer "cancelled".
class FakeFiles : public ports::FilesAPI {
 public:
  std::map<std::string, Result<model::FileListing>> listings;
  std::map<std::string, Result<model::FilePreview>> previews;
  std::pair<std::string, model::SyntaxLines> spans;
  Result<model::FileSearchResult> searchResult = model::FileSearchResult{};
  std::vector<std::string> lists, reads, repoReads, highlights;
  std::vector<model::FileSearchRequest> searches;

  void list(const std::string& key, Result<model::FileListing> r) { listings.insert_or_assign(key, std::move(r)); }
  void preview(const std::string& key, Result<model::FilePreview> r) { previews.insert_or_assign(key, std::move(r)); }

  static model::FileEntry file(const std::string& path, bool dir = false) {
    model::FileEntry e;
    e.Path = path;
    const size_t at = path.rfind('/');
    e.Name = at == std::string::npos ? path : path.substr(at + 1);
    e.Dir = dir;
    return e;
  }
  static model::FileListing listing(const std::string& dir, std::vector<model::FileEntry> entries,
                                    bool truncated = false) {
    return model::FileListing{dir, std::move(entries), truncated};
  }
  static model::FilePreview text(const std::string& path, std::vector<std::string> lines, int start = 1) {
    model::FilePreview p;
    p.Path = path;
    p.Lines = std::move(lines);
    p.StartLine = start;
    return p;
  }

  Result<model::FileListing> List(const ctx::Context& c, const std::string& repoID, const std::string& path) override {
    lists.push_back(repoID + "|" + path);
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "files.list", "cancelled");
    return pick(listings, repoID, path, "files.list");
  }
  Result<model::FilePreview> Preview(const ctx::Context& c, const std::string& repoID, const std::string& path,
                                     int line) override {
    reads.push_back(path + "@" + std::to_string(line));
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "files.preview", "cancelled");
    return pick(previews, repoID, path, "files.preview");
  }
  Result<model::FilePreview> RepoPreview(const ctx::Context& c, const std::string& repoID, const std::string& path,
                                         int line) override {
    repoReads.push_back(path + "@" + std::to_string(line));
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "files.repo-preview", "cancelled");
    return pick(previews, repoID, path, "files.repo-preview");
  }
  std::pair<std::string, model::SyntaxLines> Highlight(const ctx::Context&, const std::string& path,
                                                       const std::vector<std::string>&) override {
    highlights.push_back(path);
    return spans;
  }
  Result<model::FileSearchResult> Search(const ctx::Context& c, const model::FileSearchRequest& req) override {
    searches.push_back(req);
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "files.search", "cancelled");
    return searchResult;
  }

 private:
  template <class T>
  static Result<T> pick(const std::map<std::string, Result<T>>& table, const std::string& repoID,
                        const std::string& path, const char* op) {
    if (auto it = table.find(repoID + "|" + path); it != table.end()) return it->second;
    if (auto it = table.find(path); it != table.end()) return it->second;
    return apperr::New(apperr::Kind::NotFound, op, "no such file");
  }
};

// An App over a TestHost (or a test's own `Host`, a TestHost with more), settings
// in memory and the fake `Git`, with the other services a test hands in.
// Nothing runs until the test finishes a task by name.
template <class Git, class TestHostT = TestHost>
struct AppBench {
  enum class Clocks { Real, Held };

  std::shared_ptr<TestHostT> host = std::make_shared<TestHostT>();
  std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
  std::shared_ptr<Git> git = std::make_shared<Git>();
  // What the App's steady clock reads when the bench holds it.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::unique_ptr<App> app;

  explicit AppBench(Clocks clocks = Clocks::Real, ports::Services extra = {}) {
    LoadCatalogue();
    ports::Services s = std::move(extra);
    s.Settings = settings;
    testing::UseGit(s, git);
    Clock clock;
    if (clocks == Clocks::Held) clock.Steady = [this] { return now; };
    app = App::New(host, ports::Meta{"1.0.0", false, true}, s, clock);
  }
  AppBench(const AppBench&) = delete;  // the held clock reads this bench's `now`
  AppBench& operator=(const AppBench&) = delete;

  // Index of the oldest task of that name, -1 when none waits.
  int task(std::string_view name) const {
    for (size_t i = 0; i < host->tasks.size(); ++i)
      if (host->tasks[i]->name == name) return static_cast<int>(i);
    return -1;
  }
  int count(std::string_view name) const {
    int n = 0;
    for (const auto& t : host->tasks) n += t->name == name;
    return n;
  }
  bool started(std::string_view name) const { return task(name) >= 0; }
  // Runs the oldest task of that name and its completion; false when none waits.
  bool finish(std::string_view name, Err forced = nullptr) {
    const int i = task(name);
    if (i < 0) return false;
    host->Finish(static_cast<size_t>(i), forced);
    return true;
  }
  // Runs the k-th waiting task of that name (0 the oldest); false when there is none.
  bool finishAt(std::string_view name, int k, Err forced = nullptr) {
    for (size_t i = 0; i < host->tasks.size(); ++i) {
      if (host->tasks[i]->name != name || k-- > 0) continue;
      host->Finish(i, forced);
      return true;
    }
    return false;
  }
  void finishAll(std::string_view name) {
    while (finish(name)) {
    }
  }
  // Forgets the waiting tasks of that name without running them.
  void drop(std::string_view name) {
    for (size_t i = host->tasks.size(); i-- > 0;)
      if (host->tasks[i]->name == name) host->tasks.erase(host->tasks.begin() + static_cast<long>(i));
  }
  // Opens a path and lets its open and first status land.
  void show(const std::string& path) {
    app->openRepo(path);
    finish("git.open");
    finish("git.status");
  }
  // Stands the App in `repo` without opening it, with no task waiting.
  void standIn(const std::string& repo) {
    host->tasks.clear();
    app->shown().gitRepo.ID = app->shown().gitRepo.Root = repo;
  }
};

// Rests the pointer on the item's centre for a frame, then presses and
// releases `button` there, a frame each.
template <class Frame>
void pressAt(const ProbeItem& item, int button, const Frame& frame) {
  const ImVec2 at(item.X + item.W / 2, item.Y + item.H / 2);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  frame();
  io.MousePos = at;
  io.MouseDown[button] = true;
  frame();
  io.MouseDown[button] = false;
  frame();
}

// A bench whose App is drawn in a headless frame, with the probe on.
template <class Bench>
struct Windowed : Bench {
  Headless gui;

  // The bench's own arguments follow the frame's size.
  template <class... BenchArgs>
  explicit Windowed(float w = 1280, float h = 800, BenchArgs&&... args)
      : Bench(std::forward<BenchArgs>(args)...), gui(w, h) {
    this->app->probeEnabled = true;
  }

  void frame() {
    gui.Frame([&] { this->app->View(); });
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  const ProbeItem* probe(std::string_view label) const { return FindProbe(*this->app, label); }
  // Presses and releases the pointer over the widget drawn with that label;
  // false, and a failure, when no widget has it.
  bool click(std::string_view label, int button = 0) {
    // Auto-sized panels take their size on their second frame.
    frames(2);
    const ProbeItem* p = probe(label);
    if (!p) {
      ADD_FAILURE() << "no widget " << label;
      return false;
    }
    pressAt(*p, button, [this] { frame(); });
    return true;
  }
};

// A bench whose settings window is drawn in a headless frame of its own,
// with the probe on: what a test of its tabs reads and presses.
template <class Bench>
struct SettingsWindowed : Bench {
  Headless gui;

  // The bench's own arguments follow the frame's size.
  template <class... BenchArgs>
  explicit SettingsWindowed(float w, float h, BenchArgs&&... args)
      : Bench(std::forward<BenchArgs>(args)...), gui(w, h) {
    this->app->probeEnabled = true;
  }

  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.Frame([&] { this->app->SettingsView(); });
  }
  const ProbeItem* probe(std::string_view label) const { return FindProbe(*this->app, label); }
  // The palette token of the widget's text or fill.
  std::string shown(std::string_view label) {
    frames();
    const ProbeItem* p = probe(label);
    return p ? p->Color : "<none>";
  }
  bool enabled(std::string_view label) {
    frames();
    const ProbeItem* p = probe(label);
    return p && p->Enabled;
  }
  // The widget drawn last with that label when `last`, else the first.
  bool click(std::string_view label, bool last = false) {
    frames();
    const ProbeItem* p = probe(label);
    if (last)
      for (const ProbeItem& q : this->app->probe)
        if (q.Label == label) p = &q;
    if (!p) {
      ADD_FAILURE() << "no widget " << label;
      return false;
    }
    pressAt(*p, 0, [this] { frames(1); });
    return true;
  }
  // Opens the select drawn under `row` and picks `choice` in it.
  void pick(const std::string& row, const std::string& choice) {
    ASSERT_TRUE(click(row));
    ASSERT_TRUE(click(row + " · " + choice));
  }
};

}  // namespace fq::views::testing
