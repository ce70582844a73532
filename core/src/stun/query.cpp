#include "stun/query.h"

#include <algorithm>
#include <string>

namespace raze::stun {

Result<Address> query(Waiters& waiters, const Address& server, const SendFn& send,
                      std::chrono::milliseconds timeout) {
  const auto id = new_tx_id();
  if (!id) return Error::from_errno("STUN transaction id");
  if (!waiters.add(*id, server)) return Error{0, "too many STUN queries"};
  const auto request = binding_request(*id);
  const auto deadline = Waiters::Clock::now() + timeout;

  // Each pass sends once and waits until an answer, the next resend or the deadline, so the
  // number of passes is bounded by timeout / kResendEvery + 1.
  for (auto now = Waiters::Clock::now(); now < deadline; now = Waiters::Clock::now()) {
    if (Status sent = send(request); !sent) {
      waiters.remove(*id);
      return sent.error();
    }
    if (waiters.wait(*id, std::min(deadline, now + kResendEvery))) break;
  }
  if (auto address = waiters.remove(*id)) return *address;
  return Error{0, std::string(kNoAnswer)};
}

bool deliver(Waiters& waiters, std::span<const uint8_t> datagram, const Address& from) {
  const auto answer = parse(datagram);
  return answer && waiters.answer(answer->id, answer->address, from);
}

}  // namespace raze::stun
