#include "engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lib/records.h"
#include "proto/wire.h"
#include "peer/udp_peer.h"

namespace raze::e2e {
namespace fs = std::filesystem;

namespace {

// Unique per process and per engine, so tests may run side by side.
fs::path fresh_dir() {
  static std::atomic<int> counter{0};
  std::string name = "raze-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string("-") + info->name();
  }
  const fs::path dir = fs::temp_directory_path() / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir;
}

}  // namespace

std::string paired_line(const Keypair& keys, const std::string& name, const std::string& date) {
  return to_hex(keys.public_key) + "\t" + name + "\t" + date + "\n";
}

Engine::Engine(const std::string& paired) : dir_(fresh_dir()) {
  if (!paired.empty()) std::ofstream(dir_ / "paired.txt", std::ios::binary) << paired;
  // The port was free a moment ago; another process may take it first, so try a few.
  for (int attempt = 0; attempt < 5 && !h_; ++attempt) {
    port_ = peer::free_udp_port();
    h_ = link_host_start(port_, dir_.c_str(), &Engine::ask, this);
  }
}

Engine::~Engine() {
  link_host_free(h_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

Address Engine::v4() const { return *Address::parse("127.0.0.1", port_); }
Address Engine::v6() const { return *Address::parse("::1", port_); }

crypto::Key Engine::host_key() const {
  std::ifstream in(dir_ / "host.key", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto keys = parse_key_file(text.str());
  return keys ? keys->public_key : crypto::Key{};
}

std::string Engine::paired_file() const {
  std::ifstream in(dir_ / "paired.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

LinkEvent Engine::next(int wait_ms) {
  LinkEvent ev;
  std::memset(&ev, 0, sizeof ev);
  if (link_next_event(h_, wait_ms, &ev) != 1) std::memset(&ev, 0, sizeof ev);
  return ev;
}

std::vector<std::string> Engine::asked() const {
  std::lock_guard lock(asked_mutex_);
  return asked_;
}

intptr_t Engine::ask(void* ctx, const char* query, char* out, intptr_t cap) {
  auto* self = static_cast<Engine*>(ctx);
  {
    std::lock_guard lock(self->asked_mutex_);
    self->asked_.emplace_back(query);
  }
  const auto n = static_cast<intptr_t>(std::strlen(kHostInfo));
  if (n >= cap) return 0;
  std::memcpy(out, kHostInfo, static_cast<std::size_t>(n));
  return n;
}

peer::Headset Engine::headset(const Keypair& keys, const std::string& ip) const {
  return peer::Headset(keys, ip == "::1" ? v6() : v4(), ip);
}

bool Engine::connect(peer::Headset& hs, uint32_t id, const std::string& record) {
  if (!hs.connect(id, host_key(), record)) return false;
  const LinkEvent ev = next();
  return ev.kind == LINK_EVENT_CONNECTED;
}

std::vector<uint8_t> ping(uint64_t stamp) {
  MessageWriter w;
  w.u8(wire::kPing).u64(stamp);
  return w.take();
}

std::vector<uint8_t> input(uint32_t seq, std::vector<uint8_t> events) {
  MessageWriter w;
  w.u8(wire::kInput).u32(seq).bytes(events);
  return w.take();
}

std::vector<uint8_t> key_event(uint16_t code, bool down) {
  MessageWriter w;
  w.u8(1).u16(code).u16(0xBEEF).u8(down ? 1 : 0);
  return w.take();
}

std::optional<uint32_t> ack_of(const std::vector<uint8_t>& m) {
  if (m.size() != 5 || m[0] != wire::kInputAck) return std::nullopt;
  return wire::u32(m.data() + 1);
}

int count_byes(peer::Headset& hs, int quiet_ms) {
  int byes = 0;
  for (const auto& m : hs.drain(quiet_ms)) byes += m.size() == 1 && m[0] == wire::kBye;
  return byes;
}

}  // namespace raze::e2e
