#pragma once
// Arithmetic in GF(2^8) with the reducing polynomial 0x11D and generator 2. Only the coding
// matrices are built with it; the bulk parity work is done by ISA-L over the same field.

#include <cstddef>
#include <cstdint>
#include <span>

namespace raze::fec::gf {

uint8_t mul(uint8_t a, uint8_t b);
uint8_t div(uint8_t a, uint8_t b);   // b must not be 0
uint8_t pow(uint8_t a, uint32_t e);  // 0^0 = 1

// The 256 products f * x, indexed by x: matrix row operations become one lookup per byte.
const uint8_t* mul_row(uint8_t f);

// Inverts the row-major size x size matrix `m` in place by Gauss-Jordan elimination.
// False (and `m` left in an unspecified state) when it is singular.
bool invert(std::span<uint8_t> m, std::size_t size);

}  // namespace raze::fec::gf
