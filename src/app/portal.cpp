// The desktop's file chooser portal: one request over a connection of its own,
// answered by the request object's Response signal.
#include "app/portal.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>

namespace fq::app {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserIface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestIface = "org.freedesktop.portal.Request";
// Starting an activatable portal takes a moment; one that does not answer in
// this time is as good as absent.
constexpr int kCallTimeoutMs = 15000;

struct unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
struct variantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using variantPtr = std::unique_ptr<GVariant, variantUnref>;

// Takes ownership of the error and frees it, so the caller must not touch err afterwards.
std::string takeError(GError* err) {
  if (!err) return "no answer";
  std::string text = err->message ? err->message : "";
  g_error_free(err);
  return text;
}

const char* opOf(portalRequest::Kind k) {
  switch (k) {
    case portalRequest::Folder:
      return "dialog.folder";
    case portalRequest::File:
      return "dialog.file";
    case portalRequest::Save:
      return "dialog.save";
  }
  return "dialog";
}

// Returns null on any failure, since no error is asked for; callers treat that as a missing
// answer. A floating args is consumed by the call, and each call waits at most two seconds.
variantPtr busCall(GDBusConnection* conn, const char* method, GVariant* args, const char* replyType) {
  return variantPtr(g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(replyType),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
}

// Whether the portal runs or the bus would start it: asking a name nobody
// serves would only fail after the call's timeout on some buses.
bool portalOnBus(GDBusConnection* conn) {
  // A portal that is already running settles it. A failed query is no verdict and falls through to
  // the list of names the bus can start.
  if (variantPtr owned = busCall(conn, "NameHasOwner", g_variant_new("(s)", kPortalName), "(b)")) {
    gboolean has = FALSE;
    g_variant_get(owned.get(), "(b)", &has);
    if (has) return true;
  }
  variantPtr names = busCall(conn, "ListActivatableNames", nullptr, "(as)");
  if (!names) return false;
  GVariantIter* it = nullptr;
  g_variant_get(names.get(), "(as)", &it);
  bool found = false;
  const gchar* name = nullptr;
  while (g_variant_iter_loop(it, "&s", &name))
    if (g_strcmp0(name, kPortalName) == 0) found = true;
  // Reading "(as)" allocated the iterator, so it is freed here. The names were only borrowed from
  // the reply, which must outlive the loop.
  g_variant_iter_free(it);
  return found;
}

// Filled by onResponse and read by the wait loop in portalCall::run. The code starts as 2, which
// run reports as an error, so only an answer that was really read can count as success.
struct answerState {
  std::atomic<bool> got{false};
  guint32 code = 2;
  std::string uri;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                gpointer data) {
  auto* st = static_cast<answerState*>(data);
  // A signal of another shape is ignored: got stays false and run keeps waiting.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 2;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &code, &results);
  st->code = code;
  if (GVariant* uris = g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize n = 0;
    const gchar** v = g_variant_get_strv(uris, &n);
    if (n > 0 && v[0]) st->uri = v[0];
    // Only the array is freed, because its strings belong to uris. The first one has been copied
    // into st->uri by now.
    g_free(v);
    g_variant_unref(uris);
  }
  g_variant_unref(results);
  // Set last, so that code and uri are in place once the wait loop sees the flag.
  st->got = true;
}

// Accepts an extension in any common spelling: "png", ".png" and "*.png" all give "*.png". One
// made only of stars and dots, such as "*", gives an empty string, which options() skips.
std::string filterPattern(std::string e) {
  while (!e.empty() && (e.front() == '*' || e.front() == '.')) e.erase(e.begin());
  return e.empty() ? e : "*." + e;
}

// Builds the call's options as a floating variant, which the g_variant_new around it in run takes
// over. The token must be the one requestPath was given, or the answer would arrive on another
// path.
GVariant* options(const portalRequest& req, const std::string& token) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&b, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (req.kind == portalRequest::Folder) g_variant_builder_add(&b, "{sv}", "directory", g_variant_new_boolean(TRUE));
  if (req.kind == portalRequest::Save) {
    if (!req.currentName.empty())
      g_variant_builder_add(&b, "{sv}", "current_name", g_variant_new_string(req.currentName.c_str()));
    // The folder is a byte string ending in NUL, as file names are bytes.
    if (!req.currentFolder.empty())
      g_variant_builder_add(&b, "{sv}", "current_folder", g_variant_new_bytestring(req.currentFolder.c_str()));
  }
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  bool any = false;
  for (const std::string& e : req.extensions) {
    const std::string p = filterPattern(e);
    if (p.empty()) continue;
    g_variant_builder_add(&patterns, "(us)", 0u, p.c_str());
    any = true;
  }
  // An empty filter list is left out altogether. Adding &patterns to filters ends and consumes
  // that builder; in the other branch nothing has consumed it, so it has to be cleared there.
  if (any) {
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    g_variant_builder_add(&filters, "(sa(us))", "Files", &patterns);
    g_variant_builder_add(&b, "{sv}", "filters", g_variant_builder_end(&filters));
  } else {
    g_variant_builder_clear(&patterns);
  }
  return g_variant_builder_end(&b);
}

// The request object's path the portal will use, known before the call so
// that the answer cannot arrive before the subscription.
std::string requestPath(GDBusConnection* conn, const std::string& token) {
  // The bus name loses its leading colon and its dots become underscores, as a dot is not allowed
  // in an object path: ":1.42" with token "t" ends in "/request/1_42/t".
  std::string sender = g_dbus_connection_get_unique_name(conn) ? g_dbus_connection_get_unique_name(conn) : "";
  if (!sender.empty() && sender.front() == ':') sender.erase(sender.begin());
  for (char& ch : sender)
    if (ch == '.') ch = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string newToken() {
  // The counter keeps tokens distinct within this process even if the random part repeats.
  static std::atomic<unsigned> n{0};
  return "fernquill" + std::to_string(g_random_int()) + "_" + std::to_string(++n);
}

// Runs the request with its own main context pushed on this task's thread:
// the connection delivers the Response signal there.
class portalCall {
 public:
  // Takes over the caller's reference to the context. It is pushed before the subscription is
  // made, because GDBus delivers a signal to the context that was the thread's default when
  // subscribing.
  explicit portalCall(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~portalCall() {
    // The order matters: the subscription ends before the connection closes, then work still
    // queued on the context is run while state_ exists, and only then is the context popped and
    // released. It must be destroyed on the thread that built it.
    if (conn_) {
      if (sub_) g_dbus_connection_signal_unsubscribe(conn_, sub_);
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // The subscription holds a raw pointer to state_, so the object must stay where it is.
  portalCall(const portalCall&) = delete;
  portalCall& operator=(const portalCall&) = delete;

  // Meant for one run per object, as conn_, sub_ and state_ are not reset. kNoChooser means no
  // chooser could be reached, a Dialog error means one was reached but gave no usable answer, and
  // an empty string means nothing was chosen.
  Result<std::string> run(const portalRequest& req, const ctx::Context& c, const std::string& busAddress) {
    const char* op = opOf(req.kind);
    GError* err = nullptr;
    gchar* address = busAddress.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err)
                                        : g_strdup(busAddress.c_str());
    if (!address) return apperr::New(kNoChooser, op, "no session bus: " + takeError(err));
    conn_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!conn_) return apperr::New(kNoChooser, op, "no session bus: " + takeError(err));
    // Losing this connection must not end the whole process.
    g_dbus_connection_set_exit_on_close(conn_, FALSE);
    if (!portalOnBus(conn_)) return apperr::New(kNoChooser, op, "no desktop portal on the session bus");

    const std::string token = newToken();
    std::string handle = requestPath(conn_, token);
    // Subscribing comes before the call, so a quick answer is not missed.
    subscribe(handle);
    std::unique_ptr<GCancellable, unref> cancel(g_cancellable_new());
    variantPtr reply;
    {
      // A stop request cancels the blocking call from whichever thread makes it, or at once if it
      // was made already. The callback is gone at the end of this block, before cancel is
      // released.
      std::stop_callback stop(c.Done(), [&cancel] { g_cancellable_cancel(cancel.get()); });
      reply.reset(g_dbus_connection_call_sync(
          conn_, kPortalName, kPortalPath, kChooserIface, req.kind == portalRequest::Save ? "SaveFile" : "OpenFile",
          g_variant_new("(ss@a{sv})", "", req.title.c_str(), options(req, token)), G_VARIANT_TYPE("(o)"),
          G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel.get(), &err));
    }
    // Checked before the reply, as a cancelled call also leaves none and would otherwise be
    // reported as a missing chooser. takeError is not reached on this path, so the error is freed
    // here.
    if (Err e = c.Error()) {
      if (err) g_error_free(err);
      return e;
    }
    // A portal without a file chooser behind it answers with an error at once.
    if (!reply) return apperr::New(kNoChooser, op, "the desktop portal offers no file chooser: " + takeError(err));
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    if (path && handle != path) {
      // Older portals name the request themselves.
      handle = path;
      g_dbus_connection_signal_unsubscribe(conn_, sub_);
      subscribe(handle);
    }
    // The dialog may stay open as long as the user likes; only an answer or cancellation ends the
    // wait. The context is polled without blocking, with a 20 ms sleep between rounds, so that c
    // is looked at regularly.
    while (!state_.got) {
      if (c.IsDone()) {
        // Asks the portal to end the request, waiting at most a second; the outcome does not
        // matter, as the context's error is returned either way.
        g_dbus_connection_call_sync(conn_, kPortalName, handle.c_str(), kRequestIface, "Close", nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        return c.Error();
      }
      while (g_main_context_iteration(context_, FALSE)) {
      }
      if (state_.got) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Code 1 is a dismissed dialog, which is a normal result and not an error.
    if (state_.code == 1) return std::string();
    if (state_.code != 0) return apperr::New(apperr::Kind::Dialog, op, "the desktop's chooser ended without an answer");
    if (state_.uri.empty()) return std::string();
    gchar* file = g_filename_from_uri(state_.uri.c_str(), nullptr, &err);
    if (!file) return apperr::New(apperr::Kind::Dialog, op, "the chooser answered no local path: " + takeError(err));
    std::string out = file;
    g_free(file);
    return out;
  }

 private:
  void subscribe(const std::string& handle) {
    // Listens only on this request's path, so answers to other requests do not reach state_. The
    // id replaces the one in sub_, which is why run unsubscribes the old handle first.
    sub_ = g_dbus_connection_signal_subscribe(conn_, nullptr, kRequestIface, "Response", handle.c_str(), nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, &onResponse, &state_, nullptr);
  }

  GMainContext* context_;
  GDBusConnection* conn_ = nullptr;
  guint sub_ = 0;
  answerState state_;
};

}  // namespace

Result<std::string> askPortal(const portalRequest& req, const ctx::Context& c, const std::string& busAddress) {
  // A context that is already done opens no connection at all.
  if (Err err = c.Error()) return err;
  // The call owns the new context, and everything runs on the calling thread, which is blocked
  // until the chooser answers or c is done.
  portalCall call(g_main_context_new());
  return call.run(req, c, busAddress);
}

}  // namespace fq::app
