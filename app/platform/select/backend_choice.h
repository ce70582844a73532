#pragma once
// The one place that picks the display server's backend: from the session (XDG_SESSION_TYPE,
// WAYLAND_DISPLAY, DISPLAY, XDG_CURRENT_DESKTOP) and what it offers (mutter's remote-desktop
// interface), unless the command line names one (--backend). The backends are rows of a table,
// in order of preference: the first that fits the session is taken, and the last fits every
// session (X11 works without a display too, and says why it cannot share).

#include <memory>
#include <span>
#include <string>

#include "backend.h"
#include "session_type.h"

namespace raze::platform::select {

struct BackendRow {
  const char* name;   // as --backend names it
  const char* title;  // as a person names it
  // Why the backend fits `session`, or empty when it does not.
  std::string (*fits)(const desktop::SessionType& session);
  // Asked only of a row that fits: whether the session offers what the backend needs (a
  // compositor's interface on the bus); null when fitting is enough.
  bool (*offered)();
  // Null when this build has no such backend.
  std::unique_ptr<Backend> (*make)();
};

// The backends of this build, the default last.
std::span<const BackendRow> backendRows();

struct Choice {
  const BackendRow* row = nullptr;
  std::string why;      // for the log: "WAYLAND_DISPLAY=wayland-1", "--backend x11"
  std::string warning;  // for the user, when the named backend is not in this build
};

// `forced` is --backend's value ("wayland" names "wlroots", as older command lines did), empty
// for the session's own; `rows` ends with the default.
Choice chooseBackend(std::span<const BackendRow> rows, const desktop::SessionType& session,
                     const std::string& forced);

// Chooses for this process's session, logs one line saying which backend and why (and warns
// on standard error where the named one is missing), and makes it.
std::unique_ptr<Backend> makeBackend(const std::string& forced);

}  // namespace raze::platform::select
