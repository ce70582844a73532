#include "crypto/keypair.h"

#include "crypto/primitives.h"

namespace raze {

Keypair Keypair::generate() {
  Keypair keys;
  crypto::x25519_generate(keys.private_key, keys.public_key);
  return keys;
}

}  // namespace raze
