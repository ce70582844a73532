#pragma once
// NAT punching bookkeeping: which tickets are being punched, towards which candidates and
// until when. At most one punching thread per ticket: a ticket sent again only moves its
// deadline, and a thread ends (removing its entry) once its deadline has passed.
// Thread-safe: the receive thread starts and cancels, the punching threads ask.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "clock/clock.h"
#include "friends/ticket.h"
#include "lib/address.h"

namespace raze {

// Whether a friend's candidate is worth punching: never loopback, unspecified, multicast or
// broadcast addresses, which no NAT stands before and which a friend could use to aim the
// host's probes.
bool punch_target(const Address& a);

class PunchTable {
 public:
  static constexpr Micros kPunchFor = 20 * kSeconds;
  static constexpr Micros kPunchEvery = 200 * kMillis;
  // Tickets are at most 16; entries of dropped tickets linger until their thread next wakes.
  static constexpr std::size_t kMaxEntries = 2 * kMaxTickets;

  // Punch `targets` for `id` from `now` for kPunchFor. True when the caller must start the
  // ticket's thread; false when one already runs (it takes the new targets and deadline) or
  // the table is full.
  bool start(const TicketId& id, std::vector<Address> targets, Micros now);

  // For the thread of `id`: the targets to punch now, or nothing once its deadline has passed
  // or it was cancelled; then the entry is gone and the thread must end.
  std::optional<std::vector<Address>> next(const TicketId& id, Micros now);

  // Stops punching for `id` (or every ticket); the threads end at their next wake.
  void cancel(const TicketId& id);
  void cancel_all();
  // Removes `id` at once: for a thread that could not start, or one that ends early.
  void abandon(const TicketId& id);

  std::size_t size() const;

 private:
  struct Entry {
    std::vector<Address> targets;
    Micros until = 0;
  };
  mutable std::mutex mutex_;
  std::map<TicketId, Entry> entries_;
};

}  // namespace raze
