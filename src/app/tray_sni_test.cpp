// Tests for the status notifier tray against a private bus with a stand-in watcher.
#include "app/tray_sni.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "app/busobject_test.h"
#include "testing/testing.h"

namespace fq::app {
namespace {

menuItem entry(std::string label, std::function<void()> click = nullptr) { return item(std::move(label), std::move(click)); }

// A watcher that accepts every item and remembers who registered, served from its own thread.
class fakeWatcher {
 public:
  bool ok() const { return bus_.ok(); }

  // The service name of the first registered item, waiting briefly for it.
  std::string registered() {
    std::unique_lock lock(mu_);
    // The predicate is checked before sleeping, so a registration that arrived earlier is not
    // missed. After five seconds without one, the result is an empty string, which the tests
    // assert against.
    cv_.wait_for(lock, std::chrono::seconds(5), [this] { return !items_.empty(); });
    return items_.empty() ? "" : items_.front();
  }

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                   GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<fakeWatcher*>(data);
    const gchar* service = nullptr;
    // "&s" borrows the text from params, so there is nothing to free; the deque stores its own
    // copy.
    g_variant_get(params, "(&s)", &service);
    {
      std::lock_guard lock(self->mu_);
      self->items_.push_back(service);
    }
    self->cv_.notify_all();
    g_dbus_method_invocation_return_value(inv, nullptr);
  }

  // Guards items_, which the serving thread fills while the test thread waits in registered().
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> items_;
  // Last, so that it is served once the rest exists and stopped before it goes.
  fakeBusObject bus_{R"(<node><interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
        </interface></node>)",
                     "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", &fakeWatcher::call, this};
};

// Stands in for the interface thread: steps wait here until the test runs them.
struct stepQueue {
  std::mutex mu;
  std::deque<std::function<void()>> steps;
  // The function captures this, so the queue has to outlive the tray holding it. The tests declare
  // the queue first, which destroys it last.
  trayPoster poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mu);
      steps.push_back(std::move(fn));
    };
  }
  // Takes the whole batch under the lock but runs it unlocked, so a step that posts again does not
  // deadlock. Such a step waits for the next drain and is not in the returned count.
  int drain() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mu);
      now.swap(steps);
    }
    for (auto& fn : now) fn();
    return static_cast<int>(now.size());
  }
};

class TraySni : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Also points DBUS_SESSION_BUS_ADDRESS at the new daemon, so code that asks for the session
    // bus reaches this one.
    g_test_dbus_up(bus_);
    client_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    // Still null when connecting failed: the assertion ends SetUp, but TearDown runs all the same.
    if (client_) {
      g_dbus_connection_close_sync(client_, nullptr, nullptr);
      g_object_unref(client_);
    }
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Calls a method on the tray and returns its reply (nullptr on a bus error, with the text in err).
  GVariant* call(const std::string& service, const char* path, const char* iface, const char* method,
                 GVariant* args, std::string* err = nullptr) {
    GError* gerr = nullptr;
    // Consumes args when it is floating, as fresh g_variant_new values are, so callers free only
    // the reply.
    GVariant* reply = g_dbus_connection_call_sync(client_, service.c_str(), path, iface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &gerr);
    if (!reply && gerr) {
      if (err) *err = gerr->message;
      g_error_free(gerr);
    }
    return reply;
  }

  // Labels at or below parent in menu order. A depth of -1 means the whole tree and 1 the direct
  // children; a bus error gives an empty list.
  std::vector<std::string> layoutLabels(const std::string& service, int parent, int depth) {
    GVariant* reply = call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", parent, depth, g_variant_new_strv(nullptr, 0)));
    std::vector<std::string> labels;
    if (!reply) return labels;
    // Child 0 of the reply is the layout revision, child 1 the root node.
    GVariant* root = g_variant_get_child_value(reply, 1);
    collect(root, labels);
    g_variant_unref(root);
    g_variant_unref(reply);
    return labels;
  }

  // Visits a node before its children; each node is a tuple of id, properties and children. The
  // root adds nothing unless it carries a label or type.
  static void collect(GVariant* node, std::vector<std::string>& out) {
    GVariant* props = g_variant_get_child_value(node, 1);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    // The strings point into props, so they are copied before it is released.
    if (g_variant_lookup(props, "label", "&s", &label)) out.push_back(label);
    if (g_variant_lookup(props, "type", "&s", &type)) out.push_back(std::string("<") + type + ">");
    g_variant_unref(props);
    GVariant* kids = g_variant_get_child_value(node, 2);
    for (gsize i = 0; i < g_variant_n_children(kids); ++i) {
      GVariant* boxed = g_variant_get_child_value(kids, i);
      // Children are an array of variants, so each must be unwrapped before it can be read as a
      // node.
      GVariant* child = g_variant_get_variant(boxed);
      collect(child, out);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(kids);
  }

  // Finds the id of the entry with this label in the full layout, -1 when absent.
  int entryId(const std::string& service, const std::string& label) {
    GVariant* reply = call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return -1;
    GVariant* root = g_variant_get_child_value(reply, 1);
    int id = find(root, label);
    g_variant_unref(root);
    g_variant_unref(reply);
    return id;
  }

  // Depth-first, and the first match wins. The label must be spelled as sent on the bus, for
  // example "Deep__item" rather than "Deep_item".
  static int find(GVariant* node, const std::string& label) {
    gint32 id = 0;
    g_variant_get_child(node, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(node, 1);
    const gchar* l = nullptr;
    const bool hit = g_variant_lookup(props, "label", "&s", &l) && label == l;
    g_variant_unref(props);
    if (hit) return id;
    GVariant* kids = g_variant_get_child_value(node, 2);
    int found = -1;
    for (gsize i = 0; i < g_variant_n_children(kids) && found < 0; ++i) {
      GVariant* boxed = g_variant_get_child_value(kids, i);
      GVariant* child = g_variant_get_variant(boxed);
      found = find(child, label);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(kids);
    return found;
  }

  // True means the tray replied, not that an action ran: an unknown id also counts as success.
  bool clickEntry(const std::string& service, int id) {
    GVariant* reply = call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  GTestDBus* bus_ = nullptr;
  GDBusConnection* client_ = nullptr;
};

TEST_F(TraySni, FailsWithoutWatcher) {
  stepQueue q;
  // The bus is up but nobody owns the watcher name, so the missing watcher is what fails here.
  auto tray = createSniTray({entry("Open")}, "Fernquill", [] {}, q.poster());
  ASSERT_FALSE(tray.ok());
  EXPECT_NE(tray.error().Text().find("no status notifier watcher"), std::string::npos) << tray.error().Text();
}

TEST_F(TraySni, RegistersAndRunsClicksThroughThePoster) {
  // Has to be on the bus before createSniTray, which fails without a watcher.
  fakeWatcher watcher;
  ASSERT_TRUE(watcher.ok());
  stepQueue q;
  int clicks = 0, opened = 0, quits = 0, nested = 0;
  menuList menu = {
      entry("Open", [&] { ++opened; }),
      separator(),
      submenu("More", {entry("Deep_item", [&] { ++nested; })}),
      entry("Quit", [&] { ++quits; }),
  };
  auto tray = createSniTray(menu, "Fernquill", [&] { ++clicks; }, q.poster());
  ASSERT_TRUE(tray.ok()) << tray.error().Text();
  const std::string service = watcher.registered();
  ASSERT_FALSE(service.empty());

  GVariant* reply = call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 0, 0));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  EXPECT_EQ(clicks, 0) << "the click must wait for the interface thread";
  EXPECT_EQ(q.drain(), 1);
  EXPECT_EQ(clicks, 1);

  // Underscores are doubled so the desktop does not read them as mnemonics.
  EXPECT_EQ(layoutLabels(service, 0, -1),
            (std::vector<std::string>{"Open", "<separator>", "More", "Deep__item", "Quit"}));
  // Depth 1 keeps the submenu's own entry but drops what is inside it.
  EXPECT_EQ(layoutLabels(service, 0, 1), (std::vector<std::string>{"Open", "<separator>", "More", "Quit"}));

  const int quitId = entryId(service, "Quit"), deepId = entryId(service, "Deep__item");
  // Zero is the root's id and -1 means not found, so a real entry must be above both.
  ASSERT_GT(quitId, 0);
  ASSERT_GT(deepId, 0);
  EXPECT_TRUE(clickEntry(service, quitId));
  EXPECT_TRUE(clickEntry(service, deepId));
  EXPECT_TRUE(clickEntry(service, 999));  // a stale id from an older layout is ignored
  // Three events were sent, but the one for id 999 queued nothing.
  EXPECT_EQ(q.drain(), 2);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(opened, 0);

  std::string err;
  // Unlike a click on an unknown id, asking for the layout below one is an error.
  EXPECT_EQ(call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                 g_variant_new("(ii@as)", 42, -1, g_variant_new_strv(nullptr, 0)), &err),
            nullptr);
  EXPECT_NE(err.find("no menu entry"), std::string::npos) << err;
}

TEST_F(TraySni, SetMenuReplacesTheLayoutAndAnnouncesIt) {
  fakeWatcher watcher;
  ASSERT_TRUE(watcher.ok());
  stepQueue q;
  int oldRuns = 0, newRuns = 0;
  auto tray = createSniTray({entry("Old", [&] { ++oldRuns; })}, "Fernquill", [] {}, q.poster());
  ASSERT_TRUE(tray.ok()) << tray.error().Text();
  const std::string service = watcher.registered();
  ASSERT_FALSE(service.empty());

  std::mutex mu;
  std::condition_variable cv;
  // Stays 0 until a signal arrives.
  guint32 announced = 0;
  // Subscribed ahead of setMenu, since a signal sent earlier would not be delivered.
  guint sub = g_dbus_connection_signal_subscribe(
      client_, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
        auto* state = static_cast<std::tuple<std::mutex*, std::condition_variable*, guint32*>*>(data);
        guint32 rev = 0;
        gint32 parent = 0;
        g_variant_get(params, "(ui)", &rev, &parent);
        std::lock_guard lock(*std::get<0>(*state));
        *std::get<2>(*state) = rev;
        std::get<1>(*state)->notify_all();
      },
      new std::tuple<std::mutex*, std::condition_variable*, guint32*>(&mu, &cv, &announced),
      [](gpointer data) { delete static_cast<std::tuple<std::mutex*, std::condition_variable*, guint32*>*>(data); });

  (*tray)->setMenu({entry("New", [&] { ++newRuns; }), entry("Other")});
  // Signals for the client arrive on the test thread's default context.
  for (int i = 0; i < 500; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Taken only after the loop above, because the handler runs inside that iteration on this same
    // thread and locks mu itself.
    std::lock_guard lock(mu);
    if (announced) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_dbus_connection_signal_unsubscribe(client_, sub);
  // Rejects both 0, no signal at all, and a signal that still carries revision 1.
  EXPECT_GT(announced, 1u);
  EXPECT_EQ(layoutLabels(service, 0, -1), (std::vector<std::string>{"New", "Other"}));
  // The id is looked up again because the layout was replaced.
  EXPECT_TRUE(clickEntry(service, entryId(service, "New")));
  EXPECT_TRUE(clickEntry(service, entryId(service, "Other")));  // no action attached: nothing runs
  EXPECT_EQ(q.drain(), 1);
  EXPECT_EQ(newRuns, 1);
  EXPECT_EQ(oldRuns, 0);
}

}  // namespace
}  // namespace fq::app
