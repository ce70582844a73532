#include "indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "gtk_start.h"
#include "log_line.h"

namespace raze::platform::desktop {

IndicatorTray::IndicatorTray(MainLoop& loop, const DisplayServer& server, std::string id)
    : loop_(loop), server_(server), id_(std::move(id)) {
  // The action runs after the menu's own handling is over: it may rebuild this very menu.
  choice_ = std::make_shared<MenuChoice>([this, alive = std::weak_ptr<bool>(alive_)](int action) {
    loop_.post([this, alive, action] {
      if (alive.lock() && act_) act_(action);
    });
  });
}

IndicatorTray::~IndicatorTray() {
  choice_.reset();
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
    auto* indicatorClass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
    indicatorClass->fallback = nullptr;
    indicatorClass->unfallback = nullptr;
    g_type_class_unref(indicatorClass);
  }
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  indicator_ = app_indicator_new_with_path(
      id_.c_str(), kIdleIcon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, iconDir().c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void IndicatorTray::show(const TrayView& view) {
  if (shown_ && *shown_ == view) return;
  if (!shown_ || shown_->title != view.title) logLine("status: " + view.title);
  if (indicator_ == nullptr) create();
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
  shown_ = view;
}

}  // namespace raze::platform::desktop
