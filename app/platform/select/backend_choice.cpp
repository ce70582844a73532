#include "backend_choice.h"

#include <cstdio>

#include "log_line.h"
#include "x11_platform.h"
#ifdef RAZE_WAYLAND_BACKEND
#include "wayland_platform.h"
#endif
#ifdef RAZE_GNOME_BACKEND
#include "gnome_platform.h"
#endif
#ifdef RAZE_KDE_BACKEND
#include "kde_platform.h"
#endif

namespace raze::platform::select {
namespace {

// GNOME on Wayland, where mutter offers its own remote-desktop interface (offered below).
std::string gnomeFits(const desktop::SessionType& s) {
  if (!s.wayland() || !s.desktopIs("GNOME")) return {};
  return "XDG_CURRENT_DESKTOP=" + s.desktop + ", mutter's remote-desktop interface";
}

// KDE Plasma on Wayland, where KWin offers this program its protocols (offered below).
std::string kdeFits(const desktop::SessionType& s) {
  if (!s.wayland() || !s.desktopIs("KDE")) return {};
  return "XDG_CURRENT_DESKTOP=" + s.desktop + ", KWin's protocols";
}

std::string waylandSession(const desktop::SessionType& s) {
  if (!s.waylandDisplay.empty()) return "WAYLAND_DISPLAY=" + s.waylandDisplay;
  if (s.type == "wayland") return "XDG_SESSION_TYPE=wayland";
  return {};
}

// A wlroots compositor (sway and others): any Wayland session but GNOME's and KDE's, whose
// compositors offer no virtual pointer or keyboard.
std::string wlrootsFits(const desktop::SessionType& s) {
  if (s.desktopIs("GNOME") || s.desktopIs("KDE")) return {};
  return waylandSession(s);
}

// Any Wayland session: the picture through the ScreenCast portal, input where the compositor
// offers virtual devices (what GNOME and KDE get where their own routes are missing).
std::string portalFits(const desktop::SessionType& s) {
  const std::string why = waylandSession(s);
  if (why.empty()) return {};
  return why + (s.desktop.empty() ? "" : ", XDG_CURRENT_DESKTOP=" + s.desktop) +
         ", the ScreenCast portal";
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
#ifdef RAZE_GNOME_BACKEND
constexpr auto kMakeGnome = &gnome::makeGnomePlatform;
constexpr auto kMutterOffered = &gnome::mutterOffered;
#else
constexpr std::unique_ptr<Backend> (*kMakeGnome)() = nullptr;
constexpr bool (*kMutterOffered)() = nullptr;
#endif

#ifdef RAZE_KDE_BACKEND
constexpr auto kMakeKde = &kde::makeKdePlatform;
constexpr auto kKwinOffered = &kde::kwinOffered;
#else
constexpr std::unique_ptr<Backend> (*kMakeKde)() = nullptr;
constexpr bool (*kKwinOffered)() = nullptr;
#endif

const BackendRow kRows[] = {
    {"gnome", "GNOME", gnomeFits, kMutterOffered, kMakeGnome},
    {"kde", "KDE", kdeFits, kKwinOffered, kMakeKde},
    {"wlroots", "Wayland (wlroots)", wlrootsFits, nullptr, kMakeWayland},
    {"portal", "Wayland (portal)", portalFits, nullptr, kMakeWayland},
    {"x11", "X11", x11Fits, nullptr, &x11::makeX11Platform},
};

}  // namespace

std::span<const BackendRow> backendRows() { return kRows; }

Choice chooseBackend(std::span<const BackendRow> rows, const desktop::SessionType& session,
                     const std::string& forced) {
  const BackendRow& fallback = rows.back();
  if (!forced.empty()) {
    const std::string name = forced == "wayland" ? "wlroots" : forced;
    for (const auto& row : rows) {
      if (row.name != name) continue;
      if (row.make != nullptr) return Choice{&row, "--backend " + forced, {}};
      return Choice{
          &fallback, fallback.fits(session),
          std::string("built without the ") + row.title + " backend; using " + fallback.title};
    }
  }
  for (const auto& row : rows) {
    if (row.make == nullptr) continue;
    auto why = row.fits(session);
    if (why.empty() || (row.offered != nullptr && !row.offered())) continue;
    return Choice{&row, why, {}};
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
