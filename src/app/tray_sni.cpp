// The status notifier item and its exported menu, served from a bus thread of their own.
#include "app/tray_sni.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace fq::app {
namespace {

// Exports a status icon and its menu on the session bus, over a connection owned by one dedicated
// thread. start() launches that thread and waits until connect() has exported both objects and
// registered with the watcher; a main loop then answers the desktop's calls. The setters change
// menu or tooltip under mu_ and queue a signal on the bus thread, after which the desktop can read
// the new state through the handlers. Clicks travel the other way, as functions handed to the
// caller's poster. The destructor stops the loop and joins the thread, which tears down what it
// built.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

// The order of the two interfaces matters: connect() exports the first as the item and the second
// as the menu. GDBus checks incoming arguments against these signatures, so the handlers unpack
// them without checking types again. A changed signature here needs the matching format string
// there.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// One entry of the exported menu; ids are the pre-order position, 0 is the root.
struct flatEntry {
  int id = 0;
  std::string label;
  bool separator = false;
  std::vector<int> children;
  std::function<void()> click;
};

// Appends items in pre-order, so an entry's id is also its index in `out`. A menu of A (holding x)
// and B gives root 0 with children 1 and 3, A as 1 with child 2, x as 2 and B as 3.
void flatten(const menuList& items, int parent, std::vector<flatEntry>& out) {
  for (const auto& item : items) {
    flatEntry e;
    e.id = static_cast<int>(out.size());
    e.label = item.label;
    e.separator = item.separator;
    e.click = item.click;
    // The parent is looked up by index each time, because a push_back may move the vector's
    // storage and leave a reference dangling.
    out[parent].children.push_back(e.id);
    out.push_back(std::move(e));
    // The new entry is still the last one here; its id is copied into the parameter before the
    // recursion grows the vector.
    flatten(item.submenu, out.back().id, out);
  }
}

// Starts with one blank entry as the root, so real entries begin at 1 and an empty menu still has
// a valid layout.
std::vector<flatEntry> flatMenu(const menuList& menu) {
  std::vector<flatEntry> out(1);
  flatten(menu, 0, out);
  return out;
}

// The menu protocol takes "_" as a mnemonic marker; our labels carry none.
std::string escapeMnemonic(const std::string& label) {
  std::string out;
  for (char c : label) {
    // Doubling makes the underscore literal: "a_b" is sent as "a__b" and shown as "a_b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Takes ownership of `err` and frees it, so the caller must not touch the error afterwards. Null
// is accepted and gives a generic text.
std::string gerrorText(GError* err) {
  std::string text = err ? err->message : "unknown failure";
  if (err) g_error_free(err);
  return text;
}

class sniTray;

// What the bus thread builds in run() and connect() and releases again itself. Other threads use
// only the context and the loop, which exist once start() has returned success. A registration id
// of 0 means not exported.
struct busState {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* conn = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint itemReg = 0, menuReg = 0;
};

// start() must succeed before either setter is called, because they queue work on the context that
// the bus thread creates.
class sniTray final : public trayIcon {
 public:
  sniTray(menuList menu, std::string tooltip, std::function<void()> onClick, trayPoster post)
      : entries_(flatMenu(menu)), tooltip_(std::move(tooltip)), onClick_(std::move(onClick)), post_(std::move(post)) {}

  // A thread that never started, or that start() already joined after a failure, leaves nothing to
  // stop. Must not run on the bus thread, which cannot join itself.
  ~sniTray() override {
    if (!thread_.joinable()) return;
    // The quit is queued as work for the context instead of being called directly. start() can
    // return just before the loop begins, and a direct quit at that moment would be lost; the
    // queued one waits for the loop.
    g_main_context_invoke(bus_.context, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, bus_.loop);
    thread_.join();
  }

  // Blocks until the bus thread reports how connect() went. On failure that thread cleans up and
  // ends by itself, and joining it here leaves the destructor nothing to do.
  Err start() {
    std::promise<Err> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    Err err = started.get();
    if (err) thread_.join();
    return err;
  }

  void setMenu(menuList menu) override {
    {
      std::lock_guard lock(mu_);
      entries_ = flatMenu(menu);
      // Raised under the same lock as the new entries, so GetLayout cannot pair one menu with
      // another's revision.
      ++revision_;
    }
    // The lock is released before this point, as the queued function takes mu_ itself.
    notify([](sniTray& self) {
      guint32 rev;
      {
        std::lock_guard lock(self.mu_);
        // Read when the signal is sent, not when it was queued. If two changes take the revision
        // from 1 to 3 before the bus thread gets to them, both signals carry 3.
        rev = self.revision_;
      }
      // Parent 0 is the root, so the desktop is told that the whole menu has changed.
      g_dbus_connection_emit_signal(self.bus_.conn, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                    g_variant_new("(ui)", rev, 0), nullptr);
    });
  }

  void setTooltip(const std::string& text) override {
    {
      std::lock_guard lock(mu_);
      tooltip_ = text;
    }
    notify([](sniTray& self) {
      g_dbus_connection_emit_signal(self.bus_.conn, nullptr, kItemPath, "org.kde.StatusNotifierItem", "NewToolTip",
                                    nullptr, nullptr);
      // The Title property is served from the tooltip text too, so both signals are due.
      g_dbus_connection_emit_signal(self.bus_.conn, nullptr, kItemPath, "org.kde.StatusNotifierItem", "NewTitle",
                                    nullptr, nullptr);
    });
  }

 private:
  // Runs fn on the bus thread; signals must leave from the connection's own context.
  void notify(void (*fn)(sniTray&)) {
    struct job {
      sniTray* self;
      void (*fn)(sniTray&);
    };
    // The job lives on the heap because it outlasts this call; the destroy callback frees it once
    // the source is gone. The raw `self` stays valid because the destructor joins the bus thread
    // first.
    g_main_context_invoke_full(
        bus_.context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<job*>(data);
          // A job can still be run by the final drain in disconnect(), when the connection is
          // already gone.
          if (j->self->bus_.conn) j->fn(*j->self);
          return G_SOURCE_REMOVE;
        },
        new job{this, fn}, [](gpointer data) { delete static_cast<job*>(data); });
  }

  void run(std::promise<Err>& ready) {
    bus_.context = g_main_context_new();
    // Must come before connect(): GDBus delivers calls for an exported object to the context that
    // was the thread's default at registration.
    g_main_context_push_thread_default(bus_.context);
    bus_.loop = g_main_loop_new(bus_.context, FALSE);
    Err err = connect();
    // Noted now, because the error is moved into the promise on the next line.
    const bool ok = !err;
    ready.set_value(std::move(err));  // `ready` is gone after this
    if (ok) g_main_loop_run(bus_.loop);
    // Runs after a failed connect() as well as after a normal quit, so connect() can return early
    // at any step without cleaning up.
    disconnect();
    g_main_loop_unref(bus_.loop);
    g_main_context_pop_thread_default(bus_.context);
    g_main_context_unref(bus_.context);
  }

  // Returns null on success. The objects are exported before the name is requested and announced,
  // so they are in place when the desktop first asks for them; its calls are answered once the
  // loop runs.
  Err connect() {
    GError* gerr = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &gerr);
    if (!address) return NewError("no session bus: " + gerrorText(gerr));
    // A connection of our own, so its handlers and its closing belong to this thread alone.
    bus_.conn = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &gerr);
    g_free(address);
    if (!bus_.conn) return NewError("cannot reach the session bus: " + gerrorText(gerr));
    // With this flag on, GDBus would end the whole process when the bus connection drops.
    g_dbus_connection_set_exit_on_close(bus_.conn, FALSE);

    // Checked before anything is exported, so a desktop without a tray ends here with a clear
    // reason.
    if (!watcherPresent()) return NewError("no status notifier watcher on the session bus");

    bus_.info = g_dbus_node_info_new_for_xml(kIntrospection, &gerr);
    if (!bus_.info) return NewError("tray interface description: " + gerrorText(gerr));
    // The null slot is the property setter; the interfaces declare read access only.
    static const GDBusInterfaceVTable itemTable = {&sniTray::itemCall, &sniTray::itemProperty, nullptr, {}};
    static const GDBusInterfaceVTable menuTable = {&sniTray::menuCall, &sniTray::menuProperty, nullptr, {}};
    bus_.itemReg = g_dbus_connection_register_object(bus_.conn, kItemPath, bus_.info->interfaces[0], &itemTable, this,
                                                     nullptr, &gerr);
    if (!bus_.itemReg) return NewError("tray item export: " + gerrorText(gerr));
    bus_.menuReg = g_dbus_connection_register_object(bus_.conn, kMenuPath, bus_.info->interfaces[1], &menuTable, this,
                                                     nullptr, &gerr);
    if (!bus_.menuReg) return NewError("tray menu export: " + gerrorText(gerr));

    static std::atomic<int> serial{0};
    // The serial keeps several trays of one process apart: process 4321 asks for a name ending in
    // "-4321-1", then "-4321-2". It is atomic because each tray connects on its own thread.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    // The calls to the bus and the watcher here are synchronous with a limit of 5000 ms each, and
    // the caller of start() waits along with them.
    GVariant* reply = g_dbus_connection_call_sync(bus_.conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &gerr);
    if (!reply) return NewError("tray bus name: " + gerrorText(gerr));
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    // Not queueing means a name held by someone else is reported at once through another code,
    // instead of leaving this connection waiting in line.
    if (code != 1 /* primary owner */) return NewError("tray bus name " + name + " is taken");

    // Only the bus name is passed; the watcher then expects the item at the conventional path,
    // which kItemPath holds.
    reply = g_dbus_connection_call_sync(bus_.conn, kWatcherName, kWatcherPath, kWatcherName,
                                        "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()), nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &gerr);
    if (!reply) return NewError("status notifier watcher refused the tray: " + gerrorText(gerr));
    g_variant_unref(reply);
    return nullptr;
  }

  // Asks the bus whether the name has an owner, which does not start the service. A failed call
  // counts as no watcher, and its error is not kept.
  bool watcherPresent() {
    GVariant* reply = g_dbus_connection_call_sync(bus_.conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
  }

  // Copes with a half-built state: whatever connect() did not reach is still null or 0 and is
  // skipped. The objects are unregistered before the connection closes.
  void disconnect() {
    if (bus_.conn) {
      if (bus_.itemReg) g_dbus_connection_unregister_object(bus_.conn, bus_.itemReg);
      if (bus_.menuReg) g_dbus_connection_unregister_object(bus_.conn, bus_.menuReg);
      g_dbus_connection_close_sync(bus_.conn, nullptr, nullptr);
      g_object_unref(bus_.conn);
    }
    // Cleared before the drain below, so that a late signal job sees null and does nothing.
    bus_.conn = nullptr;
    if (bus_.info) g_dbus_node_info_unref(bus_.info);
    bus_.info = nullptr;
    // Run out what is still queued (closing steps, late notices) while the context is ours.
    while (g_main_context_iteration(bus_.context, FALSE)) {
    }
  }

  // The only way callbacks leave the bus thread: the poster decides where and when they run. An
  // empty function, such as a separator's, or an empty poster is dropped quietly.
  void postStep(std::function<void()> fn) {
    if (fn && post_) post_(std::move(fn));
  }

  // [SECTION] Item interface

  static void itemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                       GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<sniTray*>(data);
    const std::string m = method;
    // A copy of the callback is handed to the poster, and the method is then answered with an
    // empty reply like the others.
    if (m == "Activate") self->postStep(self->onClick_);
    // The desktop shows the exported menu itself for ContextMenu; SecondaryActivate and Scroll do nothing here.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }

  static GVariant* itemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop,
                                GError** error, gpointer data) {
    auto* self = static_cast<sniTray*>(data);
    const std::string p = prop;
    std::string tip;
    {
      // Copies the text and lets go of the lock, so the replies below are built without holding up
      // a setter.
      std::lock_guard lock(self->mu_);
      tip = self->tooltip_;
    }
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("fernquill");
    if (p == "Title") return g_variant_new_string(tip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string("fernquill");
    // An empty list leaves the icon to the name given under IconName.
    if (p == "IconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    // The fields are icon name, pixmaps, title and body; the tooltip goes in as the title and the
    // body stays empty.
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "fernquill", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           tip.c_str(), "");
    // Tells the desktop that a plain click should call Activate and not just open the menu.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    // GDBus requires the error to be set whenever a property getter returns null.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", prop);
    return nullptr;
  }

  // [SECTION] Menu interface

  // Caller holds mu_.
  GVariant* entryProperties(const flatEntry& e) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    // The root is marked as a submenu even when it has no children, so an empty menu keeps the
    // same shape. A separator carries just its type; other entries carry a label, plus the submenu
    // mark if they have children.
    if (e.id == 0) {
      g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (e.separator) {
      g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(escapeMnemonic(e.label).c_str()));
      if (!e.children.empty())
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    return g_variant_builder_end(&b);
  }

  // Caller holds mu_. depth < 0 means the whole subtree.
  GVariant* layout(int id, int depth) const {
    // `id` must already be checked with validId(); the child ids used in the recursion come from
    // flatten() and are indexes into the same vector.
    const flatEntry& e = entries_[static_cast<size_t>(id)];
    GVariantBuilder kids;
    g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
    // Depth 0 gives the entry alone and depth 1 adds its direct children with empty child lists. A
    // negative depth is passed on as -1 and so never runs out.
    if (depth != 0)
      for (int child : e.children) g_variant_builder_add(&kids, "v", layout(child, depth < 0 ? -1 : depth - 1));
    // Building the tuple consumes both the child builder and the floating property map, so neither
    // is released here.
    return g_variant_new("(i@a{sv}av)", id, entryProperties(e), &kids);
  }

  // Caller holds mu_, because setMenu can replace the entries with a shorter list. The root counts
  // as valid; clicked() excludes it separately.
  bool validId(int id) const { return id >= 0 && static_cast<size_t>(id) < entries_.size(); }

  static void menuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<sniTray*>(data);
    const std::string m = method;
    if (m == "GetLayout") {
      gint32 parent = 0, depth = -1;
      g_variant_get_child(params, 0, "i", &parent);
      g_variant_get_child(params, 1, "i", &depth);
      // Held across the revision and the layout, so that the reply describes one state of the
      // menu.
      std::lock_guard lock(self->mu_);
      if (!self->validId(parent)) {
        g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d", parent);
        return;
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", self->revision_,
                                                               self->layout(parent, depth)));
      return;
    }
    if (m == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get_child(params, 0, "ai", &ids);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      {
        std::lock_guard lock(self->mu_);
        gint32 id;
        // Unknown ids are left out of the reply instead of failing it: with entries 0 to 3, a
        // request for 1 and 99 returns only 1.
        while (g_variant_iter_next(ids, "i", &id))
          if (self->validId(id))
            g_variant_builder_add(&b, "(i@a{sv})", id, self->entryProperties(self->entries_[static_cast<size_t>(id)]));
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &b));
      return;
    }
    if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      // The "&s" format borrows the string from the parameters, so `name` is not freed.
      g_variant_get(params, "(i&s)", &id, &name);
      std::lock_guard lock(self->mu_);
      GVariant* value = nullptr;
      if (self->validId(id)) {
        GVariant* props = self->entryProperties(self->entries_[static_cast<size_t>(id)]);
        // The map arrives as a floating reference; sinking it makes the unref below release it,
        // while `value` holds a reference of its own.
        g_variant_ref_sink(props);
        value = g_variant_lookup_value(props, name, nullptr);
        g_variant_unref(props);
      }
      if (!value) {
        g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
        return;
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value));
      // The reply took its own reference to the value, so the one from the lookup is dropped here.
      g_variant_unref(value);
      return;
    }
    if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get_child(params, 0, "i", &id);
      g_variant_get_child(params, 1, "&s", &event);
      // Other events are acknowledged without effect, and so is a click on an unknown id, which
      // clicked() ignores.
      if (std::string(event) == "clicked") self->clicked(id);
      g_dbus_method_invocation_return_value(inv, nullptr);
      return;
    }
    if (m == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get_child(params, 0, "a(isvu)", &events);
      GVariantBuilder bad;
      g_variant_builder_init(&bad, G_VARIANT_TYPE("ai"));
      gint32 id;
      const gchar* event;
      GVariant* payload;
      guint32 stamp;
      // This iterator call hands over a new payload reference each round, hence the unref at the
      // end of the body; the event text is only borrowed.
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &stamp)) {
        bool known;
        {
          // The lock covers just this check. clicked() locks mu_ itself, and the mutex is not
          // recursive, so holding it longer would deadlock.
          std::lock_guard lock(self->mu_);
          known = self->validId(id);
        }
        // Unknown ids are collected for the reply while the other events still run: with entries 0
        // to 3, clicks on 2 and 9 post the action of 2 and return 9.
        if (!known) g_variant_builder_add(&bad, "i", id);
        else if (std::string(event) == "clicked") self->clicked(id);
        g_variant_unref(payload);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(ai)", &bad));
      return;
    }
    if (m == "AboutToShow") {
      // Nothing needs refreshing at opening time, since setMenu announces its changes through
      // LayoutUpdated.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
      return;
    }
    if (m == "AboutToShowGroup") {
      // Two empty lists: no entry needs an update and no id is reported as wrong.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                               g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      return;
    }
    // The branches above return after answering, because an invocation must be answered exactly
    // once.
    g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
  }

  void clicked(int id) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      // Copies the action under the lock and posts it after release, so a poster that runs it at
      // once can call setMenu without deadlocking. The root has no action.
      if (id > 0 && validId(id)) fn = entries_[static_cast<size_t>(id)].click;
    }
    postStep(std::move(fn));
  }

  // These values are constants, so neither the lock nor the tray object is needed.
  static GVariant* menuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop,
                                GError** error, gpointer) {
    const std::string p = prop;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", prop);
    return nullptr;
  }

  // Guards the entries, the revision and the tooltip, which the setters write and the bus thread
  // reads. The two callbacks are const and are read without it.
  std::mutex mu_;
  std::vector<flatEntry> entries_;
  guint32 revision_ = 1;
  std::string tooltip_;
  const std::function<void()> onClick_;
  const trayPoster post_;
  busState bus_;
  std::thread thread_;
};

}  // namespace

// Returns only a tray that is already registered. On failure the half-made tray is destroyed here,
// its thread already joined, and the caller gets the reason with a "tray" prefix.
Result<std::shared_ptr<trayIcon>> createSniTray(menuList menu, const std::string& tooltip,
                                                std::function<void()> onClick, trayPoster post) {
  auto tray = std::make_shared<sniTray>(std::move(menu), tooltip, std::move(onClick), std::move(post));
  if (Err err = tray->start()) return Wrap("tray", err);
  return std::shared_ptr<trayIcon>(std::move(tray));
}

}  // namespace fq::app
