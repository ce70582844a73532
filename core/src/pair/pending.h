#pragma once
// One pairing in progress, from the headset's commit until it expires, and the datagrams the
// host answers it with.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "lib/address.h"
#include "pair/derive.h"

namespace raze {

// The answer byte of a done datagram; an entry holds None until the user decides.
enum class Answer : uint8_t { Refused = 0, Accepted = 1, None = 2 };

constexpr std::size_t kPairReplySize = 54;
constexpr std::size_t kPairDoneSize = 7;

// 16 bytes from the OS random source; nothing if it fails.
std::optional<PairNonce> os_nonce();

class Pending {
 public:
  // `host_nonce` is drawn by the caller (os_nonce) so tests can fix it.
  Pending(uint32_t id, const Address& peer, const Digest& commitment, const PairNonce& host_nonce,
          Micros created);

  // A fresh entry with a host nonce from the OS; nothing if the random source fails.
  static std::optional<Pending> create(uint32_t id, const Address& peer, const Digest& commitment,
                                       Micros now);

  // 7, 1, id, host key, host nonce.
  std::vector<uint8_t> reply(std::span<const uint8_t, 32> host_key) const;

  // Checks a reveal datagram (54 bytes or more) against the commitment. On a match records
  // the key, the cleaned name and the code and returns the code; otherwise changes nothing.
  std::optional<uint32_t> on_reveal(std::span<const uint8_t, 32> host_key,
                                    std::span<const uint8_t> reveal);

  // 9, 1, id, answer.
  std::vector<uint8_t> done(Answer answer) const;

  uint32_t id() const { return id_; }
  const Address& peer() const { return peer_; }
  const Digest& commitment() const { return commitment_; }
  const PairNonce& host_nonce() const { return host_nonce_; }
  Micros created() const { return created_; }
  const std::optional<PublicKey>& revealed_key() const { return revealed_key_; }
  const std::string& name() const { return name_; }
  uint32_t code() const { return code_; }
  Answer answer() const { return answer_; }
  void set_answer(Answer a) { answer_ = a; }

 private:
  uint32_t id_;
  Address peer_;
  Digest commitment_;
  PairNonce host_nonce_;
  Micros created_;
  std::optional<PublicKey> revealed_key_;
  std::string name_;
  uint32_t code_ = 0;
  Answer answer_ = Answer::None;
};

// The done datagram with answer 2 (closed) for an id that has no entry.
std::vector<uint8_t> closed(uint32_t id);

}  // namespace raze
