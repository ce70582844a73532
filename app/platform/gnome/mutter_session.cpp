/*
 * Keeps one mutter remote-desktop session with a screen cast tied to it, and carries input,
 * monitor streams and the clipboard over it. ensure() creates both, records the monitors,
 * subscribes to the signals and only then starts; ended() takes it all down, whether mutter or
 * stop() caused it. The streams, the generation and the end reason are guarded by the mutex,
 * because capture threads wait in streamFor() for a stream's node. The session path and the
 * clipboard state have no lock and belong to the thread that runs the session. Pasted text is
 * first announced and written out only when mutter asks for it.
 */
#include "mutter_session.h"

#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "glib_ptr.h"
#include "log_line.h"

namespace raze::platform::gnome {
namespace {

using desktop::GErrorPtr;
using desktop::GVariantPtr;
using desktop::logLine;

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kDisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr int kCallMs = 5000;
constexpr uint32_t kCursorMetadata = 2;
// The text types offered; applications ask for one of them.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", nullptr};

// Blocks for up to kCallMs. A floating parameters variant is consumed by the call, so callers
// build it in place and do not free it. On failure the result is null and error, where given,
// names the method and the reason.
GVariantPtr callSync(GDBusConnection* bus, const char* dest, const std::string& path,
                     const char* interface, const char* method, GVariant* parameters,
                     const char* replyType, std::string* error) {
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, dest, path.c_str(), interface, method, parameters,
                                  replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &raw);
  if (reply == nullptr) {
    GErrorPtr owned(raw);
    if (error != nullptr) *error = std::string(method) + ": " + (raw ? raw->message : "?");
  }
  return GVariantPtr(reply);
}

// Takes ownership of the error: the text is copied into the result before the error is freed, so
// the caller must not free it again.
std::string remoteError(GError* error) {
  GErrorPtr owned(error);
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

// The connectors of the monitors mutter drives now.
std::vector<std::string> connectors(GDBusConnection* bus, std::string* error) {
  std::vector<std::string> found;
  auto state = callSync(bus, kDisplayConfig, "/org/gnome/Mutter/DisplayConfig", kDisplayConfig,
                        "GetCurrentState", nullptr, nullptr, error);
  if (!state) return found;
  // The second value of the reply is the list of monitors; each monitor begins with its spec, and
  // the spec with the connector name. The name is borrowed from the variant and copied by
  // emplace_back while the variant still lives.
  GVariantPtr monitors(g_variant_get_child_value(state.get(), 1));
  const gsize count = g_variant_n_children(monitors.get());
  for (gsize i = 0; i < count; ++i) {
    GVariantPtr monitor(g_variant_get_child_value(monitors.get(), i));
    GVariantPtr spec(g_variant_get_child_value(monitor.get(), 0));
    const gchar* connector = nullptr;
    g_variant_get_child(spec.get(), 0, "&s", &connector);
    if (connector != nullptr) found.emplace_back(connector);
  }
  return found;
}

// Where a stream's monitor sits: its Parameters property.
std::optional<Rect> streamBounds(GDBusConnection* bus, const std::string& path) {
  auto reply = callSync(bus, kScreenCast, path, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.gnome.Mutter.ScreenCast.Stream", "Parameters"),
                        "(v)", nullptr);
  if (!reply) return std::nullopt;
  GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
  GVariantPtr parameters(g_variant_get_variant(boxed.get()));
  int32_t x = 0, y = 0, w = 0, h = 0;
  // Both are needed: a place without a size, or the reverse, gives no bounds at all.
  if (!g_variant_lookup(parameters.get(), "position", "(ii)", &x, &y) ||
      !g_variant_lookup(parameters.get(), "size", "(ii)", &w, &h)) {
    return std::nullopt;
  }
  return Rect{double(x), double(y), double(w), double(h)};
}

}  // namespace

// Both the remote-desktop and the screen-cast interface must answer with a 32-bit integer, or
// there is no version. The lower of the two is returned: with 2 and 4 the result is 2.
std::optional<uint32_t> mutterRemoteDesktopVersion(GDBusConnection* bus) {
  if (bus == nullptr) return std::nullopt;
  std::optional<uint32_t> version;
  for (const auto& [name, path] :
       {std::pair{kRemoteDesktop, kRemoteDesktopPath}, std::pair{kScreenCast, kScreenCastPath}}) {
    auto reply = callSync(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", name, "Version"), "(v)", nullptr);
    if (!reply) return std::nullopt;
    GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    GVariantPtr value(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    const auto v = static_cast<uint32_t>(g_variant_get_int32(value.get()));
    version = version ? std::min(*version, v) : v;
  }
  return version;
}

// C callbacks for GDBus, which get the session as their user data. They may touch it only while
// subscribed, which is why ended() unsubscribes and the destructor goes through stop().
struct MutterSession::Signals {
  static void closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant*, gpointer self) {
    static_cast<MutterSession*>(self)->ended("mutter closed the remote-desktop session");
  }
  static void streamAdded(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                          const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<MutterSession*>(data);
    uint32_t node = 0;
    g_variant_get(parameters, "(u)", &node);
    // The node is what streamFor() waits for on another thread, so it is set under the mutex and
    // the waiters are woken.
    std::lock_guard lock(self->mutex_);
    for (auto& stream : self->streams_) {
      if (stream.path == path) stream.node = node;
    }
    self->changed_.notify_all();
  }
  static void transfer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer self) {
    const gchar* mime = nullptr;
    uint32_t serial = 0;
    g_variant_get(parameters, "(&su)", &mime, &serial);
    static_cast<MutterSession*>(self)->transfer(mime, serial);
  }
  static void ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    GVariantPtr options(g_variant_get_child_value(parameters, 0));
    gboolean ours = FALSE;
    if (!g_variant_lookup(options.get(), "session-is-owner", "b", &ours)) ours = FALSE;
    static_cast<MutterSession*>(data)->ownsClipboard_ = ours;
  }
  // Covers mutter crashing or being restarted, when no Closed signal would come.
  static void vanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<MutterSession*>(self)->ended("mutter left the session bus");
  }
};

MutterSession::MutterSession(GDBusConnection* bus)
    : bus_(static_cast<GDBusConnection*>(g_object_ref(bus))) {}

// Stopping still makes calls on the bus, so the reference is released after it.
MutterSession::~MutterSession() {
  stop("the program ends");
  g_object_unref(bus_);
}

bool MutterSession::running() const { return !session_.empty(); }

uint64_t MutterSession::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

// Returns at once when a session runs, so callers may ask before every event. Otherwise it makes
// several blocking calls in a row. On failure no session is left, and the next call starts from
// the beginning.
bool MutterSession::ensure(std::string* error) {
  if (!session_.empty()) return true;
  const auto started = std::chrono::steady_clock::now();
  auto reply = callSync(bus_, kRemoteDesktop, kRemoteDesktopPath, kRemoteDesktop, "CreateSession",
                        nullptr, "(o)", error);
  if (!reply) return false;
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  // The path points into the reply, so it is copied before the variable is used for the next one.
  const std::string session = path;
  auto id = callSync(bus_, kRemoteDesktop, session, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", kSessionInterface, "SessionId"), "(v)", error);
  if (!id) return false;
  GVariantPtr boxed(g_variant_get_child_value(id.get(), 0));
  GVariantPtr idValue(g_variant_get_variant(boxed.get()));
  const std::string sessionId = g_variant_get_string(idValue.get(), nullptr);

  // The session id joins the screen cast to the remote-desktop session, so that pointer positions
  // can be given relative to its streams.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id",
                        g_variant_new_string(sessionId.c_str()));
  g_variant_builder_add(&options, "{sv}", "disable-animations", g_variant_new_boolean(TRUE));
  auto cast = callSync(bus_, kScreenCast, kScreenCastPath, kScreenCast, "CreateSession",
                       g_variant_new("(a{sv})", &options), "(o)", error);
  if (!cast) {
    // The first half exists already and session_ is not set yet, so stop() would do nothing: it is
    // closed by hand.
    callSync(bus_, kRemoteDesktop, session, kSessionInterface, "Stop", nullptr, nullptr, nullptr);
    return false;
  }
  g_variant_get(cast.get(), "(&o)", &path);
  // Set only once both halves exist, because a non-empty path is what running() and the other
  // methods take for a live session. What the last session left of the clipboard is reset with it.
  session_ = session;
  screencast_ = path;
  keyboardUsed_ = false;
  clipboardEnabled_ = false;
  ownsClipboard_ = false;
  pasting_ = false;
  usersText_.clear();
  offered_.clear();
  // The streams are announced when the session starts: recorded and listened to before.
  std::vector<MonitorStream> streams;
  for (const auto& connector : connectors(bus_, error)) {
    GVariantBuilder record;
    g_variant_builder_init(&record, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&record, "{sv}", "cursor-mode", g_variant_new_uint32(kCursorMetadata));
    std::string recordError;
    auto stream = callSync(bus_, kScreenCast, screencast_, "org.gnome.Mutter.ScreenCast.Session",
                           "RecordMonitor", g_variant_new("(sa{sv})", connector.c_str(), &record),
                           "(o)", &recordError);
    // One monitor that fails is left out and the others are still recorded.
    if (!stream) {
      logLine("gnome: monitor " + connector + " cannot be recorded: " + recordError);
      continue;
    }
    g_variant_get(stream.get(), "(&o)", &path);
    MonitorStream s;
    s.path = path;
    s.connector = connector;
    if (auto bounds = streamBounds(bus_, s.path)) s.bounds = *bounds;
    streams.push_back(s);
  }
  {
    // Streams, reason and generation change under one lock, so a waiting thread never sees the new
    // streams with the old session's end.
    std::lock_guard lock(mutex_);
    streams_ = std::move(streams);
    endReason_.reset();
    ++generation_;
  }
  subscribe();
  if (!callSync(bus_, kRemoteDesktop, session_, kSessionInterface, "Start", nullptr, nullptr,
                error)) {
    // Through stop(), so that the subscriptions made just above are removed and mutter's side is
    // closed as well.
    stop("it did not start: " + *error);
    return false;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  std::lock_guard lock(mutex_);
  logLine("gnome: remote-desktop session started (" + std::to_string(streams_.size()) +
          " monitor stream(s), " + std::to_string(ms) + " ms)");
  return true;
}

// Must run after streams_ is filled, since each stream gets a subscription on its own path, and
// before Start, or an early announcement would be missed. GDBus delivers the signals in the main
// context that is the thread's default here.
void MutterSession::subscribe() {
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_, kRemoteDesktop, kSessionInterface, "Closed", session_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Signals::closed, this, nullptr));
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_, kRemoteDesktop, kSessionInterface, "SelectionTransfer", session_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Signals::transfer, this, nullptr));
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_, kRemoteDesktop, kSessionInterface, "SelectionOwnerChanged", session_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Signals::ownerChanged, this, nullptr));
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_, kScreenCast, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
        stream.path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Signals::streamAdded, this,
        nullptr));
  }
  nameWatch_ = g_bus_watch_name_on_connection(bus_, kRemoteDesktop, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              nullptr, &Signals::vanished, this, nullptr);
}

// Ids are forgotten as they are released, so a second call does nothing.
void MutterSession::unsubscribe() {
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
  subscriptions_.clear();
  if (nameWatch_ != 0) g_bus_unwatch_name(nameWatch_);
  nameWatch_ = 0;
}

// The common end, whoever caused it; a second call finds no session and returns. The path is
// cleared before the paste's callback runs, so a new offer made from inside it is refused at once.
// The callback also runs before the mutex is taken, and is moved out first so that it is told only
// once.
void MutterSession::ended(const std::string& reason) {
  if (session_.empty()) return;
  logLine("gnome: the remote-desktop session ended: " + reason);
  unsubscribe();
  session_.clear();
  screencast_.clear();
  // A paste still waiting for its reader learns that nobody will read it.
  if (served_) std::exchange(served_, nullptr)(false);
  std::lock_guard lock(mutex_);
  endReason_ = reason;
  streams_.clear();
  changed_.notify_all();
}

void MutterSession::stop(const std::string& why) {
  if (session_.empty()) return;
  // Copied because ended() clears it, while the Stop call below still needs it. Unsubscribing
  // first also keeps mutter's own Closed signal from being reported as a second end.
  const std::string session = session_;
  ended(why);
  std::string error;
  // Already gone when mutter ended it: nothing to say then.
  callSync(bus_, kRemoteDesktop, session, kSessionInterface, "Stop", nullptr, nullptr, &error);
}

// Null while the session with that number still runs. A reader holding an older number is told so
// even though the current session is well.
std::optional<std::string> MutterSession::ended(uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return std::string("a new remote-desktop session started");
  return endReason_;
}

// For a caller that wants streamFor() to look at its stop flag now: set the flag first, then call
// this. As the mutex is taken, the wake cannot fall between the check and the wait.
void MutterSession::wake() {
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

// Meant for a thread other than the one that receives the signals, as it blocks until the node
// arrives. The result is a copy, since the list may be replaced as soon as the lock is released.
std::optional<MonitorStream> MutterSession::streamFor(Rect bounds,
                                                      const std::atomic<bool>& stopping,
                                                      std::string* error) {
  std::unique_lock lock(mutex_);
  // The session present on entry is the one waited for; if another replaces it during the wait,
  // this call fails rather than giving a stream of the new one.
  const uint64_t generation = generation_;
  // One deadline for the whole wait: being woken for another monitor's stream does not begin the
  // five seconds again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    if (stopping.load()) {
      *error = "stopped";
      return std::nullopt;
    }
    if (generation != generation_ || endReason_) {
      *error = "screen capture: the remote-desktop session ended: " +
               endReason_.value_or("a new one started");
      return std::nullopt;
    }
    const MonitorStream* found = nullptr;
    for (const auto& stream : streams_) {
      // Only the top left corner is compared, so a different size does not matter: a display at
      // 1920,0 finds the monitor recorded at 1920,0.
      if (stream.bounds.x == bounds.x && stream.bounds.y == bounds.y) found = &stream;
    }
    if (found == nullptr) {
      *error = "screen capture: mutter records no monitor at " + std::to_string(int(bounds.x)) +
               "," + std::to_string(int(bounds.y));
      return std::nullopt;
    }
    // Node 0 means that the stream is recorded but not announced yet.
    if (found->node != 0) return *found;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      *error =
          "screen capture: mutter announced no PipeWire stream for monitor " + found->connector;
      return std::nullopt;
    }
  }
}

// Sends without waiting for the answer, so input does not stall on mutter. The parameters are
// taken over in both cases.
void MutterSession::call(const std::string& method, GVariant* parameters) {
  if (session_.empty()) {
    // No call will consume the floating variant here, so it is claimed and released to free it.
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  // Calls on one connection arrive in the order sent; a failure is logged, once a session.
  g_dbus_connection_call(
      bus_, kRemoteDesktop, session_.c_str(), kSessionInterface, method.c_str(), parameters,
      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) {
          g_variant_unref(reply);
          return;
        }
        // Counted over the whole run of the program: the first three failures are logged, later
        // ones only freed. remoteError() frees the error itself, so each branch releases it once.
        static std::atomic<int> told{0};
        if (told.fetch_add(1) < 3)
          logLine("gnome: input refused: " + remoteError(error));
        else
          g_error_free(error);
      },
      nullptr);
}

// Mutter wants a place within one stream, so the global point is made relative to its monitor.
// With a monitor at 1920,0 the point 2000,100 becomes 80,100 on that monitor's stream.
void MutterSession::motionTo(Point global) {
  std::string path;
  double x = 0, y = 0;
  {
    std::lock_guard lock(mutex_);
    const MonitorStream* best = nullptr;
    for (const auto& s : streams_) {
      const Rect& b = s.bounds;
      if (global.x >= b.x && global.x < b.x + b.width && global.y >= b.y &&
          global.y < b.y + b.height) {
        best = &s;
      }
    }
    // Outside every monitor: the nearest edge of the first.
    if (best == nullptr && !streams_.empty()) best = &streams_.front();
    if (best == nullptr) return;
    path = best->path;
    // The last valid pixel is the width less one: on a first monitor at 0,0 that is 1920 wide, a
    // point at x = 5000 outside every monitor goes to 1919.
    x = std::clamp(global.x - best->bounds.x, 0.0, best->bounds.width - 1);
    y = std::clamp(global.y - best->bounds.y, 0.0, best->bounds.height - 1);
  }
  call("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", path.c_str(), x, y));
}

void MutterSession::button(uint32_t evdevButton, bool down) {
  call("NotifyPointerButton", g_variant_new("(ib)", static_cast<int32_t>(evdevButton), down));
}

// The first argument is the axis, 0 for vertical and 1 for horizontal; an axis with no steps sends
// nothing.
void MutterSession::wheel(int verticalDown, int horizontalRight) {
  if (verticalDown != 0) call("NotifyPointerAxisDiscrete", g_variant_new("(ui)", 0u, verticalDown));
  if (horizontalRight != 0) {
    call("NotifyPointerAxisDiscrete", g_variant_new("(ui)", 1u, horizontalRight));
  }
}

void MutterSession::keycode(uint32_t evdevCode, bool down) {
  call("NotifyKeyboardKeycode", g_variant_new("(ub)", evdevCode, down));
}

// Asked once a session, at the first paste; ensure() clears the flag for the next one. A refusal
// is not remembered, so the next paste asks again.
bool MutterSession::enableClipboard() {
  if (clipboardEnabled_) return true;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  std::string error;
  if (!callSync(bus_, kRemoteDesktop, session_, kSessionInterface, "EnableClipboard",
                g_variant_new("(a{sv})", &options), nullptr, &error)) {
    logLine("gnome: no clipboard in the remote-desktop session: " + error);
    return false;
  }
  clipboardEnabled_ = true;
  return true;
}

namespace {

// Reads what an fd gives until its end, waiting at most a second for each part (the owner writes
// it when its own loop comes round to it).
std::optional<std::string> readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A timeout and a failed poll both give up, and what was read so far is dropped: half a text
    // must not be put back as if it were whole.
    if (poll(&p, 1, 1000) <= 0) return std::nullopt;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

// served hears false at once when there is no session or clipboard; otherwise it is kept until
// mutter asks for the text, the offer fails or the session ends.
void MutterSession::offerClipboard(const std::string& text, std::function<void(bool)> served) {
  if (session_.empty() || !enableClipboard()) return served(false);
  // The user's text, read before the first of our pastes replaces it (another application
  // serves it); mutter's owner signals come too late to tell.
  if (!pasting_) {
    // Stays set until restoreClipboard(), so a run of pastes reads the user's text once. Read
    // again at the second paste, the clipboard would give our own first character.
    pasting_ = true;
    usersText_.clear();
    GUnixFDList* fds = nullptr;
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus_, kRemoteDesktop, session_.c_str(), kSessionInterface, "SelectionRead",
        g_variant_new("(s)", kTextTypes[0]), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, &fds, nullptr, &raw);
    if (reply != nullptr) {
      gint32 index = 0;
      g_variant_get(reply, "(h)", &index);
      g_variant_unref(reply);
      // The reply carries an index into the list, and the list gives out a duplicate of the
      // descriptor: it is closed here, and the list released on its own.
      const int fd = g_unix_fd_list_get(fds, index, nullptr);
      if (fd >= 0) {
        const auto before = readAll(fd);
        if (!before) logLine("gnome: the clipboard's text did not come: it is not put back");
        // A failed read and an empty clipboard both leave this empty, which restoreClipboard()
        // takes as nothing to put back.
        usersText_ = before.value_or("");
        close(fd);
      }
      g_object_unref(fds);
    } else {
      // Nothing there, or not text: nothing to put back.
      logLine(std::string("gnome: no clipboard text to put back after pasting (") +
              remoteError(raw) + ")");
    }
  }
  // Stored before the offer, because setSelection() reports a refusal through it.
  served_ = std::move(served);
  setSelection(text);
}

// Only the text types are announced here. The text itself stays in offered_, from which transfer()
// writes it each time an application asks, so it must stay unchanged until the next offer.
void MutterSession::setSelection(const std::string& text) {
  offered_ = text;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "mime-types", g_variant_new_strv(kTextTypes, -1));
  std::string error;
  if (!callSync(bus_, kRemoteDesktop, session_, kSessionInterface, "SetSelection",
                g_variant_new("(a{sv})", &options), nullptr, &error)) {
    logLine("gnome: the clipboard did not take the text: " + error);
    if (served_) std::exchange(served_, nullptr)(false);
    return;
  }
  ownsClipboard_ = true;
}

void MutterSession::restoreClipboard() {
  // An empty clipboard before: ours stays, there is nothing of the user's to give back.
  // Whatever mutter said of the owner meanwhile (its signals come late): what we offered last
  // goes, the user's text comes back.
  pasting_ = false;
  // Equal texts need no new offer, as the clipboard already gives what the user had.
  if (session_.empty() || usersText_.empty() || offered_ == usersText_) return;
  // Reads of the restored text are no pastes of ours, so the last paste's callback must not hear
  // of them.
  served_ = nullptr;
  setSelection(usersText_);
}

// Answers an application that wants the offered text: mutter gives a descriptor for this serial,
// the text is written to it, and the outcome is reported to mutter and then to the paste that is
// waiting.
void MutterSession::transfer(const std::string& mime, uint32_t serial) {
  GUnixFDList* fds = nullptr;
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus_, kRemoteDesktop, session_.c_str(), kSessionInterface, "SelectionWrite",
      g_variant_new("(u)", serial), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr,
      &fds, nullptr, &raw);
  bool ok = false;
  if (reply != nullptr) {
    gint32 index = 0;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    const int fd = g_unix_fd_list_get(fds, index, nullptr);
    g_object_unref(fds);
    if (fd >= 0) {
      size_t done = 0;
      // A pipe may take less than it is given, so writing goes on from where it stopped. An empty
      // text writes nothing and counts as complete.
      while (done < offered_.size()) {
        const ssize_t n = write(fd, offered_.data() + done, offered_.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ok = done == offered_.size();
      // Closed before the transfer is reported done, as the reader sees the end of the text only
      // when the descriptor closes.
      close(fd);
    }
  } else {
    logLine("gnome: the clipboard could not be written (" + mime + "): " + remoteError(raw));
  }
  // Sent after a failure too, with ok false, so that the transfer with this serial is finished
  // either way.
  call("SelectionWriteDone", g_variant_new("(ub)", serial, ok));
  if (!served_) return;
  if (ok) {
    // The callback is kept after a success, since the same offer may be read more than once, and
    // each read is reported. After a failure it is dropped.
    served_(true);
  } else {
    std::exchange(served_, nullptr)(false);
  }
}

}  // namespace raze::platform::gnome
