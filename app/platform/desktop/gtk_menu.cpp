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
    g_signal_connect_data(
        item, "activate", G_CALLBACK(onActivate), new ItemAction{choice, entry.action},
        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags{});
  }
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
  GList* old = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = old; l != nullptr; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(old);
  for (const auto& entry : entries) {
    GtkWidget* item = makeItem(entry, choice);
    gtk_menu_shell_append(menu, item);
    gtk_widget_show(item);
  }
}

}  // namespace raze::platform::desktop
