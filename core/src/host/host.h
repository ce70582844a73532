#pragma once
// The engine object. One per running engine, owned by the library handle. Its threads borrow
// it: stop() (and the destructor) ends and joins every one of them.
//
// Threads:
//   "link-host-recv"  runs recv_loop: every received datagram, handshakes, session confirmation
//                     and timeout, friend maintenance every 100 ms.
//   caller threads    C-interface calls: senders, pairing answers, disconnect, forget.
//   friend threads    the friend sender, punching and gathering (friends/friends.h).
// Locking: every field has its own lock, held briefly and one at a time, with three nestings
// only: a session's input-order mutex and the session slot's lock are held while emit() takes
// the event-sender mutex (events leave in the order of what they report), and the proving
// mutex is held while a proving entry's transport opens a message (its replay-window mutex).
// Nothing is locked while the event-sender or a replay-window mutex is held. Friend sharing
// keeps its own locks (friends/friends.h); neither side holds one while calling the other. The
// headset streams (stream/headset_streams.h) keep theirs too, taken by the receive loop, the
// event reader and the C calls with no engine lock held.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "crypto/handshake.h"
#include "crypto/keypair.h"
#include "crypto/transport.h"
#include "friends/friends.h"
#include "host/frame_gate.h"
#include "host/udp_socket.h"
#include "host/workers.h"
#include "lib/address.h"
#include "lib/result.h"
#include "pair/pairing_table.h"
#include "paired/paired_headset.h"
#include "paired/store.h"
#include "session/bucket.h"
#include "session/events.h"
#include "session/session.h"
#include "session/source_buckets.h"
#include "session/trusted_sources.h"
#include "stream/headset_streams.h"

namespace raze {

// The host-info query: the headset's hello record in, the host description out.
using AskFn = std::function<std::string(const std::string& hello)>;

class Host final : private FriendsHost {
 public:
  struct Bound {
    std::shared_ptr<Host> host;
    std::unique_ptr<EventReceiver> events;
  };

  // Binds [::]:port, reads the paired list and starts the receive thread.
  static Result<Bound> bind(uint16_t port, Keypair keys, std::filesystem::path paired_path,
                            AskFn ask);

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  // Stops, as stop() does.
  ~Host();

  void emit(HostEvent event) override;
  // Disconnects, then ends and joins every engine thread: the receive thread within about
  // 250 ms, gathering, punching and the friend sender as soon as they see the stop.
  void stop();

  void set_name(std::string name);
  std::string name() const override;
  uint16_t port() const override { return socket_.local_port(); }
  const Keypair& keys() const override { return keys_; }
  // Friend sharing: the C interface's friend calls and tests reach it here.
  Friends& friends() { return friends_; }
  // The headset session's streams: what the C interface's rate, frame and sound calls see.
  HeadsetStreams& streams() { return *streams_; }

  // The display name when nobody has set one: COMPUTERNAME, else HOSTNAME, else "PC".
  static std::string default_name();

  // Classifies and handles one datagram as if it had been received from `from` at `now`.
  // The receive loop calls it for every datagram; tests and fuzzers call it directly.
  // `scratch` receives decrypted plaintexts.
  void handle_datagram(std::span<const uint8_t> d, const Address& from, Micros now,
                       std::vector<uint8_t>& scratch);

 private:
  Host(Keypair keys, std::filesystem::path paired_path, AskFn ask, UdpSocket socket,
       std::unique_ptr<EventSender> events);

  void recv_loop();
  bool admit_plain(const Address& from, Micros now);
  // One token of the key-agreement ceiling for a hello from `from` about to be read: a source
  // that completed a handshake lately draws on its own reserve first.
  bool take_key_agreement(const Address& from, Micros now) override;
  // Whether a hello naming paired headset `key` may go on to its second key agreement and
  // the reply: each paired key has its own small allowance.
  bool take_paired_agreement(const std::string& key, Micros now);
  // Whether a hello naming an unpaired key may be read to its end, to be logged as refused.
  bool take_refusal_check(Micros now);
  // `from` completed a handshake: its buckets are kept and its hellos come first.
  void trust_source(const Address& from, Micros now) override;
  bool answer_other_version(std::span<const uint8_t> d, const Address& from, Micros now);
  void on_identity_request(std::span<const uint8_t> d, const Address& from);

  // Headset handshakes and sessions.
  void on_hello(std::span<const uint8_t> d, const Address& from, Micros now);
  bool answer_retransmitted_hello(uint32_t id, std::span<const uint8_t> request,
                                  const Address& from, Micros now);
  void log_refused(const std::string& key, Micros now);
  void on_session_message(std::span<const uint8_t> d, const Address& from, Micros now,
                          std::vector<uint8_t>& scratch);
  bool confirm(uint32_t id, uint64_t nonce, std::span<const uint8_t> sealed, const Address& from,
               Micros now, std::vector<uint8_t>& scratch);
  void deliver(const std::shared_ptr<Session>& session, const Address& from, Micros now,
               std::span<const uint8_t> plaintext);
  void check_timeout(Micros now);
  // The bye, three times: headsets and friends alike.
  void say_bye(Session& session) override;
  // Ends friend sharing and the current session; with a key, only if that headset is current.
  void disconnect_if(const std::optional<std::string>& key);
  // Caller holds paired_mutex_.
  bool is_paired(const std::string& key) const;
  // `received_at`: when the receive loop read the datagram.
  void on_message(const std::shared_ptr<Session>& session, std::span<const uint8_t> m,
                  Micros received_at);
  void on_input(Session& session, std::span<const uint8_t> m);

  // Pairing.
  void on_pair_commit(std::span<const uint8_t> d, const Address& from);
  void on_pair_reveal(std::span<const uint8_t> d, const Address& from);
  void send_pairing(const std::optional<Outgoing>& out);

  // What friend sharing reaches of the engine, besides the public calls above and below.
  std::size_t send_to(std::span<const uint8_t> datagram, const Address& to) override;
  bool start_worker(const char* name, std::function<void()> body) override;
  bool stopping() const override { return stop_.load(); }

 public:
  // When the receive loop last found that the socket had dropped datagrams for want of room
  // (0: never). Reports may have been among them: not the path's losses.
  Micros last_receive_overflow() const { return last_overflow_.load(); }

  // Sessions.
  void disconnect();
  void restart_session(const std::string& reason);
  // Ends the current session with `reason` and tells the headset (byes), which would otherwise
  // see a frozen picture until its own timeout; friend sharing is not touched.
  void end_session(const std::string& reason);
  std::shared_ptr<Session> session() const override;
  // Sends every stored piece of cursor shape `id` again (a receiver missed one), at most
  // kShapeResendRate times a second per session.
  void resend_shape(Session& link, uint32_t id, std::vector<uint8_t>& out) override;
  // Seals `plaintext` for `session` into `out` and sends it to the session's address.
  std::size_t send_inner(Session& session, std::span<const uint8_t> plaintext,
                         std::vector<uint8_t>& out) override;

  // Video (send_frame.cpp). Cuts, seals and sends one frame to the current headset session,
  // paced at `pacing_kbps` (0 or less: as fast as the socket takes it). Returns bytes sent:
  // 0 also for a frame of the stream a replaced session had (frame_gate.h).
  struct Frame {
    uint8_t stream = 0;
    uint32_t number = 0;
    uint8_t flags = 0;
    Micros capture_us = 0;
    Micros submit_us = 0;
    double pacing_kbps = 0;
    std::span<const uint8_t> data;
    uint32_t fec = 0;
  };
  uint64_t send_frame(const Frame& frame);
  // The C interface's calls on the headset's streams (stream_calls.cpp).
  // What link_rate reports for shown stream `stream`: its controller learns of any overflow of
  // this host's socket (last_receive_overflow) and then decides. Nothing for no such stream.
  std::optional<HeadsetStreams::Rate> stream_rate(int64_t stream);
  // A frame of shown stream `stream`: sent with the stream's parity and pacing, then reported
  // to its controller. 0 when the stream has no slot.
  uint64_t send_stream_frame(uint32_t stream, uint32_t number, uint32_t key, Micros capture_us,
                             std::span<const uint8_t> data);
  // Captured sound for the shown session's encoder; its messages go out through send_audio.
  void send_stream_audio(std::span<const float> interleaved, Micros capture_us);

  // Sound, cursor, colours and text focus (media.cpp).
  // `plaintext` is a whole sound message; friends that take sound get it first, then the headset.
  void send_audio(std::span<const uint8_t> plaintext);
  void send_cursor(uint8_t stream, int32_t x, int32_t y, bool visible, int32_t shape);
  void set_cursor_shape(int32_t shape, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y,
                        std::span<const uint8_t> rgba);
  void send_colors(uint8_t stream, uint32_t width, uint32_t height, std::span<const uint8_t> rgb);
  void send_text_focus(bool focused);

  // Pairing and the paired list.
  // What became of an answer: accepted and stored, refused (or nothing to answer), or accepted
  // but refused because the paired list could not be stored.
  enum class PairAnswer { paired, refused, unstored };
  PairAnswer pair_answer(uint32_t id, bool accept);
  void open_pairing(std::optional<Micros> duration);
  bool pairing_open() const;
  std::vector<PairedHeadset> paired() const;
  void forget(const std::string& key);

 private:
  const Keypair keys_;
  const std::filesystem::path paired_path_;
  const Micros started_;
  const AskFn ask_;
  UdpSocket socket_;
  std::atomic<bool> stop_{false};
  std::atomic<Micros> last_overflow_{0};

  std::mutex events_mutex_;
  std::unique_ptr<EventSender> events_;

  mutable std::mutex name_mutex_;
  std::string name_;

  // Plain datagrams and headset hellos are limited per source address; the hellos that cost a
  // key agreement (headsets' and friends') also share one ceiling, so that CPU stays bounded
  // when many addresses are forged.
  std::mutex plain_buckets_mutex_;
  SourceBuckets plain_buckets_;
  std::mutex handshake_buckets_mutex_;
  SourceBuckets handshake_buckets_;
  std::mutex key_agreement_mutex_;
  Bucket key_agreements_;      // first key agreements of hellos from other sources
  Bucket trusted_agreements_;  // the reserve of sources in trusted_
  TrustedSources trusted_;
  std::map<std::string, Bucket> paired_agreements_;  // paired key -> its allowance
  Bucket refusal_checks_;

  std::mutex version_log_mutex_;
  std::optional<Micros> version_logged_;

  std::optional<Micros> maintained_;  // receive thread only

  mutable std::shared_mutex session_mutex_;
  std::shared_ptr<Session> session_;

  std::mutex frame_gate_mutex_;
  FrameGate frame_gate_;

  std::mutex proving_mutex_;
  std::map<uint32_t, Proving> proving_;

  std::mutex refused_log_mutex_;
  std::map<std::string, Micros> refused_log_;

  std::mutex pending_mutex_;
  PairingTable pending_;

  mutable std::shared_mutex paired_mutex_;
  PairedLeftovers paired_leftovers_;  // lines of paired.txt kept as they were, at every rewrite
  std::vector<PairedHeadset> paired_;

  std::mutex cursor_mutex_;
  uint32_t cursor_sequence_ = 0;  // guarded by cursor_mutex_

  std::mutex shapes_mutex_;
  std::map<uint32_t, std::vector<std::vector<uint8_t>>> shapes_;  // cursor shape id -> pieces

  mutable std::mutex window_mutex_;
  std::optional<Micros> window_deadline_;

  // Shared with the event receiver, which shows a session's streams as its events are read.
  const std::shared_ptr<HeadsetStreams> streams_ = std::make_shared<HeadsetStreams>();

  // Before the workers, whose threads use it.
  Friends friends_{*this};

  // Last, so that the threads are gone before anything they use.
  Workers workers_;
};

// Receive-loop limits.
constexpr int kReadTimeoutMs = 250;
constexpr Micros kMulticastRefresh = 2 * kSeconds;
constexpr Micros kVersionReportEvery = 300 * kSeconds;
constexpr Micros kMaintenanceEvery = 100 * kMillis;
constexpr double kPlainRate = 20, kPlainBurst = 40;
constexpr double kHandshakeRate = 20, kHandshakeBurst = 40;
// Key agreements (X25519, ~30 us each) for hellos. A hello costs one before the headset's key
// can be read; unknown and unpaired keys stop there. Hellos from all sources together get
// kKeyAgreementRate of those first agreements, a few percent of a core; sources that completed
// a handshake lately have a reserve of their own on top. A paired key's hello goes on to four
// more (the second of the message, the reply's two and its ephemeral key) within that key's
// own allowance, so forged hellos naming it cost only it.
constexpr double kKeyAgreementRate = 1500, kKeyAgreementBurst = 1500;
constexpr double kTrustedAgreementRate = 300, kTrustedAgreementBurst = 300;
constexpr std::size_t kMaxTrusted = 32;
constexpr Micros kTrustedFor = kProtectedFor;
constexpr double kPairedAgreementRate = 10, kPairedAgreementBurst = 20;
constexpr double kRefusalCheckRate = 10, kRefusalCheckBurst = 20;
constexpr std::size_t kMaxProving = 8;
constexpr Micros kProvingLife = 5 * kSeconds;
constexpr Micros kSessionTimeout = 5 * kSeconds;
constexpr Micros kRefusedLogEvery = 60 * kSeconds;
constexpr std::size_t kRefusedLogMax = 65;
constexpr int kByeRepeats = 3;

}  // namespace raze
