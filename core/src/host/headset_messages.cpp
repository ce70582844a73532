// Messages from the current headset session, on the receive thread. Replies are sealed for the
// same session through send_inner; frame and loss reports reach the session's streams as they
// arrive, before their events are queued. The input-order mutex is held while input events are
// emitted, so that they reach the queue in order.

#include "host/host.h"

namespace raze {

void Host::on_message(const std::shared_ptr<Session>& session, std::span<const uint8_t> m,
                      Micros received_at) {
  if (m.empty()) return;
  const uint8_t* p = m.data();
  std::vector<uint8_t> out;
  switch (m[0]) {
    case wire::kPing:
      if (const auto reply = wire::ping_reply(m, now_us())) send_inner(*session, *reply, out);
      return;
    case wire::kInput:
      if (m.size() >= wire::kMinInput) on_input(*session, m);
      return;
    case wire::kShapeResend: {
      if (m.size() < wire::kMinShapeResend) return;
      resend_shape(*session, wire::u32(p + 1), out);
      return;
    }
    case wire::kStatistics:
      // The headset's own figures: nothing here reads them.
      return;
    case wire::kKeyFrameRequest:
      // A request that is not full reports lost data; the controller hears of it first, at
      // the time its datagram was read.
      if (const auto r = wire::read_key_frame_request(m)) {
        if (!r->full) streams_->on_loss(r->stream, received_at);
        emit(event::KeyFrameRequest{r->stream, r->full, received_at});
      }
      return;
    case wire::kFrameReport:
      if (const auto r = wire::read_frame_report(m)) {
        const event::FrameReport report{r->stream, r->frame, r->first,
                                        r->second, r->whole, received_at};
        streams_->on_frame_report(report);
        emit(report);
      }
      return;
    case wire::kBye: {
      std::unique_lock lock(session_mutex_);
      if (session_ == session) {
        session_.reset();
        emit(event::Disconnected{"bye"});
      }
      return;
    }
    case wire::kFriendControl:
      friends_.on_control(session->key(), m);
      return;
    default:
      return;
  }
}

void Host::on_input(Session& session, std::span<const uint8_t> m) {
  const uint32_t seq = wire::u32(m.data() + 1);
  std::vector<std::vector<uint8_t>> ready;
  uint32_t next;
  {
    std::lock_guard lock(session.input_mutex);
    session.input.take(seq, {m.begin() + wire::kInputEventsAt, m.end()}, ready);
    for (const auto& payload : ready) {
      std::size_t pos = 0;
      while (auto e = InputEvent::read(payload, pos)) emit(event::HeadsetInput{*e});
    }
    next = session.input.next;
  }
  MessageWriter ack;
  ack.u8(wire::kInputAck).u32(next);
  std::vector<uint8_t> out;
  send_inner(session, ack.out(), out);
}

}  // namespace raze
