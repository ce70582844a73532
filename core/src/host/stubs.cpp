// Friend sharing and STUN hooks of the receive loop; friends are not served yet.
#include "host/host.h"

namespace raze {

void Host::on_stun(std::span<const uint8_t>) {}
void Host::on_friend_hello(std::span<const uint8_t>, const Address&) {}
bool Host::on_guest_data(uint32_t, uint64_t, std::span<const uint8_t>, const Address&,
                         std::vector<uint8_t>&) {
  return false;
}
void Host::on_friend_control(const std::shared_ptr<Session>&, std::span<const uint8_t>) {}
void Host::end_guests(const std::string&) {}
std::string Host::guest_info_suffix() const { return {}; }
void Host::maintain(Micros) {}

}  // namespace raze
