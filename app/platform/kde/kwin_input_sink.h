#pragma once
// The headset's pointer and keyboard through KWin's fake input device, which KWin grants the
// program its .desktop entry names, asking the user nothing. The pointer moves in the layout's
// logical coordinates; keys are the headset's evdev codes; a character goes on its key of the
// layout (with Shift where it needs it); KWin's device takes keycodes only, so a character the
// layout lacks goes through the clipboard (data control) and Ctrl+V, in order with the rest
// (TypingQueue), the user's clipboard put back afterwards.

#include <optional>
#include <string>

#include "data_control_clipboard.h"
#include "input_sink.h"
#include "kwin_globals.h"
#include "main_loop.h"
#include "spare_keymap.h"
#include "typing_queue.h"
#include "wayland_connection.h"
#include "x_input_codes.h"

namespace raze::platform::kde {

class KwinInputSink final : public InputSink, private wayland::Paster {
 public:
  KwinInputSink(wayland::WaylandConnection* connection, KwinGlobals& globals, MainLoop& loop);
  KwinInputSink(const KwinInputSink&) = delete;
  KwinInputSink& operator=(const KwinInputSink&) = delete;

  bool allowed() override;
  void key(uint16_t evdevCode, bool down) override;
  void moveTo(Point global, int dragButton) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override { typing_.clear(); }
  std::optional<Point> pointer() override { return at_; }
  DoubleClick doubleClick() override;
  std::string keyboardKind() override { return kind_; }
  std::string keyboardDescription() override { return description_; }

 private:
  void offer(const std::string& utf8, std::function<void(bool)> read) override;
  void pressPaste() override;
  void restore() override {
    if (clipboard_) clipboard_->restore();
  }
  void press(uint32_t evdevCode, bool down);

  wayland::WaylandConnection* connection_;
  KwinGlobals& globals_;
  std::optional<wayland::SpareKeymap> layout_;
  std::string kind_ = "qwerty", description_ = "?";
  std::optional<Point> at_;
  keys::WheelNotches vertical_, horizontal_;
  std::unique_ptr<DataControlClipboard> clipboard_;
  wayland::TypingQueue typing_;
};

}  // namespace raze::platform::kde
