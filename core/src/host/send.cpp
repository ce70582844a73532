#include "crypto/primitives.h"
#include "crypto/session_datagram.h"
#include "host/host.h"

namespace raze {

std::size_t Host::send_inner(Session& session, std::span<const uint8_t> plaintext,
                             std::vector<uint8_t>& out) {
  out.clear();
  const auto to = session.send_target(wire::kSessionHeader + plaintext.size() + crypto::kTagSize);
  if (!to) return 0;
  append_session_datagram(session.transport(), session.id(), plaintext, out);
  return socket_.send_to(out, *to);
}

}  // namespace raze
