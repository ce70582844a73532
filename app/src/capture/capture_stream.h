#pragma once
// The screen stream: one display captured, encoded and handed to the engine, with its sound
// (stream 0) and the friends' picture (stream 0, while friend sharing is on).
//
// Threads: frames arrive on the capture's own thread "link-stream-<id>", where they are encoded;
// "link-send-<id>" hands them to the engine, which paces them, so that the next grab and encode
// never wait for the last frame's pacing; the rate timer runs on "link-rate-<id>"; sound on the
// sound capture's thread; the friends encoder on "link-guests". The pipeline is guarded by one
// lock, taken by the capture thread for a whole frame and by the rate timer for a step; key-frame
// requests only leave a note under a lock of their own, so the shell's thread never waits for an
// encode. The capture source is resized and asked for complete frames without the pipeline's lock
// held, as it may be waiting to hand over a frame.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/friends_worker.h"
#include "capture/repeating_timer.h"
#include "capture/sound_relay.h"
#include "capture/stream_engine.h"
#include "capture/stream_pipeline.h"
#include "platform.h"
#include "sharing/screen_stream.h"

namespace raze::app {

// What a stream needs of the system.
struct StreamSystem {
  platform::Capture& capture;
  platform::VideoEncoders& encoders;
  platform::SoundCapture& sound;
  bool referenceRepair = true;  // the user default "ltr"
};

class CaptureStream final : public ScreenStream {
 public:
  CaptureStream(const StreamParams& params, const StreamSystem& system,
                std::unique_ptr<StreamEngine> engine);
  ~CaptureStream() override { stop(); }
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  void start(uint32_t display, std::function<void(std::optional<std::string>)> done) override;
  // Called on the shell's thread, like start and stop.
  void requestKeyFrame(bool full) override;
  // Nothing of the stream runs once this returns.
  void stop() override;
  // Atomics only: read without work_, so the shell never waits for an encode.
  StreamFigures figures() const override { return pipeline_.figures().read(); }

 private:
  struct KeyRequest {
    bool full = false;
    uint64_t at = 0;
  };
  void picture(const platform::Frame& frame);
  void tick();
  void takeKeyRequests();  // with work_ held
  void captureEnded(const std::string& reason);

  const StreamParams params_;
  StreamSystem system_;
  std::unique_ptr<StreamEngine> engine_;

  std::mutex work_;
  StreamPipeline pipeline_;  // guarded by work_

  std::mutex requestsMutex_;
  std::vector<KeyRequest> requests_;  // guarded by requestsMutex_

  std::unique_ptr<FriendsWorker> friends_;
  std::unique_ptr<SoundRelay> sound_;
  std::unique_ptr<platform::FrameSource> source_;
  std::atomic<platform::FrameSource*> frames_{nullptr};  // source_, for the capture's thread
  std::unique_ptr<RepeatingTimer> rateTimer_;
  bool stopped_ = false;
};

// The streams of the application, on the platform's capture, encoders and sound, with the
// real engine.
StreamFactory makeScreenStreams(platform::Platform& platform);

}  // namespace raze::app
