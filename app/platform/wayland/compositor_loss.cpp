/*
 * Watches GLib's log for the lines GDK writes when its Wayland connection fails, and runs a stored
 * callback before the line goes on to GLib's default writer. The public function fills the
 * callback slot and installs the writer once. The writer picks the domain and message out of the
 * log fields, tests them, and passes each line on whether or not it matched.
 */
#include "compositor_loss.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "log_line.h"

namespace raze::platform::wayland {
namespace {

std::function<void()>& lastWordsSlot() {
  static std::function<void()> lastWords;
  return lastWords;
}

// GLib marks a null-terminated value with a negative length; otherwise the length counts the bytes
// and no terminator may be relied on.
std::string_view field(const GLogField& f) {
  if (f.value == nullptr) return {};
  const auto* text = static_cast<const char*>(f.value);
  return f.length < 0 ? std::string_view(text)
                      : std::string_view(text, static_cast<size_t>(f.length));
}

// What GDK says just before it ends the process because its Wayland connection failed (on
// reading, flushing or dispatching).
bool compositorLost(std::string_view domain, std::string_view message) {
  if (domain != "Gdk") return false;
  for (std::string_view sign : {"Error reading events from display", "Error flushing display",
                                "dispatching to Wayland display"}) {
    if (message.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

GLogWriterOutput writeLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = field(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = field(fields[i]);
  }
  // Set before the callback runs, so another matching line, even one logged from inside the
  // callback, goes straight to the default writer.
  static std::atomic<bool> ending{false};
  if (compositorLost(domain, message) && !ending.exchange(true)) {
    desktop::logLine("display gone: the Wayland compositor went away (" + std::string(message) +
                     "); ending");
    if (auto& lastWords = lastWordsSlot()) lastWords();
    desktop::logLine("display gone: ended");
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

void endCleanlyOnCompositorLoss(std::function<void()> lastWords) {
  static std::atomic<bool> installed{false};
  // The slot is filled before the writer goes in, so the first line the writer sees already finds
  // the callback.
  lastWordsSlot() = std::move(lastWords);
  if (!installed.exchange(true)) g_log_set_writer_func(writeLog, nullptr, nullptr);
}

}  // namespace raze::platform::wayland
