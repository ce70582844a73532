#pragma once
// The host's side of pairing as pure decisions: the pending pairings and the refused
// addresses live here, and every handler returns what the engine must send, emit or store
// instead of doing it. Time comes in as `now`, so tests drive it with a made-up clock.
//
// Not thread-safe: the engine holds its pending-table mutex around every call, and sends the
// returned datagrams while still holding it so that answers leave in decision order.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "lib/address.h"
#include "pair/pending.h"
#include "paired/paired_headset.h"

namespace raze {

// Unrevealed entries are dropped this long after the commit, revealed ones (answered or not)
// after the longer time that leaves the user to compare codes. Anyone can forge a commit, so
// an unrevealed entry lives only as long as a reveal needs: a headset reveals one round trip
// after the reply (milliseconds on a LAN, well under a second on a poor Wi-Fi) and repeats a
// lost reveal every second, so three seconds also cover two lost reveals.
constexpr Micros kUnrevealedLife = 3 * kSeconds;
constexpr Micros kRevealedLife = 120 * kSeconds;
// After a refusal the same IP address gets the closed answer for this long.
constexpr Micros kRefusalMemory = 10 * kSeconds;
// Revealed entries (requests that reached the user), in all and per IP address.
constexpr std::size_t kMaxPending = 4;
constexpr std::size_t kMaxPendingPerIp = 2;
// Unrevealed entries, in all (kMaxPendingPerIp per IP address). Each is a few dozen bytes; the
// bound also keeps the candidates one party can hold, at most one per entry, far below the
// million codes: an attacker between a headset and the host gets a given code by chance only.
constexpr std::size_t kMaxUnrevealed = 64;
// Requests shown to the user that the table remembers, so that an answer binds to the entry
// and key shown. With one code on screen at a time, the request awaiting the user is always the
// latest; the older ones keep their ids from being shown again for another entry.
constexpr std::size_t kShownMemory = 2 * kMaxPending;

// One datagram for the engine to send.
struct Outgoing {
  Address to;
  std::vector<uint8_t> datagram;
};

// A headset waiting for the user to compare codes.
struct PairingRequest {
  uint32_t id = 0;  // the 4 id bytes read little-endian
  uint32_t code = 0;
  std::string name;
  std::string key;  // 64 lowercase hexadecimal digits

  bool operator==(const PairingRequest&) const = default;
};

struct RevealOutcome {
  std::optional<Outgoing> send;
  std::optional<PairingRequest> request;
};

struct AnswerOutcome {
  std::optional<Outgoing> send;
  // Set on an accepted pairing, once stored: close the pairing window.
  std::optional<PairedHeadset> accepted;
  // An accepted pairing that could not be stored, and so was refused (the headset is told).
  bool unstored = false;
};

class PairingTable {
 public:
  using NonceSource = std::function<std::optional<PairNonce>()>;

  // `nonces` defaults to the OS random source.
  explicit PairingTable(const PublicKey& host_key, NonceSource nonces = os_nonce);

  // A commit datagram from `from`. `open` is whether pairing is open now.
  std::optional<Outgoing> on_commit(std::span<const uint8_t> datagram, const Address& from,
                                    Micros now, bool open);

  // A reveal datagram from `from`.
  RevealOutcome on_reveal(std::span<const uint8_t> datagram, const Address& from, Micros now);

  // The user's decision on pairing `id`. Acts only while the entry under `id` is the one whose
  // request was shown, with the key shown; otherwise does nothing. `today` is the UTC date
  // stored with an accepted headset ("YYYY-MM-DD"). An accepted headset is handed to `store`
  // before the headset hears the answer: when it cannot be stored the answer is a refusal,
  // so a headset is never told it is paired unless it stays paired.
  using Store = std::function<bool(const PairedHeadset&)>;
  AnswerOutcome answer(uint32_t id, bool accept, Micros now, std::string_view today,
                       const Store& store = nullptr);

  const Pending* find(uint32_t id) const;
  std::size_t size() const { return pending_.size(); }
  // Entries whose headset revealed itself: the requests that reach the user.
  std::size_t revealed() const;

 private:
  struct Entry {
    Pending pending;
    uint64_t serial;  // tells an entry from a later one under the same id
  };
  struct Shown {
    uint32_t id;
    uint64_t serial;
    PublicKey key;
  };
  // Whether a newcomer from `from` may come in, and the unrevealed entry it replaces, if any.
  struct Room {
    bool ok = false;
    std::optional<uint32_t> replaces;
  };

  void purge(Micros now);
  Room room_for(const Address& from) const;
  bool refused_recently(const Address& from, Micros now) const;
  bool someone_waiting(uint32_t except_id) const;
  const Shown* shown(uint32_t id) const;

  PublicKey host_key_;
  NonceSource nonces_;
  std::map<uint32_t, Entry> pending_;
  uint64_t next_serial_ = 0;
  std::deque<Shown> shown_;                // in the order shown, at most kShownMemory
  std::map<std::string, Micros> refused_;  // IP text -> instant of the refusal
};

}  // namespace raze
