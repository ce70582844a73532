#include "fec/coder.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <mutex>
#include <utility>

#include "fec/gf.h"

namespace raze::fec {
namespace {

bool geometry_ok(uint32_t data, uint32_t parity) {
  return data >= 1 && data <= kMaxShards && parity <= kMaxShards - data;
}

uint8_t vandermonde(std::size_t r, std::size_t c) {
  return gf::pow(static_cast<uint8_t>(r), static_cast<uint32_t>(c));
}

// ISA-L takes every pointer as mutable but only writes the outputs.
unsigned char** inputs(const uint8_t* const* p) { return const_cast<unsigned char**>(p); }

struct Cache {
  std::mutex mu;
  std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const Coder>> coders;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::unique_ptr<Coder> Coder::make(uint32_t data, uint32_t parity) {
  if (!geometry_ok(data, parity)) return nullptr;
  const std::size_t n = data;
  const std::size_t rows = n + parity;

  // Vandermonde V[r][c] = r^c; its top square T made systematic: M = V * T^-1. The top n
  // rows of M are the identity, so only the parity rows are multiplied out.
  std::vector<uint8_t> top_inv(n * n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) top_inv[r * n + c] = vandermonde(r, c);
  }
  if (!gf::invert(top_inv, n)) return nullptr;  // cannot happen: distinct points

  std::unique_ptr<Coder> coder(new Coder(data, parity));
  coder->matrix_.assign(rows * n, 0);
  for (std::size_t r = 0; r < n; ++r) coder->matrix_[r * n + r] = 1;
  for (std::size_t r = n; r < rows; ++r) {
    uint8_t* out = coder->matrix_.data() + r * n;
    for (std::size_t k = 0; k < n; ++k) {
      const uint8_t* f = gf::mul_row(vandermonde(r, k));
      const uint8_t* from = top_inv.data() + k * n;
      for (std::size_t c = 0; c < n; ++c) out[c] ^= f[from[c]];
    }
  }
  if (parity > 0) {
    coder->tables_.resize(32 * n * parity);
    ec_init_tables(static_cast<int>(n), static_cast<int>(parity), coder->matrix_.data() + n * n,
                   coder->tables_.data());
  }
  return coder;
}

std::span<const uint8_t> Coder::row(uint32_t r) const {
  return std::span<const uint8_t>(matrix_).subspan(static_cast<std::size_t>(r) * data_, data_);
}

bool Coder::encode(std::span<const uint8_t* const> data, std::span<uint8_t* const> parity,
                   std::size_t shard_size) const {
  if (data.size() != data_ || parity.size() != parity_ || shard_size > INT_MAX) return false;
  if (parity_ == 0 || shard_size == 0) return true;
  ec_encode_data(static_cast<int>(shard_size), static_cast<int>(data_), static_cast<int>(parity_),
                 const_cast<unsigned char*>(tables_.data()), inputs(data.data()),
                 const_cast<unsigned char**>(parity.data()));
  return true;
}

std::shared_ptr<const Coder> codec(uint32_t data, uint32_t parity) {
  if (!geometry_ok(data, parity)) return nullptr;
  Cache& c = cache();
  const auto key = std::make_pair(data, parity);
  {
    std::lock_guard lock(c.mu);
    if (auto it = c.coders.find(key); it != c.coders.end()) return it->second;
  }
  // Build outside the lock: the inversion is the slow part and another thread may race us
  // to the same geometry, in which case the first one stored wins.
  std::shared_ptr<const Coder> built = Coder::make(data, parity);
  if (!built) return nullptr;
  std::lock_guard lock(c.mu);
  if (auto it = c.coders.find(key); it != c.coders.end()) return it->second;
  if (c.coders.size() > kMaxCachedCoders) c.coders.clear();
  c.coders.emplace(key, built);
  return built;
}

std::size_t codec_cache_size() {
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  return c.coders.size();
}

bool rebuild(uint32_t data, uint32_t parity, std::span<uint8_t* const> shards,
             std::span<const bool> present, std::size_t shard_size) {
  if (!geometry_ok(data, parity) || shard_size > INT_MAX) return false;
  const std::size_t n = data;
  const std::size_t total = n + parity;
  if (shards.size() != total || present.size() != total) return false;

  std::array<const uint8_t*, kMaxShards> sources{};
  std::array<uint32_t, kMaxShards> source_rows{};
  std::size_t found = 0;
  for (std::size_t i = 0; i < total && found < n; ++i) {
    if (!present[i]) continue;
    if (shards[i] == nullptr) return false;
    sources[found] = shards[i];
    source_rows[found] = static_cast<uint32_t>(i);
    ++found;
  }
  if (found < n) return false;

  std::array<uint8_t*, kMaxShards> targets{};
  std::array<uint32_t, kMaxShards> target_rows{};
  std::size_t missing = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (present[j]) continue;
    if (shards[j] == nullptr) return false;
    targets[missing] = shards[j];
    target_rows[missing] = static_cast<uint32_t>(j);
    ++missing;
  }
  if (missing == 0 || shard_size == 0) return true;

  const std::shared_ptr<const Coder> coder = codec(data, parity);
  if (!coder) return false;
  // The present shards are S * data, S made of their rows of M; so data = S^-1 * present,
  // and each missing data shard is one row of S^-1 applied to the present shards.
  std::vector<uint8_t> s(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = coder->row(source_rows[i]);
    std::copy(r.begin(), r.end(), s.begin() + static_cast<std::ptrdiff_t>(i * n));
  }
  if (!gf::invert(s, n)) return false;  // cannot happen: any n rows are independent
  std::vector<uint8_t> rows(missing * n);
  for (std::size_t m = 0; m < missing; ++m) {
    const auto* from = s.data() + static_cast<std::size_t>(target_rows[m]) * n;
    std::copy(from, from + n, rows.begin() + static_cast<std::ptrdiff_t>(m * n));
  }
  std::vector<uint8_t> tables(32 * n * missing);
  ec_init_tables(static_cast<int>(n), static_cast<int>(missing), rows.data(), tables.data());
  ec_encode_data(static_cast<int>(shard_size), static_cast<int>(n), static_cast<int>(missing),
                 tables.data(), inputs(sources.data()), targets.data());
  return true;
}

}  // namespace raze::fec
