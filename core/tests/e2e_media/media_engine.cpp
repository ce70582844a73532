#include "media_engine.h"

#include <unistd.h>

#include <cstring>
#include <fstream>

#include "lib/address.h"
#include "lib/records.h"
#include "testsupport/udp_peer.h"

namespace raze::test {
namespace {

intptr_t describe(void*, const char*, char* out, intptr_t cap) {
  const char text[] = "w=1920;h=1080;screens=1";
  const auto n = std::min<intptr_t>(cap, static_cast<intptr_t>(sizeof text - 1));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}

}  // namespace

void MediaEngine::start(const std::string& hello, bool take) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  folder_ = std::filesystem::temp_directory_path() /
            ("raze-e2e-media-" + std::to_string(::getpid()) + "-" + info->name());
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);

  Keypair headset_keys = Keypair::generate();
  {
    std::ofstream paired(folder_ / "paired.txt");
    paired << to_hex(headset_keys.public_key) << "\tQuest\t2026-01-01\n";
  }
  uint16_t port = 0;
  for (int tries = 0; tries < 5 && !h_; ++tries) {
    port = free_udp_port();
    h_ = link_host_start(port, folder_.c_str(), describe, nullptr);
  }
  ASSERT_NE(h_, nullptr);

  headset_ = std::make_unique<Headset>(headset_keys, *Address::parse("127.0.0.1", port));
  const auto identity = headset_->identify(1);
  ASSERT_TRUE(identity);
  ASSERT_TRUE(headset_->connect(0x5EED, identity->key, hello));
  if (take) take_connected();
}

void MediaEngine::take_connected() {
  LinkEvent ev{};
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(link_next_event(h_, 2000, &ev), 1);
    if (ev.kind == LINK_EVENT_CONNECTED) return;
  }
  FAIL() << "no Connected event";
}

void MediaEngine::TearDown() {
  if (h_) link_host_free(h_);
  h_ = nullptr;
  headset_.reset();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

}  // namespace raze::test
