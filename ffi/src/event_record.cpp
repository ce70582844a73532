#include <cstring>
#include <type_traits>

#include "c_text.h"
#include "handle.h"
#include "proto/headset_hello.h"

namespace raze::ffi {
namespace {

constexpr std::size_t kRecordText = sizeof(LinkEvent{}.text);

struct Filler {
  LinkEvent& r;

  bool operator()(event::Connected& e) {
    r.kind = LINK_EVENT_CONNECTED;
    r.a = HeadsetHello::read(e.hello).streams();
    to_c(e.hello, r.text, kRecordText);
    return true;
  }
  bool operator()(event::Disconnected& e) {
    r.kind = LINK_EVENT_DISCONNECTED;
    to_c(e.reason, r.text, kRecordText);
    return true;
  }
  bool operator()(event::HeadsetInput& e) {
    const InputEvent& in = e.input;
    r.kind = LINK_EVENT_KEY + static_cast<int32_t>(in.kind) - 1;
    switch (in.kind) {
      case InputEvent::Kind::Text:
        r.kind = LINK_EVENT_TEXT;
        r.code = in.code;
        return true;
      case InputEvent::Kind::Option:
        r.kind = LINK_EVENT_OPTION;
        break;
      case InputEvent::Kind::Absolute:
        r.stream = in.stream;
        break;
      default:
        break;
    }
    r.a = in.a;
    r.b = in.b;
    return true;
  }
  bool operator()(event::KeyFrameRequest& e) {
    r.kind = LINK_EVENT_KEY_FRAME_REQUEST;
    r.stream = e.stream;
    r.a = e.full ? 1 : 0;
    return true;
  }
  // The engine has fed the report to the stream already (Host::streams()).
  bool operator()(event::FrameReport&) { return false; }
  bool operator()(event::PairingRequest& e) {
    r.kind = LINK_EVENT_PAIRING_REQUEST;
    r.code = e.code;
    wire::put_u32(r.pairing_id, e.pairing_id);
    to_c(e.name, r.text, kRecordText);
    return true;
  }
  bool operator()(event::OtherVersion& e) {
    r.kind = LINK_EVENT_OTHER_VERSION;
    r.a = e.version;
    r.b = wire::kVersion;
    return true;
  }
  bool operator()(event::FriendsChanged& e) {
    r.kind = LINK_EVENT_FRIENDS_CHANGED;
    r.a = static_cast<int32_t>(e.count);
    std::string names;
    for (const auto& n : e.names) names += (names.empty() ? "" : ",") + n;
    to_c(names, r.text, kRecordText);
    return true;
  }
};

}  // namespace

bool fill_record(HostEvent&& event, LinkEvent& record) {
  std::memset(&record, 0, sizeof record);
  return std::visit(Filler{record}, event);
}

}  // namespace raze::ffi
