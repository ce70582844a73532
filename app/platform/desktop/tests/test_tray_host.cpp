/*
 * Plays the panel's part for a tray icon on D-Bus: it owns the watcher's name, notes the item that
 * registers, and reads and clicks that item's menu. The bus work is handed to thread_, and callers
 * wait on the futures they get back. onCall stores the item's service and path, read uses them to
 * fetch the properties and the menu, and click sends an event to one entry. A read has to come
 * before a click, because it finds the menu's path and the ids of the entries.
 */
#include "test_tray_host.h"

#include "gtk_menu.h"

namespace raze::platform::desktop {
namespace {

// GDBus passes on just the calls and properties declared here, so the two callbacks need no answer
// for others.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

std::string text(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  // A missing key and a value of another type both give an empty string. The borrowed characters
  // are copied into the result before the dictionary is released.
  return g_variant_lookup(dict, key, "&s", &value) ? value : "";
}

// dbusmenu leaves out properties that have their default value, so the caller passes that default:
// an entry without "enabled" is enabled.
bool flag(GVariant* dict, const char* key, bool fallback) {
  gboolean value = FALSE;
  return g_variant_lookup(dict, key, "b", &value) ? value != FALSE : fallback;
}

// An unknown icon name is shown as it is, so that an unexpected icon turns up in the compared
// text.
std::string iconMark(const std::string& name) {
  if (name == menuIconName(MenuEntry::Icon::Friends)) return " {friends}";
  if (name == menuIconName(MenuEntry::Icon::Warning)) return " {warning}";
  return name.empty() ? "" : " {" + name + "}";
}

// One dbusmenu node (ia{sv}av): its children as lines.
void walk(GVariant* node, int depth, TrayReading& out) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The @ formats give new references to props and children, which are released at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  if (depth > 0 && flag(props, "visible", true)) {
    // The root is at depth 0 and has no line of its own. Its children are at depth 1 without
    // indent; an entry at depth 3 gets (3 - 1) * 2 = 4 spaces.
    std::string line(static_cast<size_t>(depth - 1) * 2, ' ');
    if (text(props, "type") == "separator") {
      out.menu += line + "---\n";
    } else {
      const std::string title = text(props, "label");
      // Keyed by label, so of two entries with the same label the later one's id remains.
      out.ids[title] = id;
      if (text(props, "toggle-type") == "checkmark") {
        gint32 state = 0;
        g_variant_lookup(props, "toggle-state", "i", &state);
        line += state == 1 ? "[x] " : "[ ] ";
      }
      line += title + iconMark(text(props, "icon-name"));
      if (!flag(props, "enabled", true)) line += " (off)";
      const bool submenu = text(props, "children-display") == "submenu";
      if (submenu) line += " ▸";
      out.menu += line + "\n";
    }
  }
  const gsize n = g_variant_n_children(children);
  for (gsize i = 0; i < n; ++i) {
    // Each child comes wrapped in a variant and is unwrapped before the walk; both steps give a
    // reference to release.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    walk(child, depth + 1, out);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

}  // namespace

TestTrayHost::TestTrayHost() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  watching_ = thread_
                  .run([this](GDBusConnection* bus) {
                    if (bus == nullptr) return false;
                    static const GDBusInterfaceVTable vtable{
                        &TestTrayHost::onCall, &TestTrayHost::onProperty, nullptr, {}};
                    // Registered before the name is taken, so that an item which sees the name
                    // appear can register at once.
                    object_ = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                                                node->interfaces[0], &vtable, this,
                                                                nullptr, nullptr);
                    return test_support::ownName(bus, "org.kde.StatusNotifierWatcher");
                  })
                  .get();
}

TestTrayHost::~TestTrayHost() {
  thread_
      .run([this](GDBusConnection* bus) {
        // Done on the bus thread and waited for, because the callbacks were registered with this
        // object as their data and must not run once it is gone.
        if (object_ != 0) g_dbus_connection_unregister_object(bus, object_);
        return true;
      })
      .get();
}

void TestTrayHost::onCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<TestTrayHost*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // Ayatana gives its object path and is known by the sender's name.
    if (service[0] == '/') {
      // A path sent by :1.42 is stored as service :1.42 with that path, while a plain service name
      // gets the usual path. A later registration replaces an earlier one.
      self->service_ = sender;
      self->path_ = service;
    } else {
      self->service_ = service;
      self->path_ = "/StatusNotifierItem";
    }
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", service), nullptr);
  }
  // RegisterStatusNotifierHost ends here too; neither method returns a value.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* TestTrayHost::onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError**, gpointer data) {
  auto* self = static_cast<TestTrayHost*>(data);
  // Always true, so that an item finds a tray to show itself in.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  // The list holds one item at most, written as the service followed directly by its path, and it
  // is empty until one registers.
  if (!self->service_.empty()) {
    g_variant_builder_add(&items, "s", (self->service_ + self->path_).c_str());
  }
  return g_variant_builder_end(&items);
}

std::future<std::optional<TrayReading>> TestTrayHost::read() {
  return thread_.run([this](GDBusConnection* bus) -> std::optional<TrayReading> {
    // No result when nothing has registered yet or when either call below fails or takes longer
    // than 5 s.
    if (service_.empty()) return std::nullopt;
    GVariant* all = g_dbus_connection_call_sync(
        bus, service_.c_str(), path_.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (all == nullptr) return std::nullopt;
    TrayReading out;
    GVariant* props = g_variant_get_child_value(all, 0);
    out.iconName = text(props, "IconName");
    out.title = text(props, "Title");
    out.label = text(props, "XAyatanaLabel");
    const gchar* menu = nullptr;
    // Kept in the object because click sends its event to the same path.
    if (g_variant_lookup(props, "Menu", "&o", &menu)) menuPath_ = menu;
    g_variant_unref(props);
    g_variant_unref(all);

    const gchar* none[] = {nullptr};
    // Parent 0 is the root, depth -1 asks for the whole tree, and an empty list of names asks for
    // all properties. The reply is a revision and then the root, hence child 1.
    GVariant* layout = g_dbus_connection_call_sync(
        bus, service_.c_str(), menuPath_.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii^as)", 0, -1, none), G_VARIANT_TYPE("(u(ia{sv}av))"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (layout == nullptr) return std::nullopt;
    GVariant* root = g_variant_get_child_value(layout, 1);
    walk(root, 0, out);
    g_variant_unref(root);
    g_variant_unref(layout);
    return out;
  });
}

std::future<bool> TestTrayHost::click(int32_t id) {
  return thread_.run([this, id](GDBusConnection* bus) {
    // The event carries no data that matters, so a 0 and a zero timestamp fill the places. A reply
    // shows that the item took the event, not that its action has finished.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, service_.c_str(), menuPath_.c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  });
}

}  // namespace raze::platform::desktop
