// Pairing on the host: the receive thread handles commits and reveals, the application answers
// through the C interface. Lock order: the pending table first; inside it the paired list
// (write) and then the pairing window. pairing_open takes the window and the paired list one
// after the other, never both. Answers are sent with the pending table held, in decision order.

#include <chrono>

#include "host/host.h"
#include "pair/window.h"
#include "paired/paired_list.h"
#include "paired/store.h"
#include "paired/utc_date.h"
#include "session/log.h"

namespace raze {

void Host::send_pairing(const std::optional<Outgoing>& out) {
  if (out) socket_.send_to(out->datagram, out->to);
}

void Host::on_pair_commit(std::span<const uint8_t> d, const Address& from) {
  const Micros now = now_us();
  std::lock_guard lock(pending_mutex_);
  send_pairing(pending_.on_commit(d, from, now, pairing_open()));
}

void Host::on_pair_reveal(std::span<const uint8_t> d, const Address& from) {
  const Micros now = now_us();
  RevealOutcome outcome;
  {
    std::lock_guard lock(pending_mutex_);
    outcome = pending_.on_reveal(d, from, now);
    send_pairing(outcome.send);
  }
  if (const auto& r = outcome.request) {
    emit(event::PairingRequest{r->name, r->key, r->id, r->code});
  }
}

Host::PairAnswer Host::pair_answer(uint32_t id, bool accept) {
  std::lock_guard lock(pending_mutex_);
  // Stored before the headset is told, under the paired list's lock.
  const auto store = [this](const PairedHeadset& headset) {
    std::unique_lock paired_lock(paired_mutex_);
    auto next = paired_;
    add_paired(next, headset);
    if (auto written = write_paired(paired_path_, next, paired_leftovers_.unread); !written) {
      log_line("cannot store the pairing of \"" + headset.name + "\" in " + paired_path_.string() +
               ": " + written.error().what + "; the headset is refused");
      return false;
    }
    paired_ = std::move(next);
    return true;
  };
  const auto outcome =
      pending_.answer(id, accept, now_us(), utc_date(std::chrono::system_clock::now()), store);
  if (outcome.accepted) {
    std::lock_guard window_lock(window_mutex_);
    window_deadline_.reset();
  }
  send_pairing(outcome.send);
  if (outcome.unstored) return PairAnswer::unstored;
  return outcome.accepted ? PairAnswer::paired : PairAnswer::refused;
}

void Host::open_pairing(std::optional<Micros> duration) {
  std::lock_guard lock(window_mutex_);
  if (duration) {
    window_deadline_ = now_us() + *duration;
  } else {
    window_deadline_.reset();
  }
}

bool Host::pairing_open() const {
  std::optional<Micros> deadline;
  {
    std::lock_guard lock(window_mutex_);
    deadline = window_deadline_;
  }
  bool none_paired;
  {
    std::shared_lock lock(paired_mutex_);
    none_paired = paired_.empty();
  }
  return raze::pairing_open(deadline, none_paired, started_, now_us());
}

std::vector<PairedHeadset> Host::paired() const {
  std::shared_lock lock(paired_mutex_);
  return paired_;
}

void Host::forget(const std::string& key) {
  {
    std::unique_lock lock(paired_mutex_);
    remove_paired(paired_, key);
    // The headset is forgotten for this run either way; a list not stored brings it back later.
    if (auto written = write_paired(paired_path_, paired_, paired_leftovers_.unread); !written) {
      log_line("cannot store " + paired_path_.string() +
               " after forgetting a headset: " + written.error().what);
    }
  }
  {
    std::lock_guard lock(proving_mutex_);
    std::erase_if(proving_, [&key](const auto& e) { return e.second.session->key() == key; });
  }
  disconnect_if(key);
}

}  // namespace raze
