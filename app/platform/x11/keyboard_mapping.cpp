/*
 * Finds keycodes without symbols, binds keysyms to them, reads them back and clears them again.
 * Each function holds the connection's lock across its requests and replies. The mapping belongs
 * to the server and is shared by its clients, so a binding stays until something clears it.
 */
#include "keyboard_mapping.h"

#include <array>
#include <cstdlib>

namespace raze::platform::x11 {

std::vector<uint8_t> spareKeycodes(XConnection& x) {
  auto lock = x.lock();
  xcb_connection_t* c = x.get();
  const xcb_setup_t* setup = xcb_get_setup(c);
  const uint8_t first = setup->min_keycode;
  // The range includes both ends: keycodes 8 to 255 make 248, which still fits a byte.
  const auto count = static_cast<uint8_t>(setup->max_keycode - first + 1);
  auto reply =
      waitReply(c, xcb_get_keyboard_mapping_reply, xcb_get_keyboard_mapping(c, first, count));
  if (!reply || reply->keysyms_per_keycode == 0) return {};
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int perCode = reply->keysyms_per_keycode;
  const int codes = xcb_get_keyboard_mapping_keysyms_length(reply.get()) / perCode;
  std::vector<uint8_t> spare;
  // A code is spare only if all its perCode entries are empty; one symbol on a higher level is
  // enough to keep it out.
  for (int i = codes - 1; i >= 0; --i) {
    bool empty = true;
    for (int j = 0; j < perCode && empty; ++j) empty = syms[i * perCode + j] == XCB_NONE;
    if (empty) spare.push_back(static_cast<uint8_t>(first + i));
  }
  // The list runs downwards, so its last entry is the lowest code. A single spare code therefore
  // yields an empty list.
  if (!spare.empty()) spare.pop_back();
  return spare;
}

bool bindKeysym(XConnection& x, uint8_t code, uint32_t keysym) {
  auto lock = x.lock();
  const std::array<xcb_keysym_t, 2> levels{keysym, keysym};
  xcb_generic_error_t* error = xcb_request_check(
      x.get(), xcb_change_keyboard_mapping_checked(x.get(), 1, code, levels.size(), levels.data()));
  const bool bound = error == nullptr;
  std::free(error);
  return bound;
}

std::vector<uint32_t> keysymsOf(XConnection& x, const std::vector<uint8_t>& codes) {
  std::vector<uint32_t> keysyms;
  auto lock = x.lock();
  for (uint8_t code : codes) {
    auto reply = waitReply(x.get(), xcb_get_keyboard_mapping_reply,
                           xcb_get_keyboard_mapping(x.get(), code, 1));
    // One failed read drops the keysyms already gathered, so a result that is not empty matches
    // `codes` index by index.
    if (!reply) return {};
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    keysyms.push_back(length > 0 ? xcb_get_keyboard_mapping_keysyms(reply.get())[0] : 0);
  }
  return keysyms;
}

void clearKeycodes(XConnection& x, const std::vector<uint8_t>& codes) {
  auto lock = x.lock();
  const std::array<xcb_keysym_t, 2> none{XCB_NONE, XCB_NONE};
  for (uint8_t code : codes) {
    discard(x.get(),
            xcb_change_keyboard_mapping_checked(x.get(), 1, code, none.size(), none.data()));
  }
  // Waits for the server to have done it: the connection may close right after.
  waitReply(x.get(), xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
}

}  // namespace raze::platform::x11
