#include "crypto/primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace raze::crypto {
namespace {

[[noreturn]] void fatal(const char* what) {
  (void)std::fprintf(stderr, "link: crypto: %s failed\n", what);  // about to abort anyway
  std::abort();
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdFree {
  void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Fetched once: an implicit fetch on every use would allocate.
const EVP_CIPHER* chacha20_poly1305() {
  static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
      EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr));
  if (!cipher) fatal("fetch ChaCha20-Poly1305");
  return cipher.get();
}

const EVP_MD* blake2s_md() {
  static const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr));
  if (!md) fatal("fetch BLAKE2S-256");
  return md.get();
}

// One cipher context per thread, bound to the cipher once; each call only sets key and nonce,
// so concurrent sealers share nothing but read-only keys.
EVP_CIPHER_CTX* thread_cipher() {
  struct Holder {
    EVP_CIPHER_CTX* ctx = nullptr;
    ~Holder() { EVP_CIPHER_CTX_free(ctx); }
  };
  thread_local Holder holder;
  if (holder.ctx == nullptr) {
    holder.ctx = EVP_CIPHER_CTX_new();
    if (holder.ctx == nullptr ||
        EVP_CipherInit_ex2(holder.ctx, chacha20_poly1305(), nullptr, nullptr, 1, nullptr) != 1) {
      fatal("ChaCha20-Poly1305 context");
    }
  }
  return holder.ctx;
}

std::array<uint8_t, 12> noise_nonce(uint64_t n) {
  std::array<uint8_t, 12> iv{};
  for (std::size_t i = 0; i < 8; ++i) iv[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  return iv;
}

// The key and direction last loaded into this thread's context. A frame's shards are sealed
// back to back under one key, so most calls only need the new nonce.
struct LoadedKey {
  Key key{};
  int encrypt = -1;
  ~LoadedKey() { wipe(key.data(), key.size()); }
};

EVP_CIPHER_CTX* start(const Key& key, uint64_t nonce, Bytes ad, int encrypt) {
  EVP_CIPHER_CTX* ctx = thread_cipher();
  thread_local LoadedKey loaded;
  const bool same = loaded.encrypt == encrypt && CRYPTO_memcmp(loaded.key.data(), key.data(),
                                                               key.size()) == 0;
  const auto iv = noise_nonce(nonce);
  if (EVP_CipherInit_ex2(ctx, nullptr, same ? nullptr : key.data(), iv.data(), encrypt,
                         nullptr) != 1) {
    loaded.encrypt = -1;
    fatal("ChaCha20-Poly1305 init");
  }
  if (!same) {
    loaded.key = key;
    loaded.encrypt = encrypt;
  }
  int len = 0;
  if (!ad.empty() &&
      EVP_CipherUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1) {
    fatal("ChaCha20-Poly1305 associated data");
  }
  return ctx;
}

Pkey private_pkey(const Key& private_key) {
  return Pkey(EVP_PKEY_new_raw_private_key_ex(nullptr, "X25519", nullptr, private_key.data(),
                                              private_key.size()));
}

class Blake2s {
 public:
  Blake2s() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex2(ctx_.get(), blake2s_md(), nullptr) != 1) fatal("BLAKE2s init");
  }
  void update(Bytes data) {
    if (!data.empty() && EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) != 1) {
      fatal("BLAKE2s update");
    }
  }
  Hash final() {
    Hash out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out.data(), &len) != 1 || len != out.size()) {
      fatal("BLAKE2s final");
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
};

}  // namespace

void x25519_generate(Key& private_key, Key& public_key) {
  Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  std::size_t priv_len = private_key.size();
  std::size_t pub_len = public_key.size();
  if (!pkey || EVP_PKEY_get_raw_private_key(pkey.get(), private_key.data(), &priv_len) != 1 ||
      EVP_PKEY_get_raw_public_key(pkey.get(), public_key.data(), &pub_len) != 1 ||
      priv_len != kKeySize || pub_len != kKeySize) {
    fatal("X25519 key generation");
  }
}

std::optional<Key> x25519_public(const Key& private_key) {
  const Pkey pkey = private_pkey(private_key);
  Key out{};
  std::size_t len = out.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), out.data(), &len) != 1 || len != kKeySize) {
    return std::nullopt;
  }
  return out;
}

std::optional<Key> x25519(const Key& private_key, const Key& peer_public) {
  const Pkey mine = private_pkey(private_key);
  const Pkey peer(EVP_PKEY_new_raw_public_key_ex(nullptr, "X25519", nullptr, peer_public.data(),
                                                 peer_public.size()));
  if (!mine || !peer) return std::nullopt;
  const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, mine.get(), nullptr));
  Key out{};
  std::size_t len = out.size();
  // libcrypto refuses a peer key whose shared secret is all zero.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != kKeySize) {
    return std::nullopt;
  }
  return out;
}

void aead_seal(const Key& key, uint64_t nonce, Bytes ad, Bytes plaintext, uint8_t* out) {
  EVP_CIPHER_CTX* ctx = start(key, nonce, ad, 1);
  int len = 0;
  if (!plaintext.empty() &&
      EVP_CipherUpdate(ctx, out, &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
    fatal("ChaCha20-Poly1305 encrypt");
  }
  int tail = 0;
  uint8_t* tag = out + plaintext.size();
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, kTagSize),
      OSSL_PARAM_construct_end()};
  if (EVP_CipherFinal_ex(ctx, tag, &tail) != 1 || tail != 0 ||
      EVP_CIPHER_CTX_get_params(ctx, params) != 1) {
    fatal("ChaCha20-Poly1305 tag");
  }
}

bool aead_open(const Key& key, uint64_t nonce, Bytes ad, Bytes ciphertext, uint8_t* out) {
  if (ciphertext.size() < kTagSize) return false;
  const std::size_t body = ciphertext.size() - kTagSize;
  EVP_CIPHER_CTX* ctx = start(key, nonce, ad, 0);
  int len = 0;
  if (body != 0 &&
      EVP_CipherUpdate(ctx, out, &len, ciphertext.data(), static_cast<int>(body)) != 1) {
    fatal("ChaCha20-Poly1305 decrypt");
  }
  std::array<uint8_t, kTagSize> tag{};
  std::memcpy(tag.data(), ciphertext.data() + body, kTagSize);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()),
      OSSL_PARAM_construct_end()};
  if (EVP_CIPHER_CTX_set_params(ctx, params) != 1) fatal("ChaCha20-Poly1305 set tag");
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx, out + body, &tail) != 1) {
    // Unauthenticated plaintext must not reach the caller.
    if (body != 0) wipe(out, body);
    return false;
  }
  return true;
}

Hash blake2s(std::initializer_list<Bytes> parts) {
  Blake2s h;
  for (const Bytes part : parts) h.update(part);
  return h.final();
}

Hash hmac_blake2s(Bytes key, std::initializer_list<Bytes> parts) {
  std::array<uint8_t, kHashBlockSize> block{};
  if (key.size() > block.size()) {
    const Hash k = blake2s({key});
    std::memcpy(block.data(), k.data(), k.size());
  } else if (!key.empty()) {
    std::memcpy(block.data(), key.data(), key.size());
  }
  std::array<uint8_t, kHashBlockSize> pad{};
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x36;
  Blake2s inner;
  inner.update(pad);
  for (const Bytes part : parts) inner.update(part);
  Hash inner_hash = inner.final();
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x5c;
  const Hash out = blake2s({pad, inner_hash});
  wipe(block.data(), block.size());
  wipe(pad.data(), pad.size());
  wipe(inner_hash.data(), inner_hash.size());
  return out;
}

void hkdf(const Hash& chaining_key, Bytes input, std::span<Hash> outputs) {
  Hash temp_key = hmac_blake2s(chaining_key, {input});
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const uint8_t counter = static_cast<uint8_t>(i + 1);
    const Bytes previous = i == 0 ? Bytes{} : Bytes{outputs[i - 1]};
    outputs[i] = hmac_blake2s(temp_key, {previous, Bytes{&counter, 1}});
  }
  wipe(temp_key.data(), temp_key.size());
}

void wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace raze::crypto
