#pragma once
// One shown display streamed to the headset: captured, encoded and handed to the engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link_host.h"
#include "link/link_core.h"

namespace raze::app {

struct StreamParams {
  int32_t id = 0;  // stream number on the wire
  LinkHost* host = nullptr;
  int64_t width = 0;
  int64_t height = 0;
  int64_t fps = 60;
  int64_t kbps = 60000;
  bool hevc = false;
  bool audio = false;
  bool alone = true;  // the only stream shown
  std::optional<FriendsConfig> friends;
};

class ScreenStream {
 public:
  virtual ~ScreenStream() = default;
  // Starts capturing `display`; `done` gets the error text when it could not start (an error
  // beginning with "no HEVC" means only HEVC was missing). `done` may run on any thread.
  virtual void start(uint32_t display,
                     std::function<void(std::optional<std::string> error)> done) = 0;
  virtual void requestKeyFrame(bool full) = 0;
  virtual void stop() = 0;

  // Set before start: capture ended by itself, with the reason. May run on any thread.
  std::function<void(const std::string& reason)> onStop;
};

using StreamFactory = std::function<std::unique_ptr<ScreenStream>(const StreamParams&)>;

}  // namespace raze::app
