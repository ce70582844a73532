/*
 * Collects the KWin and clipboard managers as the registry announces them. The connection calls
 * the hook for a global, global() binds the ones it knows under the mutex, and the getters return
 * the stored proxy, or null until then. The lock covers reading the pointer, not the later use of
 * the proxy.
 */
#include "kwin_globals.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "data-control-client.h"
#include "fake-input-client.h"
#include "zkde-screencast-unstable-v1-client.h"

namespace raze::platform::kde {

wayland::WaylandConnection::OtherGlobal KwinGlobals::hook() {
  return [this](wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    global(registry, name, interface, version);
  };
}

void KwinGlobals::global(wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
  std::lock_guard lock(mutex_);
  // The first global of an interface wins. Version 4 is the minimum because keyboard_key, which
  // the input sink sends, arrived with it; an older device stays null.
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
      fakeInput_ == nullptr && version >= 4) {
    fakeInput_ = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    // Sent while the mutex is still held, so no getter hands out the device before its
    // authentication request has been made.
    org_kde_kwin_fake_input_authenticate(fakeInput_, "Mirethal Raze",
                                         "the headset's pointer and keyboard");
  } else if (std::strcmp(interface, zkde_screencast_unstable_v1_interface.name) == 0 &&
             screencast_ == nullptr) {
    // Binding above the announced version is a protocol error, hence the minimum: an offer of 1
    // binds 1, an offer of 5 binds 3.
    screencastVersion_ = std::min(version, 3u);
    screencast_ = static_cast<zkde_screencast_unstable_v1*>(wl_registry_bind(
        registry, name, &zkde_screencast_unstable_v1_interface, screencastVersion_));
  } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
             dataControl_ == nullptr) {
    dataControl_ = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  }
}

org_kde_kwin_fake_input* KwinGlobals::fakeInput() const {
  std::lock_guard lock(mutex_);
  return fakeInput_;
}

zkde_screencast_unstable_v1* KwinGlobals::screencast() const {
  std::lock_guard lock(mutex_);
  return screencast_;
}

uint32_t KwinGlobals::screencastVersion() const {
  std::lock_guard lock(mutex_);
  return screencastVersion_;
}

}  // namespace raze::platform::kde

namespace raze::platform::kde {

zwlr_data_control_manager_v1* KwinGlobals::dataControl() const {
  std::lock_guard lock(mutex_);
  return dataControl_;
}

}  // namespace raze::platform::kde
