#pragma once
// A real engine started through the C interface in a fresh support folder, with one headset
// already listed in paired.txt and able to connect over loopback.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "link_host.h"
#include "peer/headset.h"

namespace raze::test {

class PairedEngine : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the engine (answering host-info queries with `describe`, if given).
  void start_engine(const std::string& tag, link_ask_fn describe = nullptr);
  // The headset handshakes with `hello` and confirms the session.
  void connect(const std::string& hello);
  // Drains events up to Connected, which is what builds the library's stream and sound state.
  void take_connected();

  // Session messages that arrive until `quiet_ms` pass without one.
  std::vector<std::vector<uint8_t>> received(int quiet_ms) { return headset_->drain(quiet_ms); }

  LinkHost* h_ = nullptr;
  std::unique_ptr<peer::Headset> headset_;
  std::optional<TempFolder> folder_;
};

}  // namespace raze::test
