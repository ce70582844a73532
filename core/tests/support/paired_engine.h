#pragma once
// A real engine started through the C interface on a free loopback port, in a support folder of
// its own (host.key, paired.txt) that goes away with it; and the fixture of one paired headset
// with its engine, which the end-to-end, media, video and friends fixtures build on.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/keypair.h"
#include "files.h"
#include "lib/address.h"
#include "link_host.h"
#include "peer/headset.h"

namespace raze::test {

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
  Address v4() const;
  Address v6() const;
  // The host's static public key, as host.key holds it.
  crypto::Key host_key() const;
  std::string paired_file() const;
  // The support folder (host.key, paired.txt).
  const std::filesystem::path& folder() const { return folder_.path(); }

  // The next event record, or one with kind 0 when nothing came within `wait_ms`.
  LinkEvent next(int wait_ms = 2000);
  // The next event record of `kind`, skipping others; kind 0 when none came within `wait_ms`.
  LinkEvent next_of(int32_t kind, int wait_ms = 2000);
  // Hello records the host-info callback was asked about.
  std::vector<std::string> asked() const;

  // A headset on `ip` aimed at this engine.
  peer::Headset headset(const Keypair& keys, const std::string& ip = "127.0.0.1") const;
  // hello, reply and confirmation, then the Connected record; false if any step fails.
  bool connect(peer::Headset& hs, uint32_t id, const std::string& record = "fps=60");

 private:
  static intptr_t ask(void* ctx, const char* query, char* out, intptr_t cap);

  TempFolder folder_;
  uint16_t port_ = 0;
  LinkHost* h_ = nullptr;
  mutable std::mutex asked_mutex_;
  std::vector<std::string> asked_;
};

// One headset listed in paired.txt and its engine, started with the fixture; connecting is left
// to the tests, whose hellos differ.
class PairedEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.ok()); }

  // The headset asks for the host's key, handshakes with `hello` and confirms the session.
  void connect(const std::string& hello);
  // Drains events up to Connected, which is what builds the library's stream and sound state.
  void take_connected();

  // Session messages that arrive until `quiet_ms` pass without one.
  std::vector<std::vector<uint8_t>> received(int quiet_ms) { return hs_.drain(quiet_ms); }

  Keypair keys_ = Keypair::generate();
  Engine engine_{paired_line(keys_, "Quest")};
  peer::Headset hs_ = engine_.headset(keys_);
  LinkHost* const h_ = engine_.h();  // most C calls of the tests take it
};

}  // namespace raze::test
