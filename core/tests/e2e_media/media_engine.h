#pragma once
// A real engine started through the C interface in a fresh support folder, with one headset
// already listed in paired.txt and connected over loopback.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link_host.h"
#include "testsupport/headset.h"

namespace raze::test {

class MediaEngine : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the engine and connects the headset with `hello`. With `take_connected` the
  // Connected event is drained, which is what makes the library's sound state.
  void start(const std::string& hello, bool take_connected = true);
  void take_connected();

  // Session messages that arrive until `quiet_ms` pass without one.
  std::vector<std::vector<uint8_t>> received(int quiet_ms = 200) {
    return headset_->drain(quiet_ms);
  }

  LinkHost* h_ = nullptr;
  std::unique_ptr<Headset> headset_;
  std::filesystem::path folder_;
};

}  // namespace raze::test
