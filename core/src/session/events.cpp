/*
 * Carries events from many sending threads to one receiver through a shared channel guarded by one
 * mutex. Each end holds the channel by shared pointer and marks itself gone when destroyed, so
 * either may go first: later sends return without queuing, and a waiting receiver wakes to Closed.
 */
#include "session/events.h"

#include <chrono>
#include <string>

#include "session/log.h"

namespace raze {
namespace {

bool is_traffic(const HostEvent& e) {
  return std::holds_alternative<event::HeadsetInput>(e) ||
         std::holds_alternative<event::KeyFrameRequest>(e) ||
         std::holds_alternative<event::FrameReport>(e);
}

}  // namespace

EventSender::~EventSender() {
  {
    std::lock_guard lock(ch_->mutex);
    ch_->sender_gone = true;
  }
  ch_->ready.notify_all();
}

void EventSender::send(HostEvent event) {
  {
    std::lock_guard lock(ch_->mutex);
    if (ch_->receiver_gone) return;
    // With 65536 events queued, a FrameReport is dropped while a Disconnected still gets in, up to
    // 131072.
    const std::size_t limit = is_traffic(event) ? kMaxQueuedTraffic : kMaxQueued;
    if (ch_->queue.size() >= limit) {
      if (ch_->dropped++ == 0) log_line("link: event queue full, dropping events until polled");
      return;
    }
    // The total is logged by the next send that fits, not by the read that made room.
    if (ch_->dropped != 0) {
      log_line("link: event queue: " + std::to_string(ch_->dropped) + " events dropped");
      ch_->dropped = 0;
    }
    ch_->queue.push_back(std::move(event));
  }
  ch_->ready.notify_one();
}

EventReceiver::~EventReceiver() {
  std::lock_guard lock(ch_->mutex);
  ch_->receiver_gone = true;
  ch_->queue.clear();
}

EventReceiver::Next EventReceiver::next(Micros deadline) {
  std::unique_lock lock(ch_->mutex);
  for (;;) {
    // Checked before sender_gone and the deadline, so events left queued are still handed out
    // after either.
    if (!ch_->queue.empty()) {
      HostEvent e = std::move(ch_->queue.front());
      ch_->queue.pop_front();
      // Released first so that on_read_ may itself send on this channel without deadlocking.
      lock.unlock();
      if (on_read_) on_read_(e);
      return e;
    }
    if (ch_->sender_gone) return Closed{};
    const Micros now = now_us();
    if (now >= deadline) return TimedOut{};
    ch_->ready.wait_for(lock, std::chrono::microseconds(deadline - now));
  }
}

EventQueue make_event_queue() {
  auto channel = std::make_shared<detail::EventChannel>();
  return {std::make_unique<EventSender>(channel), std::make_unique<EventReceiver>(channel)};
}

}  // namespace raze
