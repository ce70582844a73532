#include "session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

#include "clock_offset.h"
#include "friends/msg.h"
#include "input_sender.h"
#include "lib/records.h"
#include "overlays.h"
#include "pair/pending.h"
#include "proto/wire.h"
#include "session_messages.h"
#include "sound_receiver.h"
#include "stream_file.h"
#include "wav_writer.h"

namespace raze::sim {
namespace {

constexpr int kHelloTries = 3;
constexpr int kHelloWaitMs = 1000;
constexpr Micros kPingEvery = 500 * kMillis;
constexpr Micros kConfirmWithin = 3 * kSeconds;
constexpr Micros kKeyRequestGap = 100 * kMillis;
constexpr Micros kProgressEvery = kSeconds;
constexpr Micros kStatisticsEvery = kSeconds;
constexpr Micros kTicketEvery = kSeconds;
constexpr int kByeCopies = 3;
constexpr std::size_t kStreams = 4;

uint32_t random_id() {
  const auto n = os_nonce();
  return n ? wire::u32(n->data()) : static_cast<uint32_t>(now_us());
}

std::string codec_of(const std::string& info) {
  std::string c = kv(info, "codec").value_or("");
  c.erase(std::remove_if(
              c.begin(), c.end(),
              [](char ch) { return !((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')); }),
          c.end());
  return c;
}

// The hello until its reply reads; the host-info text.
template <class Peer>
std::optional<std::string> handshake(Peer& peer, const Address& host,
                                     std::span<const uint8_t> hello) {
  for (int attempt = 0; attempt < kHelloTries; ++attempt) {
    peer.socket().send(hello, host);
    const Micros until = now_us() + static_cast<Micros>(kHelloWaitMs) * kMillis;
    for (Micros now = now_us(); now < until; now = now_us()) {
      const auto d = peer.socket().recv(static_cast<int>((until - now) / kMillis) + 1);
      if (!d) break;
      std::string info;
      if (peer.finish(*d, &info)) return info;
    }
  }
  return std::nullopt;
}

// The session's end of the socket, whichever side we play.
class Link {
 public:
  virtual ~Link() = default;
  virtual peer::UdpPeer& socket() = 0;
  virtual void send(std::span<const uint8_t> plaintext) = 0;
  virtual std::optional<std::vector<uint8_t>> open(std::span<const uint8_t> datagram) = 0;
};

template <class Peer>
class LinkOf final : public Link {
 public:
  explicit LinkOf(Peer& peer) : peer_(peer) {}
  peer::UdpPeer& socket() override { return peer_.socket(); }
  void send(std::span<const uint8_t> plaintext) override { peer_.send(plaintext); }
  std::optional<std::vector<uint8_t>> open(std::span<const uint8_t> datagram) override {
    return peer_.open(datagram);
  }

 private:
  Peer& peer_;
};

enum class Role : uint8_t { Headset, Friend };

class Receiver {
 public:
  Receiver(Link& link, Role role, const ConnectOptions& o, const std::string& info)
      : link_(link), role_(role), o_(o), rng_(o.seed), input_(o.input, 0) {
    summary_.codec = codec_of(info);
    summary_.as_friend = role == Role::Friend;
    for (std::size_t s = 0; s < kStreams; ++s) {
      assemblers_[s] = std::make_unique<FrameAssembler>(static_cast<uint8_t>(s));
    }
    // Decoded even with nowhere to put it: the summary tells how the sound fared.
    sound_ = SoundReceiver::make([this](std::span<const float> pcm) {
      if (wav_) wav_->write(pcm);
      if (o_.on_sound) o_.on_sound(pcm);
    });
  }

  Result<Summary> run();

 private:
  void send(std::span<const uint8_t> plaintext) { link_.send(plaintext); }
  bool confirm();
  void on_message(std::span<const uint8_t> m, Micros now);
  void on_video(std::span<const uint8_t> m, Micros now);
  void on_complete(CompleteFrame& f);
  void on_lost(const LostFrame& f, Micros now);
  void ask_key_frame(uint8_t stream, bool full, Micros now);
  void on_friend_state(std::span<const uint8_t> m);
  void send_statistics();
  void offer_ticket(Micros now);
  void tick(Micros now);
  Status open_outputs();
  void finish(Micros end);

  Link& link_;
  Role role_;
  const ConnectOptions& o_;
  std::mt19937_64 rng_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  InputSender input_;
  std::array<std::unique_ptr<FrameAssembler>, kStreams> assemblers_;
  std::array<std::optional<StreamFile>, kStreams> files_;
  std::array<Micros, kStreams> last_key_request_{};
  std::array<bool, kStreams> seen_key_{};
  std::array<bool, kStreams> seen_frame_{};
  Overlays overlays_;
  std::unique_ptr<SoundReceiver> sound_;
  std::optional<WavWriter> wav_;
  ClockOffset clock_;
  Summary summary_;
  std::vector<double> latencies_ms_;
  Micros start_ = 0, last_ping_ = 0, last_progress_ = 0;
  Micros first_video_ = 0, last_video_ = 0;
  Micros last_statistics_ = 0, last_ticket_ = 0;
  uint64_t video_bytes_ = 0;
  bool confirmed_ = false;
  bool host_said_bye_ = false;
  Status output_status_ = Ok{};
};

Status Receiver::open_outputs() {
  if (o_.out_dir.empty()) return Ok{};
  std::error_code ec;
  std::filesystem::create_directories(o_.out_dir, ec);
  if (ec) return Error{ec.value(), "cannot make " + o_.out_dir.string() + ": " + ec.message()};
  return Ok{};
}

bool Receiver::confirm() {
  const Micros until = now_us() + kConfirmWithin;
  Micros last_ping = 0;
  for (Micros now = now_us(); now < until && !confirmed_; now = now_us()) {
    if (now >= last_ping + kPingEvery) {
      send(ping_message(now));
      last_ping = now;
    }
    const auto d = link_.socket().recv(20);
    if (!d) continue;
    summary_.received_bytes += d->size();
    if (auto m = link_.open(*d)) on_message(*m, now_us());
  }
  last_ping_ = last_ping;
  return confirmed_;
}

Result<Summary> Receiver::run() {
  if (auto st = open_outputs(); !st) return st.error();
  if (!confirm()) {
    return Error{ETIMEDOUT, "the host did not answer the session's first ping"};
  }
  start_ = now_us();
  last_progress_ = start_;
  last_statistics_ = start_;
  if (role_ == Role::Headset) {
    input_ = InputSender(o_.input, start_);
    if (o_.ticket) offer_ticket(start_);
  }
  const Micros deadline = start_ + o_.duration;
  for (Micros now = now_us(); now < deadline && !host_said_bye_ && !(o_.stop && o_.stop());
       now = now_us()) {
    const auto wait_ms = static_cast<int>(std::min<Micros>(20, (deadline - now) / kMillis + 1));
    if (const auto d = link_.socket().recv(wait_ms)) {
      const Micros at = now_us();
      summary_.received_bytes += d->size();
      if (auto m = link_.open(*d)) on_message(*m, at);
    }
    tick(now_us());
  }
  const Micros end = now_us();
  summary_.ended_by_host = host_said_bye_;
  if (o_.say_bye && !host_said_bye_) {
    // Friends watch on the sharer's word: without it the host would keep them a while.
    if (summary_.sharing.offered) send(end_message());
    const auto bye = bye_message();
    for (int i = 0; i < kByeCopies; ++i) send(bye);
  }
  finish(end);
  if (!output_status_) return output_status_.error();
  return summary_;
}

void Receiver::on_message(std::span<const uint8_t> m, Micros now) {
  if (m.empty()) return;
  switch (m[0]) {
    case wire::kVideoShard:
      on_video(m, now);
      break;
    case wire::kPingReply:
      if (const auto r = read_ping_reply(m)) {
        clock_.add(r->sent, r->host, now);
        confirmed_ = true;
      }
      break;
    case wire::kInputAck:
      if (const auto next = read_input_ack(m)) input_.on_ack(*next, now);
      break;
    case wire::kSound:
      if (const auto s = read_sound(m); s && sound_) {
        if (!wav_ && !o_.out_dir.empty() && output_status_) {
          auto w = WavWriter::open(o_.out_dir / "sound.wav", SoundReceiver::kRate,
                                   SoundReceiver::kChannels);
          if (w)
            wav_.emplace(std::move(*w));
          else
            output_status_ = w.error();
        }
        sound_->on_message(*s);
      }
      break;
    case wire::kBye:
      host_said_bye_ = true;
      break;
    case wire::kFriendState:
      on_friend_state(m);
      break;
    default: {
      std::vector<uint32_t> requests;
      const OverlayKind kind = overlays_.on_message(m, now, requests);
      if (kind != OverlayKind::NotMine && o_.on_overlay) o_.on_overlay(kind, overlays_.summary());
      for (const uint32_t shape : requests) send(shape_resend_request(shape));
      break;
    }
  }
}

void Receiver::on_friend_state(std::span<const uint8_t> m) {
  const auto st = read_friend_state(m);
  if (!st) return;
  auto& sh = summary_.sharing;
  ++sh.states;
  sh.limit = st->limit;
  sh.capacity_kbps = st->capacity_kbps;
  sh.host_cands = st->cands;
  if (o_.ticket) {
    for (const auto& row : st->rows) {
      if (row.id != o_.ticket->id) continue;
      sh.listed = true;
      sh.row = row;
      sh.watched = sh.watched || row.state == static_cast<uint8_t>(GrantState::Watching);
    }
  }
  if (o_.on_friend_state) o_.on_friend_state(*st);
}

void Receiver::offer_ticket(Micros now) {
  const auto& t = *o_.ticket;
  send(ticket_message(t.id, t.friend_key, t.lifetime_s, t.kbps_cap, t.cands, t.name));
  last_ticket_ = now;
  summary_.sharing.offered = true;
  ++summary_.sharing.ticket_sends;
}

void Receiver::send_statistics() {
  Statistics st;
  for (const bool seen : seen_frame_)
    st.streams = static_cast<uint8_t>(st.streams + (seen ? 1 : 0));
  if (!clock_.round_trips().empty()) {
    st.rtt_us =
        static_cast<uint32_t>(std::clamp<Micros>(clock_.round_trips().back(), 0, UINT32_MAX));
  }
  st.frames_complete = summary_.frames_complete;
  st.frames_lost = summary_.frames_lost;
  st.shards = summary_.shards;
  st.shards_rebuilt = summary_.shards_rebuilt;
  st.received_bytes = summary_.received_bytes;
  if (sound_) {
    st.sound_decoded =
        static_cast<uint32_t>(std::min<uint64_t>(sound_->counts().decoded, UINT32_MAX));
  }
  send(statistics_message(st));
  ++summary_.statistics_sent;
}

void Receiver::on_video(std::span<const uint8_t> m, Micros now) {
  std::span<const uint8_t> shard;
  const auto h = VideoShard::read(m, &shard);
  if (!h || h->stream >= kStreams) return;
  ++summary_.shards;
  if (o_.drop > 0 && unit_(rng_) < o_.drop) {
    ++summary_.shards_dropped;
    return;
  }
  if (first_video_ == 0) first_video_ = now;
  last_video_ = now;
  video_bytes_ += m.size() + wire::kSessionHeader + wire::kTagSize;
  auto out = assemblers_[h->stream]->add(*h, shard, now);
  for (const auto& lost : out.lost) on_lost(lost, now);
  if (out.complete) on_complete(*out.complete);
}

void Receiver::on_complete(CompleteFrame& f) {
  const Micros complete_host = clock_.to_host(f.complete_us);
  const Micros first_host = clock_.to_host(f.first_us);
  send(frame_report(f.stream, f.number, complete_host, first_host));
  ++summary_.frames_complete;
  seen_frame_[f.stream] = true;
  summary_.frame_bytes += f.bytes.size();
  if (f.rebuilt_shards > 0) {
    ++summary_.frames_rebuilt;
    summary_.shards_rebuilt += f.rebuilt_shards;
  }
  latencies_ms_.push_back(static_cast<double>(static_cast<int64_t>(complete_host - f.capture_us)) /
                          1000.0);
  const bool key = (f.flags & 1) != 0;
  if (key) seen_key_[f.stream] = true;
  if (!seen_key_[f.stream]) ask_key_frame(f.stream, true, f.complete_us);
  if (!o_.out_dir.empty() && output_status_) {
    auto& file = files_[f.stream];
    if (!file) {
      const std::string ext = summary_.codec.empty() ? "bin" : summary_.codec;
      auto opened =
          StreamFile::open(o_.out_dir / ("stream" + std::to_string(f.stream) + "." + ext));
      if (opened)
        file.emplace(std::move(*opened));
      else
        output_status_ = opened.error();
    }
    if (file && file->write(f.bytes, key)) ++summary_.frames_written;
  }
  if (o_.on_frame) o_.on_frame(f);
}

void Receiver::on_lost(const LostFrame& f, Micros now) {
  ++summary_.frames_lost;
  if (files_[f.stream]) files_[f.stream]->on_lost();
  if (o_.on_lost) o_.on_lost(f, now);
  ask_key_frame(f.stream, false, now);
}

void Receiver::ask_key_frame(uint8_t stream, bool full, Micros now) {
  if (last_key_request_[stream] != 0 && now < last_key_request_[stream] + kKeyRequestGap) return;
  last_key_request_[stream] = now;
  ++summary_.key_requests;
  send(key_frame_request(stream, full));
}

void Receiver::tick(Micros now) {
  if (now >= last_ping_ + kPingEvery) {
    send(ping_message(now));
    last_ping_ = now;
  }
  if (role_ == Role::Headset) {
    for (const auto& m : input_.due(now)) send(m);
    if (now >= last_statistics_ + kStatisticsEvery) {
      last_statistics_ = now;
      send_statistics();
    }
    // Until the host lists it: a lost ticket would leave the friend knocking in vain.
    if (o_.ticket && !summary_.sharing.listed && now >= last_ticket_ + kTicketEvery) {
      offer_ticket(now);
    }
  }
  for (auto& a : assemblers_) {
    for (const auto& lost : a->expire(now)) on_lost(lost, now);
  }
  if (o_.progress && now >= last_progress_ + kProgressEvery) {
    last_progress_ = now;
    char line[256];
    const double secs = static_cast<double>(now - start_) / 1e6;
    const double span =
        last_video_ > first_video_ ? static_cast<double>(last_video_ - first_video_) / 1e6 : 0;
    (void)std::snprintf(line, sizeof line,
                        "%5.1f s: %llu frames complete, %llu rebuilt, %llu lost, %.2f Mbit/s", secs,
                        static_cast<unsigned long long>(summary_.frames_complete),
                        static_cast<unsigned long long>(summary_.frames_rebuilt),
                        static_cast<unsigned long long>(summary_.frames_lost),
                        span > 0 ? static_cast<double>(video_bytes_) * 8 / span / 1e6 : 0.0);
    o_.progress(line);
  }
}

void Receiver::finish(Micros end) {
  summary_.seconds = static_cast<double>(end - start_) / 1e6;
  const double span =
      last_video_ > first_video_ ? static_cast<double>(last_video_ - first_video_) / 1e6 : 0;
  summary_.mbps = span > 0 ? static_cast<double>(video_bytes_) * 8 / span / 1e6 : 0;
  summary_.latency_p50_ms = percentile(latencies_ms_, 0.50);
  summary_.latency_p99_ms = percentile(latencies_ms_, 0.99);
  if (sound_) summary_.sound = sound_->counts();
  std::vector<double> rtts;
  for (const Micros r : clock_.round_trips()) rtts.push_back(static_cast<double>(r) / 1000.0);
  summary_.rtt_ms = percentile(rtts, 0.5);
  summary_.clock_offset_us = clock_.offset();
  summary_.inputs_sent = input_.sent_messages();
  summary_.inputs_acked = input_.done();
  summary_.input_rtt_p50_ms = percentile(input_.round_trips_ms(), 0.50);
  summary_.input_rtt_max_ms = percentile(input_.round_trips_ms(), 1.0);
  summary_.overlays = overlays_.summary();
  if (wav_) {
    if (auto st = wav_->close(); !st && output_status_) output_status_ = st.error();
  }
  for (auto& f : files_) f.reset();
}

}  // namespace

std::string hello_record(std::string_view given, std::string_view defaults) {
  std::string r(given);
  if (!r.empty() && r.back() != ';') r += ';';
  return r + std::string(defaults);
}

Result<Summary> run_session(peer::Headset& headset, const crypto::Key& host_key,
                            const ConnectOptions& options) {
  const auto hello = headset.hello(random_id(), host_key, options.hello);
  auto info = handshake(headset, headset.host(), hello);
  if (!info) {
    return Error{ETIMEDOUT, "no handshake reply from " + headset.host().text() +
                                ": the host is not running, or this headset is not paired with it"};
  }
  LinkOf link(headset);
  Receiver r(link, Role::Headset, options, std::move(*info));
  return r.run();
}

Result<Summary> run_join(peer::Friend& guest, const FriendTicket& ticket,
                         const ConnectOptions& options) {
  const auto hello = guest.hello(random_id(), ticket.id, ticket.host_key, options.hello);
  auto info = handshake(guest, guest.host(), hello);
  if (!info) {
    return Error{ETIMEDOUT, "no handshake reply from " + guest.host().text() +
                                ": the ticket is unknown or ran out, the host does not share "
                                "with friends, its friend limit is reached, or this is not the "
                                "key the ticket names"};
  }
  LinkOf link(guest);
  Receiver r(link, Role::Friend, options, std::move(*info));
  return r.run();
}

Status say_bye(peer::Headset& headset, const crypto::Key& host_key, const std::string& hello) {
  ConnectOptions o;
  o.hello = hello;
  o.duration = 0;
  auto s = run_session(headset, host_key, o);
  if (!s) return s.error();
  return Ok{};
}

}  // namespace raze::sim
