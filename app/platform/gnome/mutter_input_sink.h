#pragma once
// The headset's pointer and keyboard through mutter's remote-desktop session, once the user
// consented in the welcome window. Keys are the headset's evdev codes; a character goes as its
// keysym when the layout has it (mutter finds the key and the level), any other through the
// session's clipboard and Ctrl+V, in order with the rest (TypingQueue), the user's clipboard put
// back once the pasting is over. A session's first key goes a moment after a harmless Shift:
// the keys sent while the keyboard's focus arrives are lost.

#include <optional>
#include <string>

#include "defaults.h"
#include "gnome_consent.h"
#include "input_sink.h"
#include "main_loop.h"
#include "mutter_session.h"
#include "spare_keymap.h"
#include "typing_queue.h"
#include "x_input_codes.h"

namespace raze::platform::gnome {

class MutterInputSink final : public InputSink, private wayland::Paster {
 public:
  MutterInputSink(MutterSession& session, MainLoop& loop, Defaults& defaults);
  MutterInputSink(const MutterInputSink&) = delete;
  MutterInputSink& operator=(const MutterInputSink&) = delete;

  bool allowed() override { return GnomeConsent(defaults_).input(); }
  void key(uint16_t evdevCode, bool down) override;
  void moveTo(Point global, int dragButton) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override;
  std::optional<Point> pointer() override { return at_; }
  DoubleClick doubleClick() override;
  std::string keyboardKind() override { return kind_; }
  std::string keyboardDescription() override { return description_; }

 private:
  // The session's clipboard, for the typing queue.
  void offer(const std::string& utf8, std::function<void(bool)> read) override {
    session_.offerClipboard(utf8, std::move(read));
  }
  void pressPaste() override;
  void restore() override { session_.restoreClipboard(); }

  bool ready();  // a session runs (started now if need be) and input is allowed
  void keyboardFirst();

  MutterSession& session_;
  Defaults& defaults_;
  wayland::TypingQueue typing_;
  std::optional<wayland::SpareKeymap> layout_;
  std::string kind_ = "qwerty", description_ = "?";
  std::optional<Point> at_;
  keys::WheelNotches vertical_, horizontal_;
  bool toldRefused_ = false;
};

}  // namespace raze::platform::gnome
