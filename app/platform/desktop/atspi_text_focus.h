#pragma once
// Whether the focused control takes typed text, from the accessibility bus (AT-SPI). A listener
// on GLib's default main context keeps the answer for the last focused object, so the query
// itself costs nothing: an object that is editable and not read-only takes text, and so does a
// terminal, which takes typed text without being "editable".

#include <atspi/atspi.h>

#include <memory>

#include "display_server.h"
#include "input_sink.h"

namespace raze::platform::desktop {

class AtspiTextFocus final : public TextFocus {
 public:
  // Not available when the accessibility bus cannot be reached.
  explicit AtspiTextFocus(const DisplayServer& server);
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

}  // namespace raze::platform::desktop
