/*
 * Works out a short name for the user's keyboard layout, keeps it up to date and logs it when it
 * changes. open() connects and sets up XKB; the constructor selects the events, loads the first
 * state and hooks the connection into the GLib main loop. Each wake-up then runs readEvents(),
 * which sorts events into keymap and group changes, has reload() work out the texts anew, and ends
 * in logIfChanged(). mutex_ guards just kind_ and description_, the two values other threads may
 * read.
 */
#include "xkb_keyboard_watch.h"

#include <glib-unix.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
// xcb/xkb.h names a field with this C++ keyword.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#ifdef __clang__
#pragma clang diagnostic pop
#endif

#include <cstdlib>
#include <vector>

#include "log_line.h"
#include "x_connection.h"

namespace raze::platform::x11 {
namespace {

// With evdev an X keycode is the kernel's key code plus 8: A is 30 + 8 = 38, Y is 21 + 8 = 29.
constexpr xkb_keycode_t kEvdevToX = 8;
constexpr xkb_keycode_t kKeyA = 30 + kEvdevToX;  // where A sits on a US keyboard
constexpr xkb_keycode_t kKeyY = 21 + kEvdevToX;
// Rounds of reading events per wake-up: reloading reads replies, which can queue new events.
constexpr int kMaxRounds = 4;

struct StateUnref {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

// Lowered before comparing, so a held Shift or Caps Lock doesn't change the answer.
bool types(xkb_state* state, xkb_keycode_t key, xkb_keysym_t lower) {
  return xkb_keysym_to_lower(xkb_state_key_get_one_sym(state, key)) == lower;
}

// Looks at what two keys type now: q at the US place of A, then z at that of Y. Anything else, a
// Cyrillic layout too, counts as qwerty.
std::string kindOf(xkb_state* state) {
  if (types(state, kKeyA, XKB_KEY_q)) return "azerty";
  if (types(state, kKeyY, XKB_KEY_z)) return "qwertz";
  return "qwerty";
}

// _XKB_RULES_NAMES on the root window: rules, model, layout, variant and options, each ended
// by a NUL.
std::string rulesNames(xcb_connection_t* c) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  constexpr char kName[] = "_XKB_RULES_NAMES";
  // The 1 asks only for an atom that exists already, so none is created on the server.
  auto atom = waitReply(c, xcb_intern_atom_reply, xcb_intern_atom(c, 1, sizeof kName - 1, kName));
  if (!atom || atom->atom == XCB_ATOM_NONE) return "?";
  // The length is in units of four bytes, so at most 4096 bytes are read.
  auto property = waitReply(c, xcb_get_property_reply,
                            xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_STRING, 0, 1024));
  if (!property) return "?";
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(property.get()));
  const int length = xcb_get_property_value_length(property.get());
  std::vector<std::string> fields(1);
  for (int i = 0; i < length; ++i) {
    if (bytes[i] == '\0') {
      fields.emplace_back();
    } else {
      fields.back() += bytes[i];
    }
  }
  // "evdev", "pc105", "us" and two empty strings, each ended by a NUL, split into six fields, the
  // last one empty; this cuts them to five. A short property is filled up instead, so the indexes
  // below exist. The text becomes "layout us, model pc105, rules evdev".
  fields.resize(5);
  const char* labels[] = {"rules", "model", "layout", "variant", "options"};
  std::string text;
  for (int i : {2, 1, 0, 3, 4}) {
    if (fields[static_cast<size_t>(i)].empty()) continue;
    if (!text.empty()) text += ", ";
    text += std::string(labels[i]) + " " + fields[static_cast<size_t>(i)];
  }
  return text.empty() ? "?" : text;
}

}  // namespace

std::unique_ptr<XkbKeyboardWatch> XkbKeyboardWatch::open(std::function<void()> onNewKeyboard) {
  // A null name makes xcb use $DISPLAY.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  uint8_t firstEvent = 0;
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr ||
      !xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                   &firstEvent, nullptr)) {
    if (context != nullptr) xkb_context_unref(context);
    xcb_disconnect(c);
    return nullptr;
  }
  const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
  if (device < 0) {
    xkb_context_unref(context);
    xcb_disconnect(c);
    return nullptr;
  }
  // From here the watch owns the connection and the context; the exits above had to release them
  // by hand.
  return std::unique_ptr<XkbKeyboardWatch>(
      new XkbKeyboardWatch(c, context, device, firstEvent, std::move(onNewKeyboard)));
}

XkbKeyboardWatch::XkbKeyboardWatch(xcb_connection_t* c, xkb_context* context, int32_t device,
                                   uint8_t firstEvent, std::function<void()> onNewKeyboard)
    : c_(c),
      context_(context),
      device_(device),
      firstEvent_(firstEvent),
      onNewKeyboard_(std::move(onNewKeyboard)) {
  // A new keymap (setxkbmap), changed symbols (xmodmap) and a switch of layout group.
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  // Only the group is asked for, so pressing Shift and other modifiers sends no event.
  details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
  details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
  const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  discard(c_, xcb_xkb_select_events_aux_checked(c_, XCB_XKB_ID_USE_CORE_KBD, events, 0, 0,
                                                XCB_XKB_MAP_PART_KEY_SYMS,
                                                XCB_XKB_MAP_PART_KEY_SYMS, &details));
  // Read after the events are selected, so that a change made meanwhile is still reported.
  reload(true);
  readable_ = g_unix_fd_add(xcb_get_file_descriptor(c_), G_IO_IN, readableThunk, this);
  // Logged once the main loop runs, when the application's log is in place.
  firstLog_ = g_idle_add(logThunk, this);
}

// The sources go first, since their callbacks hold a bare `this`. An id of 0 means the source has
// already ended and must not be removed again.
XkbKeyboardWatch::~XkbKeyboardWatch() {
  if (readable_ != 0) g_source_remove(readable_);
  if (firstLog_ != 0) g_source_remove(firstLog_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
  xcb_disconnect(c_);
}

std::string XkbKeyboardWatch::kind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

std::string XkbKeyboardWatch::description() const {
  std::lock_guard lock(mutex_);
  return description_;
}

gboolean XkbKeyboardWatch::readableThunk(gint, GIOCondition, gpointer self) {
  auto* watch = static_cast<XkbKeyboardWatch*>(self);
  if (watch->readEvents()) return G_SOURCE_CONTINUE;
  // Returning G_SOURCE_REMOVE ends the source, so its id is cleared for the destructor.
  watch->readable_ = 0;
  return G_SOURCE_REMOVE;
}

gboolean XkbKeyboardWatch::logThunk(gpointer self) {
  auto* watch = static_cast<XkbKeyboardWatch*>(self);
  watch->firstLog_ = 0;
  watch->logIfChanged();
  return G_SOURCE_REMOVE;
}

// False once the server is gone.
bool XkbKeyboardWatch::readEvents() {
  for (int round = 0; round < kMaxRounds; ++round) {
    bool keymap = false, group = false;
    // The first round reads from the socket; later ones take only what was queued while reload()
    // waited for its replies.
    while (xcb_generic_event_t* e =
               round == 0 ? xcb_poll_for_event(c_) : xcb_poll_for_queued_event(c_)) {
      // The top bit only marks events sent by another client. XKB uses one event code for all its
      // events and tells them apart by xkbType.
      if ((e->response_type & 0x7f) == firstEvent_) {
        const auto* notify = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(e);
        switch (notify->xkbType) {
          case XCB_XKB_NEW_KEYBOARD_NOTIFY:
            keymap = true;
            break;
          case XCB_XKB_MAP_NOTIFY: {
            // Our own spare-key bindings change the map too; only A's and Y's keys matter.
            const int first = notify->firstKeySym, last = first + notify->nKeySyms;
            // `last` is exclusive: a change of one key from 38 covers A and reloads, one from 200
            // covers neither key and is ignored.
            for (xkb_keycode_t key : {kKeyA, kKeyY}) {
              if (static_cast<int>(key) >= first && static_cast<int>(key) < last) keymap = true;
            }
            break;
          }
          case XCB_XKB_STATE_NOTIFY:
            group = true;
            break;
          default:
            break;
        }
      }
      std::free(e);
    }
    // Polling returns null both for an empty queue and for a lost server, so the two are told
    // apart here.
    if (xcb_connection_has_error(c_) != 0) return false;
    if (!keymap && !group) break;
    reload(keymap);
    // Runs after reload() has let go of mutex_, so the callback can ask for the new kind(). A mere
    // switch of group does not call it.
    if (keymap && onNewKeyboard_) onNewKeyboard_();
  }
  logIfChanged();
  return true;
}

// With `keymap` false the compiled keymap is kept and only the state is read again. If a step
// fails, the former texts stay.
void XkbKeyboardWatch::reload(bool keymap) {
  if (keymap || keymap_ == nullptr) {
    xkb_keymap* fresh =
        xkb_x11_keymap_new_from_device(context_, c_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (fresh == nullptr) return;
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    keymap_ = fresh;
  }
  // The state carries the active group, so switching from us to fr changes the kind even with the
  // same keymap.
  std::unique_ptr<xkb_state, StateUnref> state(xkb_x11_state_new_from_device(keymap_, c_, device_));
  if (!state) return;
  const std::string kind = kindOf(state.get());
  const std::string description = rulesNames(c_);
  // Locked only for the assignments: the calls above wait for the server, and readers shouldn't.
  std::lock_guard lock(mutex_);
  kind_ = kind;
  description_ = description;
}

// Must be called without mutex_ held, since description() and kind() each lock it.
void XkbKeyboardWatch::logIfChanged() {
  const std::string line = "keyboard: " + description() + " (" + kind() + ")";
  if (line == logged_) return;
  logged_ = line;
  desktop::logLine(line);
}

}  // namespace raze::platform::x11
