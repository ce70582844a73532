#pragma once
// Whether the focused control takes typed text, from the accessibility bus (AT-SPI). A listener
// on GLib's default main context keeps the answer for the last focused object, so the query
// itself costs nothing: an object that is editable and not read-only takes text, and so does a
// terminal, which takes typed text without being "editable".

#include <atspi/atspi.h>

#include <memory>

#include "input_sink.h"

namespace raze::platform::linux_x11 {

class AtspiTextFocus final : public TextFocus {
 public:
  // Not available when the accessibility bus cannot be reached.
  AtspiTextFocus();
  ~AtspiTextFocus() override;
  AtspiTextFocus(const AtspiTextFocus&) = delete;
  AtspiTextFocus& operator=(const AtspiTextFocus&) = delete;

  bool available() override { return listener_ != nullptr; }
  bool focusedTakesText() override { return takesText_; }

 private:
  static void onFocus(AtspiEvent* event, void* self);
  void focusChanged(AtspiAccessible* source, bool gained);

  AtspiEventListener* listener_ = nullptr;
  AtspiAccessible* focused_ = nullptr;  // a reference of ours
  bool takesText_ = false;
};

}  // namespace raze::platform::linux_x11
