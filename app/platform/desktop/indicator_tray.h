#pragma once
// The status item as a StatusNotifierItem (libayatana-appindicator): the glyph as a symbolic
// icon the panel tints, the friends count as its label, the status line as its title and as
// the menu's first entry (there are no tool tips). Made on the first show, so that a program
// that never shows one leaves nothing on the session bus.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "dialogs.h"
#include "display_server.h"
#include "gtk_menu.h"
#include "main_loop.h"

struct _AppIndicator;

namespace raze::platform::desktop {

class IndicatorTray final : public StatusItem {
 public:
  // `id` names the item on the bus; tests use their own.
  // `server` must outlive the tray.
  IndicatorTray(MainLoop& loop, const DisplayServer& server, std::string id = "mirethal-raze");
  ~IndicatorTray() override;
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  void onAction(std::function<void(int action)> act) override;
  void show(const TrayView& view) override;

  GtkWidget* menu() const { return menu_; }

 private:
  void create();

  MainLoop& loop_;
  const DisplayServer& server_;
  std::string id_;
  _AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::optional<TrayView> shown_;
  std::function<void(int)> act_;
  std::shared_ptr<MenuChoice> choice_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace raze::platform::desktop
