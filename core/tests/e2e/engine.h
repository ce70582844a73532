#pragma once
// A real engine for end-to-end tests: started through the C interface on a free loopback
// port, with a support folder of its own that goes away with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/keypair.h"
#include "lib/address.h"
#include "link_host.h"
#include "peer/headset.h"

namespace raze::e2e {

// The host description every test engine answers with.
inline constexpr const char* kHostInfo = "w=1920;h=1080;screens=1";

// One paired.txt line for `keys`.
std::string paired_line(const Keypair& keys, const std::string& name,
                        const std::string& date = "2024-05-06");

class Engine {
 public:
  // `paired` is written to paired.txt before the engine starts.
  explicit Engine(const std::string& paired = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  bool ok() const { return h_ != nullptr; }
  LinkHost* h() const { return h_; }
  const std::filesystem::path& dir() const { return dir_; }
  Address v4() const;
  Address v6() const;
  // The host's static public key, as host.key holds it.
  crypto::Key host_key() const;
  std::string paired_file() const;

  // The next event record, or one with kind 0 when nothing came within `wait_ms`.
  LinkEvent next(int wait_ms = 2000);
  // Hello records the host-info callback was asked about.
  std::vector<std::string> asked() const;

  // A headset on `ip` aimed at this engine.
  peer::Headset headset(const Keypair& keys, const std::string& ip = "127.0.0.1") const;
  // hello, reply and confirmation, then the Connected record; false if any step fails.
  bool connect(peer::Headset& hs, uint32_t id, const std::string& record = "fps=60");

 private:
  static intptr_t ask(void* ctx, const char* query, char* out, intptr_t cap);

  std::filesystem::path dir_;
  uint16_t port_ = 0;
  LinkHost* h_ = nullptr;
  mutable std::mutex asked_mutex_;
  std::vector<std::string> asked_;
};

// Plaintext builders for session messages.
std::vector<uint8_t> ping(uint64_t stamp);
std::vector<uint8_t> input(uint32_t seq, std::vector<uint8_t> events);
// One key event whose code is `code`.
std::vector<uint8_t> key_event(uint16_t code, bool down);

// The input acknowledgement's next number, if `m` is one.
std::optional<uint32_t> ack_of(const std::vector<uint8_t>& m);
// Session messages from the host until `quiet_ms` pass; counts the byes among them.
int count_byes(peer::Headset& hs, int quiet_ms = 300);

// A paired headset with a confirmed session (its Connected record already drained).
class ConnectedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.ok());
    ASSERT_TRUE(engine_.connect(hs_, 1, record()));
  }
  virtual std::string record() const { return "fps=60"; }

  Keypair keys_ = Keypair::generate();
  Engine engine_{paired_line(keys_, "Quest")};
  peer::Headset hs_ = engine_.headset(keys_);
};

}  // namespace raze::e2e
