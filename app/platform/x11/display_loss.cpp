#include "display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "log_line.h"

namespace raze::platform::x11 {
namespace {

std::function<void()>& lastWordsSlot() {
  static std::function<void()> lastWords;
  return lastWords;
}

int onIoError(Display* display) {
  static std::atomic<bool> ending{false};
  // The clean end may touch the dead display again, which comes back here: end at once then.
  if (ending.exchange(true)) _exit(1);
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  desktop::logLine(std::string("display gone: the X server ") + (name != nullptr ? name : "") +
                   " went away; ending");
  if (auto& lastWords = lastWordsSlot()) lastWords();
  desktop::logLine("display gone: ended");
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  // Not exit(): GDK's and the toolkit's exit handlers would work on the dead display.
  _exit(1);
}

}  // namespace

void endCleanlyOnDisplayLoss(std::function<void()> lastWords) {
  lastWordsSlot() = std::move(lastWords);
  XSetIOErrorHandler(onIoError);
}

}  // namespace raze::platform::x11
