#pragma once
// A low-latency video encoder producing Annex B access units, one out per frame in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"

namespace raze::platform {

struct EncoderSettings {
  bool hevc = false;
  int width = 0;
  int height = 0;
  int fps = 60;
  uint32_t kbps = 0;
  bool alone = true;            // the only stream: the frame rate is a hint worth giving
  bool referenceRepair = true;  // use reference repair when the encoder has it (user default)
};

struct EncodeOptions {
  bool forceKey = false;
  // Predict only from frames the headset holds (those acknowledged), instead of a key frame.
  bool refresh = false;
  // References the headset reported whole since the last call.
  std::vector<uint64_t> acknowledged;
};

struct EncodedFrame {
  // Start codes before every unit; parameter sets before every key frame.
  std::vector<uint8_t> annexB;
  bool key = false;
  // Set when the headset must acknowledge this frame before it may serve a refresh.
  std::optional<uint64_t> reference;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  virtual std::string name() const = 0;  // "x264", "vaapi"
  virtual bool referenceRepair() const = 0;
  // Encodes one frame; none when the encoder failed on it (the caller keeps its key or
  // refresh wish for the next frame).
  virtual std::optional<EncodedFrame> encode(const Frame& frame, const EncodeOptions& options) = 0;
  virtual void setRate(uint32_t kbps) = 0;
};

class VideoEncoders {
 public:
  virtual ~VideoEncoders() = default;
  // The encoder open() would choose, for the host description ("x264", "vaapi").
  virtual std::string nameFor(bool hevc) = 0;
  // Null with `error` set when no encoder serves these settings.
  virtual std::unique_ptr<VideoEncoder> open(const EncoderSettings& settings,
                                             std::string* error) = 0;
};

}  // namespace raze::platform
