#include "gtk_menu.h"

namespace raze::platform::desktop {
namespace {

struct ItemAction {
  std::weak_ptr<MenuChoice> choice;
  int action;
};

void onActivate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemAction*>(data);
  if (auto choice = item->choice.lock(); choice && *choice) (*choice)(item->action);
}

// What an item shows, kept on it, and whether an entry may be shown by it without a new item:
// the same kind, icon and action (a row the user sees in the same place doing the same thing).
constexpr const char* kEntryKey = "raze-menu-entry";
constexpr const char* kHandlerKey = "raze-menu-handler";

const MenuEntry* shownEntry(GtkWidget* item) {
  return static_cast<const MenuEntry*>(g_object_get_data(G_OBJECT(item), kEntryKey));
}

bool sameRow(const MenuEntry& a, const MenuEntry& b) {
  return a.kind == b.kind && a.icon == b.icon && a.action == b.action;
}

GtkWidget* makeItem(const MenuEntry& entry, const std::shared_ptr<MenuChoice>& choice);

// Brings `item`, made for an entry of the same row, up to `entry` without replacing it, so
// that a menu open in the panel changes its texts and states where they are.
void updateItem(GtkWidget* item, const MenuEntry& entry,
                const std::shared_ptr<MenuChoice>& choice) {
  auto* shown = static_cast<MenuEntry*>(g_object_get_data(G_OBJECT(item), kEntryKey));
  if (auto* handler = static_cast<ItemAction*>(g_object_get_data(G_OBJECT(item), kHandlerKey))) {
    handler->choice = choice;
  }
  if (entry.kind == MenuEntry::Kind::Separator) return;
  if (shown->title != entry.title)
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), entry.title.c_str());
  if (entry.kind == MenuEntry::Kind::Check && shown->checked != entry.checked) {
    // Setting the state activates the item: that is no choice of the user's.
    g_signal_handlers_block_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(&onActivate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    g_signal_handlers_unblock_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      reinterpret_cast<gpointer>(&onActivate), nullptr);
  }
  if (shown->enabled != entry.enabled) gtk_widget_set_sensitive(item, entry.enabled);
  if (entry.kind == MenuEntry::Kind::Submenu) {
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    fillMenu(GTK_MENU_SHELL(submenu), entry.submenu, choice);
  }
  *shown = entry;
}

GtkWidget* makeItem(const MenuEntry& entry, const std::shared_ptr<MenuChoice>& choice) {
  GtkWidget* item = nullptr;
  switch (entry.kind) {
    case MenuEntry::Kind::Separator:
      return gtk_separator_menu_item_new();
    case MenuEntry::Kind::Check:
      item = gtk_check_menu_item_new_with_label(entry.title.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      break;
    case MenuEntry::Kind::Submenu: {
      item = gtk_menu_item_new_with_label(entry.title.c_str());
      GtkWidget* submenu = gtk_menu_new();
      fillMenu(GTK_MENU_SHELL(submenu), entry.submenu, choice);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
      break;
    }
    case MenuEntry::Kind::Item:
      if (entry.icon == MenuEntry::Icon::None) {
        item = gtk_menu_item_new_with_label(entry.title.c_str());
      } else {
        // The one item kind whose icon dbusmenu passes on to the panel.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        item = gtk_image_menu_item_new_with_label(entry.title.c_str());
        gtk_image_menu_item_set_image(
            GTK_IMAGE_MENU_ITEM(item),
            gtk_image_new_from_icon_name(menuIconName(entry.icon), GTK_ICON_SIZE_MENU));
        gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
      }
      break;
  }
  gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
  // Connected after the check state was set, so setting it chose nothing.
  if (entry.action != 0) {
    auto* handler = new ItemAction{choice, entry.action};
    g_object_set_data(G_OBJECT(item), kHandlerKey, handler);
    g_signal_connect_data(
        item, "activate", G_CALLBACK(onActivate), handler,
        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags{});
  }
  g_object_set_data_full(G_OBJECT(item), kEntryKey, new MenuEntry(entry),
                         [](gpointer data) { delete static_cast<MenuEntry*>(data); });
  return item;
}

}  // namespace

const char* menuIconName(MenuEntry::Icon icon) {
  switch (icon) {
    case MenuEntry::Icon::Friends:
      return "system-users-symbolic";
    case MenuEntry::Icon::Warning:
      return "dialog-warning-symbolic";
    case MenuEntry::Icon::None:
      break;
  }
  return "";
}

void fillMenu(GtkMenuShell* menu, const std::vector<MenuEntry>& entries,
              const std::shared_ptr<MenuChoice>& choice) {
  // Rows that stay are updated where they are; rows that went are removed and new ones put in
  // their place, so that nothing else moves and the panel keeps its copies of the others.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  std::vector<GtkWidget*> old;
  for (GList* l = children; l != nullptr; l = l->next) old.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  size_t next = 0;  // the first old item not yet kept or removed
  int position = 0;
  for (const auto& entry : entries) {
    size_t found = next;
    while (found < old.size() &&
           !(shownEntry(old[found]) && sameRow(*shownEntry(old[found]), entry))) {
      ++found;
    }
    if (found < old.size()) {
      for (size_t k = next; k < found; ++k) gtk_widget_destroy(old[k]);
      updateItem(old[found], entry, choice);
      next = found + 1;
    } else {
      GtkWidget* item = makeItem(entry, choice);
      gtk_menu_shell_insert(menu, item, position);
      gtk_widget_show(item);
    }
    ++position;
  }
  for (size_t k = next; k < old.size(); ++k) gtk_widget_destroy(old[k]);
}

}  // namespace raze::platform::desktop
