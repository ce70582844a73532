#pragma once
// The primitives of Noise_IK_25519_ChaChaPoly_BLAKE2s on OpenSSL 3 libcrypto: X25519,
// ChaCha20-Poly1305 with the Noise nonce layout, BLAKE2s-256 and the Noise HMAC/HKDF.
//
// libcrypto failing where only memory exhaustion or a broken installation can make it fail
// (context allocation, an algorithm missing from the default provider, the system random
// source) ends the process: there is no sound way to carry on without these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace raze::crypto {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kHashSize = 32;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kHashBlockSize = 64;

using Key = std::array<uint8_t, kKeySize>;
using Hash = std::array<uint8_t, kHashSize>;
using Bytes = std::span<const uint8_t>;

// A fresh key pair from the system random source.
void x25519_generate(Key& private_key, Key& public_key);

// The public key of a private key; nothing if libcrypto refuses the key.
std::optional<Key> x25519_public(const Key& private_key);

// The shared secret; nothing for a peer key that gives the all-zero result (low order).
std::optional<Key> x25519(const Key& private_key, const Key& peer_public);

// Writes plaintext.size() + kTagSize bytes (ciphertext, then tag) at `out`. The 96-bit nonce
// is four zero bytes then `nonce` little-endian. No heap allocation after a thread's first call.
void aead_seal(const Key& key, uint64_t nonce, Bytes ad, Bytes plaintext, uint8_t* out);

// Writes ciphertext.size() - kTagSize bytes at `out` and returns true if authentic. The
// ciphertext must hold at least kTagSize bytes. On false the bytes at `out` are zeroed.
bool aead_open(const Key& key, uint64_t nonce, Bytes ad, Bytes ciphertext, uint8_t* out);

// BLAKE2s-256 of the concatenation of `parts`.
Hash blake2s(std::initializer_list<Bytes> parts);

// HMAC-BLAKE2s (block length 64) of the concatenation of `parts`.
Hash hmac_blake2s(Bytes key, std::initializer_list<Bytes> parts);

// Noise HKDF: fills outputs[0..n) for n of 1 to 3 from the chaining key and input material.
void hkdf(const Hash& chaining_key, Bytes input, std::span<Hash> outputs);

// Overwrites secrets so they do not linger in freed memory.
void wipe(void* data, std::size_t size);

}  // namespace raze::crypto
