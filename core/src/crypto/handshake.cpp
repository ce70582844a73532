#include "crypto/handshake.h"

#include <algorithm>

namespace raze {
namespace {

using crypto::Bytes;
using crypto::kKeySize;
using crypto::kTagSize;

// -> e, es, s, ss: ephemeral key, encrypted static key, encrypted payload.
constexpr std::size_t kFirstOverhead = kKeySize + kKeySize + kTagSize + kTagSize;
// <- e, ee, se: ephemeral key, encrypted payload.
constexpr std::size_t kSecondOverhead = kKeySize + kTagSize;

Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void append(std::vector<uint8_t>& out, Bytes data) {
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

HandshakeState::HandshakeState(Role role, const Keypair& local, const Options& options)
    : role_(role), static_(local) {
  if (options.ephemeral_private) {
    ephemeral_.private_key = *options.ephemeral_private;
    if (const auto pub = crypto::x25519_public(ephemeral_.private_key)) {
      ephemeral_.public_key = *pub;
    } else {
      step_ = Step::failed;
    }
  } else {
    ephemeral_ = Keypair::generate();
  }
  // The protocol name is longer than a hash, so it is hashed rather than padded.
  static_assert(kNoiseProtocol.size() > crypto::kHashSize);
  h_ = crypto::blake2s({bytes_of(kNoiseProtocol)});
  ck_ = h_;
  mix_hash(options.prologue);
}

HandshakeState HandshakeState::initiator(const Keypair& local, const crypto::Key& remote_static,
                                         const Options& options) {
  HandshakeState state(Role::initiator, local, options);
  state.remote_static_ = remote_static;
  state.mix_hash(remote_static);  // <- s
  return state;
}

HandshakeState HandshakeState::responder(const Keypair& local, const Options& options) {
  HandshakeState state(Role::responder, local, options);
  state.mix_hash(local.public_key);  // <- s
  return state;
}

HandshakeState responder(const Keypair& local) { return HandshakeState::responder(local); }

HandshakeState::~HandshakeState() {
  crypto::wipe(&static_.private_key, kKeySize);
  crypto::wipe(&ephemeral_.private_key, kKeySize);
  crypto::wipe(ck_.data(), ck_.size());
  crypto::wipe(k_.data(), k_.size());
}

bool HandshakeState::fail() {
  step_ = Step::failed;
  return false;
}

void HandshakeState::mix_hash(Bytes data) { h_ = crypto::blake2s({h_, data}); }

bool HandshakeState::mix_key_dh(const crypto::Key& private_key, const crypto::Key& public_key) {
  auto shared = crypto::x25519(private_key, public_key);
  if (!shared) return false;
  crypto::Hash out[2];
  crypto::hkdf(ck_, *shared, out);
  ck_ = out[0];
  k_ = out[1];
  has_key_ = true;
  n_ = 0;
  crypto::wipe(shared->data(), shared->size());
  crypto::wipe(out, sizeof out);
  return true;
}

void HandshakeState::encrypt_and_hash(Bytes plaintext, std::vector<uint8_t>& out) {
  const std::size_t at = out.size();
  if (!has_key_) {
    append(out, plaintext);
  } else {
    out.resize(at + plaintext.size() + kTagSize);
    crypto::aead_seal(k_, n_++, h_, plaintext, out.data() + at);
  }
  mix_hash(Bytes{out}.subspan(at));
}

bool HandshakeState::decrypt_and_hash(Bytes ciphertext, std::vector<uint8_t>& out) {
  if (!has_key_) {
    out.assign(ciphertext.begin(), ciphertext.end());
  } else {
    if (ciphertext.size() < kTagSize) return false;
    out.resize(ciphertext.size() - kTagSize);
    if (!crypto::aead_open(k_, n_, h_, ciphertext, out.data())) {
      out.clear();
      return false;
    }
    ++n_;
  }
  mix_hash(ciphertext);
  return true;
}

bool HandshakeState::write_message(std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
  const std::size_t at = out.size();
  if (role_ == Role::initiator && step_ == Step::first) {
    if (payload.size() > kNoiseMaxMessage - kFirstOverhead) return false;
    append(out, ephemeral_.public_key);
    mix_hash(ephemeral_.public_key);
    if (!mix_key_dh(ephemeral_.private_key, *remote_static_)) {  // es
      out.resize(at);
      return fail();
    }
    encrypt_and_hash(static_.public_key, out);
    if (!mix_key_dh(static_.private_key, *remote_static_)) {  // ss
      out.resize(at);
      return fail();
    }
    encrypt_and_hash(payload, out);
    step_ = Step::second;
    return true;
  }
  if (role_ == Role::responder && step_ == Step::second) {
    if (payload.size() > kNoiseMaxMessage - kSecondOverhead) return false;
    append(out, ephemeral_.public_key);
    mix_hash(ephemeral_.public_key);
    if (!mix_key_dh(ephemeral_.private_key, remote_ephemeral_) ||  // ee
        !mix_key_dh(ephemeral_.private_key, *remote_static_)) {    // se
      out.resize(at);
      return fail();
    }
    encrypt_and_hash(payload, out);
    step_ = Step::done;
    return true;
  }
  return false;
}

bool HandshakeState::read_message(std::span<const uint8_t> message, std::vector<uint8_t>& payload) {
  return read_message(message, payload, {});
}

bool HandshakeState::read_message(std::span<const uint8_t> message, std::vector<uint8_t>& payload,
                                  const AdmitStatic& admit) {
  if (message.size() > kNoiseMaxMessage) return fail();
  if (role_ == Role::responder && step_ == Step::first) {
    if (message.size() < kFirstOverhead) return fail();
    std::copy_n(message.begin(), kKeySize, remote_ephemeral_.begin());
    mix_hash(remote_ephemeral_);
    if (!mix_key_dh(static_.private_key, remote_ephemeral_)) return fail();  // es
    std::vector<uint8_t> peer;
    if (!decrypt_and_hash(message.subspan(kKeySize, kKeySize + kTagSize), peer)) return fail();
    crypto::Key peer_static{};
    std::copy(peer.begin(), peer.end(), peer_static.begin());
    if (admit && !admit(peer_static)) return fail();
    if (!mix_key_dh(static_.private_key, peer_static)) return fail();  // ss
    if (!decrypt_and_hash(message.subspan(kKeySize + kKeySize + kTagSize), payload)) {
      return fail();
    }
    // Revealed only once the whole message is authentic.
    remote_static_ = peer_static;
    step_ = Step::second;
    return true;
  }
  if (role_ == Role::initiator && step_ == Step::second) {
    if (message.size() < kSecondOverhead) return fail();
    std::copy_n(message.begin(), kKeySize, remote_ephemeral_.begin());
    mix_hash(remote_ephemeral_);
    if (!mix_key_dh(ephemeral_.private_key, remote_ephemeral_) ||  // ee
        !mix_key_dh(static_.private_key, remote_ephemeral_)) {     // se
      return fail();
    }
    if (!decrypt_and_hash(message.subspan(kKeySize), payload)) return fail();
    step_ = Step::done;
    return true;
  }
  return false;
}

std::optional<TransportKeys> HandshakeState::split() const {
  if (step_ != Step::done) return std::nullopt;
  crypto::Hash out[2];
  crypto::hkdf(ck_, {}, out);
  // The first key carries initiator-to-responder traffic.
  TransportKeys keys{out[0], out[1]};
  crypto::wipe(out, sizeof out);
  return role_ == Role::initiator ? keys : keys.swapped();
}

}  // namespace raze
