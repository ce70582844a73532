/*
 * Publishes the program's status item and tells the application whether a panel displays it. The
 * first show builds the indicator and its menu and starts a watch on the session bus; later shows
 * push just the fields that differ from the last view. Apart from that, the watch finds the
 * watcher's owner, its signals lead to a property query, and the answer passes through a grace
 * timer before a change is reported. Posted and timed callbacks hold a weak reference to a
 * liveness flag, since they may come due after the tray is destroyed.
 */
#include "indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "gtk_start.h"
#include "log_line.h"

namespace raze::platform::desktop {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

}  // namespace

IndicatorTray::IndicatorTray(MainLoop& loop, const DisplayServer& server, std::string id,
                             double grace)
    : loop_(loop), server_(server), id_(std::move(id)), grace_(grace) {
  // The action runs after the menu's own handling is over: it may rebuild this very menu.
  choice_ = std::make_shared<MenuChoice>([this, alive = std::weak_ptr<bool>(alive_)](int action) {
    loop_.post([this, alive, action] {
      if (alive.lock() && act_) act_(action);
    });
  });
}

IndicatorTray::~IndicatorTray() {
  choice_.reset();
  if (graceTimer_) loop_.cancel(*graceTimer_);
  // Both bus callbacks carry a bare pointer to this object, so they must end before it does. The
  // signal subscription also needs `bus_`, which is therefore released after it.
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (signals_ != 0) g_dbus_connection_signal_unsubscribe(bus_, signals_);
  if (bus_ != nullptr) g_object_unref(bus_);
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void IndicatorTray::onAction(std::function<void(int)> act) { act_ = std::move(act); }

void IndicatorTray::create() {
  // Without a tray host the indicator falls back to GTK's status icon, which exists on X11
  // alone: elsewhere the item waits for a host to appear instead.
  if (!server_.gtkOnX11()) {
    // This changes the class, not one object, so it holds for every indicator in the process.
    auto* indicatorClass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
    indicatorClass->fallback = nullptr;
    indicatorClass->unfallback = nullptr;
    g_type_class_unref(indicatorClass);
  }
  menu_ = gtk_menu_new();
  // Takes over the floating reference, so the menu is owned here and matches the unref in the
  // destructor.
  g_object_ref_sink(menu_);
  indicator_ = app_indicator_new_with_path(
      id_.c_str(), kIdleIcon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, iconDir().c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  watchHost();
}

void IndicatorTray::watchHost() {
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
        static_cast<IndicatorTray*>(self)->watcherAppeared(bus, owner);
      },
      +[](GDBusConnection*, const gchar*, gpointer self) {
        // Also runs when the name has no owner as the watch begins, which starts the first grace
        // period.
        auto* tray = static_cast<IndicatorTray*>(self);
        tray->watcher_.clear();
        tray->hostKnown(false);
      },
      this, nullptr);
}

void IndicatorTray::watcherAppeared(GDBusConnection* bus, const char* owner) {
  // This is the owner's unique name. The subscription below is bound to it, so a restarted watcher
  // needs the old subscription replaced by a new one.
  watcher_ = owner;
  if (bus_ == nullptr) bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  if (signals_ != 0) g_dbus_connection_signal_unsubscribe(bus_, signals_);
  // Hosts come and go with the panel: any signal of the watcher is a reason to ask again.
  signals_ = g_dbus_connection_signal_subscribe(
      bus_, owner, nullptr, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
          gpointer self) { static_cast<IndicatorTray*>(self)->askHost(); },
      this, nullptr);
  askHost();
}

void IndicatorTray::askHost() {
  if (bus_ == nullptr || watcher_.empty()) return hostKnown(false);
  // Blocks the main thread for at most 1000 ms. An error or a timeout gives a null reply, which
  // counts as no host.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, watcher_.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  bool host = false;
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  hostKnown(host);
}

// A host is reported at once, its absence only after `grace_` seconds without one. With 5 seconds,
// a panel that goes away and is back after 3 cancels the timer, and nothing is reported.
void IndicatorTray::hostKnown(bool host) {
  if (host) {
    if (graceTimer_) loop_.cancel(*graceTimer_);
    graceTimer_.reset();
    return report(true);
  }
  // An empty `reported_` does not equal false, so the first absence still starts the timer.
  // Further absences leave a running timer alone instead of extending it.
  if (reported_ == false || graceTimer_) return;
  graceTimer_ = loop_.after(grace_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock()) return;
    graceTimer_.reset();
    report(false);
  });
}

void IndicatorTray::report(bool shown) {
  if (reported_ == shown) return;
  reported_ = shown;
  logLine(shown ? "status item: a panel shows it"
                : "status item: no panel shows it (no StatusNotifierItem host on this desktop)");
  if (shown_cb_) shown_cb_(shown);
}

void IndicatorTray::show(const TrayView& view) {
  RAZE_ASSERT_MAIN_THREAD(loop_);
  if (shown_ && *shown_ == view) return;
  if (!shown_ || shown_->title != view.title) logLine("status: " + view.title);
  if (indicator_ == nullptr) create();
  // On the first show `shown_` is empty, so each field is set whatever its value.
  if (!shown_ || shown_->sharingGlyph != view.sharingGlyph) {
    app_indicator_set_icon_full(indicator_, view.sharingGlyph ? kSharingIcon : kIdleIcon,
                                "Mirethal Raze");
  }
  if (!shown_ || shown_->label != view.label) {
    app_indicator_set_label(indicator_, view.label.c_str(), " 88");
  }
  if (!shown_ || shown_->title != view.title) {
    app_indicator_set_title(indicator_, view.title.c_str());
  }
  if (!shown_ || shown_->menu != view.menu) fillMenu(GTK_MENU_SHELL(menu_), view.menu, choice_);
  // Stored last, because the comparisons above need the previous view.
  shown_ = view;
}

}  // namespace raze::platform::desktop
