// The application core over a fake window layer: windows and their ids, focus
// and main window, close to tray, the background bridge, shared settings,
// menus, deep links, the settings window, the run lock, start-up steps, and
// the host's desktop calls and file dialogs.
#include "app/core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/glfw.h"
#include "app/portal.h"
#include "gtest/gtest.h"
#include "locales/locales.h"
#include "logging/setup.h"
#include "platform/desktop.h"
#include "service/agent/ai.h"
#include "service/assembly/container.h"
#include "service/repositories/repositories.h"
#include "task/runner.h"
#include "testing/peers.h"
#include "testing/testing.h"
#include "views/ui/catalog.h"

namespace fq::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps each log record in memory so that tests can ask what was logged. The mutex guards both
// vectors: has() and last() take it themselves, while code that walks recs directly, as
// HostTest::loginRecords() does, must lock it first.
class captureHandler final : public logging::Handler {
 public:
  // Nothing is filtered by level here, so a test can look for a message whatever level it was
  // logged at.
  bool Enabled(logging::Level) const override { return true; }
  // The text goes to msgs for simple lookups and the whole record to recs for its attributes. Both
  // are appended under one lock, so the same index in each means the same record.
  Err Handle(const logging::Record& r) override {
    std::lock_guard lock(mu);
    msgs.push_back(r.msg);
    recs.push_back(r);
    return nullptr;
  }
  // Matches the whole message text, not a part of it, and ignores the attributes.
  bool has(const std::string& m) {
    std::lock_guard lock(mu);
    return std::find(msgs.begin(), msgs.end(), m) != msgs.end();
  }
  // Gives an empty string when nothing has been logged yet. It is used to prove that a message is
  // the final one, not just that it occurred.
  std::string last() {
    std::lock_guard lock(mu);
    return msgs.empty() ? "" : msgs.back();
  }
  std::mutex mu;
  std::vector<std::string> msgs;
  std::vector<logging::Record> recs;
};

// A window without a screen: its state is in plain public fields, and the handlers that the core
// registers are kept in lists which close(), focus() and blur() fire. Windows know nothing of each
// other, so focusing one does not blur another; a test that needs both effects must cause both.
class fakeWindow final : public windowHandle {
 public:
  explicit fakeWindow(windowSpec s) : spec(std::move(s)), title(spec.title) {}
  // Asks the close handlers in order, and the first that returns false keeps the window open
  // without asking the rest. The destroyed flag is set before the closed handlers run, so a
  // handler that calls close() again returns at once instead of recursing, and the handlers run
  // one time only.
  void close() override {
    if (destroyed) return;
    for (auto& h : closeHandlers)
      if (!h()) return;
    destroyed = true;
    for (auto& h : closedHandlers) h();
  }
  // Runs the handlers on each call, even when the window already has the focus. It leaves visible
  // alone, so a hidden window stays hidden until show().
  void focus() override {
    focusedNow = true;
    for (auto& h : focusHandlers) h();
  }
  void blur() {
    focusedNow = false;
    for (auto& h : blurHandlers) h();
  }
  void hide() override { visible = false; }
  bool isDestroyed() const override { return destroyed; }
  bool isFocused() const override { return focusedNow; }
  bool isVisible() const override { return visible; }
  // The fake's own address serves as its native handle. It is unique among live windows, which
  // lets tests compare it with a dialog's parent or spec.parent. The const_cast is needed because
  // the method is const but returns a plain pointer.
  void* native() const override { return const_cast<fakeWindow*>(this); }
  void onClose(std::function<bool()> h) override { closeHandlers.push_back(std::move(h)); }
  void onClosed(std::function<void()> h) override { closedHandlers.push_back(std::move(h)); }
  void onFocus(std::function<void()> h) override { focusHandlers.push_back(std::move(h)); }
  void onBlur(std::function<void()> h) override { blurHandlers.push_back(std::move(h)); }
  void setTitle(const std::string& t) override { title = t; }
  void show() override { visible = true; }
  // Runs the step at once on the calling thread and counts a redraw even for an empty function, so
  // a rise in redraws means that somebody asked this window for a frame.
  void update(std::function<void()> fn) override {
    if (fn) fn();
    ++redraws;
  }

  // What the core asked for when it opened the window. It stays as it was, while title starts from
  // it and then follows setTitle().
  windowSpec spec;
  std::string title;
  bool destroyed = false, visible = false, focusedNow = false;
  int redraws = 0;
  std::vector<std::function<bool()>> closeHandlers;
  std::vector<std::function<void()>> closedHandlers, focusHandlers, blurHandlers;
};

// Opens fake windows and shares their ownership, so windows[i] is the i-th window opened and can
// still be inspected after the core has closed it and let it go.
class fakeBackend final : public windowBackend {
 public:
  std::shared_ptr<windowHandle> open(const windowSpec& spec) override {
    auto w = std::make_shared<fakeWindow>(spec);
    windows.push_back(w);
    return w;
  }
  // Each call replaces the whole menu, so pointers into the old one become invalid. The counter
  // shows whether the core set the menu again or left an unchanged one alone.
  void setMenu(menuList m) override { menu = std::move(m); ++menus; }
  std::vector<std::shared_ptr<fakeWindow>> windows;
  menuList menu;
  int menus = 0;
};

// Does nothing when called. That it exists is what matters, since the core then counts as having a
// tray to close to.
class fakeTray final : public trayIcon {
 public:
  void setMenu(menuList) override {}
  void setTooltip(const std::string&) override {}
};

// Gives each test an App over fakes in a temporary folder. The App is built on demand by make(),
// so a test can first change the settings or the deps. The test's own thread plays the interface
// thread: steps posted to the loop wait there until pump() or loop->drain() runs them.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(locales::Init());
    // The locale code now points at a member of this fixture, so TearDown() has to detach it
    // before the fixture is destroyed.
    locales::SetLocaleSource(&language);
    paths.Home = dir.str();
    paths.UserData = (dir.path() / "data").string();
    paths.Logs = (dir.path() / "logs").string();
    paths.Temp = (dir.path() / "tmp").string();
    paths.Cache = (dir.path() / "cache").string();
    fs::create_directories(paths.UserData);
    fs::create_directories(paths.Logs);
    cfg = config::Store::Open(paths.File("settings.json")).first;
  }
  void TearDown() override {
    // As the program does: the loop stops before the clean-up, so a task
    // waiting for the interface thread is released instead of holding the
    // clean-up for its whole grace.
    if (app) {
      loop->stop();
      // Some tests have already called cleanup() by now, DatabaseFailureShowsTheMessageAndQuits
      // among them, so it has to bear a second call on the same App.
      app->cleanup();
    }
    // Done even when no App was made, as SetUp() set the pointer regardless and the language
    // member goes with the fixture.
    locales::SetLocaleSource(nullptr);
  }
  // Builds the App from the fixture's members as they are now, so cfg, backend, loop and tweak
  // must be set before the call. It does not call ready(), which opens the first window. The new
  // App is constructed before the assignment destroys a previous one, so a test that makes a
  // second App over the same folder resets app first.
  App& make(bool withTray = false) {
    App::deps d;
    d.paths = paths;
    d.cfg = cfg;
    d.logger = logging::Logger(logs);
    d.runLock = paths.File("run.lock");
    d.loop = loop;
    d.language = &language;
    // Reads the member when called rather than copying the pointer now.
    d.plat.backend = [this] { return backend; };
    d.plat.messageBox = [this](const std::string& t, const std::string& text) { boxes.push_back(t + ": " + text); };
    d.plat.requestQuit = [this] { ++quitRequests; };
    // Without this the deps carry no way to create a tray, which is how the tests get an App that
    // has none.
    if (withTray)
      d.plat.createTray = [](menuList, const std::string&, std::function<void()>) -> Result<std::shared_ptr<trayIcon>> {
        return std::shared_ptr<trayIcon>(std::make_shared<fakeTray>());
      };
    // Comes last so that a test's changes win over the defaults set above.
    if (tweak) tweak(d);
    app = std::make_unique<App>(std::move(d));
    return *app;
  }
  // Runs posted steps until pred holds.
  template <class F>
  bool pump(F pred, std::chrono::seconds limit = 10s) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Draining before the check lets the predicate see what the posted steps did. The short
      // sleep gives background threads time to post more without spinning.
      loop->drain();
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    // One last look after the deadline. With a limit of zero the loop body does not run at all, so
    // this is then the only check and nothing is drained.
    return pred();
  }
  // The cast holds because each window in these tests is opened by fakeBackend. The reference is
  // good for as long as the session or the backend keeps the window.
  fakeWindow& win(const std::shared_ptr<session>& s) { return static_cast<fakeWindow&>(*s->window); }
  // The core, ready, with the scripted agent as its one profile, logging to `log`.
  App& makeWithAgent(const fq::testing::ScriptedPeer& peer, const fs::path& log) {
    // The profile is stored before make(), so the core already finds it when it starts.
    EXPECT_OK(cfg->Update([&](config::Settings& st) -> Err {
                   st.AI.Enabled = true;
                   // The peer writes what it receives to the file after --log, and that is where
                   // PeerEvents() looks later.
                   st.AI.Profiles = {config::AgentProfile{"p1", "Scripted", peer.Node,
                                                          {peer.Script, "--log", log.string()}, "", {}}};
                   return nullptr;
                 })
                  .second);
    App& a = make();
    a.ready(nullptr);
    return a;
  }

  // Declared first and so destroyed last: the folder outlives the App and the store that have
  // files in it.
  testing::TempDir dir;
  platform::Paths paths;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<captureHandler> logs = std::make_shared<captureHandler>();
  std::shared_ptr<mainQueue> loop = std::make_shared<mainQueue>();
  std::shared_ptr<fakeBackend> backend = std::make_shared<fakeBackend>();
  // Both the locale source and the App hold this member's address, so it must stay in place while
  // either is in use.
  locales::LanguageSetting language{"en"};
  std::vector<std::string> boxes;
  // A request to quit is only counted; no loop ends because of it.
  int quitRequests = 0;
  std::function<void(App::deps&)> tweak;  // last changes to the deps make() uses
  // Declared last and so destroyed first, while the loop, the language and the temporary folder it
  // uses still exist.
  std::unique_ptr<App> app;
};

TEST_F(CoreTest, WindowCapIdsAndPlacement) {
  App& a = make();
  a.ready(nullptr);
  ASSERT_EQ(a.sessions().size(), 1u);
  EXPECT_EQ(backend->windows[0]->spec.stateKey, "main");
  EXPECT_EQ(backend->windows[0]->spec.x, 0);
  EXPECT_EQ(backend->windows[0]->title, "Fernquill");
  // The first window and these seven make eight, which is the limit. The next call returns null
  // and tells the user through a toast in the active window.
  for (int i = 0; i < 7; ++i) ASSERT_NE(a.newSession("", false), nullptr);
  EXPECT_EQ(a.newSession("", false), nullptr);
  EXPECT_EQ(a.active()->views->toastMsg, "You can open at most 8 windows.");

  win(a.sessions()[1]).close();
  ASSERT_EQ(a.sessions().size(), 7u);
  auto s = a.newSession("", false);
  ASSERT_NE(s, nullptr);
  // Ids are not handed out again: eight windows came before this one, so it gets 9 although only
  // seven were still open.
  EXPECT_EQ(s->id, 9);
  EXPECT_EQ(win(s).spec.stateKey, "window");
  // Later windows are placed by id so that they do not cover each other: 64 + 32 * 9 = 352 in both
  // directions. The main window's spec has x at 0 instead.
  EXPECT_EQ(win(s).spec.x, 64 + 32 * 9);
  EXPECT_EQ(win(s).spec.y, 64 + 32 * 9);
}

TEST_F(CoreTest, MainAndFocusedSessionsFollowCloses) {
  App& a = make();
  a.ready(nullptr);
  auto s2 = a.newSession("", false);
  auto s3 = a.newSession("", false);
  auto s1 = a.sessions()[0];
  a.setFocusedSession(s2);
  // The main window closes while another has the focus: the oldest window left becomes main, and
  // the focus stays where it was.
  win(s1).close();
  EXPECT_EQ(a.mainSession(), s2);
  EXPECT_EQ(a.focusedSession(), s2);
  // This window is both main and focused, so both roles have to pass to the last one left.
  win(s2).close();
  EXPECT_EQ(a.mainSession(), s3);
  EXPECT_EQ(a.focusedSession(), s3);
  // The shared pointer held here keeps the session readable after the core has dropped it from its
  // list.
  EXPECT_TRUE(s1->closed);
  EXPECT_TRUE(logs->has("window.closed"));
}

// A typed message outlives its window and the program: the store keeps it for
// the next window on the folder, and a window whose operation runs asks first.
TEST_F(CoreTest, ATypedCommitMessageOutlivesItsWindow) {
  const std::string folder = (dir.path() / "proj").string();
  fs::create_directories(folder);
  // Reads the draft from the store and not from the views, so it sees what a later window would
  // load. A failed read gives a text that equals no expected message: pump() keeps trying, and the
  // failure output shows what happened.
  auto stored = [&] {
    auto d = app->services()->Repositories->CommitDraft(ctx::Background(), folder);
    return d.ok() ? *d : std::string("<unreadable>");
  };
  App& a = make();
  a.ready(nullptr);
  auto s = a.newSession(folder, false);
  ASSERT_NE(s, nullptr);
  // The message is kept per folder, so it is typed only once the window has its folder open.
  ASSERT_TRUE(pump([&] { return s->views->repoReady(); }));
  s->views->workbench.gitCommitMessage = "Half-typed message\n";

  // Serves only to raise the busy count, which is what makes the close ask first; the outcome of
  // the operation does not matter. Nothing drains the loop between here and the close.
  s->views->mergeDialog.rebaseOnto("main");
  ASSERT_GT(s->views->busy.load(), 0);
  win(s).close();
  EXPECT_FALSE(s->closed) << "a running operation holds the close";
  EXPECT_EQ(s->views->confirmKindName(), "close-window");
  // The entry is looked up from the open confirmation's own payload, then pressed as a click would
  // do. The window closes within that call, so no pump() is needed before the next check.
  std::optional<views::ConfirmEntry> e = s->views->confirmEntry(s->views->confirmPayload);
  ASSERT_TRUE(e.has_value());
  s->views->confirmPress(*e);
  EXPECT_TRUE(s->closed) << "confirmed, the window goes";
  // The store is polled because the write can land after the close has returned.
  ASSERT_TRUE(pump([&] { return stored() == "Half-typed message\n"; })) << stored();

  auto again = a.newSession(folder, false);
  ASSERT_TRUE(pump([&] { return again->views->workbench.gitCommitMessage == "Half-typed message\n"; }));

  // The program's end writes what is open, and the next start finds it.
  again->views->workbench.gitCommitMessage = "Typed before the quit\n";
  // The same order as in TearDown(): the quit is requested, the loop stops, and only then does the
  // clean-up run.
  a.quitRequested();
  loop->stop();
  app->cleanup();
  // The first App must be gone before the second opens the same data folder. It also gets a new
  // queue, because the old one has been stopped.
  app.reset();
  loop = std::make_shared<mainQueue>();
  App& b = make();
  b.ready(nullptr);
  auto later = b.newSession(folder, false);
  ASSERT_TRUE(pump([&] { return later->views->workbench.gitCommitMessage == "Typed before the quit\n"; }))
      << later->views->workbench.gitCommitMessage;
}

// The menu's accelerators fire while a text field has the keyboard only where
// the item says so: Ctrl+W closes (the message is kept), Ctrl+N, Ctrl+O and
// Ctrl+, would open something over the text.
TEST_F(CoreTest, AcceleratorsWhileTyping) {
  App& a = make();
  a.ready(nullptr);
  const menuList menu = a.menu();
  auto keys = [&](bool typing) {
    std::set<int> out;
    // Each entry pairs a key with its click handler; only the keys are compared.
    for (const auto& [key, click] : acceleratorsOf(menu, typing)) out.insert(key);
    return out;
  };
  const std::set<int> all = keys(false);
  // GLFW's codes for these keys equal their ASCII characters, with letters in upper case, so 'W'
  // is GLFW_KEY_W. Only presence is checked, which leaves the menu free to bind further keys.
  for (int k : {'N', 'O', 'W', ','}) EXPECT_EQ(all.count(k), 1u) << static_cast<char>(k);
  // Here the whole set is compared, so a new menu item that fires while typing makes this test
  // fail until somebody decides that it should.
  EXPECT_EQ(keys(true), std::set<int>{'W'});
}

// Alt with a menu's letter opens that menu in every language; where the label
// holds no such letter (Chinese), the bar shows it after the label.
TEST_F(CoreTest, MenuLettersOpenTheirMenusInEveryLanguage) {
  App& a = make();
  a.ready(nullptr);
  for (const char* language : {"en", "zh-Hans"}) {
    // Labels are made in the current language, so the menu is fetched after the switch. The
    // setting is global to the process, and the last line of the test puts English back for the
    // tests that follow.
    views::msg::SetLanguage(language);
    const menuList menu = a.menu();
    auto indexOf = [&](const std::string& label) {
      for (size_t i = 0; i < menu.size(); ++i)
        if (menu[i].label == label) return static_cast<int>(i);
      // Not -1, because that is menuForAltKey()'s answer for a key that opens nothing. Were both
      // the same, a label that is not in the menu would pass as a match.
      return -2;
    };
    struct Case {
      int key;
      const char* menu;
    };
    for (const Case& c : {Case{GLFW_KEY_F, "menuFile"}, Case{GLFW_KEY_V, "menuView"}, Case{GLFW_KEY_W, "menuWindow"},
                          Case{GLFW_KEY_H, "menuHelp"}})
      EXPECT_EQ(menuForAltKey(menu, c.key), indexOf(views::msg::T(c.menu))) << language << " " << c.menu;
    // Q belongs to no menu and F1 is not a letter at all; both must leave the menus closed.
    EXPECT_EQ(menuForAltKey(menu, GLFW_KEY_Q), -1) << language;
    EXPECT_EQ(menuForAltKey(menu, GLFW_KEY_F1), -1) << language;
    std::set<char> letters;
    for (const menuItem& m : menu) {
      if (m.mnemonic) {
        // insert() reports false for a letter already seen. Two menus with one letter would leave
        // one of them out of reach of the keyboard. Menus without a letter are skipped.
        EXPECT_TRUE(letters.insert(m.mnemonic).second) << language << ": " << m.mnemonic << " twice";
      }
    }
    const menuItem& file = menu[static_cast<size_t>(indexOf(views::msg::T("menuFile")))];
    // "File" holds its F and stays as it is, while the Chinese label has no Latin letter, so the
    // bar adds "(F)" to it.
    EXPECT_EQ(menuBarLabel(file), std::string(language) == "en" ? "File" : "文件(F)");
  }
  views::msg::SetLanguage("en");
}

// Each window's views learn of their own window's focus changes only, so the
// toasts of a window in the background stop while the focused one's run on.
TEST_F(CoreTest, WindowFocusChangesReachThatWindowsViews) {
  App& a = make();
  a.ready(nullptr);
  auto s1 = a.sessions()[0];
  auto s2 = a.newSession("", false);
  ASSERT_NE(s2, nullptr);
  // Opening the second window does not blur the first in the fake, so the views of both count as
  // focused until blur() is called on one of them.
  ASSERT_TRUE(s1->views->windowFocused);
  win(s1).blur();
  EXPECT_FALSE(s1->views->windowFocused);
  EXPECT_TRUE(s2->views->windowFocused);
  win(s2).blur();
  win(s1).focus();
  EXPECT_TRUE(s1->views->windowFocused);
  EXPECT_FALSE(s2->views->windowFocused);
  EXPECT_EQ(a.focusedSession(), s1);
}

// An agent's permission question waits for the interface thread to show it.
// Closing that window on the interface thread stops the agent without waiting
// for the question's task, which only the interface thread can release.
TEST_F(CoreTest, ClosingAWindowWhileItsAgentAsksPermissionDoesNotHang) {
  auto peer = fq::testing::ScriptedAgent();
  FQ_REQUIRE_PEER(peer);
  const fs::path log = dir.path() / "peer.log";
  App& a = makeWithAgent(peer, log);
  auto s = a.sessions()[0];
  ASSERT_TRUE(s->services && s->services->AI);
  auto ai = s->services->AI;
  // The prompt's text carries the agent's script: after STEPS comes a JSON array of steps, here a
  // single permission question whose one choice is to reject.
  const nlohmann::json ask = nlohmann::json::array(
      {{{"permission", {{"options", nlohmann::json::array({{{"optionId", "no"}, {"name", "No"}, {"kind", "reject_once"}}})}}}}});
  Err err;
  // runPrompt() blocks until the agent has finished, and this thread has to stay free to play the
  // interface thread. The result in err is read only after the thread has been joined.
  std::thread prompter([&] {
    std::string text;
    err = ai->runPrompt(ctx::Background(), dir.str(), "STEPS " + ask.dump(), nullptr, std::nullopt, text);
  });
  // Waits without pump() on purpose: draining the loop here would show the question, and the close
  // would no longer meet one that is still queued.
  ASSERT_TRUE(fq::testing::WaitUntil([&] { return !fq::testing::PeerEvents(log, "prompt").empty(); }));
  std::this_thread::sleep_for(500ms);  // the question is on its way to this thread's queue

  // Should the close wait for the question, nothing here would release it:
  // the watchdog stops the queue so the test fails rather than hangs.
  std::atomic<bool> closed{false};
  std::thread watchdog([&] {
    // 600 turns of 100 ms make 60 seconds, longer than the 50 seconds allowed below, so a close
    // that hangs until the queue is stopped fails the time check as well. Once closed is set, the
    // thread ends within one turn.
    for (int i = 0; i < 600 && !closed; ++i) std::this_thread::sleep_for(100ms);
    if (!closed) loop->stop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  win(s).close();
  closed = true;
  const auto took = std::chrono::steady_clock::now() - t0;
  watchdog.join();
  EXPECT_LT(took, 50s);
  EXPECT_FALSE(loop->stopped()) << "the close waited for the permission question";
  // The question's step runs here; the question then ends with its agent.
  std::atomic<bool> done{false};
  // Joining the prompter directly would block the thread that has to run the question's step. A
  // helper joins it, and this thread keeps draining until done is set.
  std::thread joiner([&] {
    prompter.join();
    done = true;
  });
  EXPECT_TRUE(pump([&] { return done.load(); }));
  joiner.join();
  EXPECT_TRUE(err) << "the prompt's agent was stopped under it";
}

// An agent's answer that lands just after the user rejected its permission is
// drawn then, not at the next input: the window sleeps until asked, and the
// answer arrives through a step that asks for nothing itself.
TEST_F(CoreTest, AnAnswerRightAfterARejectedPermissionGetsItsFrame) {
  auto peer = fq::testing::ScriptedAgent();
  FQ_REQUIRE_PEER(peer);
  const fs::path log = dir.path() / "peer.log";
  App& a = makeWithAgent(peer, log);
  auto s = a.sessions()[0];
  ASSERT_TRUE(s->services && s->services->AI && s->views);
  views::App& v = *s->views;
  // Two choices this time, so that the agent's answer can show which one it was given.
  const nlohmann::json ask = nlohmann::json::array(
      {{{"permission", {{"options", nlohmann::json::array({{{"optionId", "ok"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                                           {{"optionId", "no"}, {"name", "Reject"}, {"kind", "reject_once"}}})}}}}});
  std::string shown;  // what the window holds of the answer; touched only on the interface thread
  std::function<void(views::Step)> post = v.mainPoster();
  Err err;
  std::thread prompter([&] {
    std::string text;
    err = s->services->AI->runPrompt(
        ctx::Background(), dir.str(), "STEPS " + ask.dump(),
        [&](const model::AIEvent& e) {
          // The text is copied into the step because the step runs later, when the event may be
          // gone. Appending on the interface thread means that shown needs no lock. Events of
          // other kinds are ignored, as only the answer itself is being watched.
          if (e.Kind == model::AIEventKind::Message) post([&shown, t = e.Text] { shown += t; });
        },
        std::nullopt, text);
  });
  ASSERT_TRUE(pump([&] { return v.permissionOpen; }, 30s)) << "the question did not reach the window";
  v.answerPermission("no");
  // Each turn of the loop runs what was posted; the turn that brings the
  // answer must also ask the window for a frame.
  bool framed = false;
  const auto end = std::chrono::steady_clock::now() + 30s;
  // Written out instead of using pump(), because the redraw count has to be taken just before and
  // just after the one drain that delivers the answer.
  while (shown.empty() && std::chrono::steady_clock::now() < end) {
    const int before = win(s).redraws;
    loop->drain();
    // The loop ends as soon as the text is there, so this is set for that turn alone. A frame
    // asked for in an earlier turn does not count: the window could have drawn it before the
    // answer arrived.
    if (!shown.empty()) framed = win(s).redraws > before;
    std::this_thread::sleep_for(1ms);
  }
  prompter.join();
  ASSERT_OK(err);
  // The agent repeats the choice it received, which proves that "no" reached it and not a mere
  // cancellation.
  EXPECT_NE(shown.find("\"optionId\":\"no\""), std::string::npos) << shown;
  EXPECT_TRUE(framed) << "the answer landed without a frame to show it";
}

// A folder watcher's notice goes to the interface thread through the window's
// host while that thread closes the window, which joins the watcher: the
// notice is posted, never waited for, or the two wait on each other.
TEST_F(CoreTest, AStepPostedByAThreadTheInterfaceJoinsDoesNotWaitForIt) {
  App& a = make();
  a.ready(nullptr);
  ports::Host& h = *a.sessions()[0]->host;
  std::atomic<bool> ran{false}, posted{false}, joined{false};
  std::thread watcher([&] {
    // Called from a thread other than the interface thread, so the step has to be queued and the
    // call has to return without its having run.
    h.OnMain([&] { ran = true; });
    posted = true;
  });
  // Should the post wait, nothing here would release it: the watchdog stops
  // the queue so the test fails rather than hangs.
  std::thread watchdog([&] {
    // 100 turns of 50 ms give the post five seconds before the queue is stopped.
    for (int i = 0; i < 100 && !joined; ++i) std::this_thread::sleep_for(50ms);
    if (!joined) loop->stop();
  });
  // Nothing drains the loop during this join. That is the situation under test: the interface
  // thread waits for a thread that has a step for it.
  watcher.join();
  joined = true;
  watchdog.join();
  EXPECT_TRUE(posted);
  EXPECT_FALSE(loop->stopped()) << "the watcher's post waited for the interface thread that joined it";
  EXPECT_FALSE(ran) << "the step ran off the interface thread";
  // The step was queued and not dropped, so the first drain runs it.
  EXPECT_TRUE(pump([&] { return ran.load(); }));
}

TEST_F(CoreTest, CloseToTrayHidesOnlyTheLastWindowAndOnlyWithATray) {
  ASSERT_OK(cfg->Update([](config::Settings& s) -> Err {
                 s.General.CloseToTray = true;
                 return nullptr;
               })
                .second);
  // One row is a situation and whether closing should then only hide the window. Hiding needs all
  // three: a tray, no quit under way and no other window open. With two windows, or while
  // quitting, the close is real.
  struct row {
    bool tray, quitting;
    int windows;
    bool hidden;
  };
  for (const row& r : {row{true, false, 1, true}, row{true, false, 2, false}, row{true, true, 1, false},
                       row{false, false, 1, false}}) {
    SCOPED_TRACE(::testing::Message() << "tray=" << r.tray << " quitting=" << r.quitting << " windows=" << r.windows);
    // Each row starts afresh. The old App goes before its replacement is made, and the loop is
    // replaced because the row before stopped it.
    app.reset();
    backend = std::make_shared<fakeBackend>();
    loop = std::make_shared<mainQueue>();
    App& a = make(r.tray);
    a.ready(nullptr);
    if (r.windows == 2) a.newSession("", false);
    if (r.quitting) a.quit();
    auto s = a.sessions()[0];
    fakeWindow& w = win(s);
    // Set by hand so that the later check proves hide() was called, and not merely that the window
    // had never been shown.
    w.visible = true;
    w.close();
    // A window hidden to the tray keeps both its handle and its session, so neither may count as
    // closed.
    EXPECT_EQ(!w.destroyed, r.hidden);
    EXPECT_EQ(!s->closed, r.hidden);
    if (r.hidden) {
      EXPECT_FALSE(w.visible);
    }
    // The same order as in TearDown(), which runs both again for the last row's App.
    loop->stop();
    a.cleanup();
  }
}

TEST_F(CoreTest, BackgroundTurnsFaultsIntoErrorsAndTracksTasks) {
  App& a = make();
  a.ready(nullptr);
  auto s = a.sessions()[0];
  uint64_t seq0 = 0;  // the window's own loads (the recent list) came first
  {
    std::lock_guard lock(s->cancelMu);
    seq0 = s->cancelSeq;
  }
  std::vector<std::string> results;
  // An exception thrown in a task must not end the program: it reaches the completion as an error
  // whose text begins with "panic: boom" and a line break.
  a.Background(s, "test.panic", [](const ctx::Context&) -> Err { throw std::runtime_error("boom"); },
               [&](Err e) { results.push_back(e.Text()); });
  a.Background(s, "test.ok", [](const ctx::Context&) -> Err { return nullptr; },
               [&](Err e) { results.push_back(e ? e.Text() : "ok"); });
  {
    std::lock_guard lock(s->cancelMu);
    ASSERT_TRUE(s->cancels.has_value());
    // Each task takes one number from the window's sequence, so two calls move it on by two. The
    // count is compared with seq0 because the window's own loads have used some already.
    EXPECT_EQ(s->cancelSeq, seq0 + 2);
  }
  // Both conditions are needed, since a task's completion may run before the window stops tracking
  // it.
  ASSERT_TRUE(pump([&] { return results.size() == 2 && s->tracked() == 0; }));
  // The tasks may finish in either order. Sorting puts "ok" before "panic: ...", so the indexes
  // below are fixed.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results[0], "ok");
  // rfind() with position 0 can match only at the start, so this is a test for a prefix. What
  // follows the line break is not compared.
  EXPECT_EQ(results[1].rfind("panic: boom\n", 0), 0u) << results[1];
  EXPECT_EQ(s->tracked(), 0u);
}

// The start-up's settled state waits for a window's task unless the task
// declares otherwise, and only while it runs.
TEST_F(CoreTest, OnlyAwaitedTasksHoldTheStartUpsSettledState) {
  App& a = make();
  a.ready(nullptr);
  auto s = a.sessions()[0];
  // The window's own loads hold the count too, so they have to end first for the numbers below to
  // start from zero.
  ASSERT_TRUE(pump([&] { return s->awaited.load() == 0; }));
  // A context used as a latch: both tasks sleep on it until Cancel() is called, with 30 seconds as
  // the upper bound. The copy inside the lambda shares the cancellation.
  ctx::Context gate = ctx::WithCancel(ctx::Background());
  auto held = [gate](const ctx::Context&) -> Err {
    gate.Sleep(30s);
    return nullptr;
  };
  int done = 0;
  // This task runs but has declared that nobody waits for it, so the count stays at zero. The next
  // one uses the default and raises it to one.
  a.Background(s, "test.counts", held, [&](Err) { ++done; }, {.awaited = false});
  EXPECT_EQ(s->awaited.load(), 0);
  a.Background(s, "test.load", held, [&](Err) { ++done; });
  EXPECT_EQ(s->awaited.load(), 1);
  gate.Cancel();
  ASSERT_TRUE(pump([&] { return done == 2 && s->awaited.load() == 0; }));
}

TEST_F(CoreTest, ClosingAWindowCancelsItsTasksAndDropsTheirCompletions) {
  App& a = make();
  a.ready(nullptr);
  auto s = a.sessions()[0];
  std::atomic<bool> sawCancel{false}, ended{false};
  bool completed = false;
  auto cancel = a.Background(
      s, "test.wait",
      [&](const ctx::Context& c) -> Err {
        // Returns early when the context is cancelled; the state of the context afterwards tells a
        // cancellation from the full 30 seconds having passed.
        c.Sleep(30s);
        sawCancel = c.IsDone();
        ended = true;
        return c.Error();
      },
      [&](Err) { completed = true; });
  win(s).close();
  ASSERT_TRUE(pump([&] { return ended.load(); }));
  // With a limit of zero this drains nothing. The drain on the next line is what gives a
  // completion posted by mistake its chance to run before the check.
  pump([] { return false; }, std::chrono::seconds(0));
  loop->drain();
  EXPECT_TRUE(sawCancel);
  EXPECT_FALSE(completed);
  // The returned function outlives both the task and its window and may be called more than once.
  cancel();
  cancel();
}

TEST_F(CoreTest, OwnCancelStillRunsTheCompletionOnce) {
  App& a = make();
  a.ready(nullptr);
  auto s = a.sessions()[0];
  int completions = 0;
  Err got;
  // Unlike closing the window, cancelling a task through its own handle still reports back: the
  // completion runs once, with the cancellation as its error, even though cancel() is called
  // twice.
  auto cancel = a.Background(
      s, "test.cancel",
      [](const ctx::Context& c) -> Err {
        c.Sleep(30s);
        return c.Error();
      },
      [&](Err e) {
        ++completions;
        got = e;
      });
  cancel();
  cancel();
  ASSERT_TRUE(pump([&] { return completions == 1; }));
  EXPECT_TRUE(ctx::IsCanceled(got));
}

TEST_F(CoreTest, WithoutARunnerBackgroundDoesNothing) {
  // Without ready() there is no runner and no window. Background() must still return a function
  // that can be called, and neither the task nor its completion may run.
  App& a = make();
  bool ran = false;
  auto cancel = a.Background(nullptr, "test.none", [&](const ctx::Context&) -> Err {
    ran = true;
    return nullptr;
  }, [&](Err) { ran = true; });
  cancel();
  loop->drain();
  EXPECT_FALSE(ran);
}

TEST_F(CoreTest, SettingsChangeReachesEveryWindowOnAnyRefresh) {
  App& a = make();
  a.ready(nullptr);
  auto s2 = a.newSession("", false);
  auto s1 = a.sessions()[0];
  ASSERT_OK(cfg->Update([](config::Settings& s) -> Err {
                 s.Theme = "dark";
                 return nullptr;
               })
                .second);
  // Only the second window is refreshed, yet the first must have the new theme as well, because a
  // refresh hands changed settings to all open windows.
  a.refreshSession(s2);
  EXPECT_EQ(s1->views->settings.Theme, "dark");
  EXPECT_EQ(s2->views->settings.Theme, "dark");
  // A second pass finds nothing new and says so, which shows that the refresh above already took
  // the change in.
  EXPECT_FALSE(a.syncSharedSettings());
}

// The catalogue's snapshots reach every open window; an older one than the
// last is dropped, and a window opened later starts with the newest.
TEST_F(CoreTest, ProjectSnapshotsReachEveryWindowAndNewWindowsStartWithTheNewest) {
  App& a = make();
  a.ready(nullptr);
  auto s1 = a.sessions()[0];
  if (!s1->views->services.Projects) GTEST_SKIP() << "no catalogue in this container";
  auto s2 = a.newSession("", false);
  ASSERT_NE(s2, nullptr);
  // The key is set to a mark so that its being emptied can be seen: that is how a window learns
  // that the list it built is out of date.
  s1->views->rail.projListKey = s2->views->rail.projListKey = "built";
  model::ProjectSnapshot snap;
  // The number must be above that of any snapshot the windows already hold, or this one would be
  // dropped as older.
  snap.Version = 1000;
  snap.Repos = {{"/r/one", "one", "", "main", {}}};
  a.takeProjectSnapshot(snap);
  for (const auto& s : {s1, s2}) {
    EXPECT_EQ(s->views->rail.projSnap.Version, 1000u);
    EXPECT_EQ(s->views->rail.projSnap.Repos, snap.Repos);
    EXPECT_TRUE(s->views->rail.projListKey.empty());
    EXPECT_EQ(s->views->workspace.projectRepos, std::vector<std::string>{"/r/one"});
  }
  model::ProjectSnapshot older;
  older.Version = 999;
  // 999 is below 1000, so the windows keep what they have. Snapshots can thus arrive out of order
  // without bringing back an old list.
  a.takeProjectSnapshot(older);
  EXPECT_EQ(s1->views->rail.projSnap.Version, 1000u);
  auto s3 = a.newSession("", false);
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(s3->views->rail.projSnap.Repos, snap.Repos);
}

TEST_F(CoreTest, DeepLinkRoutes) {
  struct row {
    const char* link;
    const char* route;
  };
  // The host part names the route; user, port and the path behind it are ignored, so
  // "user@logs:80/x" gives "/logs". With an empty host the path is used without its closing slash,
  // and with neither, or with "home", the link leads to the workbench.
  for (const row& r : {row{"fernquill://logs", "/logs"}, row{"fernquill://home", "/workbench"},
                       row{"fernquill://settings", "/settings"}, row{"fernquill:///about/", "/about"},
                       row{"fernquill:", "/workbench"}, row{"fernquill://", "/workbench"},
                       row{"fernquill://user@logs:80/x", "/logs"}}) {
    auto got = deepLinkRoute(r.link);
    ASSERT_OK(got.error()) ;
    EXPECT_EQ(*got, r.route) << r.link;
  }
  // In turn: a text without a scheme, a malformed percent escape, a control character and an empty
  // scheme. Each has to be an error and not fall back to the workbench.
  for (const char* bad : {"not a url", "fernquill://%zz", "fern\x01quill://x", "://x"})
    EXPECT_FALSE(deepLinkRoute(bad).ok()) << bad;
}

TEST_F(CoreTest, InvalidDeepLinkOnlyLogs) {
  App& a = make();
  a.ready(nullptr);
  // Hidden by hand, so that the check below shows that a bad link does not bring the window up.
  win(a.sessions()[0]).visible = false;
  a.onOpenURL("fernquill://%zz");
  EXPECT_TRUE(logs->has("invalid deep link"));
  EXPECT_FALSE(win(a.sessions()[0]).visible);
  a.onOpenURL("fernquill://logs");
  EXPECT_EQ(a.active()->views->currentPath(), "/logs");
}

TEST_F(CoreTest, SecondStartFollowsLinksAndIgnoresPaths) {
  App& a = make();
  a.ready(nullptr);
  // The folder is passed over and the link behind it is still followed, so one argument that is
  // not used does not stop the search.
  a.onSecondInstance({"/some/folder", "fernquill://workspace"}, "/tmp");
  EXPECT_TRUE(logs->has("second instance"));
  EXPECT_EQ(a.active()->views->currentPath(), "/workspace");
}

// Looks at one level of the menu and returns the first exact match, or null. The pointer leads
// into the list itself, so callers keep the menu in a local variable for as long as they use it.
const menuItem* find(const menuList& menu, const std::string& label) {
  for (const auto& m : menu)
    if (m.label == label) return &m;
  return nullptr;
}

TEST_F(CoreTest, RecentAndWindowMenus) {
  App& a = make();
  a.ready(nullptr);
  auto v = a.active()->views;
  const menuList initial = a.menu();
  const menuItem* file = find(initial, "File");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(find(file->submenu, "Open Recent"), nullptr);

  // Ten folders, the first without a name, to show both the limit on the list and the label used
  // when there is no name.
  for (int i = 0; i < 10; ++i) v->workbench.gitRecent.push_back({"/repos/r" + std::to_string(i), i == 0 ? "" : "name" + std::to_string(i), "", {}});
  const int before = backend->menus;
  a.syncRecentMenu();
  EXPECT_EQ(backend->menus, before + 1);
  // The list has not changed since the last call, so the menu is not set again. Its signature,
  // tested further down, is a text by which two lists can be compared.
  a.syncRecentMenu();
  EXPECT_EQ(backend->menus, before + 1);
  file = find(backend->menu, "File");
  const menuItem* recent = find(file->submenu, "Open Recent");
  ASSERT_NE(recent, nullptr);
  // Eight of the ten folders, a separator and the item that clears the list.
  ASSERT_EQ(recent->submenu.size(), 10u);
  // A folder without a name is labelled with the last part of its path, so "/repos/r0" becomes
  // "r0".
  EXPECT_EQ(recent->submenu[0].label, "r0");
  EXPECT_EQ(recent->submenu[1].label, "name1");
  EXPECT_TRUE(recent->submenu[8].separator);
  EXPECT_EQ(recent->submenu[9].label, "Clear Recent");
  // A zero byte closes each path. The length of 6 has to be given because the string would
  // otherwise end at the first of them.
  EXPECT_EQ(recentSignatureOf({{"/a", "", "", {}}, {"/b", "", "", {}}}), std::string("/a\0/b\0", 6));

  a.newSession("", false);
  a.newSession("", false);
  // Looked up only after the windows are open, because each new menu replaces the old one and
  // leaves earlier pointers, such as file and recent, invalid. The open windows are the last three
  // entries, numbered in order.
  const menuItem* window = find(backend->menu, "Window");
  ASSERT_NE(window, nullptr);
  ASSERT_GE(window->submenu.size(), 3u);
  const auto& items = window->submenu;
  EXPECT_EQ(items[items.size() - 3].label, "1. Fernquill");
  EXPECT_EQ(items[items.size() - 1].label, "3. Fernquill");
}

// The project's address is the build's to set: without one, Help and the tray
// offer no link that would open a page that is not the project's.
void expectProductLinks(App& a, const std::string& url) {
  const bool present = !url.empty();
  const menuList menu = a.menu();
  const menuItem* help = find(menu, views::msg::T("menuHelp"));
  ASSERT_NE(help, nullptr);
  for (const char* key : {"menuDocumentation", "menuReportIssue"})
    EXPECT_EQ(find(help->submenu, views::msg::T(key)) != nullptr, present) << key;
  ASSERT_FALSE(help->submenu.empty());
  // The links come first in this menu, so without them the separator that follows has to go as
  // well.
  EXPECT_FALSE(help->submenu.front().separator) << "no separator opens the menu";
  EXPECT_EQ(find(a.trayMenu(), views::msg::T("trayWebsite")) != nullptr, present);
  EXPECT_EQ(a.active()->views->windowMeta().ProductURL, url) << "the about page reads the same address";
}

TEST_F(CoreTest, WithoutAProductAddressItsLinksAreLeftOut) {
  // Cleared explicitly, so the test does not depend on the address that the deps start with.
  tweak = [](App::deps& d) { d.productURL.clear(); };
  App& a = make();
  a.ready(nullptr);
  expectProductLinks(a, "");
}

TEST_F(CoreTest, AProductAddressGivesHelpAndTheTrayTheirLinks) {
  tweak = [](App::deps& d) { d.productURL = "https://example.org/fq/"; };
  App& a = make();
  a.ready(nullptr);
  expectProductLinks(a, "https://example.org/fq/");
}

// This build names no update source: "Check for Updates" says so in the
// window, and no check time is recorded for a check that looked at nothing.
TEST_F(CoreTest, CheckForUpdatesWithoutASourceSaysSo) {
  App& a = make();
  a.ready(nullptr);
  auto v = a.active()->views;
  const menuList menu = a.menu();
  const menuItem* appMenu = find(menu, views::msg::T("appName"));
  ASSERT_NE(appMenu, nullptr);
  const menuItem* check = find(appMenu->submenu, views::msg::T("trayCheckUpdates"));
  ASSERT_NE(check, nullptr);
  check->click();
  EXPECT_EQ(v->toastMsg, views::msg::T("settingsUpdatesUnconfigured"));
  // Emptied so that the next check proves the tray's item shows the toast itself, and is not just
  // seeing the one from the menu.
  v->toastMsg.clear();
  const menuList tray = a.trayMenu();
  const menuItem* trayCheck = find(tray, views::msg::T("trayCheckUpdates"));
  ASSERT_NE(trayCheck, nullptr);
  trayCheck->click();
  EXPECT_EQ(v->toastMsg, views::msg::T("settingsUpdatesUnconfigured"));
  // The zero time point means that no check has been recorded.
  EXPECT_EQ(v->svc().Updates->LastCheck(), std::chrono::system_clock::time_point{});
}

TEST_F(CoreTest, SettingsWindowMovesToTheAskingWindowAndClosesWithItsOwner) {
  App& a = make();
  a.ready(nullptr);
  auto wa = a.sessions()[0];
  auto wb = a.newSession("", false);
  // The token is shown in clear in the first window, so that the test can see it hidden again when
  // the settings window moves away.
  wa->views->settingsWindow.mcpTokenReveal = true;
  wa->views->settingsWindow.mcpToken = "secret";
  a.showSettingsFor(wa);
  ASSERT_NE(a.settingsWindow(), nullptr);
  // This pointer keeps the window readable after the core has closed it and opened another.
  auto first = std::static_pointer_cast<fakeWindow>(a.settingsWindow());
  EXPECT_EQ(first->spec.parent, wa->window->native());
  EXPECT_EQ(first->spec.stateKey, "settings");
  EXPECT_TRUE(wa->ownerOfSettings);

  // An open settings window does not change its parent: the old one is destroyed and a new one
  // opened under the window that asks. The former owner loses its flag, and its revealed token is
  // wiped.
  a.showSettingsFor(wb);
  EXPECT_TRUE(first->destroyed);
  EXPECT_FALSE(wa->ownerOfSettings);
  EXPECT_FALSE(wa->views->settingsWindow.mcpTokenReveal);
  EXPECT_TRUE(wa->views->settingsWindow.mcpToken.empty());
  auto second = std::static_pointer_cast<fakeWindow>(a.settingsWindow());
  EXPECT_EQ(second->spec.parent, wb->window->native());

  // The settings window does not outlive its owner, and afterwards the core holds neither a window
  // nor an owner.
  win(wb).close();
  EXPECT_TRUE(second->destroyed);
  EXPECT_EQ(a.settingsWindow(), nullptr);
  EXPECT_EQ(a.settingsOwner(), nullptr);
}

TEST_F(CoreTest, AutomationApprovalsGoToTheFocusedElseTheMainWindow) {
  App& a = make();
  a.ready(nullptr);
  auto s1 = a.sessions()[0];
  auto s2 = a.newSession("", false);
  a.setFocusedSession(s2);
  // Hidden so that the check below can show that the question brings its window back up.
  win(s2).hide();
  mcp::Approver approve = a.mcpApprover();
  auto ask = [&](const std::string& id) {
    // The approver blocks its caller until somebody answers, so it runs on a thread of its own
    // while this one drains the loop. The async policy is stated because a deferred call would not
    // start before get(), and the question would never appear.
    return std::async(std::launch::async, [approve, id] {
      model::MCPApprovalRequest r;
      r.ID = id;
      r.Action = "git.fetch";
      return approve(ctx::Background(), r);
    });
  };

  auto first = ask("1");
  ASSERT_TRUE(pump([&] { return s2->views->mcpApprovalOpen; }));
  EXPECT_EQ(s2->views->mcpApprovalReq.ID, "1");
  EXPECT_FALSE(s1->views->mcpApprovalOpen);
  EXPECT_TRUE(win(s2).visible) << "the asking window comes to the front";
  s2->views->answerMCPApproval(true);
  auto got = first.get();
  ASSERT_OK(got);
  EXPECT_TRUE(*got);

  win(s2).close();
  // With no focused window the question falls to the main window.
  a.setFocusedSession(nullptr);
  auto second = ask("2");
  ASSERT_TRUE(pump([&] { return s1->views->mcpApprovalOpen; }));
  s1->views->answerMCPApproval(false);
  EXPECT_FALSE(*second.get());

  win(s1).close();
  auto none = ask("3");
  // Polled with a wait of zero so that the loop keeps being drained, as the approver may need it
  // to find that no window is open. The answer is then a plain refusal and not an error.
  ASSERT_TRUE(pump([&] { return none.wait_for(0s) == std::future_status::ready; }));
  auto answer = none.get();
  ASSERT_OK(answer);
  EXPECT_FALSE(*answer);
  EXPECT_TRUE(a.sessions().empty()) << "no window is opened to ask";
}

TEST_F(CoreTest, RunLock) {
  App& a = make();
  const fs::path lock = paths.File("run.lock");
  // False means that no lock was found. The call writes one in any case, so a second call in the
  // same folder would find it.
  EXPECT_FALSE(a.detectAndWriteRunLock());
  const std::string text = testing::ReadFile(lock);
  // Only the beginning is compared, since the start time differs on each run.
  EXPECT_EQ(text.rfind("{\"pid\":" + std::to_string(::getpid()) + ",\"version\":\"\",\"startedAt\":\"", 0), 0u) << text;
  EXPECT_EQ(text.back(), '}');
  struct stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The lock's presence alone is the sign of an unclean exit; its content does not matter, so even
  // an empty file counts.
  testing::WriteFile(lock, "");
  EXPECT_TRUE(a.detectAndWriteRunLock());
  EXPECT_TRUE(logs->has("previous session did not exit cleanly"));
  // Quotes in the version are escaped, so the text stays valid JSON.
  EXPECT_EQ(runLockText(7, "1.2 \"x\"", std::chrono::system_clock::from_time_t(0))
                .rfind("{\"pid\":7,\"version\":\"1.2 \\\"x\\\"\",\"startedAt\":\"", 0),
            0u);
}

TEST_F(CoreTest, DatabaseFailureShowsTheMessageAndQuits) {
  // Random bytes where the database should be: the message names the file
  // and the backups folder, and the file itself is left as it was.
  std::string damaged(4096, '\0');
  // Computed rather than drawn at random, so each run has the same bytes and the file can be
  // compared at the end. For example, index 1 gives 2654435761 >> 13 = 324027, whose low byte is
  // 187.
  for (size_t i = 0; i < damaged.size(); ++i) damaged[i] = static_cast<char>((i * 2654435761u) >> 13);
  testing::WriteFile(paths.File("app.db"), damaged);
  App& a = make();
  // Written before ready(), so that the clean-up has a lock to remove even though the start
  // failed.
  a.detectAndWriteRunLock();
  a.ready(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Database error: The database " + paths.File("app.db") + " could not be opened: ", 0), 0u)
      << boxes[0];
  EXPECT_NE(boxes[0].find("The file was left untouched. Backups of the database are kept in the backups folder: " +
                          paths.UserData + "/backups"),
            std::string::npos)
      << boxes[0];
  // The core asks to quit once and stays without windows or runner. A later newSession() has to
  // refuse instead of opening a window over no database.
  EXPECT_EQ(quitRequests, 1);
  EXPECT_TRUE(a.sessions().empty());
  EXPECT_EQ(a.runner(), nullptr);
  EXPECT_EQ(a.newSession("", false), nullptr);
  // The clean-up has to work without a runner too: it still removes the lock, and its last record
  // is the usual one.
  a.cleanup();
  EXPECT_TRUE(logs->has("database open failed"));
  EXPECT_EQ(logs->last(), "app stopped");
  EXPECT_FALSE(fs::exists(paths.File("run.lock")));
  EXPECT_EQ(testing::ReadFile(paths.File("app.db")), damaged);
}

TEST_F(CoreTest, SettingsErrorGoesToTheFirstWindowsBanner) {
  App& a = make();
  a.ready(NewError("settings decode"));
  EXPECT_EQ(a.active()->views->startNotice, "Could not save settings");
}

// A logs folder that takes no files is told in the first window only, after
// a settings notice when there is one.
TEST_F(CoreTest, UnwritableLogsAreToldInTheFirstWindow) {
  struct sink final : logging::Writer {
    Result<size_t> Write(std::string_view b) override {
      text += b;
      return b.size();
    }
    std::string text;
  };
  auto errs = std::make_shared<sink>();
  // The logging setup is handed the error that opening the log file would have given, so the test
  // needs no folder that is really read-only.
  tweak = [&](App::deps& d) {
    d.logs = logging::SetupWithoutFiles(paths.Logs, logging::Level::Info,
                                        NewError("open " + paths.Logs + "/app.log: read-only file system"), errs);
  };
  const std::string told = "Logs cannot be written to " + paths.Logs + " (open " + paths.Logs +
                           "/app.log: read-only file system). Until the folder takes files again, they go to the "
                           "error stream.";
  App& a = make();
  a.ready(NewError("settings decode"));
  // Both notices share one line, the one about settings first, with a space between them.
  EXPECT_EQ(a.active()->views->startNotice, "Could not save settings " + told);
  auto second = a.newSession("", false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->views->startNotice, "");
}

TEST_F(CoreTest, UnusableSettingsSayWhatBecameOfTheFileUntilDismissed) {
  const std::string path = paths.File("settings.json");
  testing::WriteFile(path, "{not json");
  // Opening a damaged file returns an error and a store together: the store holds the defaults and
  // knows where the copy of the file went.
  auto [store, err] = config::Store::Open(path);
  ASSERT_TRUE(err);
  ASSERT_FALSE(store->Backup().empty());
  cfg = store;
  App& a = make();
  a.ready(err);
  views::App& v = *a.active()->views;
  const std::string want =
      "The settings file " + path + " could not be read, so the defaults are in use. A copy of it was kept: " +
      store->Backup();
  EXPECT_EQ(v.startNotice, want);
  EXPECT_TRUE(v.errorMsg.empty()) << "not the error banner, which any success clears";
  v.clearError();  // what opening a repository does
  EXPECT_EQ(v.startNotice, want);

  struct tc {
    const char* name;
    Err err;
    std::string backup, want;
  };
  // The notice depends on both the error and the backup path. Unusable content is reported with or
  // without a copy, a failed read names its cause and says that the file was left alone, and other
  // errors, such as the one for the folder, get the general text.
  const tc cases[] = {
      {"corrupt, copy kept", apperr::New(apperr::Kind::Validation, "config.decode"), "/s.json.bak.1",
       "The settings file /s.json could not be read, so the defaults are in use. A copy of it was kept: /s.json.bak.1"},
      {"newer version, copy kept", apperr::New(apperr::Kind::Validation, "config.version"), "/s.json.bak.1",
       "The settings file /s.json could not be read, so the defaults are in use. A copy of it was kept: /s.json.bak.1"},
      {"corrupt, no copy", apperr::New(apperr::Kind::Validation, "config.decode"), "",
       "The settings file /s.json could not be read, so the defaults are in use. No copy of it could be kept; saving "
       "settings replaces it."},
      {"unreadable", apperr::New(apperr::Kind::IO, "config.read", "", NewError("read /s.json: Is a directory")), "",
       "The settings file /s.json could not be opened (read /s.json: Is a directory), so the defaults are in use. The "
       "file was left as it is; saving settings replaces it."},
      {"not written", apperr::New(apperr::Kind::IO, "config.mkdir"), "", "Could not save settings"},
  };
  for (const tc& c : cases) EXPECT_EQ(settingsStartNotice(c.err, "/s.json", c.backup), c.want) << c.name;
}

TEST_F(CoreTest, DatabaseErrorNamesAReadOnlyDataFolder) {
  const Err err = NewError("unable to open database file");
  const std::string writable = paths.File("app.db");
  // In a folder that takes files the fault lies with the database, so the message names the file
  // and not the folder.
  EXPECT_EQ(databaseErrorText(writable, "/b", err).rfind("The database " + writable + " could not be opened: ", 0), 0u);

  // A folder without write permission is read-only only for a user whom the
  // permission binds; for root, the kernel's own read-only folders stand in.
  const fs::path locked = dir.path() / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  std::string folder = locked.string();
  // Root may write whatever the permission bits say, so the locked folder does not count as
  // read-only for it.
  if (!folderReadOnly(folder)) folder = "/proc/sys";
  if (!folderReadOnly(folder)) GTEST_SKIP() << "no read-only folder to try";
  const std::string text = databaseErrorText(folder + "/app.db", "/b", err);
  // The permissions are given back before the checks, so that a failure does not leave the folder
  // locked when the temporary folder is removed.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(text.rfind("The data folder " + folder + " is read-only, so the database " + folder +
                           "/app.db could not be opened: ",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("/b"), std::string::npos) << "no backups to point to: the folder, not the file, needs mending";
}

TEST_F(CoreTest, FirstFrameSweepsOldTempFilesMakesTheFirstBackupAndRegistersTheDesktopEntry) {
  const auto old = fs::file_time_type::clock::now() - 25h;
  fs::create_directories(paths.File("tmp"));
  fs::create_directories(fs::path(paths.AppTemp()) / "sub");
  // All three files are equally old, so only their place and name decide. In the data folder's tmp
  // the export goes and the other file stays; in the App's own temporary folder any old file goes,
  // while the subfolder stays.
  for (const fs::path& p : {fs::path(paths.File("tmp")) / "export_a", fs::path(paths.File("tmp")) / "keep_a",
                            fs::path(paths.AppTemp()) / "any"}) {
    testing::WriteFile(p, "x");
    // The date is set after the file is written, as writing would renew it.
    fs::last_write_time(p, old);
  }
  std::atomic<int> entries{0};
  tweak = [&entries](App::deps& d) {
    d.desktopEntry = [&entries](const ctx::Context&) -> Err {
      ++entries;
      return nullptr;
    };
  };
  App& a = make();
  a.ready(nullptr);
  // The housekeeping stays off the start-up path until the first frame is drawn.
  EXPECT_FALSE(a.housekeepingStarted());
  EXPECT_TRUE(fs::exists(fs::path(paths.File("tmp")) / "export_a"));
  EXPECT_EQ(entries.load(), 0);
  // The first drawn frame starts the housekeeping. The second call must not start it again, which
  // the count of one below confirms.
  a.frameDrawn(a.mainSession());
  a.frameDrawn(a.mainSession());
  EXPECT_TRUE(pump([&] { return a.runner()->Running() == 0; }));
  EXPECT_EQ(entries.load(), 1) << "once per process, not per frame";
  EXPECT_FALSE(fs::exists(fs::path(paths.File("tmp")) / "export_a"));
  EXPECT_TRUE(fs::exists(fs::path(paths.File("tmp")) / "keep_a"));
  EXPECT_FALSE(fs::exists(fs::path(paths.AppTemp()) / "any"));
  EXPECT_TRUE(fs::exists(fs::path(paths.AppTemp()) / "sub"));
  auto backups = [&] {
    size_t n = 0;
    std::error_code ec;
    // Passing an error code makes a folder that does not exist count as empty instead of throwing.
    // Only files ending in .db are counted.
    for (auto& e : fs::directory_iterator(paths.File("backups"), ec)) n += e.path().extension() == ".db";
    return n;
  };
  EXPECT_TRUE(pump([&] { return a.runner()->Running() == 0; }));
  EXPECT_EQ(backups(), 1u);
}

// A desktop that records what the host asks of it.
class fakeDesktop final : public platform::Desktop {
 public:
  Err Copy(std::string_view) override { return nullptr; }
  Err CopyFiles(const std::vector<std::string>& p) override {
    copiedFiles.push_back(p);
    return nullptr;
  }
  Err CopyPNG(std::string_view) override { return nullptr; }
  Result<std::string> ClipboardText() override { return std::string("clip text"); }
  Result<std::vector<std::string>> ClipboardFiles() override {
    if (filesErr) return filesErr;
    return std::vector<std::string>{"/a", "/b c"};
  }
  Result<std::string> ClipboardImage() override { return std::string("\x89PNG", 4); }
  Err Notify(std::string_view, std::string_view, std::function<void()>) override { return nullptr; }
  Err OpenURL(std::string_view) override { return nullptr; }
  Err OpenPath(std::string_view p) override {
    // The path is noted before the result is returned, so failed calls are listed too.
    opened.emplace_back(p);
    return openErr;
  }
  Err Reveal(std::string_view) override { return nullptr; }
  Err OpenTerminal(const std::string&) override { return nullptr; }
  bool SystemPrefersDark() override { return dark; }
  std::string SystemLanguage() override { return "en-US"; }
  bool LaunchAtLogin() override { return login; }
  // A failure leaves the state as it was, so a test can tell a refused change from one that was
  // made.
  Err SetLaunchAtLogin(bool on) override {
    if (loginErr) return loginErr;
    login = on;
    return nullptr;
  }

  std::vector<std::vector<std::string>> copiedFiles;
  std::vector<std::string> opened;
  Err filesErr, openErr, loginErr;
  bool login = false;
  bool dark = false;  // the desktop's own scheme
};

// Adds a fake desktop to the core's fixture. The desktop is global to the process, so it is set
// for each test and removed again before the App is cleaned up.
class HostTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    platform::SetDesktop(desk);
  }
  void TearDown() override {
    platform::SetDesktop(nullptr);
    CoreTest::TearDown();
  }
  // The "settings.login" records as outcome/enabled pairs.
  std::vector<std::string> loginRecords() {
    // The records are walked directly, and so need the lock that has() would otherwise take.
    std::lock_guard lock(logs->mu);
    std::vector<std::string> out;
    for (const logging::Record& r : logs->recs) {
      if (r.msg != "settings.login") continue;
      std::string outcome;
      bool enabled = false, hasMs = false;
      for (const logging::Attr& at : r.attrs) {
        if (at.key == "outcome") outcome = std::get<std::string>(at.value);
        if (at.key == "enabled") enabled = std::get<bool>(at.value);
        // The duration itself varies, so only its presence and type are checked. A record without
        // it gains "/no-ms" and no longer equals the expected text; a complete one reads, for
        // example, "set/on".
        if (at.key == "ms") hasMs = std::holds_alternative<int64_t>(at.value);
      }
      out.push_back(outcome + (enabled ? "/on" : "/off") + (hasMs ? "" : "/no-ms"));
    }
    return out;
  }
  std::shared_ptr<fakeDesktop> desk = std::make_shared<fakeDesktop>();
};

TEST_F(HostTest, DesktopCallsPassThroughAndLoginChangesAreLogged) {
  App& a = make();
  a.ready(nullptr);
  ports::Host& h = *a.sessions()[0]->host;

  EXPECT_EQ(h.ClipboardText(), "clip text");
  EXPECT_EQ(h.ClipboardFiles(), (std::vector<std::string>{"/a", "/b c"}));
  EXPECT_EQ(h.ClipboardImage(), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  desk->filesErr = NewError("xclip: no files");
  // The host's method has no way to report an error, so a failed read of the clipboard appears as
  // an empty list.
  EXPECT_TRUE(h.ClipboardFiles().empty());

  // An empty list does not reach the desktop: only the second call is recorded.
  h.CopyFiles({});
  h.CopyFiles({"/x"});
  EXPECT_EQ(desk->copiedFiles, (std::vector<std::vector<std::string>>{{"/x"}}));

  EXPECT_OK(h.OpenPath("/some/file"));
  desk->openErr = NewError("xdg-open: exit status 4");
  Err err = h.OpenPath("/gone");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "xdg-open: exit status 4");
  EXPECT_EQ(desk->opened, (std::vector<std::string>{"/some/file", "/gone"}));

  EXPECT_FALSE(h.LaunchAtLogin());
  EXPECT_OK(h.SetLaunchAtLogin(true));
  EXPECT_TRUE(h.LaunchAtLogin());
  desk->loginErr = NewError("autostart folder is read-only");
  err = h.SetLaunchAtLogin(false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "autostart folder is read-only");
  EXPECT_TRUE(desk->login);
  // One record for each query and each change, in order. The last one carries the value that was
  // asked for, off, although the setting itself stayed on.
  EXPECT_EQ(loginRecords(), (std::vector<std::string>{"queried/off", "set/on", "queried/on", "failed/off"}));
}

// The theme setting decides each window's dark flag when the window opens
// and again whenever the setting changes; "system" (and any unknown value)
// asks the desktop.
TEST_F(HostTest, ThemeSettingReachesEveryWindowWhenItOpensAndWhenItChanges) {
  auto setTheme = [&](const char* theme) {
    ASSERT_OK(cfg->Update([theme](config::Settings& s) -> Err {
                   s.Theme = theme;
                   return nullptr;
                 })
                  .second);
  };
  auto darkFlags = [&] {
    std::vector<bool> out;
    for (const auto& s : app->sessions()) out.push_back(s->views->theme.Dark);
    return out;
  };
  // Stored before the App is made, so the first window has to open with it and not change later.
  setTheme("dark");
  App& a = make();
  a.ready(nullptr);
  ASSERT_EQ(a.sessions().size(), 1u);
  EXPECT_EQ(darkFlags(), std::vector<bool>{true}) << "the first window opens dark";
  ASSERT_NE(a.newSession("", false), nullptr);
  EXPECT_EQ(darkFlags(), (std::vector<bool>{true, true}));

  // The desktop's scheme counts only where the setting leaves it open: "light" stays light on a
  // dark desktop and "dark" stays dark on a light one. "Dark" with a capital is not a known value,
  // so it follows the desktop.
  struct row {
    const char* theme;
    bool desktopDark;
    bool dark;
  } rows[] = {{"light", true, false},  {"system", true, true}, {"dark", false, true},
              {"system", false, false}, {"light", true, false}, {"Dark", true, true}};
  for (const row& r : rows) {
    desk->dark = r.desktopDark;
    setTheme(r.theme);
    // Only the second window is refreshed, and both flags are checked.
    a.refreshSession(a.sessions()[1]);
    EXPECT_EQ(darkFlags(), (std::vector<bool>{r.dark, r.dark})) << r.theme << " on a desktop dark=" << r.desktopDark;
  }

  // Reset takes the host's path; a window opened afterwards starts with it.
  desk->dark = true;
  a.sessions()[0]->host->ApplyTheme("system");
  EXPECT_EQ(darkFlags(), (std::vector<bool>{true, true}));
  ASSERT_NE(a.newSession("", false), nullptr);
  EXPECT_EQ(darkFlags(), (std::vector<bool>{true, true, true}));
}

TEST_F(HostTest, AutonymsNameEachLanguageInItself) {
  App& a = make();
  a.ready(nullptr);
  ports::Host& h = *a.sessions()[0]->host;
  EXPECT_EQ(h.Autonym("en"), "English");
  EXPECT_EQ(h.Autonym("zh-Hans"), "中文（简体）");
  EXPECT_EQ(h.Autonym("de"), "Deutsch");
  for (const std::string& code : h.Languages()) EXPECT_NE(h.Autonym(code), "") << code;
}

// What a chooser answered; the answer comes on a later step of the loop.
struct coreTestAnswer {
  // Empty until an answer arrives. The outer optional tells whether there was one, and the Result
  // inside tells a path from an error.
  std::optional<Result<std::string>> got;
  views::PickedFunc take() {
    // The last answer is dropped first, so that waiting on got cannot be satisfied by an earlier
    // call. The callback points at this object, which must therefore outlive the dialog.
    got.reset();
    return [this](Result<std::string> r) { got = std::move(r); };
  }
};

// Without a chooser on the desktop the asking window shows its own prompt, and
// the prompt's answer reaches the caller; a chooser that reports itself absent
// falls through to the prompt the same way.
TEST_F(HostTest, FileDialogsWithoutChoosersAskInTheWindow) {
  tweak = [](App::deps& d) {
    d.plat.pickFolder = [](const ctx::Context&, const std::string&, void*) -> Result<std::string> {
      return apperr::New(kNoChooser, "dialog.folder", "no chooser here");
    };
  };
  App& a = make();
  a.ready(nullptr);
  auto s = a.sessions()[0];
  views::PathPrompt& prompt = s->views->pathPrompt;
  coreTestAnswer picked, saved, folder;

  // No chooser for files is set, so the prompt is open as soon as the call returns. The folder
  // chooser further down exists and has to report that it is absent first, which is why that part
  // needs pump().
  s->host->PickFile("Open", {"patch"}, picked.take());
  ASSERT_TRUE(prompt.pathPromptOpen);
  EXPECT_EQ(prompt.pathPromptReq.Kind, views::PathPromptKind::File);
  EXPECT_EQ(prompt.pathPromptReq.Extensions, std::vector<std::string>{"patch"});
  prompt.cancelPathPrompt();
  ASSERT_TRUE(picked.got);
  ASSERT_OK(*picked.got);
  EXPECT_EQ(**picked.got, "") << "a cancelled prompt answers as a cancelled chooser does";

  s->host->SaveFile("Save", "/tmp/a.txt", {}, saved.take());
  ASSERT_TRUE(prompt.pathPromptOpen);
  EXPECT_EQ(prompt.pathPromptReq.Kind, views::PathPromptKind::Save);
  // The prompt may show the path in a shorter form, so it is expanded before it is compared.
  EXPECT_EQ(views::expandPromptPath(prompt.pathPromptText, views::PathPrompt::promptHome(), "/"), "/tmp/a.txt");
  prompt.cancelPathPrompt();

  s->host->PickFolder("Folder", folder.take());
  ASSERT_TRUE(pump([&] { return prompt.pathPromptOpen; }));
  EXPECT_EQ(prompt.pathPromptReq.Title, "Folder");
  EXPECT_FALSE(folder.got) << "the absent chooser's error stays out of the answer";
  prompt.pathPromptText = dir.str();
  // The text was set directly, so the prompt is told of the edit as it would be after typing,
  // before the path is submitted.
  prompt.pathPromptEdited();
  prompt.submitPath();
  ASSERT_TRUE(pump([&] { return folder.got.has_value(); }));
  ASSERT_OK(*folder.got);
  EXPECT_EQ(**folder.got, dir.str());
}

TEST_F(HostTest, FileDialogsAreParentedToTheAskingWindowOrTheFocusedSettingsWindow) {
  std::mutex mu;  // the choosers run on background tasks
  std::vector<std::string> calls;
  std::vector<void*> parents;
  Err dialogErr;
  tweak = [&](App::deps& d) {
    d.plat.pickFile = [&](const ctx::Context&, const std::string& title, const std::vector<std::string>& ext,
                          void* parent) -> Result<std::string> {
      std::lock_guard lock(mu);
      // Each call is noted as one line, for example "open Patch patch diff", so that title,
      // default path and extensions can be compared in one go.
      std::string c = "open " + title;
      for (const auto& e : ext) c += " " + e;
      calls.push_back(c);
      parents.push_back(parent);
      if (dialogErr) return dialogErr;
      return std::string("/chosen/" + title);
    };
    d.plat.saveFile = [&](const ctx::Context&, const std::string& title, const std::string& def,
                          const std::vector<std::string>& ext, void* parent) -> Result<std::string> {
      std::lock_guard lock(mu);
      std::string c = "save " + title + " " + def;
      for (const auto& e : ext) c += " " + e;
      calls.push_back(c);
      parents.push_back(parent);
      // An empty path is how a chooser says that the user cancelled; it is not an error.
      return std::string();
    };
  };
  App& a = make();
  a.ready(nullptr);
  auto s1 = a.sessions()[0];
  auto s2 = a.newSession("", false);
  ASSERT_NE(s2, nullptr);
  coreTestAnswer answer;
  auto answered = [&] { return pump([&] { return answer.got.has_value(); }); };

  s2->host->PickFile("Patch", {"patch", "diff"}, answer.take());
  ASSERT_TRUE(answered());
  ASSERT_OK(*answer.got);
  EXPECT_EQ(**answer.got, "/chosen/Patch");
  s1->host->SaveFile("Export", "/home/u/out.zip", {}, answer.take());
  ASSERT_TRUE(answered());
  ASSERT_OK(*answer.got);
  EXPECT_EQ(**answer.got, "");

  // The settings window takes the dialog only while it has the focus.
  a.showSettingsFor(s1);
  auto settings = std::static_pointer_cast<fakeWindow>(a.settingsWindow());
  // The settings window is open but not focused, so the dialog belongs to the window that asked.
  // With the focus set just below, the same request goes to the settings window instead.
  settings->focusedNow = false;
  s2->host->PickFile("A", {}, answer.take());
  ASSERT_TRUE(answered());
  settings->focusedNow = true;
  s2->host->PickFile("B", {}, answer.take());
  ASSERT_TRUE(answered());
  settings->close();

  {
    // The chooser reads this variable on a background task, so it is changed under the same lock.
    std::lock_guard lock(mu);
    dialogErr = NewError("chooser crashed");
  }
  s1->host->PickFile("C", {}, answer.take());
  ASSERT_TRUE(answered());
  ASSERT_FALSE(answer.got->ok());
  // An error other than the absent chooser reaches the caller and does not open the prompt.
  EXPECT_EQ(answer.got->error().Text(), "chooser crashed");

  std::lock_guard lock(mu);
  EXPECT_EQ(calls, (std::vector<std::string>{"open Patch patch diff", "save Export /home/u/out.zip", "open A",
                                             "open B", "open C"}));
  EXPECT_EQ(parents, (std::vector<void*>{s2->window->native(), s1->window->native(), s2->window->native(),
                                         settings->native(), s1->window->native()}));
}

// The File menu's applies act in the active window: its chooser or its
// confirmation, not a notice that they are unavailable.
TEST_F(HostTest, FileMenuAppliesReachTheActiveWindow) {
  std::mutex mu;
  std::vector<std::string> titles;
  tweak = [&](App::deps& d) {
    d.plat.pickFile = [&](const ctx::Context&, const std::string& title, const std::vector<std::string>&,
                          void*) -> Result<std::string> {
      std::lock_guard lock(mu);
      titles.push_back(title);
      return std::string("/chosen/series.mbox");
    };
  };
  App& a = make();
  a.ready(nullptr);
  auto v = a.active()->views;
  // The window is given a repository by hand, because the apply actions need one to work on.
  v->shown().gitRepo.ID = v->shown().gitRepo.Root = dir.str();
  const menuList menu = a.menu();
  const menuItem* file = find(menu, "File");
  ASSERT_NE(file, nullptr);
  auto click = [&](const char* key) {
    const menuItem* m = find(file->submenu, views::msg::T(key));
    ASSERT_NE(m, nullptr) << key;
    m->click();
  };

  click("workbenchApplyMailbox");
  // The chooser runs on a background task, so the confirmation appears only after the loop has
  // been drained.
  ASSERT_TRUE(pump([&] { return v->confirmKindName() == "apply-mailbox"; }));
  EXPECT_EQ(v->patchActions.pendingMailboxPath, "/chosen/series.mbox");
  v->closeConfirm();
  click("workbenchApplyClipboardPatch");
  // The clipboard is read without a chooser, so the confirmation is already open when the click
  // returns.
  EXPECT_EQ(v->confirmKindName(), "apply-clipboard-patch");
  EXPECT_EQ(v->patchActions.pendingPatchText, "clip text");
  v->closeConfirm();
  click("workbenchApplyPatch");
  ASSERT_TRUE(pump([&] {
    std::lock_guard lock(mu);
    // Counts both choosers so far, the mailbox's and this one; the clipboard item must not have
    // opened any.
    return titles.size() == 2;
  }));
  std::lock_guard lock(mu);
  EXPECT_EQ(titles, (std::vector<std::string>{views::msg::T("workbenchApplyMailboxTitle"),
                                              views::msg::T("workbenchApplyPatchTitle")}));
  EXPECT_NE(v->errorCode, "not_configured");
}

// A chooser left open holds neither the interface nor a quit: the call returns
// while the dialog is up, and quitting ends the chooser (here a script whose
// own child keeps the output open) instead of waiting for the user.
TEST_F(HostTest, QuittingEndsAnOpenChooser) {
  testing::TempDir tools;
  const fs::path bin = tools.path() / "bin", marker = tools.path() / "chooser.pid";
  fs::create_directories(bin);
  // The script writes its process id to a second file and renames it, so the marker appears only
  // when its content is complete. It then sleeps for 600 seconds, far longer than the test waits,
  // so it cannot end in time by itself.
  testing::WriteFile(bin / "zenity", "#!/bin/sh\necho $$ > '" + marker.string() + ".new'\nmv '" + marker.string() +
                                         ".new' '" + marker.string() + "'\nsleep 600\necho /never/picked\n");
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  testing::ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
  // As in the program, whose signal thread alone takes SIGINT and SIGTERM: the
  // task threads started from here inherit the blocked signals.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  // Puts the old mask back on each way out of the test, including a failed assertion that returns
  // early.
  struct restoreMask {
    sigset_t mask;
    ~restoreMask() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  std::promise<Err> ended;
  tweak = [&](App::deps& d) {
    // Calls the real chooser code and reports through the promise when it ended and how, apart
    // from the answer given to the window.
    d.plat.pickFolder = [&](const ctx::Context& c, const std::string& title, void*) {
      auto r = pickFolderWithDesktop(title, c);
      ended.set_value(r.ok() ? Err() : r.error());
      return r;
    };
  };
  App& a = make();
  a.ready(nullptr);
  coreTestAnswer answer;
  a.sessions()[0]->host->PickFolder("Open", answer.take());
  ASSERT_TRUE(pump([&] { return fs::exists(marker); })) << "the chooser did not start";
  // The call has returned and the script is running, so an open dialog does not hold the interface
  // thread.
  EXPECT_FALSE(answer.got.has_value());

  a.quitRequested();
  auto done = ended.get_future();
  // The loop is not drained during this wait, so the chooser has to end through the quit alone and
  // without help from the interface thread.
  if (done.wait_for(120s) != std::future_status::ready) {
    ::kill(-std::stoi(testing::ReadFile(marker)), SIGKILL);  // let the test end
    FAIL() << "the chooser outlived the quit";
  }
  EXPECT_TRUE(ctx::IsCanceled(done.get()));
  // Runs a completion that may still be queued, so that the next check would notice an answer
  // given to the closed window.
  loop->drain();
  EXPECT_FALSE(answer.got.has_value()) << "a window that closed got an answer";
}

TEST(DesktopChoosers, TitleFilterAndDefaultPathReachTheChooser) {
  testing::TempDir dir;
  const fs::path bin = dir.path() / "bin", argsFile = dir.path() / "args";
  fs::create_directories(bin);
  // This chooser writes its arguments to a file, one on each line, and then prints a fixed path,
  // or exits with status 1 when it is told to act as cancelled.
  testing::WriteFile(bin / "zenity",
                     "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FQ_CHOOSER_ARGS\"\n"
                     "[ -n \"$FQ_CHOOSER_CANCEL\" ] && exit 1\necho /picked/file.txt\n");
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  // PATH may be unset, and a string must not be built from a null pointer.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("FQ_CHOOSER_ARGS", argsFile.c_str(), 1);
  auto args = [&] { return testing::ReadFile(argsFile); };

  // The extensions are given in three spellings, and each ends up as the same kind of pattern:
  // "patch", ".diff" and "*.txt" become "*.patch", "*.diff" and "*.txt".
  auto picked = pickFileWithDesktop("Choose a patch", {"patch", ".diff", "*.txt"});
  ASSERT_OK(picked);
  EXPECT_EQ(*picked, "/picked/file.txt");
  EXPECT_EQ(args(), "--file-selection\n--title=Choose a patch\n--file-filter=Files | *.patch *.diff *.txt\n");

  auto saved = saveFileWithDesktop("Export", "/home/u/out.zip", {});
  ASSERT_OK(saved);
  // An empty list of extensions adds no filter at all, and the default path is passed on as the
  // file name.
  EXPECT_EQ(args(), "--file-selection\n--save\n--confirm-overwrite\n--title=Export\n--filename=/home/u/out.zip\n");

  ::setenv("FQ_CHOOSER_CANCEL", "1", 1);
  // The chooser's exit status 1 becomes an empty path, not an error.
  auto cancelled = pickFileWithDesktop("Open", {});
  ASSERT_OK(cancelled);
  EXPECT_EQ(*cancelled, "");
  ::unsetenv("FQ_CHOOSER_CANCEL");

  ::setenv("PATH", (dir.path() / "empty").c_str(), 1);
  // With no chooser on PATH the result is an error, which lets the caller tell this case from a
  // cancelled dialog.
  auto missing = saveFileWithDesktop("Export", "", {"zip"});
  EXPECT_FALSE(missing.ok());
  ::setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace fq::app

namespace fq::app {
namespace {

TEST(StartArguments, RepoPathIsAbsoluteAndSkipsOptionsAndLinks) {
  testing::TempDir d;
  std::filesystem::create_directories(d.path() / "repo/sub");
  testing::WriteFile(d.path() / "repo/sub/f.txt", "x");
  const std::string cwd = d.str();
  // The option and the link are skipped, and the first argument left is joined to the working
  // folder.
  EXPECT_EQ(repoPathArgument({"--flag", "fernquill://home", "repo"}, cwd, {}), cwd + "/repo");
  EXPECT_EQ(repoPathArgument({"repo/sub/f.txt"}, cwd, {}), cwd + "/repo/sub") << "a file stands for its folder";
  // A path that is already absolute does not use the working folder; only its closing slash is
  // dropped.
  EXPECT_EQ(repoPathArgument({"/abs/path/"}, cwd, {}), "/abs/path");
  // With nothing but options and links the answer is empty, meaning that no folder was asked for.
  EXPECT_EQ(repoPathArgument({"-x", "fernquill://settings"}, cwd, {}), "");
}

// The clipboard is written off the calling thread; of the writes that wait
// behind one in progress only the newest is made, and a write still waiting
// when the writer ends is made before it goes.
TEST(ClipboardWriter, TheNewestWaitingWriteIsMadeOffTheCallerAndNoneIsLostAtTheEnd) {
  std::mutex mu;
  std::vector<int> made;
  std::set<std::thread::id> threads;
  auto record = [&](int n) {
    std::lock_guard lock(mu);
    made.push_back(n);
    threads.insert(std::this_thread::get_id());
  };
  std::promise<void> started, release;
  // Can be copied into the write, which then waits on it until the test lets it go on.
  std::shared_future<void> gate = release.get_future().share();
  {
    clipboardWriter w;
    w.post([&, gate] {
      started.set_value();
      gate.wait();
      record(1);
    });
    // The first write must already be running before the others are posted, or one of them could
    // take its place in the queue.
    started.get_future().wait();
    w.post([&] { record(2); });
    w.post([&] { record(3); });
    // Has to come before the scope ends: the writer finishes its work when it is destroyed and
    // would otherwise wait for the gate forever.
    release.set_value();
  }
  // Write 2 was still waiting when 3 arrived and was replaced by it. Write 3 is made before the
  // destructor returns, so the list is complete and can be read here without the lock.
  EXPECT_EQ(made, (std::vector<int>{1, 3}));
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// A write the caller waits for comes after the one in progress and has been
// made when the wait returns.
TEST(ClipboardWriter, AWaitedWriteFollowsTheOneInProgress) {
  std::mutex mu;
  std::vector<int> made;
  clipboardWriter w;
  w.post([&] {
    // Keeps the first write in progress long enough for the second to arrive behind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mu);
    made.push_back(1);
  });
  w.postAndWait([&] {
    std::lock_guard lock(mu);
    made.push_back(2);
  });
  std::lock_guard lock(mu);
  // Only the last entry is compared, because a first write that had not yet started could be
  // replaced by the second. What has to hold in either case is that 2 is there when the wait
  // returns and that nothing comes after it.
  EXPECT_EQ(made.back(), 2);
}

}  // namespace
}  // namespace fq::app
