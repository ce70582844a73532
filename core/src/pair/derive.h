#pragma once
// The values both ends derive from the pairing exchange. The headset computes the same ones,
// so the labels and layouts here are fixed for good.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace raze {

using PublicKey = std::array<uint8_t, 32>;  // X25519 public key
using PairNonce = std::array<uint8_t, 16>;  // random value of one side
using Digest = std::array<uint8_t, 32>;     // BLAKE2s-256 output

inline constexpr std::string_view kCommitLabel = "MirethalLink pair commit1";
inline constexpr std::string_view kCodeLabel = "MirethalLink pair code1";
static_assert(kCommitLabel.size() == 25);
static_assert(kCodeLabel.size() == 23);

constexpr uint32_t kCodeModulus = 1000000;

// BLAKE2s-256 (commit label || key || nonce); nothing only if the digest itself fails.
std::optional<Digest> commitment(std::span<const uint8_t, 32> key,
                                 std::span<const uint8_t, 16> nonce);

// Six-digit code: BLAKE2s-256 (code label || key || headset nonce || host key || host nonce),
// first four bytes little-endian, mod 1,000,000.
std::optional<uint32_t> code(std::span<const uint8_t, 32> key,
                             std::span<const uint8_t, 16> headset_nonce,
                             std::span<const uint8_t, 32> host_key,
                             std::span<const uint8_t, 16> host_nonce);

}  // namespace raze
