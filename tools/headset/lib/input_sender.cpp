#include "input_sender.h"

#include "session_messages.h"

namespace raze::sim {

InputSender::InputSender(const std::vector<InputStep>& steps, Micros start)
    : steps_(steps.begin(), steps.end()), start_(start) {}

std::vector<std::vector<uint8_t>> InputSender::due(Micros now) {
  std::vector<std::vector<uint8_t>> out;
  for (auto& u : unacked_) {
    if (now >= u.last_sent + kResendAfter) {
      u.last_sent = now;
      out.push_back(u.message);
      ++resends_;
    }
  }
  while (!steps_.empty() && start_ + steps_.front().at <= now) {
    Unacked u{next_seq_, input_message(next_seq_, steps_.front().events), now, now};
    ++next_seq_;
    out.push_back(u.message);
    unacked_.push_back(std::move(u));
    steps_.pop_front();
  }
  return out;
}

void InputSender::on_ack(uint32_t next, Micros now) {
  while (!unacked_.empty() && static_cast<int32_t>(unacked_.front().seq - next) < 0) {
    round_trips_ms_.push_back(static_cast<double>(now - unacked_.front().first_sent) / 1000.0);
    unacked_.pop_front();
  }
}

}  // namespace raze::sim
