#include "x264_encoder.h"

#include <x264.h>

#include <algorithm>

namespace raze::platform::media {
namespace {

// Repair needs older frames to fall back on; only the newest one is searched for motion, so
// keeping more costs memory, not time.
constexpr int kRepairDpbFrames = 16;
// H.264's VUI code for BT.709 primaries, transfer and matrix.
constexpr int kBt709 = 1;

// A quality target, capped by the rate asked: a frame costs what its change needs (a small change
// on a still page stays small, and is paced out at once), and never more than the link carries.
// The cap is x264's VBV at the rate asked, over a buffer of 100 ms at 1.5 times that rate (the
// budget of the data-rate limit); its own rate equals the cap, so that a lowered rate binds at
// once instead of x264 spending a higher one for seconds.
constexpr float kQuality = 20.0F;  // CRF: desktop text and lines stay sharp (PSNR above 40 dB)

void applyRate(x264_param_t& p, uint32_t kbps) {
  const int rate = static_cast<int>(std::min<uint32_t>(kbps, 2'000'000));
  p.rc.i_rc_method = X264_RC_CRF;
  p.rc.f_rf_constant = kQuality;
  p.rc.i_bitrate = 0;
  p.rc.i_vbv_max_bitrate = rate;
  p.rc.i_vbv_buffer_size = std::max(1, rate * 3 / 2 / 10);
}

}  // namespace

std::unique_ptr<X264Encoder> X264Encoder::open(const EncoderSettings& settings,
                                               std::string* error) {
  if (settings.hevc) {
    *error = "x264 encodes H.264 only";
    return nullptr;
  }
  if (!evenPictureSize(settings.width, settings.height) || settings.fps < 1 || settings.kbps == 0) {
    *error = "x264: bad settings " + std::to_string(settings.width) + "x" +
             std::to_string(settings.height) + " at " + std::to_string(settings.fps) + " fps, " +
             std::to_string(settings.kbps) + " kbps";
    return nullptr;
  }
  x264_param_t p;
  if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0) {
    *error = "x264: no ultrafast/zerolatency preset";
    return nullptr;
  }
  p.i_log_level = X264_LOG_ERROR;
  p.i_threads = 2;
  p.b_sliced_threads = 1;  // threads share a frame: no frame of delay
  p.i_width = settings.width;
  p.i_height = settings.height;
  p.i_csp = X264_CSP_NV12;
  p.i_fps_num = static_cast<uint32_t>(settings.fps);
  p.i_fps_den = 1;
  p.b_vfr_input = 0;
  p.i_bframe = 0;
  p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
  p.i_scenecut_threshold = 0;
  p.b_repeat_headers = 1;
  p.b_annexb = 1;
  p.vui.b_fullrange = 0;
  p.vui.i_colorprim = kBt709;
  p.vui.i_transfer = kBt709;
  p.vui.i_colmatrix = kBt709;
  if (settings.referenceRepair) {
    p.i_frame_reference = 1;
    p.i_dpb_size = kRepairDpbFrames;
  }
  applyRate(p, settings.kbps);
  x264_t* encoder = x264_encoder_open(&p);
  if (encoder == nullptr) {
    *error =
        "x264 refused " + std::to_string(settings.width) + "x" + std::to_string(settings.height);
    return nullptr;
  }
  return std::unique_ptr<X264Encoder>(new X264Encoder(encoder, settings));
}

X264Encoder::X264Encoder(x264_t* encoder, const EncoderSettings& settings)
    : encoder_(encoder),
      width_(settings.width),
      height_(settings.height),
      repair_(settings.referenceRepair) {}

X264Encoder::~X264Encoder() { x264_encoder_close(encoder_); }

void X264Encoder::hold(const std::vector<uint64_t>& acknowledged) {
  for (const uint64_t reference : acknowledged) {
    const auto held = static_cast<int64_t>(reference);
    if (held >= chainStart_ && held < pts_) acknowledgedAhead_.insert(held);
  }
  int64_t next = newestHeld_ && *newestHeld_ >= chainStart_ ? *newestHeld_ + 1 : chainStart_;
  while (acknowledgedAhead_.erase(next) == 1) newestHeld_ = next++;
  // x264 keeps no older frames than its DPB: acknowledgements past a gap older than that are
  // of no use, and a gap that never closes must not hold memory.
  while (!acknowledgedAhead_.empty() && *acknowledgedAhead_.begin() < pts_ - kRepairDpbFrames) {
    acknowledgedAhead_.erase(acknowledgedAhead_.begin());
  }
}

bool X264Encoder::forgetUnheld() {
  if (!newestHeld_) return false;
  // When nothing older is left to predict from, x264 makes a key frame by itself.
  return x264_encoder_invalidate_reference(encoder_, *newestHeld_ + 1) == 0;
}

std::optional<EncodedFrame> X264Encoder::encode(const Frame& frame, const EncodeOptions& options) {
  std::lock_guard lock(mutex_);
  if (frame.width != width_ || frame.height != height_ || frame.y == nullptr ||
      frame.uv == nullptr) {
    return std::nullopt;
  }
  hold(options.acknowledged);
  x264_picture_t in;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_NV12;
  in.img.i_plane = 2;
  in.img.plane[0] = const_cast<uint8_t*>(frame.y);
  in.img.plane[1] = const_cast<uint8_t*>(frame.uv);
  in.img.i_stride[0] = frame.yStride;
  in.img.i_stride[1] = frame.uvStride;
  in.i_pts = pts_;
  bool key = options.forceKey;
  // Without repair, or with nothing held to predict from, only a key frame refreshes.
  bool refreshed = false;
  if (!key && options.refresh) {
    refreshed = repair_ && forgetUnheld();
    key = !refreshed;
  }
  if (key) in.i_type = X264_TYPE_IDR;

  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  const int bytes = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
  const int64_t pts = pts_++;
  if (bytes <= 0) return std::nullopt;

  EncodedFrame encoded;
  encoded.annexB.reserve(static_cast<size_t>(bytes) + static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // x264 shortens the start code of later slices to three bytes; every unit gets four.
    if (nals[i].b_long_startcode == 0) encoded.annexB.push_back(0);
    encoded.annexB.insert(encoded.annexB.end(), nals[i].p_payload,
                          nals[i].p_payload + nals[i].i_payload);
  }
  encoded.key = out.b_keyframe != 0;
  if (encoded.key || refreshed) {
    // A new run starts here; a refresh's own reference stays held for the next repair.
    chainStart_ = out.i_pts;
    acknowledgedAhead_.clear();
    if (encoded.key) newestHeld_.reset();
  }
  if (repair_) encoded.reference = static_cast<uint64_t>(pts);
  return encoded;
}

void X264Encoder::setRate(uint32_t kbps) {
  if (kbps == 0) return;
  std::lock_guard lock(mutex_);
  x264_param_t p;
  x264_encoder_parameters(encoder_, &p);
  applyRate(p, kbps);
  x264_encoder_reconfig(encoder_, &p);
}

}  // namespace raze::platform::media
