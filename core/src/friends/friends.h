#pragma once
// Friend sharing: tickets from the sharing headset, friend handshakes and sessions, the
// friend frame queue and its sender, the state message for the sharer, maintenance, and the
// host's own address candidates with the STUN queries they use. The engine owns one and reaches
// it from the receive loop and the C interface; it reaches the engine only through FriendsHost.
//
// Threads: the receive thread runs friend hellos, friend datagrams, friend-control messages
// and maintenance; "link-guest-send" sends queued friend frames; "link-punch" (one per ticket
// at most) and "link-cands" are short-lived. Locks are taken one at a time, except that the
// ticket map may be held while taking the friend list (shared) or a friend's path lock, and the
// proving map is held while an entry's transport opens a datagram (its replay window). The
// friend list lock is never held while sending, and none of these is held while calling into
// FriendsHost.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "crypto/keypair.h"
#include "friends/config.h"
#include "friends/frame_queue.h"
#include "friends/friend_session.h"
#include "friends/msg.h"
#include "friends/plan.h"
#include "friends/punch.h"
#include "friends/state.h"
#include "friends/ticket.h"
#include "lib/address.h"
#include "lib/result.h"
#include "session/events.h"
#include "session/session.h"
#include "session/source_buckets.h"
#include "stun/cand.h"
#include "stun/waiters.h"

namespace raze {

// What friend sharing needs from the engine: its socket, its keys and name, the current headset
// session, its events, the shared key-agreement ceiling and its threads.
class FriendsHost {
 public:
  virtual ~FriendsHost() = default;

  // Sends one datagram from the engine's socket; the bytes sent, 0 when it failed.
  virtual std::size_t send_to(std::span<const uint8_t> datagram, const Address& to) = 0;
  // Seals `plaintext` for `session` into `out` and sends it to the session's address.
  virtual std::size_t send_inner(Session& session, std::span<const uint8_t> plaintext,
                                 std::vector<uint8_t>& out) = 0;
  // The bye, three times.
  virtual void say_bye(Session& session) = 0;
  virtual void resend_shape(Session& link, uint32_t id, std::vector<uint8_t>& out) = 0;
  virtual uint16_t port() const = 0;
  virtual std::string name() const = 0;
  virtual const Keypair& keys() const = 0;
  // The current headset session: the sharer, when it gave the tickets.
  virtual std::shared_ptr<Session> session() const = 0;
  virtual void emit(HostEvent event) = 0;
  // One token of the key-agreement ceiling that headset hellos share, for a hello from `from`.
  virtual bool take_key_agreement(const Address& from, Micros now) = 0;
  // `from` completed a handshake: its hellos come first under a flood.
  virtual void trust_source(const Address& from, Micros now) = 0;
  // Starts a named engine thread, joined when the engine stops; false when it cannot.
  virtual bool start_worker(const char* name, std::function<void()> body) = 0;
  virtual bool stopping() const = 0;
};

class Friends {
 public:
  explicit Friends(FriendsHost& host) : host_(host) {}
  Friends(const Friends&) = delete;
  Friends& operator=(const Friends&) = delete;

  // Friend sharing is on while a configuration is set.
  void enable(FriendConfig config);
  void disable();
  bool enabled() const;
  uint8_t cap() const;
  FriendPlan plan();
  // Queues one friend frame without waiting; false with no friend, no queue or a full queue.
  bool send_frame(int32_t number, bool key, Micros capture_us, Micros now,
                  std::span<const uint8_t> data);
  // Ends every friend; what link_end_guests, disabling and a disconnect call.
  void end(const std::string& reason);
  // Wakes every STUN wait and closes the frame queue, so that the engine's threads can end.
  void close();
  // Friend maintenance at `now`; the receive loop runs it every 100 ms.
  void maintain(Micros now);
  void drop(const TicketId& ticket, bool bye, const std::string& reason);
  void send_state(bool force);
  std::size_t count() const;
  std::vector<std::string> labels() const;
  std::string info(const std::string& hello) const;
  // What the headset's handshake reply adds about friend sharing; empty while it is off.
  std::string info_suffix() const;
  // Seals one message for every friend (only those that take sound when `sound_only`).
  void send_to_all(std::span<const uint8_t> plaintext, bool sound_only);

  // Datagrams from the receive loop: a friend hello (type 11, version checked), a session
  // datagram that may be a friend's (true when it was, or when a handshake entry claimed it),
  // a friend-control message from the headset whose key is `sharer`, a STUN answer.
  void on_hello(std::span<const uint8_t> d, const Address& from, Micros now);
  bool on_data(uint32_t id, uint64_t nonce, std::span<const uint8_t> sealed, const Address& from,
               Micros now, std::vector<uint8_t>& scratch);
  void on_control(const std::string& sharer, std::span<const uint8_t> m);
  void on_stun(std::span<const uint8_t> d, const Address& from);

  // The host's own candidates, gathered on demand, and the STUN query they use.
  std::vector<Cand> gather_cands();
  void gather_cands_soon();
  Result<Address> public_addr(const Address& server, std::chrono::milliseconds timeout);
  std::vector<Cand> host_cands() const;

 private:
  std::vector<std::shared_ptr<FriendSession>> sessions() const;
  void on_ticket(const friend_msg::Ticket& t, const std::string& sharer, Micros now);
  // Ends the friends and tickets that a headset other than `sharer` gave.
  void end_other_sharers(const std::string& sharer);
  void punch(const TicketId& ticket, const std::vector<Cand>& cands, Micros now);
  bool answer_repeated_hello(uint32_t id, std::span<const uint8_t> d, const Address& from,
                             Micros now);
  bool take_token(const Address& from, Micros now);  // the source's friend hello bucket
  // With the friends of other tickets at the limit: marks `ticket` refused (telling the sharer
  // once) and returns true.
  bool refuse_when_full(const TicketId& ticket);
  // The session an answered hello of `grant`'s friend will become.
  std::shared_ptr<FriendSession> make_session(const Grant& grant, const TicketId& ticket,
                                              const TransportKeys& keys, const std::string& hello,
                                              const Address& from, Micros now, uint32_t id) const;
  // The friend confirmed by this datagram, if any; `taken` tells whether a handshake entry
  // claimed it (a datagram that does not open under its keys is dropped).
  std::shared_ptr<FriendSession> confirm(uint32_t id, uint64_t nonce,
                                         std::span<const uint8_t> sealed, const Address& from,
                                         Micros now, std::vector<uint8_t>& scratch, bool& taken);
  void on_message(FriendSession& one, std::span<const uint8_t> m, const Address& from, Micros now);
  void tell_changed();
  void send_loop(const std::shared_ptr<FriendFrameQueue>& queue);
  void send_frame_now(const FriendFrame& frame);

  FriendsHost& host_;

  mutable std::shared_mutex config_mutex_;
  std::optional<FriendConfig> config_;

  mutable std::mutex tickets_mutex_;
  Tickets tickets_;

  std::mutex proving_mutex_;
  std::map<uint32_t, FriendProving> proving_;

  mutable std::shared_mutex sessions_mutex_;
  std::vector<std::shared_ptr<FriendSession>> sessions_;

  std::mutex buckets_mutex_;
  std::optional<SourceBuckets> buckets_;  // made on first use

  std::mutex queue_mutex_;  // the sending end
  std::shared_ptr<FriendFrameQueue> queue_;

  mutable std::mutex capacity_mutex_;
  double capacity_kbps_ = 0;
  std::optional<Micros> plan_ticked_;
  std::atomic<uint8_t> key_request_{0};  // 0 none, 1 key frame, 2 loss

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
};

}  // namespace raze
