#include "xtest_input_sink.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "gtk_double_click.h"
#include "keyboard_mapping.h"
#include "no_input_sink.h"
#include "x11_parts.h"

namespace raze::platform::x11 {
namespace {

int16_t coordinate(double v) {
  return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

}  // namespace

XTestInputSink::XTestInputSink(XConnection& x, MainLoop& loop)
    : x_(x), loop_(loop), keyboard_(XkbKeyboardWatch::open([this] { keyboardReplaced(); })) {}

// The server also says the keyboard was replaced when its events start coming from another
// device (our own first XTest key after a real one, say) with the same keymap: the bindings are
// then still there, and forgetting them would leave them bound for good. A really new keymap has
// none of them, and its spare keys may be others.
void XTestInputSink::keyboardReplaced() {
  if (!spare_) return;
  const auto codes = spare_->bound();
  if (!codes.empty() && keysymsOf(x_, codes) == spare_->boundKeysyms()) return;
  spare_.reset();
}

XTestInputSink::~XTestInputSink() {
  if (retry_) loop_.cancel(*retry_);
  waiting_.clear();
  clearSpareKeys();
}

bool XTestInputSink::allowed() { return x_.extensions().xtest && x_.alive(); }

void XTestInputSink::key(uint16_t evdevCode, bool down) {
  const auto code = keys::xKeycode(evdevCode);
  if (!code) return;
  enqueue({0, [this, code = *code, down] {
             // A key that carries one of our characters is not the headset's to press.
             if (spare_ && spare_->owns(code)) return;
             fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code);
           }});
}

void XTestInputSink::moveTo(Point global, int) {
  enqueue({0, [this, x = coordinate(global.x), y = coordinate(global.y)] {
             fake(XCB_MOTION_NOTIFY, 0, x, y);  // detail 0: absolute, root coordinates
           }});
}

// X clients count their own double clicks.
void XTestInputSink::button(int headsetButton, bool down, int) {
  const auto b = keys::xButton(headsetButton);
  if (!b) return;
  enqueue({0, [this, b = *b, down] { fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b); }});
}

void XTestInputSink::wheelLines(int vertical, int horizontal) {
  enqueue({0, [this, vertical, horizontal] {
             const int v = vertical_.add(vertical), h = horizontal_.add(horizontal);
             for (int i = 0; i < std::abs(v); ++i) {
               fake(XCB_BUTTON_PRESS, v > 0 ? keys::kWheelUp : keys::kWheelDown);
               fake(XCB_BUTTON_RELEASE, v > 0 ? keys::kWheelUp : keys::kWheelDown);
             }
             for (int i = 0; i < std::abs(h); ++i) {
               fake(XCB_BUTTON_PRESS, h > 0 ? keys::kWheelRight : keys::kWheelLeft);
               fake(XCB_BUTTON_RELEASE, h > 0 ? keys::kWheelRight : keys::kWheelLeft);
             }
           }});
}

void XTestInputSink::text(char32_t character) { enqueue({character, {}}); }

void XTestInputSink::enqueue(Waiting w) {
  if (waiting_.size() >= kMaxWaiting) return;
  waiting_.push_back(std::move(w));
  if (!retry_) drain();
}

void XTestInputSink::drain() {
  while (!waiting_.empty()) {
    Waiting& w = waiting_.front();
    if (w.action) {
      w.action();
    } else if (!type(w.character)) {
      // No spare key is free yet: come back when the oldest one is.
      const double wait = std::max(spare_->readyAt() - loop_.now(), 0.001);
      retry_ = loop_.after(wait, [this] {
        retry_.reset();
        drain();
      });
      return;
    }
    waiting_.pop_front();
  }
}

// False when the character must wait for a spare key; true when typed or dropped.
bool XTestInputSink::type(char32_t c) {
  if (const auto key = keys::controlKey(c)) {
    const auto code = keys::xKeycode(*key);
    fake(XCB_KEY_PRESS, *code);
    fake(XCB_KEY_RELEASE, *code);
    return true;
  }
  const auto keysym = keys::keysymFor(c);
  if (!keysym) return true;
  // A layout switch replaces the keymap, and with it our bindings, before its event reaches
  // us: checked before each character (one round trip), so that none is pressed on a key that
  // no longer carries it.
  if (spare_) {
    const auto codes = spare_->bound();
    if (!codes.empty() && keysymsOf(x_, codes) != spare_->boundKeysyms()) spare_.reset();
  }
  if (!spare_) spare_.emplace(spareKeycodes(x_), kSpareKeySettle);
  if (spare_->empty()) return true;  // a keymap without a free key: nothing can type it
  const auto use = spare_->take(*keysym, loop_.now());
  if (!use) return false;
  if (use->bind && !bindKeysym(x_, use->code, *keysym)) {
    spare_->unbind(use->code);
    return true;
  }
  fake(XCB_KEY_PRESS, use->code);
  fake(XCB_KEY_RELEASE, use->code);
  return true;
}

void XTestInputSink::fake(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
  auto lock = x_.lock();
  discard(x_.get(), xcb_test_fake_input_checked(x_.get(), type, detail, XCB_CURRENT_TIME, x_.root(),
                                                x, y, 0));
  xcb_flush(x_.get());
}

// Characters not typed yet are dropped (the headset is gone); the rest still happens, in order.
// Then the spare keys are cleared, once clients had time to read the last one.
void XTestInputSink::releaseSynthetic() {
  if (retry_) {
    loop_.cancel(*retry_);
    retry_.reset();
  }
  std::deque<Waiting> waiting;
  waiting.swap(waiting_);
  for (auto& w : waiting) {
    if (w.action) w.action();
  }
  clearSpareKeys();
}

void XTestInputSink::clearSpareKeys() {
  if (!spare_) return;
  const auto bound = spare_->bound();
  if (const auto last = spare_->lastPress(); last && !bound.empty()) {
    const double wait = std::min(*last + kSpareKeySettle - loop_.now(), kSpareKeySettle);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  if (!bound.empty() && x_.alive()) clearKeycodes(x_, bound);
  spare_.reset();
}

std::optional<Point> XTestInputSink::pointer() {
  auto lock = x_.lock();
  auto reply = waitReply(x_.get(), xcb_query_pointer_reply, xcb_query_pointer(x_.get(), x_.root()));
  if (!reply || reply->same_screen == 0) return std::nullopt;
  return Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
}

DoubleClick XTestInputSink::doubleClick() { return desktop::gtkDoubleClick(); }

std::string XTestInputSink::keyboardKind() {
  return keyboard_ ? keyboard_->kind() : std::string("qwerty");
}

std::string XTestInputSink::keyboardDescription() {
  return keyboard_ ? keyboard_->description() : std::string("?");
}

std::unique_ptr<InputSink> makeInputSink(XConnection* x, MainLoop& loop) {
  if (x == nullptr || !x->extensions().xtest) return std::make_unique<desktop::NoInputSink>();
  return std::make_unique<XTestInputSink>(*x, loop);
}

}  // namespace raze::platform::x11
