// Host::on_message behind a real session: each plaintext is sealed with the headset's transport
// and arrives as a type-16 datagram, so it is opened, replay-checked and dispatched exactly as
// on the wire.

#include "entries.h"
#include "host_fixture.h"

namespace raze::fuzz {
namespace {

constexpr std::size_t kMaxMessages = 64;
// Largest plaintext that still fits one datagram once sealed.
constexpr std::size_t kMaxPlaintext = wire::kMaxDatagram - wire::kSessionHeader - wire::kTagSize;

bool need_session(HostFixture& f) {
  if (fresh_each_input()) return true;
  const auto current = f.host->session();
  return !current || current->id() != f.headset->session_id();
}

}  // namespace

bool session(Input in) {
  HostFixture* f = host_fixture();
  if (f == nullptr) return false;
  if (need_session(*f)) {
    if (!f->open_session()) return false;
  } else {
    f->drain_headset();
  }
  std::size_t pos = 0;
  for (std::size_t n = 0; n < kMaxMessages && pos < in.size(); ++n) {
    const uint8_t flags = in[pos++];
    std::size_t len = 0;
    if (pos + 2 <= in.size()) {
      len = wire::u16(in.data() + pos);
      pos += 2;
    }
    len = std::min({len, in.size() - pos, kMaxPlaintext});
    const Input plaintext = in.subspan(pos, len);
    pos += len;

    std::vector<uint8_t> sealed = f->headset->seal(plaintext);
    if (flags & 4) sealed.back() ^= 0x80;
    const Address& from = (flags & 1) ? f->outside : f->headset_addr;
    f->host->handle_datagram(sealed, from, f->tick(), f->scratch);
    if (flags & 2) f->host->handle_datagram(sealed, from, f->tick(), f->scratch);
  }
  f->drain_events();
  return true;
}

}  // namespace raze::fuzz
