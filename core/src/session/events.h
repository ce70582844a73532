#pragma once
// What the engine tells the application, and the queue that carries it.
// Many threads send (receive loop, C-interface calls, friend threads); one library handle
// receives. Events arrive in the order the sends completed.
//
// The queue is bounded so that an application that stops polling cannot make a headset's
// traffic grow the engine without limit: past kMaxQueuedTraffic, session traffic (input,
// key-frame requests, statistics, frame reports) is dropped; past kMaxQueued, everything is.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clock/clock.h"
#include "lib/address.h"
#include "proto/wire.h"

namespace raze {

struct StreamSet;  // stream/headset_streams.h

namespace event {
struct Connected {
  std::string hello;
  std::string key;
  Address peer;
  // The session's streams, shown once this is read. Held by the engine while the session is
  // current or shown, not by the queue: a session replaced before its event is read leaves
  // nothing to show, and queued connections cost no encoders.
  std::weak_ptr<StreamSet> streams;
};
struct HeadsetInput {
  InputEvent input;
};
// Reports carry when their datagram was read (engine clock): the application may take them
// much later, and a rate controller fed then must not see the wait as the path's.
struct KeyFrameRequest {
  uint8_t stream = 0;
  bool full = false;
  Micros received_at = 0;
};
struct FrameReport {
  uint8_t stream = 0;
  uint32_t frame = 0;
  uint64_t first = 0;
  uint64_t second = 0;
  bool whole = false;
  Micros received_at = 0;
};
struct Disconnected {
  std::string reason;
};
struct PairingRequest {
  std::string name;
  std::string key;
  uint32_t pairing_id = 0;
  uint32_t code = 0;
};
struct OtherVersion {
  uint8_t version = 0;
};
struct FriendsChanged {
  std::vector<std::string> names;
  uint32_t count = 0;
};
}  // namespace event

using HostEvent = std::variant<event::Connected, event::HeadsetInput, event::KeyFrameRequest,
                               event::FrameReport, event::Disconnected, event::PairingRequest,
                               event::OtherVersion, event::FriendsChanged>;

namespace detail {
struct EventChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<HostEvent> queue;
  uint64_t dropped = 0;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

inline constexpr std::size_t kMaxQueuedTraffic = 65536;
inline constexpr std::size_t kMaxQueued = 2 * kMaxQueuedTraffic;

class EventSender {
 public:
  explicit EventSender(std::shared_ptr<detail::EventChannel> channel) : ch_(std::move(channel)) {}
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;
  ~EventSender();

  // Dropped silently once the receiver is gone; dropped with one log line per run of drops
  // when the queue is full (see above).
  void send(HostEvent event);

 private:
  std::shared_ptr<detail::EventChannel> ch_;
};

class EventReceiver {
 public:
  explicit EventReceiver(std::shared_ptr<detail::EventChannel> channel) : ch_(std::move(channel)) {}
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  ~EventReceiver();

  struct Closed {};
  struct TimedOut {};
  using Next = std::variant<HostEvent, TimedOut, Closed>;

  // Waits until `deadline` (engine clock) for the next event.
  Next next(Micros deadline);

  // Called with each event as it is handed out, before next() returns it, with no lock of the
  // queue held: what must change when the application reads an event changes here.
  using OnRead = std::function<void(const HostEvent&)>;
  void on_read(OnRead f) { on_read_ = std::move(f); }

 private:
  std::shared_ptr<detail::EventChannel> ch_;
  OnRead on_read_;
};

struct EventQueue {
  std::unique_ptr<EventSender> sender;
  std::unique_ptr<EventReceiver> receiver;
};
EventQueue make_event_queue();

}  // namespace raze
