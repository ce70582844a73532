#pragma once
// The "who is watching" note: a small undecorated window at the top right of the work area
// (the tray icon's place is unknown), which never takes the focus and goes on a click or after
// ten seconds; and the same text as a desktop notification where a server runs.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop_notification.h"
#include "dialogs.h"
#include "display_server.h"
#include "main_loop.h"

namespace raze::platform::desktop {

class GtkNote final : public Note {
 public:
  static constexpr double kShownSeconds = 10;
  static constexpr int kMaxTextWidth = 300;

  // `server` must outlive the note.
  GtkNote(MainLoop& loop, const DisplayServer& server) : loop_(loop), server_(server) {}
  ~GtkNote() override;
  GtkNote(const GtkNote&) = delete;
  GtkNote& operator=(const GtkNote&) = delete;

  void show(const std::string& text) override;
  void dismiss() override;

  // The window shown now, if any, for tests that look at it.
  GtkWidget* window() const { return window_; }

 private:
  void close();

  MainLoop& loop_;
  const DisplayServer& server_;
  GtkWidget* window_ = nullptr;
  std::optional<MainLoop::TimerId> hide_;
  DesktopNotification notification_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace raze::platform::desktop
