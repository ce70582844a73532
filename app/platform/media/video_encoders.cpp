// Which encoder serves a request: H.264 is always x264 (it alone can repair losses by
// reference); HEVC only from VAAPI, since software HEVC cannot keep up with a live 1080p60.

#include <mutex>

#include "media_parts.h"
#include "vaapi_encoder.h"
#include "x264_encoder.h"

namespace raze::platform::media {
namespace {

class LinuxVideoEncoders final : public VideoEncoders {
 public:
  std::string nameFor(bool hevc) override {
    return hevc && hevcMissing().empty() ? "vaapi" : "x264";
  }

  std::unique_ptr<VideoEncoder> open(const EncoderSettings& settings, std::string* error) override {
    std::string why;
    if (settings.hevc) {
      why = hevcMissing();
      if (why.empty()) {
        auto encoder = VaapiEncoder::open("hevc_vaapi", settings, &why);
        if (encoder) return encoder;
      }
      *error = "no HEVC encoder (" + why + ")";
      return nullptr;
    }
    auto encoder = X264Encoder::open(settings, &why);
    if (!encoder) *error = "no H.264 encoder (" + why + ")";
    return encoder;
  }

 private:
  // Empty when VAAPI encodes HEVC here, else why not. Asked once: it opens the GPU.
  const std::string& hevcMissing() {
    std::call_once(probed_, [this] {
      EncoderSettings probe;
      probe.hevc = true;
      probe.width = 1280;
      probe.height = 720;
      probe.kbps = 8000;
      if (!VaapiEncoder::open("hevc_vaapi", probe, &hevcMissing_) && hevcMissing_.empty()) {
        hevcMissing_ = "VAAPI failed";
      }
    });
    return hevcMissing_;
  }

  std::once_flag probed_;
  std::string hevcMissing_;
};

}  // namespace

std::unique_ptr<VideoEncoders> makeVideoEncoders() {
  return std::make_unique<LinuxVideoEncoders>();
}

}  // namespace raze::platform::media
