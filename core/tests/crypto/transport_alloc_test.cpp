// Sealing and opening must not touch the heap once a thread is warmed up: every video shard
// goes through them. Counts both operator new and libcrypto's allocator, so this test has a
// binary of its own.

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "crypto/transport.h"

namespace {

std::atomic<long> g_allocations{0};

void* counted(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}

void* crypto_malloc(std::size_t n, const char*, int) { return counted(n); }
void* crypto_realloc(void* p, std::size_t n, const char*, int) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(p, n);
}
void crypto_free(void* p, const char*, int) { std::free(p); }

// Must run before libcrypto allocates anything.
const bool g_hooked = CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free) == 1;

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted(n)) return p;
  std::abort();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace raze {
namespace {

TEST(TransportAllocations, NonePerSealOrOpen) {
  ASSERT_TRUE(g_hooked) << "libcrypto allocated before the counting hooks were installed";
  TransportKeys keys;
  keys.send.fill(3);
  keys.receive.fill(4);
  Transport host(keys);
  Transport headset(keys.swapped());
  const std::vector<uint8_t> shard(1200, 0x42);
  std::vector<uint8_t> wire;
  std::vector<uint8_t> plain;
  wire.reserve(2048);
  plain.reserve(2048);

  // The first use fetches the cipher and makes this thread's context, which the hooks see.
  const long start = g_allocations.load();
  wire.assign(13, 0);
  const uint64_t first = host.seal(shard, wire);
  ASSERT_TRUE(headset.open(first, std::span(wire).subspan(13), plain));

  const long before = g_allocations.load();
  ASSERT_GT(before, start) << "allocation hooks are not live";
  int opened = 0;
  for (int i = 0; i < 1000; ++i) {
    wire.assign(13, 0);
    const uint64_t nonce = host.seal(shard, wire);
    opened += headset.open(nonce, std::span(wire).subspan(13), plain) ? 1 : 0;
  }
  const long during = g_allocations.load() - before;
  EXPECT_EQ(opened, 1000);
  EXPECT_EQ(during, 0) << "heap allocations in 1000 seal/open pairs";
}

}  // namespace
}  // namespace raze
