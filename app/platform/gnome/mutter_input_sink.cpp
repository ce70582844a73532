/*
 * Turns the headset's events into calls on the mutter session, each one passing ready() first,
 * which checks the consent and starts the session when none runs. What is to be sent goes through
 * the typing queue as small tasks, so moves, clicks, keys and pastes keep their order even while
 * the queue is held. A character takes the first way that works: a control key, a key of the
 * layout, or the clipboard. The end of sharing empties the queue and stops the session.
 */
#include "mutter_input_sink.h"

#include <linux/input-event-codes.h>

#include "evdev_button.h"
#include "gtk_double_click.h"
#include "log_line.h"

namespace raze::platform::gnome {
namespace {

using desktop::logLine;
using wayland::evdevButton;

// Keys sent right after a session's first one are lost while the keyboard's focus arrives.
constexpr double kFocusArrives = 0.15;

}  // namespace

MutterInputSink::MutterInputSink(MutterSession& session, MainLoop& loop, Defaults& defaults)
    : session_(session), defaults_(defaults), typing_(loop, *this, "gnome") {
  std::string error;
  // cppcheck-suppress useInitializationList ; the compile's error text is read just below
  layout_ = wayland::SpareKeymap::compile(&error);
  if (layout_) {
    kind_ = layout_->kind();
    description_ = layout_->description();
  } else {
    logLine("gnome: no keyboard layout (" + error + "): every character goes by the clipboard");
  }
}

// The consent is read anew each time, so input begins with the first event after it is given. The
// refusal is logged once for this object, or every pointer move would add a line.
bool MutterInputSink::ready() {
  if (!allowed()) {
    if (!toldRefused_) {
      toldRefused_ = true;
      logLine("gnome: input from the headset waits for the welcome window's consent");
    }
    return false;
  }
  std::string error;
  if (session_.ensure(&error)) return true;
  logLine("gnome: no remote-desktop session for input: " + error);
  return false;
}

// Does its work once a session, as ensure() resets the mark. It must come before the caller queues
// its own key, so that the Shift and the pause stand ahead of it in the queue.
void MutterInputSink::keyboardFirst() {
  if (session_.keyboardUsed()) return;
  session_.markKeyboardUsed();
  typing_.send([this] {
    session_.keycode(KEY_LEFTSHIFT, true);
    session_.keycode(KEY_LEFTSHIFT, false);
    typing_.hold(kFocusArrives);
  });
}

void MutterInputSink::pressPaste() {
  session_.keycode(KEY_LEFTCTRL, true);
  session_.keycode(KEY_V, true);
  session_.keycode(KEY_V, false);
  session_.keycode(KEY_LEFTCTRL, false);
}

void MutterInputSink::key(uint16_t evdevCode, bool down) {
  // Code 0 is dropped before ready(), so that it cannot start a session.
  if (evdevCode == 0 || !ready()) return;
  keyboardFirst();
  typing_.send([this, evdevCode, down] { session_.keycode(evdevCode, down); });
}

void MutterInputSink::moveTo(Point global, int) {
  if (!ready()) return;
  // Kept at once although the move itself is queued: pointer() answers with the last place asked
  // for, not one read back from mutter.
  at_ = global;
  typing_.send([this, global] { session_.motionTo(global); });
}

void MutterInputSink::button(int headsetButton, bool down, int) {
  const auto b = evdevButton(headsetButton);
  if (!b || !ready()) return;
  typing_.send([this, b = *b, down] { session_.button(b, down); });
}

void MutterInputSink::wheelLines(int vertical, int horizontal) {
  if (!ready()) return;
  const int v = vertical_.add(vertical), h = horizontal_.add(horizontal);
  // Movement that does not yet make a step on either axis sends nothing. With v = 1 and h = 0 the
  // session gets -1 and 0, and skips the zero axis.
  if (v == 0 && h == 0) return;
  // Wayland's vertical axis grows downwards; the headset's up is positive.
  typing_.send([this, v, h] { session_.wheel(-v, h); });
}

void MutterInputSink::text(char32_t character) {
  if (!ready()) return;
  if (const auto control = keys::controlKey(character)) {
    keyboardFirst();
    typing_.send([this, code = *control] {
      session_.keycode(code, true);
      session_.keycode(code, false);
    });
    return;
  }
  const auto keysym = keys::keysymFor(character);
  if (keysym && layout_) {
    if (const auto onLayout = layout_->layoutKey(*keysym)) {
      keyboardFirst();
      // Shift is pressed around the key only where the layout needs it, and released after it, so
      // it does not carry over to the next character.
      typing_.send([this, code = onLayout->evdevCode, shift = onLayout->shift] {
        if (shift) session_.keycode(KEY_LEFTSHIFT, true);
        session_.keycode(code, true);
        session_.keycode(code, false);
        if (shift) session_.keycode(KEY_LEFTSHIFT, false);
      });
      return;
    }
  }
  keyboardFirst();
  typing_.paste(character);
}

void MutterInputSink::releaseSynthetic() {
  // The queue goes first, so that no waiting key or paste is left to run once the session is
  // stopped.
  typing_.clear();
  // Sharing ended: the session (and gnome-shell's sharing indicator) with it.
  session_.stop("sharing ended");
}

DoubleClick MutterInputSink::doubleClick() { return desktop::gtkDoubleClick(); }

}  // namespace raze::platform::gnome
