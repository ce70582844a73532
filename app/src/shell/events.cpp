// What the application does with each engine event, on the main thread.
#include "log/log.h"
#include "shell/app.h"
#include "texts/outside_text.h"

namespace raze::app {

void App::handle(const LinkEventValue& e) {
  RAZE_ASSERT_MAIN_THREAD(platform_.loop);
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
      logLine("pairing asked by \"" + printable(e.text) + "\", code " + codeText(e.code));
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
  logLine("headset connected: " + printable(text));
  onboarding_.networkWorks();
  if (stopped_) {
    // The user stopped sharing: the headset is sent away with the reason until resumed. Its
    // handshake was answered with nothing to show (hostInfoFor) and its input is dropped.
    logLine("headset kept out: sharing is stopped on this computer");
    if (core_) core_->restartSession(texts_.stoppedReason());
    return;
  }
  status_ = connectedStatus();
  sharing_ = true;
  refreshIcon();
  sharingControl_.start(hello);
}

std::string App::connectedStatus() const {
  // The connection does not say which paired headset it is: named when only one can be.
  if (!core_) return texts_.shared();
  const auto paired = core_->paired();
  if (paired.size() != 1) return texts_.shared();
  return texts_.sharedWith(paired.front().name.empty() ? "Quest" : paired.front().name);
}

void App::gone(const std::string& reason) {
  logLine("headset gone (" + printable(reason) + ")");
  sharingControl_.stop();
  onboarding_.shareEnded();
  status_ = stopped_ ? texts_.stopped() : texts_.waiting();
  sharing_ = false;
  refreshIcon();
}

void App::inject(const LinkEventValue& e) {
  if (!inputOn_ || stopped_) return;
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
  // Any device on the network can send this datagram, and it names no key: it is logged and
  // shown in the status line while no headset is connected, never as a window in front.
  logLine("a headset speaks protocol " + std::to_string(headset) + " (this computer " +
          std::to_string(ours) + ")");
  if (sharing_ || stopped_) return;
  status_ = ours < headset ? texts_.headsetNewer() : texts_.headsetOlder();
  refreshIcon();
}

void App::friendsChanged(int32_t count, const std::string& names) {
  const int64_t n = count < 0 ? 0 : count;
  logLine("friends watching: " + std::to_string(n) +
          (names.empty() ? "" : " (" + printable(names) + ")"));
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
