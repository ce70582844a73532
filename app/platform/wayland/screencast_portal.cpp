#include "screencast_portal.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "glib_ptr.h"

namespace raze::platform::wayland {
namespace {

using desktop::GErrorPtr;
using desktop::GVariantPtr;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr int kCallMs = 10'000;
// The user may take their time over the consent dialog; the other steps answer at once.
constexpr auto kQuickAnswer = std::chrono::seconds(20);

std::atomic<uint32_t> tokens{0};

std::string newToken() {
  return "raze" + std::to_string(getpid()) + "_" + std::to_string(++tokens);
}

std::string dbusError(const char* what, GError* error) {
  std::string message = error != nullptr ? error->message : "no answer";
  if (error != nullptr && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))) {
    return std::string(what) +
           ": no screen-cast portal on the session bus (xdg-desktop-portal and a backend for "
           "this desktop are needed)";
  }
  return std::string(what) + ": " + message;
}

struct Answer {
  bool done = false;
  uint32_t code = 2;
  GVariantPtr results;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer->code, &results);
  answer->results.reset(results);
  answer->done = true;
}

gboolean keepTicking(gpointer) { return G_SOURCE_CONTINUE; }

std::string requestPath(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  sender.erase(0, 1);  // the leading ':'
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Calls a portal method whose answer comes as a Response signal on a request object, and waits
// for that signal. `args` is floating and consumed; its options carry `token`.
bool request(GDBusConnection* bus, GMainContext* context, const char* method, GVariant* args,
             const std::string& token, bool quick, const std::atomic<bool>& cancelled,
             GVariantPtr* results, std::string* error) {
  Answer answer;
  const std::string path = requestPath(bus, token);
  const guint watch = g_dbus_connection_signal_subscribe(
      bus, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &answer, nullptr);
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kScreenCast, method,
                                                args, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                kCallMs, nullptr, &raw));
  GErrorPtr callError(raw);
  bool ok = reply != nullptr;
  if (!ok) *error = dbusError(method, callError.get());
  const auto deadline = std::chrono::steady_clock::now() + kQuickAnswer;
  GSource* tick = g_timeout_source_new(100);  // to look at `cancelled` and the time
  g_source_set_callback(tick, keepTicking, nullptr, nullptr);
  g_source_attach(tick, context);
  while (ok && !answer.done) {
    if (cancelled.load()) {
      *error = "stopped";
      ok = false;
    } else if (quick && std::chrono::steady_clock::now() > deadline) {
      *error = std::string(method) + ": the screen-cast portal did not answer";
      ok = false;
    } else {
      g_main_context_iteration(context, TRUE);
    }
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  g_dbus_connection_signal_unsubscribe(bus, watch);
  if (!ok) return false;
  if (answer.code == 1) {
    *error = kDeclined;
    return false;
  }
  if (answer.code != 0) {
    *error = std::string(method) + ": the screen-cast portal ended the request";
    return false;
  }
  *results = std::move(answer.results);
  return true;
}

GVariantPtr property(GDBusConnection* bus, const char* name) {
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCallMs, nullptr, nullptr));
  if (!reply) return nullptr;
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  return GVariantPtr(inner);
}

uint32_t uintProperty(GDBusConnection* bus, const char* name) {
  GVariantPtr v = property(bus, name);
  return v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(v.get())
                                                                   : 0;
}

void onClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              gpointer data) {
  static_cast<std::atomic<bool>*>(data)->store(true);
}

}  // namespace

std::optional<PortalOffer> screencastOffer(std::string* error) {
  GError* raw = nullptr;
  desktop::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr busError(raw);
  if (!bus) {
    *error = std::string("no session bus: ") + (busError ? busError->message : "?");
    return std::nullopt;
  }
  GVariantPtr version = property(bus.get(), "version");
  if (!version || !g_variant_is_of_type(version.get(), G_VARIANT_TYPE_UINT32)) {
    *error =
        "no screen-cast portal on the session bus (xdg-desktop-portal and a backend for this "
        "desktop are needed)";
    return std::nullopt;
  }
  PortalOffer offer;
  offer.version = g_variant_get_uint32(version.get());
  offer.sourceTypes = uintProperty(bus.get(), "AvailableSourceTypes");
  offer.cursorModes = uintProperty(bus.get(), "AvailableCursorModes");
  if ((offer.sourceTypes & 1) == 0) {
    *error = "the screen-cast portal cannot share a monitor";
    return std::nullopt;
  }
  return offer;
}

uint32_t chosenCursorMode(uint32_t available) {
  if ((available & 4) != 0) return 4;
  if ((available & 2) != 0) return 2;
  if ((available & 1) != 0) return 1;
  return 0;
}

std::unique_ptr<ScreencastSession> ScreencastSession::start(GMainContext* context,
                                                            const std::string& restoreToken,
                                                            uint32_t cursorMode,
                                                            const std::atomic<bool>& cancelled,
                                                            Started* started, std::string* error) {
  std::unique_ptr<ScreencastSession> s(new ScreencastSession());
  s->context_ = context;
  GError* raw = nullptr;
  s->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  GErrorPtr busError(raw);
  if (s->bus_ == nullptr) {
    *error = std::string("no session bus: ") + (busError ? busError->message : "?");
    return nullptr;
  }
  std::string noPortal;
  const auto offer = screencastOffer(&noPortal);
  if (!offer) {
    *error = noPortal;
    return nullptr;
  }

  GVariantPtr results;
  std::string token = newToken();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(newToken().c_str()));
  if (!request(s->bus_, context, "CreateSession", g_variant_new("(a{sv})", &options), token, true,
               cancelled, &results, error)) {
    return nullptr;
  }
  const gchar* handle = nullptr;
  if (!g_variant_lookup(results.get(), "session_handle", "&s", &handle)) {
    *error = "CreateSession: the portal gave no session";
    return nullptr;
  }
  s->handle_ = handle;
  s->closedWatch_ = g_dbus_connection_signal_subscribe(
      s->bus_, kPortal, "org.freedesktop.portal.Session", "Closed", s->handle_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onClosed, &s->closed_, nullptr);

  token = newToken();
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(1));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  if (offer->version >= 2 && cursorMode != 0) {
    g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(cursorMode));
  }
  if (offer->version >= 4) {
    // 2: the choice holds until the user takes it back, across sessions.
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(2));
    if (!restoreToken.empty()) {
      g_variant_builder_add(&options, "{sv}", "restore_token",
                            g_variant_new_string(restoreToken.c_str()));
    }
  }
  if (!request(s->bus_, context, "SelectSources",
               g_variant_new("(oa{sv})", s->handle_.c_str(), &options), token, true, cancelled,
               &results, error)) {
    return nullptr;
  }

  token = newToken();
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (!request(s->bus_, context, "Start",
               g_variant_new("(osa{sv})", s->handle_.c_str(), "", &options), token, false,
               cancelled, &results, error)) {
    return nullptr;
  }
  GVariantIter* streams = nullptr;
  if (!g_variant_lookup(results.get(), "streams", "a(ua{sv})", &streams)) {
    *error = "Start: the portal gave no stream";
    return nullptr;
  }
  GVariant* props = nullptr;
  uint32_t node = 0;
  const bool any = g_variant_iter_next(streams, "(u@a{sv})", &node, &props);
  g_variant_iter_free(streams);
  if (!any) {
    *error = "Start: the portal gave no stream";
    return nullptr;
  }
  GVariantPtr properties(props);
  started->node = node;
  int32_t a = 0, b = 0;
  if (g_variant_lookup(properties.get(), "position", "(ii)", &a, &b)) {
    started->x = a;
    started->y = b;
  }
  if (g_variant_lookup(properties.get(), "size", "(ii)", &a, &b)) {
    started->width = a;
    started->height = b;
  }
  const gchar* newRestoreToken = nullptr;
  if (g_variant_lookup(results.get(), "restore_token", "&s", &newRestoreToken)) {
    started->restoreToken = newRestoreToken;
  }
  return s;
}

ScreencastSession::~ScreencastSession() {
  if (bus_ == nullptr) return;
  if (closedWatch_ != 0) g_dbus_connection_signal_unsubscribe(bus_, closedWatch_);
  if (!handle_.empty() && !closed_.load()) {
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus_, kPortal, handle_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  }
  g_object_unref(bus_);
}

int ScreencastSession::openPipeWireRemote(std::string* error) {
  GUnixFDList* fdsRaw = nullptr;
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus_, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", handle_.c_str(), nullptr), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &fdsRaw, nullptr, &raw));
  GErrorPtr callError(raw);
  desktop::GObjectPtr<GUnixFDList> fds(fdsRaw);
  if (!reply || !fds) {
    *error = dbusError("OpenPipeWireRemote", callError.get());
    return -1;
  }
  gint32 index = 0;
  g_variant_get(reply.get(), "(h)", &index);
  GError* fdRaw = nullptr;
  const int fd = g_unix_fd_list_get(fds.get(), index, &fdRaw);
  GErrorPtr fdError(fdRaw);
  if (fd < 0) *error = std::string("OpenPipeWireRemote: ") + (fdError ? fdError->message : "?");
  return fd;
}

void ScreencastSession::poll() {
  for (int i = 0; i < 16 && g_main_context_iteration(context_, FALSE); ++i) {
  }
}

void ScreencastSession::wake(GMainContext* context) { g_main_context_wakeup(context); }

}  // namespace raze::platform::wayland
