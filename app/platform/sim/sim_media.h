#pragma once
// The simulated media: capture, encoders and sound, scripted by the tests. A capture hands over
// the frames the test delivers, on the test's thread; the encoders emit small recognisable
// Annex B access units and record every setting and option they were given; the sound capture
// hands over the blocks the test delivers. Everything recorded may be read from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

namespace raze::platform::sim {

// An NV12 picture of one colour for a test to deliver.
struct SimPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y;
  std::vector<uint8_t> uv;

  static SimPicture filled(int width, int height, uint8_t luma, uint8_t cb, uint8_t cr);
  Frame frame(uint64_t captureUs, bool complete = true) const;
};

// One capture the application started.
class SimCaptureRun {
 public:
  SimCaptureRun(uint32_t display, int width, int height, int fps, std::string threadName,
                std::function<void(const Frame&)> onFrame,
                std::function<void(const std::string&)> onStop);

  const uint32_t display;
  const int fps;
  const std::string threadName;

  // Hands `frame` over as the capture thread would; false once the capture stopped.
  bool deliver(const Frame& frame);
  // The display went away: the application hears why.
  void endByItself(const std::string& reason);
  // What resize answers from now on; none: it succeeds.
  void failResizes(std::optional<std::string> error);

  std::pair<int, int> size() const;
  std::vector<std::pair<int, int>> resizes() const;
  int completeWanted() const;
  bool stopped() const;

 private:
  friend class SimFrameSource;
  mutable std::mutex mutex_;
  std::mutex delivering_;  // held while a frame is handed over
  std::function<void(const Frame&)> onFrame_;
  std::function<void(const std::string&)> onStop_;
  int width_, height_;
  std::vector<std::pair<int, int>> resizes_;
  std::optional<std::string> resizeError_;
  int completeWanted_ = 0;
  bool stopped_ = false;
};

class SimCapture final : public Capture {
 public:
  Shareable shareable() override { return content; }
  std::unique_ptr<FrameSource> start(uint32_t display, int width, int height, int fps,
                                     const std::string& threadName,
                                     std::function<void(const Frame&)> onFrame,
                                     std::function<void(const std::string&)> onStop,
                                     std::string* error) override;

  Shareable content{true, "", {}};
  // When set, start fails with this error.
  std::optional<std::string> startError;

  std::vector<std::shared_ptr<SimCaptureRun>> runs() const;
  // The newest run, if any.
  std::shared_ptr<SimCaptureRun> latest() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimCaptureRun>> runs_;
};

// One frame an encoder was given, and what it gave back.
struct SimEncode {
  int encoder = 0;  // index of its opening in SimEncoders::opened()
  int width = 0;
  int height = 0;
  uint64_t captureUs = 0;
  uint8_t firstLuma = 0;
  EncodeOptions options;
  std::optional<EncodedFrame> out;
};

class SimEncoders final : public VideoEncoders {
 public:
  SimEncoders();
  std::string nameFor(bool hevc) override { return hevc ? "vaapi" : "x264"; }
  std::unique_ptr<VideoEncoder> open(const EncoderSettings& settings, std::string* error) override;

  // Script.
  void setMissing(bool hevc, bool missing);
  // Whether encoders offer reference repair when the settings allow it (they do at first).
  void setRepairCapable(bool capable);
  // The next `count` encodes fail.
  void failEncodes(int count);
  // The next `count` forced key frames come out as ordinary frames (a late encoder).
  void withholdKeys(int count);
  // Payload bytes of an ordinary frame; a key frame carries four times as many.
  void setPayload(size_t bytes);

  // Record.
  std::vector<EncoderSettings> opened() const;
  std::vector<SimEncode> encodes() const;
  std::vector<std::pair<int, uint32_t>> rates() const;  // encoder index, kbps
  int alive() const;                                    // encoders not yet destroyed

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class SimSound final : public SoundCapture {
 public:
  bool start(std::function<void(const float*, size_t, uint64_t)> onSamples,
             std::function<void(const std::string&)> onStop, std::string* error) override;
  void stop() override;

  // When set, start fails with this error.
  std::optional<std::string> startError;

  // Hands a block over as the capture thread would; false when not capturing.
  bool deliver(const float* samples, size_t frames, uint64_t us);
  void endByItself(const std::string& reason);
  bool running() const;
  int starts() const;

 private:
  mutable std::mutex mutex_;
  std::mutex delivering_;
  std::function<void(const float*, size_t, uint64_t)> onSamples_;
  std::function<void(const std::string&)> onStop_;
  int starts_ = 0;
};

}  // namespace raze::platform::sim
