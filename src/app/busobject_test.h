// A D-Bus object that tests serve on the session bus from a thread of its own:
// one interface at one path under one well-known name.
#pragma once

#include <gio/gio.h>

#include <future>
#include <string>
#include <thread>

namespace fq::app {

// Serves the object from a private GLib main loop, so a test can block in a D-Bus call while the
// answer is made on the other thread. The constructor starts the thread and waits until serve()
// has connected, exported the interface and asked for the name; ok() tells whether that worked.
// The destructor ends the loop and joins the thread, which releases the GLib objects it made.
// Since `call` runs on that thread, `data` must outlive this object, and state shared with the
// test needs its own locking.
class fakeBusObject {
 public:
  // `xml` holds the node with the one interface; `call` answers its methods
  // with `data` as its user data.
  fakeBusObject(const char* xml, const char* path, const char* name, GDBusInterfaceMethodCallFunc call, void* data)
      : table_{call, nullptr, nullptr, {}} {
    std::promise<bool> ready;
    auto up = ready.get_future();
    thread_ = std::thread([this, &ready, xml, path, name, data] {
      context_ = g_main_context_new();
      // GDBus delivers method calls to the context that is the thread's default at registration,
      // so this comes before serve().
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      ready.set_value(serve(xml, path, name, data));
      g_main_loop_run(loop_);
      // Unregistering needs the open connection, so it comes before the close. After a failed
      // serve() some of these are still null or zero, hence the checks.
      if (reg_) g_dbus_connection_unregister_object(conn_, reg_);
      if (conn_) {
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
      }
      if (info_) g_dbus_node_info_unref(info_);
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context_);
      g_main_context_unref(context_);
    });
    // Waits until the thread has set context_ and loop_, which the destructor uses even when ok_
    // is false; the loop runs in that case too.
    ok_ = up.get();
  }
  ~fakeBusObject() {
    // The thread owns the context from the push on, so the quit is queued as a source there. One
    // sent before the loop starts running is therefore still handled.
    g_main_context_invoke(
        context_,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  fakeBusObject(const fakeBusObject&) = delete;
  fakeBusObject& operator=(const fakeBusObject&) = delete;
  bool ok() const { return ok_; }

 private:
  bool serve(const char* xml, const char* path, const char* name, void* data) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A connection of its own instead of the process-wide shared one, so closing it does not cut
    // off other users of the session bus in the test.
    conn_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!conn_) return false;
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    if (!info_) return false;
    reg_ = g_dbus_connection_register_object(conn_, path, info_->interfaces[0], &table_, data, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return reg_ != 0;
  }

  GDBusInterfaceVTable table_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint reg_ = 0;
  bool ok_ = false;
};

}  // namespace fq::app
