#include "session/events.h"

#include <gtest/gtest.h>

#include <variant>

namespace raze {
namespace {

// An application that stops polling: session traffic stops queueing at its bound, the events
// that change what the application shows still get in, and nothing queued is lost or reordered.
TEST(EventQueue, FullQueueDropsTrafficBeforeLifecycleEvents) {
  EventQueue q = make_event_queue();
  for (std::size_t i = 0; i < kMaxQueuedTraffic + 10; ++i) {
    q.sender->send(event::FrameReport{0, static_cast<uint32_t>(i), 0, 0, true});
  }
  q.sender->send(event::Disconnected{"bye"});
  q.sender->send(event::HeadsetInput{});  // still over the traffic bound

  for (std::size_t i = 0; i < kMaxQueuedTraffic; ++i) {
    const auto next = q.receiver->next(0);
    const auto* e = std::get_if<HostEvent>(&next);
    ASSERT_NE(e, nullptr);
    const auto* report = std::get_if<event::FrameReport>(e);
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->frame, i);
  }
  const auto last = q.receiver->next(0);
  ASSERT_TRUE(std::holds_alternative<HostEvent>(last));
  EXPECT_TRUE(std::holds_alternative<event::Disconnected>(std::get<HostEvent>(last)));
  EXPECT_TRUE(std::holds_alternative<EventReceiver::TimedOut>(q.receiver->next(0)));

  // Once polled, traffic queues again.
  q.sender->send(event::HeadsetInput{});
  const auto again = q.receiver->next(0);
  ASSERT_TRUE(std::holds_alternative<HostEvent>(again));
  EXPECT_TRUE(std::holds_alternative<event::HeadsetInput>(std::get<HostEvent>(again)));
}

TEST(EventQueue, EverythingStopsAtTheOverallBound) {
  EventQueue q = make_event_queue();
  for (std::size_t i = 0; i < kMaxQueued + 5; ++i) q.sender->send(event::OtherVersion{2});
  std::size_t got = 0;
  while (std::holds_alternative<HostEvent>(q.receiver->next(0))) ++got;
  EXPECT_EQ(got, kMaxQueued);
}

}  // namespace
}  // namespace raze
