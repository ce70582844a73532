#include <cstring>
#include <type_traits>

#include "c_text.h"
#include "handle.h"
#include "lib/records.h"

namespace raze::ffi {
namespace {

constexpr std::size_t kRecordText = sizeof(LinkEvent{}.text);

struct Filler {
  LinkHost& h;
  LinkEvent& r;

  bool operator()(event::Connected& e) {
    StreamPlan plan = plan_streams(e.hello);
    {
      std::lock_guard lock(h.streams_mutex);
      h.streams = std::move(plan.slots);
    }
    {
      std::optional<Audio> audio;
      if (kv_num(e.hello, "audio", 0) != 0) {
        if (auto made = Audio::create(kv_num(e.hello, "abr", 128))) audio = std::move(*made);
      }
      std::lock_guard lock(h.audio_mutex);
      h.audio = std::move(audio);
    }
    r.kind = LINK_EVENT_CONNECTED;
    r.a = plan.count;
    to_c(e.hello, r.text, kRecordText);
    return true;
  }
  bool operator()(event::Disconnected& e) {
    {
      std::lock_guard lock(h.streams_mutex);
      h.streams = {};
    }
    {
      std::lock_guard lock(h.audio_mutex);
      h.audio.reset();
    }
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
    // A request that is not full reports lost data. A stream number past the slots names no
    // stream.
    if (!e.full && e.stream < kStreams) {
      std::lock_guard lock(h.streams_mutex);
      // When the report was read, not when the application took it.
      const Micros at = e.received_at ? e.received_at : now_us();
      if (auto& slot = h.streams[e.stream]; slot && slot->rate) slot->rate->on_loss(at);
    }
    r.kind = LINK_EVENT_KEY_FRAME_REQUEST;
    r.stream = e.stream;
    r.a = e.full ? 1 : 0;
    return true;
  }
  bool operator()(event::FrameReport& e) {
    std::lock_guard lock(h.streams_mutex);
    auto& slot = h.streams[e.stream % kStreams];
    if (!slot) return false;
    if (slot->rate) slot->rate->on_whole(e.frame, e.first, e.second);
    if (e.whole) slot->note_whole(e.frame);
    return false;
  }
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

bool fill_record(LinkHost& h, HostEvent&& event, LinkEvent& record) {
  std::memset(&record, 0, sizeof record);
  return std::visit(Filler{h, record}, event);
}

}  // namespace raze::ffi
