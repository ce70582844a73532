#include "paired_engine.h"

#include <atomic>
#include <cstring>
#include <fstream>

#include "lib/records.h"
#include "peer/udp_peer.h"

namespace raze::test {

std::string paired_line(const Keypair& keys, const std::string& name, const std::string& date) {
  return to_hex(keys.public_key) + "\t" + name + "\t" + date + "\n";
}

namespace {

// A test may run several engines at once, each needing a folder of its own.
std::string next_tag() {
  static std::atomic<int> counter{0};
  return "engine-" + std::to_string(counter++);
}

}  // namespace

Engine::Engine(const std::string& paired) : folder_(next_tag()) {
  if (!paired.empty()) std::ofstream(folder_ / "paired.txt", std::ios::binary) << paired;
  // The port was free a moment ago; another process may take it first, so try a few.
  for (int attempt = 0; attempt < 5 && !h_; ++attempt) {
    port_ = peer::free_udp_port();
    h_ = link_host_start(port_, folder_.path().c_str(), &Engine::ask, this);
  }
}

// Before the folder goes: the engine's threads may still write to it.
Engine::~Engine() { link_host_free(h_); }

Address Engine::v4() const { return *Address::parse("127.0.0.1", port_); }
Address Engine::v6() const { return *Address::parse("::1", port_); }

crypto::Key Engine::host_key() const {
  const auto keys = parse_key_file(slurp(folder_ / "host.key"));
  return keys ? keys->public_key : crypto::Key{};
}

std::string Engine::paired_file() const { return slurp(folder_ / "paired.txt"); }

LinkEvent Engine::next(int wait_ms) {
  LinkEvent ev;
  std::memset(&ev, 0, sizeof ev);
  if (link_next_event(h_, wait_ms, &ev) != 1) std::memset(&ev, 0, sizeof ev);
  return ev;
}

LinkEvent Engine::next_of(int32_t kind, int wait_ms) {
  for (int i = 0; i < 100; ++i) {
    const LinkEvent ev = next(wait_ms);
    if (ev.kind == 0 || ev.kind == kind) return ev;
  }
  return LinkEvent{};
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
  return next().kind == LINK_EVENT_CONNECTED;
}

void PairedEngine::connect(const std::string& hello) {
  const auto identity = hs_.identify(1);
  ASSERT_TRUE(identity);
  ASSERT_TRUE(hs_.connect(0x5EED, identity->key, hello));
}

void PairedEngine::take_connected() {
  ASSERT_EQ(engine_.next_of(LINK_EVENT_CONNECTED).kind, LINK_EVENT_CONNECTED)
      << "no Connected event";
}

}  // namespace raze::test
