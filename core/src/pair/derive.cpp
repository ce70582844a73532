#include "pair/derive.h"

#include <openssl/evp.h>

#include <initializer_list>
#include <vector>

#include "proto/wire.h"

namespace raze {
namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::optional<Digest> blake2s(std::initializer_list<std::span<const uint8_t>> parts) {
  std::vector<uint8_t> input;
  for (const auto& part : parts) input.insert(input.end(), part.begin(), part.end());
  Digest out{};
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), out.data(), &size, EVP_blake2s256(), nullptr) != 1 ||
      size != out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<Digest> commitment(std::span<const uint8_t, 32> key,
                                 std::span<const uint8_t, 16> nonce) {
  return blake2s({bytes_of(kCommitLabel), key, nonce});
}

std::optional<uint32_t> code(std::span<const uint8_t, 32> key,
                             std::span<const uint8_t, 16> headset_nonce,
                             std::span<const uint8_t, 32> host_key,
                             std::span<const uint8_t, 16> host_nonce) {
  const auto digest = blake2s({bytes_of(kCodeLabel), key, headset_nonce, host_key, host_nonce});
  if (!digest) return std::nullopt;
  return wire::u32(digest->data()) % kCodeModulus;
}

}  // namespace raze
