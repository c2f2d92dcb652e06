// Tests of the desktop services: link checks, missing helpers, the autostart
// entry and, under an X display, the clipboard.
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "platform/tool.h"
#include "testing/testing.h"

namespace fq::platform {
namespace {

namespace fs = std::filesystem;
using fq::testing::ReadFile;
using fq::testing::TempDir;

using fq::testing::ScopedEnv;

// Records what reaches the desktop.
class RecordingDesktop final : public Desktop {
 public:
  // Each action that reaches this desktop adds one entry, so a test can check what was passed on
  // and also that nothing was.
  std::vector<std::string> calls;
  bool dark = false;

  Err Copy(std::string_view t) override { return note("copy " + std::string(t)); }
  Err CopyFiles(const std::vector<std::string>& p) override { return note("files " + std::to_string(p.size())); }
  Err CopyPNG(std::string_view png) override { return note("png " + std::to_string(png.size())); }
  // The clipboard reads fail on purpose, which shows whether the free functions turn an error into
  // an empty value.
  Result<std::string> ClipboardText() override { return NewError("empty"); }
  Result<std::vector<std::string>> ClipboardFiles() override { return NewError("empty"); }
  Result<std::string> ClipboardImage() override { return NewError("empty"); }
  Err Notify(std::string_view t, std::string_view, std::function<void()>) override {
    return note("notify " + std::string(t));
  }
  Err OpenURL(std::string_view l) override { return note("url " + std::string(l)); }
  Err OpenPath(std::string_view p) override { return note("path " + std::string(p)); }
  Err Reveal(std::string_view p) override { return note("reveal " + std::string(p)); }
  Err OpenTerminal(const std::string& f) override { return note("terminal " + f); }
  bool SystemPrefersDark() override { return dark; }
  std::string SystemLanguage() override { return "en"; }
  bool LaunchAtLogin() override { return false; }
  Err SetLaunchAtLogin(bool) override { return nullptr; }

 private:
  Err note(std::string s) {
    calls.push_back(std::move(s));
    return nullptr;
  }
};

// Installs a desktop for the length of a scope. The destructor sets null and does not restore an
// earlier desktop, so the next CurrentDesktop call creates the Linux one.
class WithDesktop {
 public:
  explicit WithDesktop(std::shared_ptr<Desktop> d) { SetDesktop(std::move(d)); }
  ~WithDesktop() { SetDesktop(nullptr); }
};

TEST(Desktop, CallsCheckTheirArgumentsBeforeTheDesktop) {
  auto rec = std::make_shared<RecordingDesktop>();
  WithDesktop use(rec);

  struct Link {
    const char* link;
    bool ok;
  } links[] = {{"https://example.com/x", true}, {"HTTP://example.com", true}, {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},  {"", false},                  {"ftp://example.com", false},
               {"httpx://example.com", false}};
  for (const auto& l : links) EXPECT_EQ(OpenURL(l.link).ok(), l.ok) << l.link;
  // The accepted links arrive in order and unchanged, upper case included; the five refused ones
  // leave no entry.
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"url https://example.com/x", "url HTTP://example.com"}));

  rec->calls.clear();
  Err err = OpenTerminal("");
  EXPECT_EQ(err.Text(), "terminal directory is empty");
  EXPECT_TRUE(rec->calls.empty()) << "nothing is started";

  CopyFiles({});
  // The text cannot be converted to PNG, so CopyPNG is not reached.
  CopyImage("not an image");
  EXPECT_TRUE(rec->calls.empty());
  EXPECT_TRUE(ClipboardFiles().empty());

  ApplyTheme("dark");
  EXPECT_TRUE(ShouldUseDarkColors());
  ApplyTheme("light");
  // With the desktop preferring dark, a false result can only come from the forced light scheme.
  rec->dark = true;
  EXPECT_FALSE(ShouldUseDarkColors());
  ApplyTheme("system");
  EXPECT_TRUE(ShouldUseDarkColors());
  ApplyTheme("Dark");  // unknown: follows the system
  // The theme is process-wide, so ending in the system setting also leaves the starting value for
  // later tests.
  rec->dark = false;
  EXPECT_FALSE(ShouldUseDarkColors());
}

TEST(Desktop, MissingHelpersFailWithTheirNames) {
  ScopedEnv path("PATH", "/nonexistent-bin");
  // The display and bus variables are filled in so that the missing tools are the cause of the
  // failures below.
  ScopedEnv display("DISPLAY", ":99");
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  auto d = NewLinuxDesktop();
  EXPECT_EQ(d->Notify("t", "b", nullptr).Text(), kNotificationsUnavailable);
  EXPECT_EQ(d->Copy("x").Text(), "xclip is not installed (not found in PATH)");
  EXPECT_EQ(d->ClipboardText().error().Text(), "xclip is not installed (not found in PATH)");
  EXPECT_EQ(d->OpenURL("https://example.com").Text(), "xdg-open is not installed (not found in PATH)");
  EXPECT_EQ(d->OpenTerminal("/tmp").Text(),
            "x-terminal-emulator is not installed (no terminal emulator found in PATH)");
}

TEST(Desktop, LanguageComesFromTheLocale) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lang;
    std::string want;
  } cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", "zh-CN"},
      {"zh_TW:en", nullptr, "en_US.UTF-8", "zh-TW"},
      {nullptr, "C", "en_GB.UTF-8@euro", "en-GB"},
      {nullptr, nullptr, "POSIX", ""},
  };
  // The rows cover a plain LANG, the first LANGUAGE entry winning over LANG, a "C" in LC_ALL that
  // is passed over, and "POSIX" alone, which gives no language.
  auto d = NewLinuxDesktop();
  for (const auto& c : cases) {
    // LC_MESSAGES is overridden too, because SystemLanguage would read it before LANG.
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lcAll), m("LC_MESSAGES", nullptr), l("LANG", c.lang);
    EXPECT_EQ(d->SystemLanguage(), c.want) << c.lang;
  }
}

TEST(Desktop, LaunchAtLoginWritesAnAutostartEntry) {
  TempDir tmp;
  // Moves configHome into the temporary folder, so the test does not touch the user's own
  // autostart entries.
  ScopedEnv cfg("XDG_CONFIG_HOME", tmp.str().c_str());
  auto d = NewLinuxDesktop();
  EXPECT_FALSE(d->LaunchAtLogin());
  ASSERT_OK(d->SetLaunchAtLogin(true));
  const fs::path entry = tmp / "autostart/fernquill.desktop";
  ASSERT_TRUE(fs::exists(entry));
  std::string text = ReadFile(entry);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Fernquill\nExec=\""), std::string::npos) << text;
  // The program path comes from /proc/self/exe, which here is the test binary; the match includes
  // the closing quote and the line end.
  EXPECT_NE(text.find("fq_platform_tests\"\n"), std::string::npos) << text;
  EXPECT_TRUE(d->LaunchAtLogin());
  ASSERT_OK(d->SetLaunchAtLogin(false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(d->LaunchAtLogin());
  // Removing an entry that no longer exists has to succeed.
  EXPECT_OK(d->SetLaunchAtLogin(false));
}

// Stand-in helpers that record their arguments and working folder.
class FakeTools {
 public:
  FakeTools()
      : path_("PATH", tmp_.str().c_str()),
        out_("FQ_FAKE_OUT", (tmp_ / "out").c_str()),
        done_("FQ_FAKE_DONE", (tmp_ / "done").c_str()) {}
  // The scripts run with PATH reduced to the temporary folder, so a body can use shell builtins
  // such as echo, printf and pwd but no ordinary external command by name.
  void Add(const std::string& name, const std::string& body) {
    fq::testing::WriteFile(tmp_ / name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(tmp_ / name, fs::perms::owner_all);
  }
  // Waits for the helper's record, which detached helpers write a little later.
  std::string Output() {
    // Waits at most 200 * 10 ms, about two seconds of sleeping. After that the empty string makes
    // the caller's comparison fail instead of hanging the test.
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done() ? ReadFile(tmp_ / "out") : std::string();
  }
  std::string dir() const { return tmp_.str(); }

 private:
  // The scripts create this file after their record is complete, so Output does not read a
  // half-written one.
  bool done() const { return fs::exists(tmp_ / "done"); }
  // Has to stay declared before the ScopedEnv members, whose initialisers use its path; members
  // are initialised in declaration order.
  TempDir tmp_;
  ScopedEnv path_;
  ScopedEnv out_;
  ScopedEnv done_;
};

// Writing one argument per line makes the boundaries visible: an argument split at a space would
// show up as two lines. The done file is created last, as the signal for Output.
constexpr const char* kRecordArgs = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FQ_FAKE_OUT\"; : > \"$FQ_FAKE_DONE\"";

TEST(Desktop, HelpersGetArgumentListsAndFolders) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  auto d = NewLinuxDesktop();
  {
    FakeTools tools;
    // The echo plays the user's click, since notify-send prints the name of the chosen action.
    tools.Add("notify-send", std::string(kRecordArgs) + "; echo default");
    std::promise<void> clicked;
    ASSERT_OK(d->Notify("-t $(x)", "body", [&] { clicked.set_value(); }));
    // The handler runs on the desktop's waiting thread, so the test waits for it; the 60 seconds
    // are only an upper limit.
    EXPECT_EQ(clicked.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The title comes through literally, neither read as an option nor expanded by a shell.
    EXPECT_EQ(tools.Output(), "--app-name=Fernquill\n--action=default=Open\n--\n-t $(x)\nbody\n");
  }
  {
    FakeTools tools;
    tools.Add("notify-send", "echo 'no daemon' >&2; exit 1");
    // Without a handler Notify waits for the exit status, which is why the stderr text can be
    // returned here.
    EXPECT_EQ(d->Notify("t", "b", nullptr).Text(), "notify-send: no daemon");
  }
  {
    FakeTools tools;
    tools.Add("xdg-open", kRecordArgs);
    ASSERT_OK(d->OpenPath("-rf"));
    EXPECT_EQ(tools.Output(), "./-rf\n");
  }
  {
    // The folder is only the terminal's working folder, never an argument.
    FakeTools tools;
    // Records the working folder and then the number of arguments, which must be 0.
    tools.Add("x-terminal-emulator", "pwd > \"$FQ_FAKE_OUT\"; echo \"$#\" >> \"$FQ_FAKE_OUT\"; : > \"$FQ_FAKE_DONE\"");
    TempDir folder;
    fs::create_directories(folder / "odd; name $(x)");
    ASSERT_OK(d->OpenTerminal((folder / "odd; name $(x)").string()));
    EXPECT_EQ(tools.Output(), (folder / "odd; name $(x)").string() + "\n0\n");
  }
}

// Appends because the image writer may deliver its output in several pieces.
void appendBytes(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

TEST(Desktop, ClipboardRoundTripsUnderX) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0' || LookPath("xclip").empty())
    GTEST_SKIP() << "needs an X display and xclip; scripts/run-tests.sh provides both";
  auto d = NewLinuxDesktop();
  ASSERT_OK(d->Copy("hello \xe4\xb8\x96\xe7\x95\x8c"));
  // Reading straight after the copy relies on xclipIn having waited until the new contents are
  // served.
  auto text = d->ClipboardText();
  ASSERT_OK(text);
  EXPECT_EQ(*text, "hello \xe4\xb8\x96\xe7\x95\x8c");

  // The space and the percent sign both need escaping, so this checks percentEncodePath and
  // pathFromFileURI against each other.
  ASSERT_OK(d->CopyFiles({"/tmp/a b.txt", "/tmp/c%d"}));
  auto files = d->ClipboardFiles();
  ASSERT_OK(files);
  EXPECT_EQ(*files, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/c%d"}));

  // Two by two pixels of three colour bytes each, 12 bytes in all.
  unsigned char rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::string jpeg;
  ASSERT_NE(stbi_write_jpg_to_func(appendBytes, &jpeg, 2, 2, 3, rgb, 90), 0);
  // From here on the free functions use the same Linux desktop.
  WithDesktop use(d);
  CopyImage(jpeg);
  std::string png = ClipboardImage();
  // These eight bytes are the PNG signature, so the JPEG was converted on its way to the
  // clipboard.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  CopyImage("no image at all");
  EXPECT_EQ(ClipboardImage(), png) << "a failed conversion leaves the clipboard alone";
}

}  // namespace
}  // namespace fq::platform
