#include "paired_engine.h"

#include <fstream>

#include "crypto/keypair.h"
#include "lib/address.h"
#include "lib/records.h"
#include "peer/udp_peer.h"

namespace raze::test {

void PairedEngine::start_engine(const std::string& tag, link_ask_fn describe) {
  folder_.emplace(tag);
  const Keypair headset_keys = Keypair::generate();
  std::ofstream(*folder_ / "paired.txt")
      << to_hex(headset_keys.public_key) << "\tQuest\t2026-01-01\n";
  uint16_t port = 0;
  // Another process may take the free port first.
  for (int tries = 0; tries < 5 && !h_; ++tries) {
    port = peer::free_udp_port();
    h_ = link_host_start(port, folder_->path().c_str(), describe, nullptr);
  }
  ASSERT_NE(h_, nullptr);
  headset_ = std::make_unique<peer::Headset>(headset_keys, *Address::parse("127.0.0.1", port));
}

void PairedEngine::connect(const std::string& hello) {
  const auto identity = headset_->identify(1);
  ASSERT_TRUE(identity);
  ASSERT_TRUE(headset_->connect(0x5EED, identity->key, hello));
}

void PairedEngine::take_connected() {
  LinkEvent ev{};
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(link_next_event(h_, 2000, &ev), 1);
    if (ev.kind == LINK_EVENT_CONNECTED) return;
  }
  FAIL() << "no Connected event";
}

void PairedEngine::TearDown() {
  if (h_) link_host_free(h_);
  h_ = nullptr;
  headset_.reset();
  folder_.reset();
}

}  // namespace raze::test
