/*
 * Logs a view's title when it differs from the last one logged.
 */
#include "logged_status_item.h"

#include "log_line.h"

namespace raze::platform::desktop {

void LoggedStatusItem::show(const TrayView& view) {
  if (view.title == shown_) return;
  shown_ = view.title;
  logLine("status: " + view.title);
}

}  // namespace raze::platform::desktop
