#pragma once
// The engine object. One per running engine, owned by the library handle. Its threads borrow
// it: stop() (and the destructor) ends and joins every one of them.
//
// Threads:
//   "link-host-recv"  runs recv_loop: every received datagram, handshakes, session confirmation
//                     and timeout, friend maintenance every 100 ms.
//   caller threads    C-interface calls: senders, pairing answers, disconnect, forget.
// Locking: every field has its own lock, held briefly and one at a time, with three nestings
// only: a session's input-order mutex and the session slot's lock are held while emit() takes
// the event-sender mutex (events leave in the order of what they report), and the proving
// mutex is held while a proving entry's transport opens a message (its replay-window mutex).
// Nothing is locked while the event-sender or a replay-window mutex is held.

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
#include "guest/config.h"
#include "guest/frame_queue.h"
#include "guest/msg.h"
#include "guest/plan.h"
#include "guest/punch.h"
#include "guest/state.h"
#include "guest/ticket.h"
#include "host/bucket.h"
#include "host/events.h"
#include "host/guests.h"
#include "host/session.h"
#include "host/source_buckets.h"
#include "host/udp_socket.h"
#include "host/workers.h"
#include "lib/address.h"
#include "lib/result.h"
#include "pair/pairing_table.h"
#include "paired/paired_headset.h"
#include "stun/cand.h"
#include "stun/waiters.h"

namespace raze {

// The host-info query: the headset's hello record in, the host description out.
using AskFn = std::function<std::string(const std::string& hello)>;

class Host {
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

  void emit(HostEvent event);
  // Disconnects, then ends and joins every engine thread: the receive thread within about
  // 250 ms, gathering, punching and the friend sender as soon as they see the stop.
  void stop();

  void set_name(std::string name);
  std::string name() const;
  uint16_t port() const { return socket_.local_port(); }
  const Keypair& keys() const { return keys_; }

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
  // One token of the shared key-agreement ceiling, for a hello about to be read.
  bool take_key_agreement(Micros now);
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
  void say_bye(Session& session);
  // Ends friend sharing and the current session; with a key, only if that headset is current.
  void disconnect_if(const std::optional<std::string>& key);
  // Caller holds paired_mutex_.
  bool is_paired(const std::string& key) const;
  void on_message(const std::shared_ptr<Session>& session, std::span<const uint8_t> m);
  void on_input(Session& session, std::span<const uint8_t> m);

  // Pairing.
  void on_pair_commit(std::span<const uint8_t> d, const Address& from);
  void on_pair_reveal(std::span<const uint8_t> d, const Address& from);
  void send_pairing(const std::optional<Outgoing>& out);

  // Friends and STUN.
  void on_stun(std::span<const uint8_t> d, const Address& from);
  void on_friend_hello(std::span<const uint8_t> d, const Address& from, Micros now);
  bool on_guest_data(uint32_t id, uint64_t nonce, std::span<const uint8_t> sealed,
                     const Address& from, Micros now, std::vector<uint8_t>& scratch);
  std::string guest_info_suffix() const;
  void on_friend_control(const std::shared_ptr<Session>& session, std::span<const uint8_t> m);
  void end_guests(const std::string& reason);
  void maintain(Micros now);

 public:
  // Sessions.
  void disconnect();
  void restart_session(const std::string& reason);
  std::shared_ptr<Session> session() const;
  // Sends every stored piece of cursor shape `id` again (a receiver missed one), at most
  // kShapeResendRate times a second per session.
  void resend_shape(Session& link, uint32_t id, std::vector<uint8_t>& out);
  // Seals `plaintext` for `session` into `out` and sends it to the session's address.
  std::size_t send_inner(Session& session, std::span<const uint8_t> plaintext,
                         std::vector<uint8_t>& out);

  // Video (send_frame.cpp). Cuts, seals and sends one frame to the current headset session,
  // paced at `pacing_kbps` (0 or less: as fast as the socket takes it). Returns bytes sent.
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

  // Sound, cursor, colours and text focus (media.cpp).
  // `plaintext` is a whole sound message; friends that take sound get it first, then the headset.
  void send_audio(std::span<const uint8_t> plaintext);
  void send_cursor(uint8_t stream, int32_t x, int32_t y, bool visible, int32_t shape);
  void set_cursor_shape(int32_t shape, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y,
                        std::span<const uint8_t> rgba);
  void send_colors(uint8_t stream, uint32_t width, uint32_t height, std::span<const uint8_t> rgb);
  void send_text_focus(bool focused);

  // Pairing and the paired list.
  void pair_answer(uint32_t id, bool accept);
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
  Bucket key_agreements_;

  std::mutex version_log_mutex_;
  std::optional<Micros> version_logged_;

  std::optional<Micros> maintained_;  // receive thread only

  mutable std::shared_mutex session_mutex_;
  std::shared_ptr<Session> session_;

  std::mutex proving_mutex_;
  std::map<uint32_t, Proving> proving_;

  std::mutex refused_log_mutex_;
  std::map<std::string, Micros> refused_log_;

  std::mutex pending_mutex_;
  PairingTable pending_;

  mutable std::shared_mutex paired_mutex_;
  std::vector<PairedHeadset> paired_;

  std::mutex cursor_mutex_;
  uint32_t cursor_sequence_ = 0;  // guarded by cursor_mutex_

  std::mutex shapes_mutex_;
  std::map<uint32_t, std::vector<std::vector<uint8_t>>> shapes_;  // cursor shape id -> pieces

  mutable std::mutex window_mutex_;
  std::optional<Micros> window_deadline_;

  // ---- Friend sharing (guests*.cpp) and STUN (stun_client.cpp) ----
  // Threads: the receive thread runs friend hellos, friend datagrams, friend-control messages
  // and maintenance; "link-guest-send" sends queued friend frames; "link-punch" (one per
  // ticket at most) and "link-cands" are short-lived. Locks are taken one at a time, except
  // that the ticket map may be held while taking the friend list (shared) or a friend's path
  // lock. The friend list lock is never held while sending.
 public:
  // Friend sharing is on while a configuration is set.
  void enable_guests(GuestConfig config);
  void disable_guests();
  bool guests_enabled() const;
  uint8_t guest_cap() const;
  GuestPlan guest_plan();
  // Queues one friend frame without waiting; false with no friend, no queue or a full queue.
  bool send_guest_frame(int32_t number, bool key, Micros capture_us, Micros now,
                        std::span<const uint8_t> data);
  // Ends every friend; what link_end_guests and disabling call.
  void stop_guests(const std::string& reason);
  // Friend maintenance at `now`; the receive loop runs it every 100 ms.
  void maintain_guests(Micros now);
  void drop_guest(const TicketId& ticket, bool bye, const std::string& reason);
  void send_guest_state(bool force);
  std::size_t guest_count() const;
  std::vector<std::string> guest_labels() const;
  std::string guest_info(const std::string& hello) const;
  // Seals one message for every friend (only those that take sound when `sound_only`).
  void send_to_guests(std::span<const uint8_t> plaintext, bool sound_only);

  // The host's own candidates, gathered on demand, and the STUN query they use.
  std::vector<Cand> gather_cands();
  void gather_cands_soon();
  Result<Address> public_addr(const Address& server, std::chrono::milliseconds timeout);
  std::vector<Cand> host_cands() const;

 private:
  std::vector<std::shared_ptr<GuestSession>> guest_sessions() const;
  void on_guest_ticket(const guest_msg::Ticket& t, const std::string& sharer, Micros now);
  // Ends the friends and tickets that a headset other than `sharer` gave.
  void end_other_sharers(const std::string& sharer);
  void punch(const TicketId& ticket, const std::vector<Cand>& cands, Micros now);
  bool answer_repeated_guest_hello(uint32_t id, std::span<const uint8_t> d, const Address& from,
                                   Micros now);
  bool take_guest_token(const Address& from, Micros now);  // the source's friend hello bucket
  // The friend confirmed by this datagram, if any; `taken` tells whether a handshake entry
  // claimed it (a datagram that does not open under its keys is dropped).
  std::shared_ptr<GuestSession> confirm_guest(uint32_t id, uint64_t nonce,
                                              std::span<const uint8_t> sealed, const Address& from,
                                              Micros now, std::vector<uint8_t>& scratch,
                                              bool& taken);
  void on_guest_message(GuestSession& guest, std::span<const uint8_t> m, const Address& from,
                        Micros now);
  void tell_guests_changed();
  void guest_send_loop(const std::shared_ptr<GuestFrameQueue>& queue);
  void send_guest_frame_now(const GuestFrame& frame);

  mutable std::shared_mutex guest_config_mutex_;
  std::optional<GuestConfig> guest_config_;

  mutable std::mutex tickets_mutex_;
  Tickets tickets_;

  std::mutex guest_proving_mutex_;
  std::map<uint32_t, GuestProving> guest_proving_;

  mutable std::shared_mutex guests_mutex_;
  std::vector<std::shared_ptr<GuestSession>> guests_;

  std::mutex guest_buckets_mutex_;
  std::optional<SourceBuckets> guest_buckets_;  // made on first use

  std::mutex guest_queue_mutex_;  // the sending end
  std::shared_ptr<GuestFrameQueue> guest_queue_;

  mutable std::mutex capacity_mutex_;
  double capacity_kbps_ = 0;
  std::optional<Micros> plan_ticked_;
  std::atomic<uint8_t> guest_key_request_{0};  // 0 none, 1 key frame, 2 loss

  std::mutex told_mutex_;
  std::size_t told_count_ = 0;

  std::mutex sharer_absent_mutex_;
  std::optional<Micros> sharer_absent_;

  std::mutex last_state_mutex_;
  LastState last_state_;

  const std::shared_ptr<PunchTable> punches_ = std::make_shared<PunchTable>();

  mutable std::mutex cands_mutex_;
  std::vector<Cand> cands_;
  std::optional<Micros> cands_gathered_;
  std::atomic<bool> gathering_{false};

  stun::Waiters stun_waiters_;
  // ---- end of friend sharing and STUN ----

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
// Sources with a bucket of their own; more share one overflow bucket.
constexpr std::size_t kMaxSources = 4096;
// Key agreements (X25519) for hellos from all sources together: far above what one address may
// ask (20/s), and at ~30 us each a few percent of a core.
constexpr double kKeyAgreementRate = 300, kKeyAgreementBurst = 300;
constexpr std::size_t kMaxProving = 8;
constexpr Micros kProvingLife = 5 * kSeconds;
constexpr Micros kSessionTimeout = 5 * kSeconds;
constexpr Micros kRefusedLogEvery = 60 * kSeconds;
constexpr std::size_t kRefusedLogMax = 65;
constexpr std::size_t kHandshakePayload = 4096;
constexpr int kByeRepeats = 3;

// Appends the handshake reply datagram for handshake `id` (type, version, id, the second Noise
// message carrying `info`) to `reply`; the session keys, or nothing when the message cannot be
// written or its payload is too large.
std::optional<TransportKeys> write_hello_reply(HandshakeState& hs, uint32_t id,
                                               std::string_view info, std::vector<uint8_t>& reply);

}  // namespace raze
