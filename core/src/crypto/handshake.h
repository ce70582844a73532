#pragma once
// Noise_IK_25519_ChaChaPoly_BLAKE2s, both roles. The initiator knows the responder's static
// key in advance and sends its own, encrypted, in the first message:
//   -> e, es, s, ss      (initiator's first message, read by the responder)
//   <- e, ee, se         (responder's reply)
// then split() gives the two transport keys. Any failure ends the handshake for good: its
// hash and chaining key have already moved, so the state cannot be retried.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/keypair.h"
#include "crypto/primitives.h"
#include "crypto/transport.h"

namespace raze {

inline constexpr std::string_view kNoiseProtocol = "Noise_IK_25519_ChaChaPoly_BLAKE2s";
// Noise's own limit on one message, handshake or transport.
inline constexpr std::size_t kNoiseMaxMessage = 65535;

struct HandshakeOptions {
  std::span<const uint8_t> prologue{};
  // Tests only: a fixed ephemeral private key instead of a fresh one.
  std::optional<crypto::Key> ephemeral_private{};
};

class HandshakeState {
 public:
  enum class Role { initiator, responder };

  using Options = HandshakeOptions;

  static HandshakeState initiator(const Keypair& local, const crypto::Key& remote_static,
                                  const Options& options = {});
  static HandshakeState responder(const Keypair& local, const Options& options = {});

  HandshakeState(HandshakeState&&) = default;
  HandshakeState& operator=(HandshakeState&&) = default;
  ~HandshakeState();

  // Appends the next handshake message carrying `payload` to `out`. False, with `out`
  // unchanged, if it is not this side's turn, the payload is too long or a key is refused.
  bool write_message(std::span<const uint8_t> payload, std::vector<uint8_t>& out);

  // Reads the peer's next handshake message into `payload`. False if it is not the peer's
  // turn or the message is malformed or not authentic.
  bool read_message(std::span<const uint8_t> message, std::vector<uint8_t>& payload);
  // The responder's first read, asking `admit` about the initiator's static key as soon as it
  // is decrypted (after one key agreement of the message's two): a key it refuses ends the
  // handshake there, before the second. The key is not authentic yet when asked.
  using AdmitStatic = std::function<bool(const crypto::Key&)>;
  bool read_message(std::span<const uint8_t> message, std::vector<uint8_t>& payload,
                    const AdmitStatic& admit);

  Role role() const { return role_; }
  bool finished() const { return step_ == Step::done; }
  bool failed() const { return step_ == Step::failed; }

  // The peer's static public key: known to the initiator from the start, to the responder
  // once it has read the first message.
  const std::optional<crypto::Key>& remote_static() const { return remote_static_; }

  // The handshake hash h; binds the whole handshake once finished.
  const crypto::Hash& handshake_hash() const { return h_; }

  // The transport keys of this side (sending, receiving), once finished.
  std::optional<TransportKeys> split() const;

 private:
  enum class Step { first, second, done, failed };

  HandshakeState(Role role, const Keypair& local, const Options& options);

  void mix_hash(crypto::Bytes data);
  bool mix_key_dh(const crypto::Key& private_key, const crypto::Key& public_key);
  void encrypt_and_hash(crypto::Bytes plaintext, std::vector<uint8_t>& out);
  bool decrypt_and_hash(crypto::Bytes ciphertext, std::vector<uint8_t>& out);
  bool fail();

  Role role_;
  Step step_ = Step::first;
  Keypair static_;
  Keypair ephemeral_;
  std::optional<crypto::Key> remote_static_;
  crypto::Key remote_ephemeral_{};
  crypto::Hash h_{};
  crypto::Hash ck_{};
  crypto::Key k_{};
  bool has_key_ = false;
  uint64_t n_ = 0;
};

// A responder for one incoming handshake: no prologue, a fresh ephemeral key.
HandshakeState responder(const Keypair& local);

}  // namespace raze
