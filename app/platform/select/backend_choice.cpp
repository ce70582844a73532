#include "backend_choice.h"

#include <cstdio>

#include "log_line.h"
#include "x11_platform.h"
#ifdef RAZE_WAYLAND_BACKEND
#include "wayland_platform.h"
#endif

namespace raze::platform::select {
namespace {

std::string waylandFits(const desktop::SessionType& s) {
  if (!s.waylandDisplay.empty()) return "WAYLAND_DISPLAY=" + s.waylandDisplay;
  if (s.type == "wayland") return "XDG_SESSION_TYPE=wayland";
  return {};
}

// Every session: with DISPLAY the X server's, without it no display at all.
std::string x11Fits(const desktop::SessionType& s) {
  std::string why = s.display.empty() ? "DISPLAY unset" : "DISPLAY=" + s.display;
  if (!s.type.empty()) why = "XDG_SESSION_TYPE=" + s.type + ", " + why;
  return why;
}

#ifdef RAZE_WAYLAND_BACKEND
constexpr auto kMakeWayland = &wayland::makeWaylandPlatform;
#else
constexpr std::unique_ptr<Backend> (*kMakeWayland)() = nullptr;
#endif

const BackendRow kRows[] = {
    {"wayland", "Wayland", waylandFits, kMakeWayland},
    {"x11", "X11", x11Fits, &x11::makeX11Platform},
};

}  // namespace

std::span<const BackendRow> backendRows() { return kRows; }

Choice chooseBackend(std::span<const BackendRow> rows, const desktop::SessionType& session,
                     const std::string& forced) {
  const BackendRow& fallback = rows.back();
  if (!forced.empty()) {
    for (const auto& row : rows) {
      if (row.name != forced) continue;
      if (row.make != nullptr) return Choice{&row, "--backend " + forced, {}};
      return Choice{
          &fallback, fallback.fits(session),
          std::string("built without the ") + row.title + " backend; using " + fallback.title};
    }
  }
  for (const auto& row : rows) {
    if (row.make == nullptr) continue;
    if (auto why = row.fits(session); !why.empty()) return Choice{&row, why, {}};
  }
  return Choice{&fallback, fallback.fits(session), {}};
}

std::unique_ptr<Backend> makeBackend(const std::string& forced) {
  const Choice choice =
      chooseBackend(backendRows(), desktop::SessionType::fromEnvironment(), forced);
  if (!choice.warning.empty())
    (void)std::fprintf(stderr, "mirethal-raze: %s\n", choice.warning.c_str());
  desktop::logLine(std::string("backend: ") + choice.row->name + " (" + choice.why + ")");
  return choice.row->make();
}

}  // namespace raze::platform::select
