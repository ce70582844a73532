#include "crypto/keypair.h"
#include "entries.h"

namespace raze::fuzz {

bool key_file(Input in) {
  const auto keys = parse_key_file({reinterpret_cast<const char*>(in.data()), in.size()});
  if (!keys) return true;
  const std::string text = format_key_file(*keys);
  if (text.size() != 130) fail("host.key text is not 130 bytes");
  const auto again = parse_key_file(text);
  if (!again || again->private_key != keys->private_key || again->public_key != keys->public_key) {
    fail("host.key does not read back what was written");
  }
  return true;
}

}  // namespace raze::fuzz
