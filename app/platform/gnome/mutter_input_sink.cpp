#include "mutter_input_sink.h"

#include <glib.h>
#include <linux/input-event-codes.h>

#include "gtk_double_click.h"
#include "log_line.h"

namespace raze::platform::gnome {
namespace {

using desktop::logLine;

// How long a paste may wait for the focused window to read the clipboard before the events
// behind it go on without it.
constexpr double kPasteTimeout = 1.0;
// After the window read it: time for it to insert the text (and read it again, as GTK may)
// before the clipboard changes or the next key arrives.
constexpr double kPasteSettle = 0.06;
// Keys sent right after a session's first one are lost while the keyboard's focus arrives.
constexpr double kFocusArrives = 0.15;

std::optional<uint32_t> evdevButton(int headsetButton) {
  switch (headsetButton) {
    case 1:
      return BTN_LEFT;
    case 2:
      return BTN_RIGHT;
    case 3:
      return BTN_MIDDLE;
    case 4:
      return BTN_SIDE;
    case 5:
      return BTN_EXTRA;
    default:
      return std::nullopt;
  }
}

std::string utf8(const std::u32string& characters) {
  std::string out;
  for (char32_t c : characters) {
    char buffer[8];
    const int n = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

MutterInputSink::MutterInputSink(MutterSession& session, MainLoop& loop, Defaults& defaults)
    : session_(session), loop_(loop), defaults_(defaults) {
  std::string error;
  layout_ = wayland::SpareKeymap::compile(&error);
  if (layout_) {
    kind_ = layout_->kind();
    description_ = layout_->description();
  } else {
    logLine("gnome: no keyboard layout (" + error + "): every character goes by the clipboard");
  }
}

MutterInputSink::~MutterInputSink() = default;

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

void MutterInputSink::send(std::function<void()> action) {
  if (holding_ || !waiting_.empty()) {
    waiting_.push_back({std::move(action), 0});
    return;
  }
  action();
}

void MutterInputSink::keyboardFirst() {
  if (session_.keyboardUsed()) return;
  session_.markKeyboardUsed();
  send([this] {
    session_.keycode(KEY_LEFTSHIFT, true);
    session_.keycode(KEY_LEFTSHIFT, false);
    hold(kFocusArrives);
  });
}

void MutterInputSink::hold(double seconds) {
  holding_ = true;
  const uint64_t id = ++holdId_;
  if (holdTimer_ != 0) loop_.cancel(holdTimer_);
  holdTimer_ = loop_.after(seconds, [this, id] {
    if (id != holdId_) return;
    holdTimer_ = 0;
    holding_ = false;
    drain();
  });
}

void MutterInputSink::key(uint16_t evdevCode, bool down) {
  if (evdevCode == 0 || !ready()) return;
  keyboardFirst();
  send([this, evdevCode, down] { session_.keycode(evdevCode, down); });
}

void MutterInputSink::moveTo(Point global, int) {
  if (!ready()) return;
  at_ = global;
  send([this, global] { session_.motionTo(global); });
}

void MutterInputSink::button(int headsetButton, bool down, int) {
  const auto b = evdevButton(headsetButton);
  if (!b || !ready()) return;
  send([this, b = *b, down] { session_.button(b, down); });
}

void MutterInputSink::wheelLines(int vertical, int horizontal) {
  if (!ready()) return;
  const int v = vertical_.add(vertical), h = horizontal_.add(horizontal);
  if (v == 0 && h == 0) return;
  // Wayland's vertical axis grows downwards; the headset's up is positive.
  send([this, v, h] { session_.wheel(-v, h); });
}

void MutterInputSink::text(char32_t character) {
  if (!ready()) return;
  if (const auto control = keys::controlKey(character)) {
    keyboardFirst();
    send([this, code = *control] {
      session_.keycode(code, true);
      session_.keycode(code, false);
    });
    return;
  }
  const auto keysym = keys::keysymFor(character);
  if (keysym && layout_) {
    if (const auto onLayout = layout_->layoutKey(*keysym)) {
      keyboardFirst();
      send([this, code = onLayout->evdevCode, shift = onLayout->shift] {
        if (shift) session_.keycode(KEY_LEFTSHIFT, true);
        session_.keycode(code, true);
        session_.keycode(code, false);
        if (shift) session_.keycode(KEY_LEFTSHIFT, false);
      });
      return;
    }
  }
  keyboardFirst();
  if (holding_ || !waiting_.empty()) {
    waiting_.push_back({nullptr, character});
    return;
  }
  paste(std::u32string(1, character));
}

void MutterInputSink::paste(std::u32string characters) {
  // Until the window has read it: the timeout's hold, shortened to the settling time by each read.
  hold(kPasteTimeout);
  const uint64_t id = ++pasteId_;
  const size_t count = characters.size();
  auto read = std::make_shared<bool>(false);
  session_.offerClipboard(utf8(characters), [this, id, count, read](bool ok) {
    if (id != pasteId_) return;  // a later paste's turn
    if (!ok) {
      logLine("gnome: " + std::to_string(count) + " character(s) outside the layout not typed");
    }
    *read = true;
    hold(kPasteSettle);
  });
  session_.keycode(KEY_LEFTCTRL, true);
  session_.keycode(KEY_V, true);
  session_.keycode(KEY_V, false);
  session_.keycode(KEY_LEFTCTRL, false);
  loop_.after(kPasteTimeout * 0.99, [this, id, count, read] {
    if (*read || id != pasteId_) return;
    logLine("gnome: the focused window did not take " + std::to_string(count) +
            " pasted character(s)");
  });
}

void MutterInputSink::drain() {
  while (!waiting_.empty() && !holding_) {
    if (!waiting_.front().action) {
      // Characters waiting side by side go as one paste.
      std::u32string run;
      while (!waiting_.empty() && !waiting_.front().action) {
        run.push_back(waiting_.front().pasted);
        waiting_.pop_front();
      }
      paste(std::move(run));
      return;
    }
    auto action = std::move(waiting_.front().action);
    waiting_.pop_front();
    action();
  }
  if (!holding_) session_.restoreClipboard();
}

void MutterInputSink::releaseSynthetic() {
  waiting_.clear();
  holding_ = false;
  ++holdId_;
  ++pasteId_;
  if (holdTimer_ != 0) loop_.cancel(holdTimer_);
  holdTimer_ = 0;
  session_.restoreClipboard();
  // Sharing ended: the session (and gnome-shell's sharing indicator) with it.
  session_.stop("sharing ended");
}

DoubleClick MutterInputSink::doubleClick() { return desktop::gtkDoubleClick(); }

}  // namespace raze::platform::gnome
