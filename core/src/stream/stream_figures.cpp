#include "stream/stream_figures.h"

namespace raze {
namespace {

constexpr Micros kEarliest = 50'000;   // a report this far before its send: clocks disagree
constexpr Micros kLatest = 5'000'000;  // and this far after it: not this send's

}  // namespace

void StreamFigures::on_sent(uint32_t frame, Micros sent_at, uint64_t bytes) {
  ++totals_.frames_sent;
  totals_.wire_bytes += bytes;
  sends_[frame % kRemembered] = {frame, sent_at};
}

void StreamFigures::on_whole(uint32_t frame, Micros complete_at, Micros received_at) {
  ++totals_.frames_whole;
  Send& send = sends_[frame % kRemembered];
  if (send.at == 0 || send.frame != frame) return;
  const Micros sent_at = send.at;
  send.at = 0;
  if (complete_at + kEarliest >= sent_at && complete_at <= sent_at + kLatest) {
    totals_.delivery_us += complete_at > sent_at ? complete_at - sent_at : 0;
    ++totals_.deliveries;
  }
  if (received_at >= sent_at && received_at <= sent_at + kLatest) {
    totals_.round_trip_us += received_at - sent_at;
    ++totals_.round_trips;
  }
}

}  // namespace raze
