/*
 * Sends pointer, key and text input to KWin's fake input device. Keys, buttons, wheel turns and
 * typed characters pass through typing_, which keeps them in order with clipboard pastes, while
 * pointer motion is sent directly. For a paste the queue calls back into this object through
 * offer(), pressPaste() and restore(). Requests are only buffered by libwayland, so each action
 * ends with a flush.
 */
#include "kwin_input_sink.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "evdev_button.h"
#include "fake-input-client.h"
#include "gtk_double_click.h"
#include "log_line.h"

namespace raze::platform::kde {
namespace {

using desktop::logLine;
using wayland::evdevButton;

// One wheel notch, in the units of wl_pointer.axis (what a mouse wheel sends).
constexpr double kAxisPerNotch = 15;

}  // namespace

KwinInputSink::KwinInputSink(wayland::WaylandConnection* connection, KwinGlobals& globals,
                             MainLoop& loop)
    : connection_(connection), globals_(globals), typing_(loop, *this, "kde") {
  std::string error;
  // cppcheck-suppress useInitializationList ; the compile's error text is read just below
  layout_ = wayland::SpareKeymap::compile(&error);
  // Without a layout, kind_ and description_ keep their defaults, "qwerty" and "?".
  if (layout_) {
    kind_ = layout_->kind();
    description_ = layout_->description();
  } else {
    logLine("kde: no keyboard layout (" + error + "): every character goes by the clipboard");
  }
  if (connection_ != nullptr)
    clipboard_ = DataControlClipboard::open(*connection_, globals_, &error);
  if (clipboard_) {
    // Clipboard reports are posted to the main loop rather than run where they arise.
    clipboard_->reportOn([&loop](std::function<void()> task) { loop.post(std::move(task)); });
  } else {
    logLine("kde: no clipboard (" + error + "): a character outside the layout is not typed");
  }
}

void KwinInputSink::offer(const std::string& utf8, std::function<void(bool)> read) {
  // Answers false at once, so that the caller still hears back when there is no clipboard.
  if (!clipboard_) return read(false);
  clipboard_->offer(utf8, std::move(read));
}

void KwinInputSink::pressPaste() {
  press(KEY_LEFTCTRL, true);
  press(KEY_V, true);
  press(KEY_V, false);
  press(KEY_LEFTCTRL, false);
  connection_->flush();
}

bool KwinInputSink::allowed() {
  return connection_ != nullptr && connection_->alive() && globals_.fakeInput() != nullptr;
}

// Checks and flushes nothing: callers make sure of the device first, and flush once after a whole
// combination.
void KwinInputSink::press(uint32_t evdevCode, bool down) {
  org_kde_kwin_fake_input_keyboard_key(
      globals_.fakeInput(), evdevCode,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void KwinInputSink::key(uint16_t evdevCode, bool down) {
  // Code 0 is evdev's reserved code and stands for no key.
  if (!allowed() || evdevCode == 0) return;
  typing_.send([this, evdevCode, down] {
    press(evdevCode, down);
    connection_->flush();
  });
}

void KwinInputSink::moveTo(Point global, int) {
  if (!allowed()) return;
  // wl_fixed_t counts in 1/256, so x = 100.5 is sent as 25728.
  org_kde_kwin_fake_input_pointer_motion_absolute(
      globals_.fakeInput(), wl_fixed_from_double(global.x), wl_fixed_from_double(global.y));
  connection_->flush();
  // This is the position last sent, which pointer() returns; it stays empty until the first move
  // and does not follow the user's own mouse.
  at_ = global;
}

void KwinInputSink::button(int headsetButton, bool down, int) {
  const auto b = evdevButton(headsetButton);
  if (!allowed() || !b) return;
  typing_.send([this, b = *b, down] {
    org_kde_kwin_fake_input_button(
        globals_.fakeInput(), b,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    connection_->flush();
  });
}

void KwinInputSink::wheelLines(int vertical, int horizontal) {
  if (!allowed()) return;
  // Lines short of a notch are kept for the next call. With three lines to a notch, vertical 3
  // gives v = 1 and an axis value of -15, while a single line from rest sends nothing.
  const int v = vertical_.add(vertical), h = horizontal_.add(horizontal);
  if (v == 0 && h == 0) return;
  typing_.send([this, v, h] {
    // Wayland's vertical axis grows downwards; the headset's up is positive.
    if (v != 0) {
      org_kde_kwin_fake_input_axis(globals_.fakeInput(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                   wl_fixed_from_double(-v * kAxisPerNotch));
    }
    if (h != 0) {
      org_kde_kwin_fake_input_axis(globals_.fakeInput(), WL_POINTER_AXIS_HORIZONTAL_SCROLL,
                                   wl_fixed_from_double(h * kAxisPerNotch));
    }
    connection_->flush();
  });
}

void KwinInputSink::text(char32_t character) {
  if (!allowed()) return;
  // Enter, Tab and Backspace are tried first, since keysymFor() gives control characters no
  // keysym.
  if (const auto control = keys::controlKey(character)) {
    typing_.send([this, code = *control] {
      press(code, true);
      press(code, false);
      connection_->flush();
    });
    return;
  }
  const auto keysym = keys::keysymFor(character);
  // Empty when the character has no keysym, no layout was compiled or the layout lacks the key;
  // all three lead to the paste.
  const auto onLayout = keysym && layout_ ? layout_->layoutKey(*keysym) : std::nullopt;
  if (!onLayout) return typing_.paste(character);
  typing_.send([this, code = onLayout->evdevCode, shift = onLayout->shift] {
    // Shift encloses the press and release, so it is never left down for the next item.
    if (shift) press(KEY_LEFTSHIFT, true);
    press(code, true);
    press(code, false);
    if (shift) press(KEY_LEFTSHIFT, false);
    connection_->flush();
  });
}

DoubleClick KwinInputSink::doubleClick() { return desktop::gtkDoubleClick(); }

}  // namespace raze::platform::kde
