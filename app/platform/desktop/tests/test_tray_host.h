#pragma once
// What a panel does with the status item, for tests: it owns the StatusNotifierWatcher name,
// takes the item's registration, reads its properties and walks its exported menu with
// com.canonical.dbusmenu.GetLayout, written as lines the way menu_text.h writes a menu.

#include <future>
#include <map>
#include <optional>
#include <string>

#include "bus_thread.h"

namespace raze::platform::desktop {

struct TrayReading {
  std::string iconName;
  std::string title;
  std::string label;
  std::string menu;
  std::map<std::string, int32_t> ids;  // each entry's id by its title
};

class TestTrayHost {
 public:
  TestTrayHost();
  ~TestTrayHost();
  TestTrayHost(const TestTrayHost&) = delete;
  TestTrayHost& operator=(const TestTrayHost&) = delete;

  // False when another watcher runs on the bus.
  bool watching() const { return watching_; }
  // Empty until an item registered.
  std::future<std::optional<TrayReading>> read();
  // What a click on the entry with `id` sends; true when the item took it.
  std::future<bool> click(int32_t id);

 private:
  static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self);
  static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer self);

  test_support::BusThread thread_;
  bool watching_ = false;
  guint object_ = 0;
  // Touched on the bus thread only.
  std::string service_;
  std::string path_;
  std::string menuPath_;
};

}  // namespace raze::platform::desktop
