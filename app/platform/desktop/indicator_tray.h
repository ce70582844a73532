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

// libayatana-appindicator's own name, declared so this header needs none of its headers.
struct _AppIndicator;  // NOLINT(clang-diagnostic-reserved-identifier)

namespace raze::platform::desktop {

class IndicatorTray final : public StatusItem {
 public:
  // `id` names the item on the bus; tests use their own. `server` must outlive the tray.
  // Without a tray host for `grace` seconds (a panel may start after the program at login)
  // the item counts as not shown.
  IndicatorTray(MainLoop& loop, const DisplayServer& server, std::string id = "mirethal-raze",
                double grace = 5.0);
  ~IndicatorTray() override;
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  void onAction(std::function<void(int action)> act) override;
  void show(const TrayView& view) override;
  void onShown(std::function<void(bool shown)> shown) override { shown_cb_ = std::move(shown); }

  GtkWidget* menu() const { return menu_; }

 private:
  void create();
  // The panel's side: the StatusNotifierWatcher and whether a host registered with it.
  void watchHost();
  void watcherAppeared(GDBusConnection* bus, const char* owner);
  void askHost();
  void hostKnown(bool host);
  void report(bool shown);

  MainLoop& loop_;
  const DisplayServer& server_;
  std::string id_;
  _AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::optional<TrayView> shown_;
  std::function<void(int)> act_;
  std::shared_ptr<MenuChoice> choice_;
  double grace_;
  guint watch_ = 0;
  guint signals_ = 0;
  GDBusConnection* bus_ = nullptr;
  std::string watcher_;  // the watcher's unique name while it runs
  std::optional<MainLoop::TimerId> graceTimer_;
  std::optional<bool> reported_;
  std::function<void(bool)> shown_cb_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace raze::platform::desktop
