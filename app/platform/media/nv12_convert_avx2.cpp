// The AVX2 kernel of the NV12 conversion: 16 pixels of two rows at a time, with the same
// integer maths as the scalar loop. Only this function is built for AVX2, so nothing shared
// with the rest of the program can pick up AVX2 instructions.

#include <immintrin.h>

#include <cstddef>

#include "nv12_convert.h"

namespace raze::platform::media {
namespace {

#define RAZE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Eight pixels, widened to 16 bits as unpack leaves them (lo: pixels 0,1 | 4,5; hi: 2,3 | 6,7),
// to their luma in 32 bits, in pixel order.
RAZE_AVX2 __m256i luma8(__m256i lo, __m256i hi, __m256i coef) {
  __m256i sum = _mm256_hadd_epi32(_mm256_madd_epi16(lo, coef), _mm256_madd_epi16(hi, coef));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(nv12::kYBias)), nv12::kShift);
}

// Two vectors of eight 32-bit values (0-3 | 4-7 and 8-11 | 12-15) to 16 bytes in order.
RAZE_AVX2 __m128i packBytes(__m256i a, __m256i b) {
  __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Eight pixels of vertical sums (two rows) to their four Cb Cr pairs in 32 bits, in order.
RAZE_AVX2 __m256i chroma4(__m256i lo, __m256i hi, __m256i cbCoef, __m256i crCoef) {
  __m256i blocksLo = _mm256_add_epi16(lo, _mm256_srli_si256(lo, 8));  // blocks 0,1 | 4,5
  __m256i blocksHi = _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8));  // blocks 2,3 | 6,7
  __m256i blocks = _mm256_unpacklo_epi64(blocksLo, blocksHi);
  __m256i c = _mm256_hadd_epi32(_mm256_madd_epi16(blocks, cbCoef),
                                _mm256_madd_epi16(blocks, crCoef));  // cb cb cr cr per lane
  c = _mm256_shuffle_epi32(c, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm256_srai_epi32(_mm256_add_epi32(c, _mm256_set1_epi32(nv12::kCBias)), nv12::kShift + 2);
}

RAZE_AVX2 __m256i load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

RAZE_AVX2 __m256i pixelCoefficients(int b, int g, int r) {
  auto s = [](int v) { return static_cast<short>(v); };
  return _mm256_setr_epi16(s(b), s(g), s(r), 0, s(b), s(g), s(r), 0, s(b), s(g), s(r), 0, s(b),
                           s(g), s(r), 0);
}

}  // namespace

__attribute__((target("avx2"))) void convertRowPairAvx2(const uint8_t* row0, const uint8_t* row1,
                                                        int width, uint8_t* y0, uint8_t* y1,
                                                        uint8_t* uv) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i yCoef = pixelCoefficients(nv12::kYB, nv12::kYG, nv12::kYR);
  const __m256i cbCoef = pixelCoefficients(nv12::kCbB, nv12::kCbG, nv12::kCbR);
  const __m256i crCoef = pixelCoefficients(nv12::kCrB, nv12::kCrG, nv12::kCrR);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i a0 = load(row0 + std::ptrdiff_t{x} * 4),
                  a1 = load(row0 + std::ptrdiff_t{x} * 4 + 32);
    const __m256i b0 = load(row1 + std::ptrdiff_t{x} * 4),
                  b1 = load(row1 + std::ptrdiff_t{x} * 4 + 32);
    const __m256i a0l = _mm256_unpacklo_epi8(a0, zero), a0h = _mm256_unpackhi_epi8(a0, zero);
    const __m256i a1l = _mm256_unpacklo_epi8(a1, zero), a1h = _mm256_unpackhi_epi8(a1, zero);
    const __m256i b0l = _mm256_unpacklo_epi8(b0, zero), b0h = _mm256_unpackhi_epi8(b0, zero);
    const __m256i b1l = _mm256_unpacklo_epi8(b1, zero), b1h = _mm256_unpackhi_epi8(b1, zero);

    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x),
                     packBytes(luma8(a0l, a0h, yCoef), luma8(a1l, a1h, yCoef)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x),
                     packBytes(luma8(b0l, b0h, yCoef), luma8(b1l, b1h, yCoef)));

    const __m256i c0 =
        chroma4(_mm256_add_epi16(a0l, b0l), _mm256_add_epi16(a0h, b0h), cbCoef, crCoef);
    const __m256i c1 =
        chroma4(_mm256_add_epi16(a1l, b1l), _mm256_add_epi16(a1h, b1h), cbCoef, crCoef);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), packBytes(c0, c1));
  }
  if (x < width)
    convertRowPairScalar(row0 + std::ptrdiff_t{x} * 4, row1 + std::ptrdiff_t{x} * 4, width - x,
                         y0 + x, y1 + x, uv + x);
}

}  // namespace raze::platform::media

namespace raze::platform::media {
namespace {

// Byte pairs times weight pairs (64 - w, w), rounded and shifted back to bytes: 16 results
// from each of `lo` and `hi`, packed lane by lane.
RAZE_AVX2 __m256i lerpPairs(__m256i lo, __m256i hi, __m256i weightsLo, __m256i weightsHi) {
  const __m256i round = _mm256_set1_epi16(32);
  lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(lo, weightsLo), round), 6);
  hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(hi, weightsHi), round), 6);
  return _mm256_packus_epi16(lo, hi);
}

}  // namespace

__attribute__((target("avx2"))) void blendRowsAvx2(const uint8_t* a, const uint8_t* b, int bytes,
                                                   int weight, uint8_t* out) {
  const __m256i weights = _mm256_set1_epi16(static_cast<short>((weight << 8) | (64 - weight)));
  int i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i va = load(a + i), vb = load(b + i);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + i),
        lerpPairs(_mm256_unpacklo_epi8(va, vb), _mm256_unpackhi_epi8(va, vb), weights, weights));
  }
  if (i < bytes) blendRowsScalar(a + i, b + i, bytes - i, weight, out + i);
}

// Eight output pixels at a time. Where their sources fit in 16 pixels (a scale of up to about
// two) those are loaded whole and permuted; gathers, much slower here, serve larger scales.
__attribute__((target("avx2"))) void resampleRowAvx2(const uint8_t* line, const RowTaps& taps,
                                                     uint8_t* out) {
  const int x4 = ~3;
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i one = _mm256_set1_epi32(1);
  int x = 0;
  for (; x + 8 <= taps.width; x += 8) {
    const int base = (taps.first[x] & x4) / 4;
    const int last = taps.first[x + 7] / 4 + 1;
    __m256i p, q;
    if (last - base < 16 && base + 16 <= taps.sourceWidth) {
      const __m256i lo = load(line + static_cast<std::ptrdiff_t>(base) * 4);
      const __m256i hi = load(line + static_cast<std::ptrdiff_t>(base) * 4 + 32);
      const __m256i first = load(reinterpret_cast<const uint8_t*>(taps.first + x));
      const __m256i at = _mm256_srli_epi32(_mm256_sub_epi32(first, _mm256_set1_epi32(base * 4)), 2);
      const __m256i next = _mm256_add_epi32(at, one);
      p = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, at),
                             _mm256_permutevar8x32_epi32(hi, at), _mm256_cmpgt_epi32(at, seven));
      q = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, next),
                             _mm256_permutevar8x32_epi32(hi, next),
                             _mm256_cmpgt_epi32(next, seven));
    } else {
      const __m256i first = load(reinterpret_cast<const uint8_t*>(taps.first + x));
      const auto* pixels = reinterpret_cast<const int*>(line);
      p = _mm256_i32gather_epi32(pixels, first, 1);
      q = _mm256_i32gather_epi32(pixels + 1, first, 1);
    }
    // Unpacking pairs pixels 0,1 4,5 (lo) and 2,3 6,7 (hi); the weights follow that order, and
    // packing puts the pixels back in theirs.
    const uint8_t* pairs = reinterpret_cast<const uint8_t*>(taps.pairs + std::ptrdiff_t{x} * 8);
    const __m256i w0 = load(pairs), w1 = load(pairs + 32);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::ptrdiff_t{x} * 4),
                        lerpPairs(_mm256_unpacklo_epi8(p, q), _mm256_unpackhi_epi8(p, q),
                                  _mm256_permute2x128_si256(w0, w1, 0x20),
                                  _mm256_permute2x128_si256(w0, w1, 0x31)));
  }
  if (x < taps.width) {
    RowTaps rest = taps;
    rest.first += x;
    rest.weight += x;
    rest.pairs += std::ptrdiff_t{x} * 8;
    rest.width -= x;
    resampleRowScalar(line, rest, out + std::ptrdiff_t{x} * 4);
  }
}

}  // namespace raze::platform::media
