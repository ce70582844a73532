#include "fec/gf.h"

#include <array>
#include <utility>
#include <vector>

namespace raze::fec::gf {
namespace {

struct Tables {
  std::array<uint8_t, 512> exp{};  // doubled so that exp[log a + log b] needs no modulo
  std::array<uint8_t, 256> log{};

  constexpr Tables() {
    unsigned x = 1;
    for (unsigned i = 0; i < 255; ++i) {
      exp[i] = static_cast<uint8_t>(x);
      exp[i + 255] = static_cast<uint8_t>(x);
      log[x] = static_cast<uint8_t>(i);
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
    exp[510] = exp[0];
    exp[511] = exp[1];
  }
};

constexpr Tables kT{};

// 64 KiB of products, built on first use (too many steps for a compile-time table).
const std::array<std::array<uint8_t, 256>, 256>& products() {
  static const auto table = [] {
    std::array<std::array<uint8_t, 256>, 256> t{};
    for (unsigned a = 1; a < 256; ++a) {
      for (unsigned b = 1; b < 256; ++b) t[a][b] = kT.exp[kT.log[a] + kT.log[b]];
    }
    return t;
  }();
  return table;
}

}  // namespace

uint8_t mul(uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return kT.exp[kT.log[a] + kT.log[b]];
}

uint8_t div(uint8_t a, uint8_t b) {
  if (a == 0) return 0;
  return kT.exp[kT.log[a] + 255u - kT.log[b]];
}

uint8_t pow(uint8_t a, uint32_t e) {
  if (e == 0) return 1;
  if (a == 0) return 0;
  return kT.exp[(kT.log[a] * static_cast<uint64_t>(e)) % 255];
}

const uint8_t* mul_row(uint8_t f) { return products()[f].data(); }

bool invert(std::span<uint8_t> m, std::size_t size) {
  if (m.size() != size * size) return false;
  // Augment with the identity, reduce the left half to the identity, keep the right half.
  const std::size_t w = 2 * size;
  std::vector<uint8_t> a(size * w, 0);
  for (std::size_t r = 0; r < size; ++r) {
    for (std::size_t c = 0; c < size; ++c) a[r * w + c] = m[r * size + c];
    a[r * w + size + r] = 1;
  }
  for (std::size_t col = 0; col < size; ++col) {
    std::size_t pivot = col;
    while (pivot < size && a[pivot * w + col] == 0) ++pivot;
    if (pivot == size) return false;
    if (pivot != col) {
      for (std::size_t c = 0; c < w; ++c) std::swap(a[pivot * w + c], a[col * w + c]);
    }
    // Left of `col` the pivot row is already zero, so row operations start at `col`.
    uint8_t* pivot_row = a.data() + col * w;
    const uint8_t* scale = mul_row(div(1, pivot_row[col]));
    for (std::size_t c = col; c < w; ++c) pivot_row[c] = scale[pivot_row[c]];
    for (std::size_t r = 0; r < size; ++r) {
      uint8_t* row = a.data() + r * w;
      if (r == col || row[col] == 0) continue;
      const uint8_t* f = mul_row(row[col]);
      for (std::size_t c = col; c < w; ++c) row[c] ^= f[pivot_row[c]];
    }
  }
  for (std::size_t r = 0; r < size; ++r) {
    for (std::size_t c = 0; c < size; ++c) m[r * size + c] = a[r * w + size + c];
  }
  return true;
}

}  // namespace raze::fec::gf
