#pragma once
// One copy per user runs; starting the program again brings that copy's welcome window up. The
// running copy owns a name on the session bus with one method, and the refused copy calls it.

#include <gio/gio.h>

#include <functional>

#include "glib_ptr.h"

namespace raze::platform::desktop {

inline constexpr const char* kRunningCopyName = "com.mirethal.Raze";
inline constexpr const char* kRunningCopyPath = "/com/mirethal/Raze";

// Owns the name for as long as it lives and calls `startedAgain` on the main thread for each
// call of its method.
class RunningCopyService {
 public:
  // Null without a session bus.
  static std::unique_ptr<RunningCopyService> start(std::function<void()> startedAgain);
  ~RunningCopyService();
  RunningCopyService(const RunningCopyService&) = delete;
  RunningCopyService& operator=(const RunningCopyService&) = delete;

 private:
  RunningCopyService(GObjectPtr<GDBusConnection> bus, std::function<void()> startedAgain);
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                     gpointer self);

  GObjectPtr<GDBusConnection> bus_;
  std::function<void()> startedAgain_;
  guint object_ = 0;
  guint name_ = 0;
};

// Asks the running copy to show its window; false when none answered.
bool callRunningCopy();

}  // namespace raze::platform::desktop
