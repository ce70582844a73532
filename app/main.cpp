// mirethal-raze: the desktop application on the X11 backend, or the Wayland one in a Wayland
// session (where it is built).
#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_stream.h"
#include "linux_desktop_setup.h"
#include "linux_platform.h"
#include "shell/app.h"
#include "shell/options.h"
#ifdef RAZE_WAYLAND_BACKEND
#include "wayland_platform.h"
#endif
#ifdef RAZE_GNOME_BACKEND
#include <cstdlib>
#include <cstring>

#include "gnome_platform.h"
#include "log_line.h"
#endif

namespace {

// The session's own backend unless the command line names one.
std::unique_ptr<raze::platform::linux_x11::LinuxPlatform> makeBackend(const std::string& forced) {
  using namespace raze::platform;
  const bool wayland = forced.empty() ? linux_x11::waylandSession() : forced != "x11";
#ifdef RAZE_GNOME_BACKEND
  // GNOME on Wayland: mutter's own interface where it answers.
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const bool gnomeDesktop = desktop != nullptr && std::strstr(desktop, "GNOME") != nullptr;
  if (forced == "gnome" || (forced.empty() && wayland && gnomeDesktop && gnome::mutterOffered())) {
    linux_x11::logLine(forced == "gnome" ? "backend: gnome (asked on the command line)"
                                         : "backend: gnome (a GNOME Wayland session where mutter "
                                           "offers its remote-desktop interface)");
    return gnome::makeGnomePlatform();
  }
#endif
#ifdef RAZE_WAYLAND_BACKEND
  if (wayland) return wayland::makeWaylandPlatform();
#else
  if (wayland && !forced.empty()) {
    std::fputs("mirethal-raze: built without the Wayland backend; using X11\n", stderr);
  }
#endif
  return linux_x11::makeLinuxPlatform();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace raze;
  const auto line = app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.help) {
    std::fputs(app::kUsage, stdout);
    return 0;
  }
  if (line.version) {
    std::printf("mirethal-raze %s\n", app::kVersion);
    return 0;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "mirethal-raze: %s\n%s", line.error.c_str(), app::kUsage);
    return 2;
  }
  auto backend = makeBackend(line.backend);
  backend->installCrashHandler();
  auto platform = backend->platform();
  app::App application(platform, line.options, app::makeScreenStreams(platform));
  bool refused = false;
  platform.loop.onTerminate([&] {
    application.terminate();
    platform.loop.quit();
  });
  platform.loop.post([&] {
    if (application.launch()) return;
    refused = true;
    platform.loop.quit();
  });
  platform.loop.run();
  application.terminate();
  return refused ? 1 : 0;
}
