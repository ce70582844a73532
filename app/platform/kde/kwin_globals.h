#pragma once
// KWin's protocols for trusted clients, bound on the Wayland backend's connection: the fake
// input device (authenticated at once) and the screen-cast manager; and the clipboard's data
// control. KWin offers them only to a
// program its .desktop entry names (X-KDE-Wayland-Interfaces, the exact Exec path); to any other
// they are simply missing.

#include <cstdint>
#include <memory>
#include <mutex>

#include "wayland_connection.h"

struct org_kde_kwin_fake_input;
struct zkde_screencast_unstable_v1;
struct zwlr_data_control_manager_v1;
struct wl_registry;

namespace raze::platform::kde {

class KwinGlobals {
 public:
  // The hook to give WaylandConnection::open; this object must outlive the connection. Its
  // proxies go with the connection (there is no request to release the two).
  wayland::WaylandConnection::OtherGlobal hook();

  // Null while KWin does not offer them to this program.
  org_kde_kwin_fake_input* fakeInput() const;
  zkde_screencast_unstable_v1* screencast() const;
  // The clipboard's data control, which KWin offers any client.
  zwlr_data_control_manager_v1* dataControl() const;
  uint32_t screencastVersion() const;

 private:
  void global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);

  mutable std::mutex mutex_;
  org_kde_kwin_fake_input* fakeInput_ = nullptr;
  zkde_screencast_unstable_v1* screencast_ = nullptr;
  uint32_t screencastVersion_ = 0;
  zwlr_data_control_manager_v1* dataControl_ = nullptr;
};

}  // namespace raze::platform::kde
