#pragma once
// One shown display streamed to the headset: captured, encoded and handed to the engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/link_core.h"
#include "link_host.h"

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

// What a stream has done so far, for the statistics window: running totals, read from the
// shell's thread while the stream works on its own.
struct StreamFigures {
  int width = 0;  // the picture as encoded now
  int height = 0;
  uint32_t kbps = 0;      // the rate the encoder is set to
  uint64_t captured = 0;  // complete pictures from the capture
  uint64_t encoded = 0;   // frames out of the encoder
  uint64_t sent = 0;      // frames handed to the engine
  uint64_t bytes = 0;     // encoded bytes handed to the engine
  uint64_t losses = 0;    // the headset reported lost data (partial key-frame requests)
  uint64_t repairs = 0;   // key and refresh frames sent, from which the headset rebuilds
  uint64_t encodeUs = 0;  // sum over encoded frames: capture to encoded
  uint64_t sendUs = 0;    // sum over sent frames: encoded to sent (pacing included)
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
  // Safe from the shell's thread at any time; never waits for the stream.
  virtual StreamFigures figures() const { return {}; }

  // Set before start: capture ended by itself, with the reason. May run on any thread.
  std::function<void(const std::string& reason)> onStop;
};

using StreamFactory = std::function<std::unique_ptr<ScreenStream>(const StreamParams&)>;

}  // namespace raze::app
