#pragma once
// Hardware encoding through VAAPI (libavcodec's hevc_vaapi and its kin), for the machines that
// have a GPU encoder: x265 in software cannot keep up with 1080p60 on a small CPU. A render
// node counts only once it has encoded a real test frame, since drivers list profiles they
// cannot encode.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "video_encoder.h"

namespace raze::platform::media {

class VaapiEncoder final : public VideoEncoder {
 public:
  // `codec` is a libavcodec encoder name ("hevc_vaapi"). Tries each /dev/dri/renderD* in turn;
  // null with `error` saying why none served.
  static std::unique_ptr<VaapiEncoder> open(const std::string& codec,
                                            const EncoderSettings& settings, std::string* error);
  ~VaapiEncoder() override;
  VaapiEncoder(const VaapiEncoder&) = delete;
  VaapiEncoder& operator=(const VaapiEncoder&) = delete;

  std::string name() const override { return "vaapi"; }
  bool referenceRepair() const override { return false; }
  std::optional<EncodedFrame> encode(const Frame& frame, const EncodeOptions& options) override;
  // libavcodec's VAAPI encoders read the rate only when opened: a new rate waits for the next
  // key frame, which reopens the codec at no extra cost.
  void setRate(uint32_t kbps) override;

  struct State;

 private:
  explicit VaapiEncoder(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

// The render nodes, in name order.
std::vector<std::string> renderNodes();

}  // namespace raze::platform::media
