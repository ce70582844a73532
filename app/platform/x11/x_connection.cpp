/*
 * Opens the shared X connection and finds out what the server supports. open() connects, steps to
 * the screen the display string names, keeps its root window and fills in the extensions before
 * any caller has the object, so that part needs no lock and extensions() stays fixed afterwards.
 */
#include "x_connection.h"

#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <cstdlib>

#include "log_line.h"

namespace raze::platform::x11 {
namespace {

// The data belongs to xcb's cache for the connection, so it must not be freed.
bool present(xcb_connection_t* c, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
  return data != nullptr && data->present != 0;
}

}  // namespace

std::unique_ptr<XConnection> XConnection::open(std::string* error) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    *error = "DISPLAY is not set";
    return nullptr;
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display, &screenNumber);
  // xcb_connect returns an object even when it fails, so it is tested this way and must still be
  // disconnected.
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    *error = std::string("cannot connect to X display ") + display;
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // For screen 1 of two, one step leaves rem at 1; with a single screen it leaves 0, which is
  // refused below.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(c);
    *error = std::string("X display ") + display + " has no screen " + std::to_string(screenNumber);
    return nullptr;
  }
  std::unique_ptr<XConnection> connection(new XConnection(c, screens.data->root));
  connection->announceVersions();
  return connection;
}

XConnection::~XConnection() { xcb_disconnect(c_); }

// RandR and XFixes answer a client only after it said which version it speaks.
void XConnection::announceVersions() {
  // Sends all five queries before waiting for one, so the checks below don't each cost a round
  // trip.
  for (xcb_extension_t* e :
       {&xcb_randr_id, &xcb_xfixes_id, &xcb_screensaver_id, &xcb_dpms_id, &xcb_test_id}) {
    xcb_prefetch_extension_data(c_, e);
  }
  if (present(c_, &xcb_randr_id)) {
    auto version = waitReply(c_, xcb_randr_query_version_reply, xcb_randr_query_version(c_, 1, 6));
    // 1.4 is turned down; 1.5 and 2.0 pass.
    extensions_.randr = version && (version->major_version > 1 ||
                                    (version->major_version == 1 && version->minor_version >= 5));
  }
  if (present(c_, &xcb_xfixes_id)) {
    auto version =
        waitReply(c_, xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c_, 4, 0));
    extensions_.xfixes = version && version->major_version >= 1;
  }
  extensions_.screensaver = present(c_, &xcb_screensaver_id);
  extensions_.dpms = present(c_, &xcb_dpms_id);
  extensions_.xtest = present(c_, &xcb_test_id);
  if (!extensions_.randr) desktop::logLine("x11: no RandR 1.5; no displays will be listed");
}

}  // namespace raze::platform::x11
