#pragma once
// The library handle behind LinkHost*: the engine, the event receiver and the library's own
// per-stream and sound state. Each of the three has its own mutex; they are taken one at a time.

#include <memory>
#include <mutex>
#include <string>

#include "host/host.h"
#include "link_host.h"
#include "sound/audio.h"
#include "stream_state.h"

struct LinkHost {
  std::shared_ptr<raze::Host> host;

  std::mutex events_mutex;  // held for the whole wait of link_next_event
  std::unique_ptr<raze::EventReceiver> events;

  std::mutex streams_mutex;
  raze::ffi::StreamSlots streams;

  std::mutex audio_mutex;  // held for the whole of link_send_audio
  std::optional<raze::Audio> audio;

  std::string damaged_key;  // where a damaged host.key was kept at start; set once, then read
};

namespace raze::ffi {

// The host-info query through the application's callback: at most 8191 bytes of answer.
std::string ask_info(link_ask_fn ask, void* ctx, const std::string& query);

// Turns one engine event into a record, updating the handle's state. False when the event
// produces no record (frame reports and statistics).
bool fill_record(LinkHost& h, HostEvent&& event, LinkEvent& record);

}  // namespace raze::ffi
