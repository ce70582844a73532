#include "logged_status_item.h"

#include "log_line.h"

namespace raze::platform::linux_x11 {

void LoggedStatusItem::show(const std::string& status, bool, int64_t) {
  if (status == shown_) return;
  shown_ = status;
  logLine("status: " + status);
}

}  // namespace raze::platform::linux_x11
