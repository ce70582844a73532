#include "logged_status_item.h"

#include "backend_parts.h"
#include "log_line.h"

namespace raze::platform::linux_x11 {

void LoggedStatusItem::show(const std::string& status, bool, int64_t) {
  if (status == shown_) return;
  shown_ = status;
  logLine("status: " + status);
}

std::unique_ptr<StatusItem> makeStatusItem(MainLoop&) {
  return std::make_unique<LoggedStatusItem>();
}

}  // namespace raze::platform::linux_x11
