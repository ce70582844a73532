#pragma once
// The library handle behind LinkHost*: the engine and the event receiver. The headset's
// streams and sound live in the engine (Host::streams()).

#include <memory>
#include <mutex>
#include <string>

#include "host/host.h"
#include "link_host.h"

struct LinkHost {
  std::shared_ptr<raze::Host> host;

  std::mutex events_mutex;  // held for the whole wait of link_next_event
  std::unique_ptr<raze::EventReceiver> events;

  std::string damaged_key;  // where a damaged host.key was kept at start; set once, then read
};

namespace raze::ffi {

// The host-info query through the application's callback: at most 8191 bytes of answer.
std::string ask_info(link_ask_fn ask, void* ctx, const std::string& hello);

// Turns one engine event into a record. False when the event produces no record (frame
// reports).
bool fill_record(HostEvent&& event, LinkEvent& record);

}  // namespace raze::ffi
