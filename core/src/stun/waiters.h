#pragma once
// Outstanding STUN queries: transaction id -> answer, if one came. The querying thread waits
// here while the receive thread hands answers in.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

#include "lib/address.h"
#include "stun/message.h"

namespace raze::stun {

class Waiters {
 public:
  using Clock = std::chrono::steady_clock;

  // Far more than gathering ever has in flight; keeps a runaway caller from growing the map.
  static constexpr std::size_t kMaxEntries = 64;

  // Registers `id`, asked of `server`, with no answer; false if it is already registered,
  // the table is full or the table is closed.
  bool add(const TxId& id, const Address& server);
  // Stores the answer of a registered id and wakes every waiter; false if `id` is unknown or
  // the answer came from another address than the server asked (anyone who sees a request
  // could otherwise answer it with an address of their choosing).
  bool answer(const TxId& id, const Address& address, const Address& from);
  // Waits until `id` has an answer, is removed, or `until` passes. The answer stays stored.
  std::optional<Address> wait(const TxId& id, Clock::time_point until);
  // Unregisters `id`, returning its answer if one came.
  std::optional<Address> remove(const TxId& id);
  std::size_t size() const;
  // Ends every wait at once and refuses new queries: the engine is stopping.
  void close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  struct Entry {
    Address server;
    std::optional<Address> answer;
  };
  std::map<TxId, Entry> entries_;
  bool closed_ = false;
};

}  // namespace raze::stun
