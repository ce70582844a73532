// Both roles against the published Noise_IK_25519_ChaChaPoly_BLAKE2s vectors, kept in data/
// beside this file (data/SOURCE.md gives their origin).

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/handshake.h"
#include "crypto/transport.h"
#include "lib/records.h"

namespace raze {
namespace {

using Bytes = std::vector<uint8_t>;

struct Message {
  Bytes payload;
  Bytes ciphertext;
};

struct Vector {
  Bytes prologue, init_static, init_ephemeral, init_remote_static, resp_static, resp_ephemeral;
  std::optional<Bytes> handshake_hash;
  std::vector<Message> messages;
};

Bytes unhex(const std::string& text) {
  const auto raw = from_hex(text);
  EXPECT_TRUE(raw) << text;
  return raw ? Bytes(raw->begin(), raw->end()) : Bytes{};
}

crypto::Key key(const Bytes& b) {
  crypto::Key k{};
  EXPECT_EQ(b.size(), k.size());
  std::copy_n(b.begin(), std::min(b.size(), k.size()), k.begin());
  return k;
}

// The file is flat: every vector lists "prologue" first and each message "payload" before
// "ciphertext", so the "name": "hex" pairs can be read in order.
std::vector<Vector> load_vectors() {
  std::ifstream in(RAZE_SOURCE_DIR "/core/tests/crypto/data/noise_ik_25519_chachapoly_blake2s.json");
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  std::vector<Vector> out;
  const std::regex pair(R"re("(\w+)"\s*:\s*"([0-9a-fA-F]*)")re");
  for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it) {
    const std::string name = (*it)[1];
    const Bytes value = unhex((*it)[2]);
    if (name == "prologue") {
      out.emplace_back().prologue = value;
      continue;
    }
    if (out.empty()) continue;
    Vector& v = out.back();
    if (name == "init_static") v.init_static = value;
    if (name == "init_ephemeral") v.init_ephemeral = value;
    if (name == "init_remote_static") v.init_remote_static = value;
    if (name == "resp_static") v.resp_static = value;
    if (name == "resp_ephemeral") v.resp_ephemeral = value;
    if (name == "handshake_hash") v.handshake_hash = value;
    if (name == "payload") v.messages.push_back({value, {}});
    if (name == "ciphertext" && !v.messages.empty()) v.messages.back().ciphertext = value;
  }
  return out;
}

Keypair pair_of(const Bytes& private_key) {
  Keypair k;
  k.private_key = key(private_key);
  k.public_key = crypto::x25519_public(k.private_key).value_or(crypto::Key{});
  return k;
}

TEST(NoiseVectors, BothRolesMatchEveryVector) {
  const auto vectors = load_vectors();
  ASSERT_EQ(vectors.size(), 3u) << "vector file missing or changed";
  for (std::size_t vi = 0; vi < vectors.size(); ++vi) {
    SCOPED_TRACE("vector " + std::to_string(vi));
    const Vector& v = vectors[vi];
    ASSERT_GE(v.messages.size(), 2u);
    const Keypair init_static = pair_of(v.init_static);
    const Keypair resp_static = pair_of(v.resp_static);
    ASSERT_EQ(resp_static.public_key, key(v.init_remote_static));

    auto init = HandshakeState::initiator(init_static, key(v.init_remote_static),
                                          {v.prologue, key(v.init_ephemeral)});
    auto resp = HandshakeState::responder(resp_static, {v.prologue, key(v.resp_ephemeral)});
    EXPECT_FALSE(resp.remote_static());

    Bytes wire;
    Bytes payload;
    ASSERT_TRUE(init.write_message(v.messages[0].payload, wire));
    EXPECT_EQ(wire, v.messages[0].ciphertext);
    ASSERT_TRUE(resp.read_message(v.messages[0].ciphertext, payload));
    EXPECT_EQ(payload, v.messages[0].payload);
    ASSERT_TRUE(resp.remote_static());
    EXPECT_EQ(*resp.remote_static(), init_static.public_key);

    wire.clear();
    ASSERT_TRUE(resp.write_message(v.messages[1].payload, wire));
    EXPECT_EQ(wire, v.messages[1].ciphertext);
    ASSERT_TRUE(init.read_message(v.messages[1].ciphertext, payload));
    EXPECT_EQ(payload, v.messages[1].payload);

    ASSERT_TRUE(init.finished() && resp.finished());
    EXPECT_EQ(init.handshake_hash(), resp.handshake_hash());
    if (v.handshake_hash) {
      EXPECT_EQ(Bytes(init.handshake_hash().begin(), init.handshake_hash().end()),
                *v.handshake_hash);
    }

    const auto init_keys = init.split();
    const auto resp_keys = resp.split();
    ASSERT_TRUE(init_keys && resp_keys);
    Transport initiator(*init_keys);
    Transport responder(*resp_keys);
    for (std::size_t i = 2; i < v.messages.size(); ++i) {
      SCOPED_TRACE("message " + std::to_string(i));
      const bool from_initiator = i % 2 == 0;
      Transport& sender = from_initiator ? initiator : responder;
      Transport& receiver = from_initiator ? responder : initiator;
      wire.clear();
      const uint64_t nonce = sender.seal(v.messages[i].payload, wire);
      EXPECT_EQ(nonce, (i - 2) / 2);
      EXPECT_EQ(wire, v.messages[i].ciphertext);
      ASSERT_TRUE(receiver.open(nonce, v.messages[i].ciphertext, payload));
      EXPECT_EQ(payload, v.messages[i].payload);
    }
  }
}

}  // namespace
}  // namespace raze
