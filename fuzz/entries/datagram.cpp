// Every datagram classification rule and plain handler: STUN, friend hello, the local-source
// and token tests, other-version replies, hello, identity, pair commit and reveal, session.

#include "entries.h"
#include "host_fixture.h"

namespace raze::fuzz {

bool datagram(Input in) {
  HostFixture* f = host_fixture();
  if (f == nullptr) return false;
  // The receive buffer never holds more than this.
  const Input d = in.first(std::min(in.size(), wire::kMaxDatagram));
  // Non-local first: only session messages may pass, so it must not take tokens.
  f->host->handle_datagram(d, f->outside, f->tick(), f->scratch);
  f->host->handle_datagram(d, f->local, f->tick(), f->scratch);
  f->drain_events();
  return true;
}

}  // namespace raze::fuzz
