#pragma once
// A GTK menu made from the status item's menu entries. The panel's copy of it (dbusmenu) follows
// the GTK menu item by item, so a change updates the items that stay where they are.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "dialogs.h"

namespace raze::platform::desktop {

// Called with an entry's action when the user chooses it.
using MenuChoice = std::function<void(int action)>;

// Makes the menu show `entries`: items of rows that stay are updated in place, the others
// removed or added. Items call `choice` while it lives.
void fillMenu(GtkMenuShell* menu, const std::vector<MenuEntry>& entries,
              const std::shared_ptr<MenuChoice>& choice);

// The themed icon shown for a menu icon.
const char* menuIconName(MenuEntry::Icon icon);

}  // namespace raze::platform::desktop
