#pragma once
// The systematic Reed-Solomon coder for one geometry (n data, p parity shards), and the
// process-wide cache that hands out one shared coder per geometry.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace raze::fec {

constexpr uint32_t kMaxShards = 255;  // data + parity in one block
constexpr std::size_t kMaxCachedCoders = 64;

// Immutable once built, so any number of threads may encode with one coder at once.
class Coder {
 public:
  // Nothing when the geometry is out of range (n of 1..255, n + p of at most 255).
  static std::unique_ptr<Coder> make(uint32_t data, uint32_t parity);

  uint32_t data() const { return data_; }
  uint32_t parity() const { return parity_; }

  // Row `row` (0 .. n+p-1) of the coding matrix: identity rows first, then parity rows.
  std::span<const uint8_t> row(uint32_t row) const;

  // Writes the p parity shards of `shard_size` bytes from the n data shards; false (nothing
  // written) when the shard counts do not match this coder's geometry.
  bool encode(std::span<const uint8_t* const> data, std::span<uint8_t* const> parity,
              std::size_t shard_size) const;

 private:
  Coder(uint32_t data, uint32_t parity) : data_(data), parity_(parity) {}

  uint32_t data_;
  uint32_t parity_;
  std::vector<uint8_t> matrix_;  // (n + p) x n, row-major
  std::vector<uint8_t> tables_;  // ISA-L expanded tables of the parity rows
};

// The shared coder for (data, parity); null only for a geometry out of range.
std::shared_ptr<const Coder> codec(uint32_t data, uint32_t parity);

// How many coders the cache holds now.
std::size_t codec_cache_size();

// Restores the missing data shards of one block in place. `shards` holds n + p buffers of
// `shard_size` bytes in shard order; `present` tells which hold received bytes. Needs at
// least n present shards; false (nothing written) when there are fewer or the arguments
// do not fit the geometry. Missing parity shards are left as they are.
bool rebuild(uint32_t data, uint32_t parity, std::span<uint8_t* const> shards,
             std::span<const bool> present, std::size_t shard_size);

}  // namespace raze::fec
