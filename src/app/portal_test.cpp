// Tests for the file chooser portal against a private bus, with and without a
// stand-in portal that answers from a table.
#include "app/portal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/busobject_test.h"
#include "testing/testing.h"

namespace fq::app {
namespace {

// What the stand-in portal answers and what it was asked.
struct portalScript {
  // When false, the caller still gets its request handle but no Response signal ever follows, so
  // only the caller's side can end the wait.
  bool respond = true;
  // The portal's response code: 0 is success, 1 is cancelled by the user, 2 is ended some other
  // way.
  guint32 code = 0;
  // When empty, the answer has no "uris" entry at all, rather than an empty list.
  std::string uri;
};
// An option the request did not carry leaves its field empty or false.
struct portalAsked {
  std::string method, title, currentName, currentFolder, filters;
  bool directory = false;
};

// A portal that answers every request with its script, served from its own thread.
class fakePortal {
 public:
  explicit fakePortal(portalScript script) : script_(std::move(script)) {}
  bool ok() const { return bus_.ok(); }
  // Returns a copy under the lock, since the bus thread writes the record.
  portalAsked asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  // Handles both methods on the serving thread: records the request, replies with its handle, then
  // signals the scripted answer on that handle.
  static void call(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                   GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<fakePortal*>(data);
    const gchar* title = nullptr;
    GVariant* opts = nullptr;
    // The first string, the parent window, is skipped. The title is borrowed from params, while
    // opts is a reference of its own and is released below.
    g_variant_get(params, "(&s&s@a{sv})", nullptr, &title, &opts);
    portalAsked a;
    a.method = method;
    a.title = title;
    const gchar* token = "t";
    g_variant_lookup(opts, "handle_token", "&s", &token);
    gboolean dir = FALSE;
    if (g_variant_lookup(opts, "directory", "b", &dir)) a.directory = dir;
    const gchar* name = nullptr;
    if (g_variant_lookup(opts, "current_name", "&s", &name)) a.currentName = name;
    const gchar* folder = nullptr;
    // The folder travels as a byte string, not as text, because a path need not be valid UTF-8.
    if (g_variant_lookup(opts, "current_folder", "^&ay", &folder)) a.currentFolder = folder;
    if (GVariant* f = g_variant_lookup_value(opts, "filters", nullptr)) {
      // Printed without type annotations, so that a case can state the whole nested value as one
      // string.
      gchar* text = g_variant_print(f, FALSE);
      a.filters = text;
      g_free(text);
      g_variant_unref(f);
    }
    g_variant_unref(opts);
    {
      // Stored before the reply goes out, so a caller that has its answer finds the record
      // complete.
      std::lock_guard lock(self->mu_);
      self->asked_ = a;
    }
    // The handle follows the portal's convention, by which a caller can work out the path before
    // it calls: sender ":1.42" loses its colon and becomes "1_42", and with token "t" the path
    // ends in "/request/1_42/t".
    std::string s = sender + 1;
    for (char& ch : s)
      if (ch == '.') ch = '_';
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + s + "/" + token;
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", handle.c_str()));
    if (!self->script_.respond) return;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (!self->script_.uri.empty()) {
      const gchar* uris[] = {self->script_.uri.c_str(), nullptr};
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
    }
    // Sent to the caller alone, on the path just returned. Building the value also consumes the
    // results builder.
    g_dbus_connection_emit_signal(conn, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", self->script_.code, &results), nullptr);
  }

  // Set by the constructor and only read afterwards, so the serving thread needs no lock for it.
  portalScript script_;
  std::mutex mu_;
  portalAsked asked_;
  // Last, so that it is served once the rest exists and stopped before it goes.
  fakeBusObject bus_{R"(<node><interface name="org.freedesktop.portal.FileChooser">
        <method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
        <method name="SaveFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
        </interface></node>)",
                     "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Desktop", &fakePortal::call, this};
};

class Portal : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  std::string address() const { return g_test_dbus_get_bus_address(bus_); }
  GTestDBus* bus_ = nullptr;
};

// Covers a bus without a portal and an address where no bus listens: both must give kNoChooser, so
// that the next chooser is tried.
TEST_F(Portal, AbsentPortalFallsThroughAtOnce) {
  portalRequest req;
  req.title = "Open";
  const auto start = std::chrono::steady_clock::now();
  Result<std::string> r = askPortal(req, ctx::Background(), address());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(apperr::Is(r.error(), kNoChooser));
  // Far below GDBus's default call timeout of 25 seconds, so waiting for one would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  Result<std::string> noBus = askPortal(req, ctx::Background(), "unix:path=/nonexistent/bus");
  ASSERT_FALSE(noBus.ok());
  EXPECT_TRUE(apperr::Is(noBus.error(), kNoChooser));
}

TEST_F(Portal, AsksWithTheRequestsOptionsAndReadsTheAnswer) {
  struct Case {
    const char* name;
    portalRequest req;
    portalScript script;
    std::string want;       // the path; "!code" for an error of that code
    portalAsked wantAsked;  // filters compared when given
  } cases[] = {
      {"folder", {portalRequest::Folder, "Open Repository", "", "", {}}, {true, 0, "file:///srv/my%20repo"},
       "/srv/my repo", {"OpenFile", "Open Repository", "", "", "", true}},
      {"file with a filter", {portalRequest::File, "Patch", "", "", {"patch", ".diff"}},
       {true, 0, "file:///tmp/a.patch"}, "/tmp/a.patch",
       {"OpenFile", "Patch", "", "", "[('Files', [(0, '*.patch'), (0, '*.diff')])]", false}},
      {"save", {portalRequest::Save, "Export", "notes.json", "/home/u/docs", {}}, {true, 0, "file:///home/u/n.json"},
       "/home/u/n.json", {"SaveFile", "Export", "notes.json", "/home/u/docs", "", false}},
      {"cancelled", {portalRequest::Folder, "Open", "", "", {}}, {true, 1, ""}, "", {"OpenFile", "Open", "", "", "", true}},
      {"failed", {portalRequest::File, "Open", "", "", {}}, {true, 2, ""}, "!dialog", {"OpenFile", "Open", "", "", "", false}},
      {"not local", {portalRequest::File, "Open", "", "", {}}, {true, 0, "https://example.com/x"}, "!dialog",
       {"OpenFile", "Open", "", "", "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakePortal portal(c.script);
    ASSERT_TRUE(portal.ok());
    Result<std::string> r = askPortal(c.req, ctx::Background(), address());
    // "!dialog" expects an error whose code is "dialog". A cancelled dialog is no error: it wants
    // an empty path and takes the other branch.
    if (c.want.rfind("!", 0) == 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(apperr::CodeOf(r.error()), c.want.substr(1));
    } else {
      ASSERT_OK(r);
      EXPECT_EQ(*r, c.want);
    }
    const portalAsked a = portal.asked();
    EXPECT_EQ(a.method, c.wantAsked.method);
    EXPECT_EQ(a.title, c.wantAsked.title);
    EXPECT_EQ(a.directory, c.wantAsked.directory);
    EXPECT_EQ(a.currentName, c.wantAsked.currentName);
    EXPECT_EQ(a.currentFolder, c.wantAsked.currentFolder);
    // Checked for every case: an empty expectation means that no filters option arrived.
    EXPECT_EQ(a.filters, c.wantAsked.filters);
  }
}

TEST_F(Portal, EndingTheContextEndsTheWait) {
  // This portal never answers, so the cancel is what has to end the wait.
  fakePortal portal({false, 0, ""});
  ASSERT_TRUE(portal.ok());
  ctx::Context c = ctx::WithCancel(ctx::Background());
  std::thread cancel([c] {
    // Leaves time for the request to reach the portal; the last check relies on that.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.Cancel();
  });
  portalRequest req;
  Result<std::string> r = askPortal(req, c, address());
  // Joined before the assertions, because a failing ASSERT returns at once and destroying a thread
  // that is still joinable terminates the process.
  cancel.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(ctx::IsContextError(r.error()));
  EXPECT_EQ(portal.asked().method, "OpenFile") << "the dialog was up when the wait ended";
}

}  // namespace
}  // namespace fq::app
