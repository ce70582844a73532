#pragma once
// What kind of keyboard the user types on (where Q, Z and Y sit), read with xkbcommon from the
// live keymap and its active group, and kept up to date through XKB's events. Each change is
// logged as "keyboard: ..." with the layout's names.

#include <glib.h>
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace raze::platform::x11 {

class XkbKeyboardWatch {
 public:
  // Reads the keymap, then watches it on a connection of its own (XKB's events need a reader,
  // and the shared connection has none) from GLib's default main context. `onNewKeyboard` runs
  // there when the keymap was replaced. None without an X display or XKB.
  static std::unique_ptr<XkbKeyboardWatch> open(std::function<void()> onNewKeyboard);
  ~XkbKeyboardWatch();
  XkbKeyboardWatch(const XkbKeyboardWatch&) = delete;
  XkbKeyboardWatch& operator=(const XkbKeyboardWatch&) = delete;

  // "qwerty", "qwertz" or "azerty"; safe from any thread.
  std::string kind() const;
  // "layout us, model pc105, rules evdev" and the variant and options when there are some.
  std::string description() const;

 private:
  XkbKeyboardWatch(xcb_connection_t* c, xkb_context* context, int32_t device, uint8_t firstEvent,
                   std::function<void()> onNewKeyboard);
  static gboolean readableThunk(gint fd, GIOCondition condition, gpointer self);
  static gboolean logThunk(gpointer self);
  bool readEvents();
  void reload(bool keymap);
  void logIfChanged();

  xcb_connection_t* c_;
  xkb_context* context_;
  xkb_keymap* keymap_ = nullptr;
  int32_t device_;
  uint8_t firstEvent_;
  std::function<void()> onNewKeyboard_;
  guint readable_ = 0;
  guint firstLog_ = 0;
  std::string logged_;

  mutable std::mutex mutex_;
  std::string kind_ = "qwerty";
  std::string description_ = "?";
};

}  // namespace raze::platform::x11
