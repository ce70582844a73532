// What the application does with each engine event, on the main thread.
#include "log/log.h"
#include "shell/app.h"

namespace raze::app {

void App::handle(const LinkEventValue& e) {
  switch (e.kind) {
    case LINK_EVENT_CONNECTED:
      connected(e.text, e.hello ? *e.hello : HeadsetHello::read(e.text));
      break;
    case LINK_EVENT_DISCONNECTED:
      gone(e.text);
      break;
    case LINK_EVENT_KEY:
    case LINK_EVENT_POINTER_ABSOLUTE:
    case LINK_EVENT_POINTER_RELATIVE:
    case LINK_EVENT_BUTTON:
    case LINK_EVENT_WHEEL:
    case LINK_EVENT_TEXT:
      inject(e);
      break;
    case LINK_EVENT_OPTION:
      option(e.a, e.b);
      break;
    case LINK_EVENT_PAIRING_REQUEST:
      logLine("pairing asked by \"" + e.text + "\", code " + codeText(e.code));
      askPairing(e.sid, e.text, e.code);
      break;
    case LINK_EVENT_KEY_FRAME_REQUEST:
      sharingControl_.requestKeyFrame(e.stream, e.a != 0);
      break;
    case LINK_EVENT_OTHER_VERSION:
      otherVersion(e.a, e.b);
      break;
    case LINK_EVENT_FRIENDS_CHANGED:
      friendsChanged(e.a, e.text);
      break;
    default:
      break;
  }
}

void App::connected(const std::string& text, const HeadsetHello& hello) {
  logLine("headset connected: " + text);
  onboarding_.networkWorks();
  status_ = texts_.shared();
  sharing_ = true;
  refreshIcon();
  sharingControl_.start(hello);
}

void App::gone(const std::string& reason) {
  logLine("headset gone (" + reason + ")");
  sharingControl_.stop();
  onboarding_.shareEnded();
  status_ = texts_.waiting();
  sharing_ = false;
  refreshIcon();
}

void App::inject(const LinkEventValue& e) {
  if (!inputOn_) return;
  auto& input = sharingControl_.input();
  if (!input.allowed()) {
    if (!askedInput_) {
      askedInput_ = true;
      logLine("input: this desktop does not let us inject input (no XTest); events dropped");
    }
    return;
  }
  switch (e.kind) {
    case LINK_EVENT_KEY:
      input.key(e.a, e.b != 0);
      break;
    case LINK_EVENT_POINTER_ABSOLUTE:
      input.moveAbsolute(e.stream, e.a, e.b);
      break;
    case LINK_EVENT_POINTER_RELATIVE: {
      const auto at = platform_.cursor.position().value_or(platform::Point{});
      input.move({at.x + e.a, at.y + e.b});
      break;
    }
    case LINK_EVENT_BUTTON:
      input.button(e.a, e.b != 0);
      break;
    case LINK_EVENT_WHEEL:
      input.wheel(e.a, e.b);
      break;
    case LINK_EVENT_TEXT:
      input.text(e.code);
      break;
    default:
      break;
  }
}

void App::option(int32_t number, int32_t value) {
  if (number != 1 || !sharing_) return;
  logLine(std::string("option: sound only in the headset ") + (value != 0 ? "on" : "off"));
  if (value != 0) {
    outputMute_.mute();
  } else {
    outputMute_.restore();
  }
}

void App::otherVersion(int32_t headset, int32_t ours) {
  logLine("a headset speaks protocol " + std::to_string(headset) + " (this Mac " +
          std::to_string(ours) + ")");
  if (ours < headset) {
    status_ = texts_.headsetNewer();
    refreshIcon();
    return;
  }
  status_ = texts_.headsetOlder();
  refreshIcon();
  platform_.dialogs.notice(texts_.headsetOlderNotice());
}

void App::friendsChanged(int32_t count, const std::string& names) {
  const int64_t n = count < 0 ? 0 : count;
  logLine("friends watching: " + std::to_string(n) + (names.empty() ? "" : " (" + names + ")"));
  const int64_t old = friends_;
  friends_ = n;
  friendNames_ = names;
  refreshIcon();
  if (old < n) {
    platform_.note.show(texts_.friendsWatching(n, count == 1));
  } else if (count < 1) {
    platform_.note.dismiss();
  }
}

}  // namespace raze::app
