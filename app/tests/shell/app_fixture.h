#pragma once
// The application on the simulated backend with its real engine on a free loopback port, two
// displays side by side, and the log and streams recorded.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"
#include "peer/udp_peer.h"
#include "recording_stream.h"
#include "shell/app.h"
#include "sim_platform.h"

namespace raze::app::test {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("raze-app-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    sim_.session.dir = dir_;
    // A 1512-point display left of a 1920×1080 primary one.
    sim_.displays.set(
        {{7, {1512, 0, 1920, 1080}, 1920, 1080, 60}, {9, {0, 0, 1512, 982}, 3024, 1964, 120}}, 7);
    sim_.capture.content = {true, "", {7, 9}};
    setLogObserver([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    app_.reset();
    setLogObserver(nullptr);
    std::filesystem::remove_all(dir_);
  }

  // Starts the application on a free port; false when it refused to start.
  bool launch(AppOptions options = {}) {
    for (int tries = 0; tries < 5; ++tries) {
      options.port = port_ = peer::free_udp_port();
      options.logToFiles = false;  // the test's own output must stay where it is
      app_ = std::make_unique<App>(platform_, options, recordingStreams(streams_));
      if (app_->launch()) return true;
      if (!sim_.dialogs.notices.empty() && sim_.session.otherCopyRuns) return false;
      sim_.dialogs.notices.clear();
    }
    return false;
  }

  void event(int32_t kind, int32_t a = 0, int32_t b = 0, std::string text = {}, int32_t stream = 0,
             uint32_t code = 0) {
    LinkEventValue e;
    e.kind = kind;
    e.a = a;
    e.b = b;
    e.text = std::move(text);
    e.stream = stream;
    e.code = code;
    if (kind == LINK_EVENT_CONNECTED) e.hello = HeadsetHello::read(e.text);  // as from() does
    app_->handle(e);
  }

  std::vector<std::string> log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  bool logged(const std::string& line) {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  size_t liveStreams() const {
    size_t n = 0;
    for (const auto& s : streams_->streams) n += s.stopped ? 0 : 1;
    return n;
  }

  platform::sim::SimPlatform sim_;
  platform::Platform platform_ = sim_.platform();
  std::shared_ptr<StreamLog> streams_ = std::make_shared<StreamLog>();
  std::unique_ptr<App> app_;
  std::filesystem::path dir_;
  uint16_t port_ = 0;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace raze::app::test
