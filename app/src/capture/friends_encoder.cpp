#include "capture/friends_encoder.h"

#include <algorithm>

#include "log/log.h"

namespace raze::app {

FriendsEncoder::FriendsEncoder(const FriendsConfig& config, StreamEngine& engine,
                               platform::VideoEncoders& encoders)
    : config_(config), engine_(engine), encoders_(encoders) {}

bool FriendsEncoder::plan() {
  const LinkPlan p = engine_.friendsPlan();
  if (p.count == 0) {
    close("no friend watching");
    return false;
  }
  const uint64_t now = engine_.now();
  if (p.key == 1 || (p.key == 2 && now > keySentUs_ + kKeyGapUs)) keyWanted_ = true;
  if (!encoder_) {
    if (now < retryAt_) return false;
    if (!open(p.kbps, p.fps)) {
      retryAt_ = now + kRetryUs;
      return false;
    }
    keyWanted_ = true;
  }
  if (p.kbps != 0 && p.kbps != kbps_) {
    kbps_ = p.kbps;
    encoder_->setRate(kbps_);
  }
  intervalUs_ = p.fps != 0 ? 1000000 / p.fps : 0;
  return true;
}

bool FriendsEncoder::open(uint32_t kbps, uint32_t fps) {
  platform::EncoderSettings settings;
  settings.hevc = config_.hevc;
  settings.width = static_cast<int>(config_.width);
  settings.height = static_cast<int>(config_.height);
  settings.fps = fps != 0 ? static_cast<int>(std::min<uint32_t>(fps, 240)) : 60;
  settings.kbps = kbps != 0 ? kbps : kFallbackKbps;
  settings.alone = false;
  settings.referenceRepair = false;
  std::string error;
  auto encoder = encoders_.open(settings, &error);
  if (!encoder) {
    logLine("friends: no encoder (" + error + "), again in 5 s");
    return false;
  }
  if (!scaler_) {
    scaler_ = Letterbox::make(settings.width, settings.height);
    if (!scaler_) {
      logLine("friends: no scaler, again in 5 s");
      return false;
    }
  }
  encoder_ = std::move(encoder);
  kbps_ = settings.kbps;
  inFlight_ = 0;
  logLine("friends: " + codec() + " " + std::to_string(settings.width) + "x" +
          std::to_string(settings.height) + ", " + std::to_string(kbps_) + " kbps");
  return true;
}

void FriendsEncoder::close(const std::string& reason) {
  if (!encoder_) return;
  encoder_.reset();
  inFlight_ = 0;
  haveScaled_ = false;
  keyWanted_ = false;
  logLine("friends: encoder closed (" + reason + ")");
}

void FriendsEncoder::take(const platform::Frame& frame) {
  if (!plan()) return;
  if (!keyWanted_ && intervalUs_ > kPacingSlackUs &&
      static_cast<int64_t>(frame.captureUs - lastEncodeUs_) <
          static_cast<int64_t>(intervalUs_ - kPacingSlackUs)) {
    return;
  }
  if (inFlight_ >= kMaxInFlight) return;
  if (!scaler_->scale(frame, lastScaled_)) return;
  haveScaled_ = true;
  encode(frame.captureUs);
}

void FriendsEncoder::tick(const platform::Frame* latest) {
  if (!plan()) return;
  const uint64_t now = engine_.now();
  if (!keyWanted_ || inFlight_ >= kMaxInFlight || now - lastEncodeUs_ <= kStillKeyAfterUs) return;
  if (!haveScaled_) {
    if (!latest || !scaler_->scale(*latest, lastScaled_)) return;
    haveScaled_ = true;
  }
  encode(now);
}

void FriendsEncoder::encode(uint64_t captureUs) {
  platform::EncodeOptions options;
  const bool askedKey = keyWanted_;
  options.forceKey = keyWanted_;
  keyWanted_ = false;
  lastEncodeUs_ = engine_.now();
  lastPts_ = std::max(lastPts_ + 1, captureUs);
  ++inFlight_;
  const auto out = encoder_->encode(lastScaled_.frame(lastPts_), options);
  --inFlight_;
  if (!out || out->annexB.empty()) {
    if (askedKey) keyWanted_ = true;
    return;
  }
  ++frame_;
  const bool taken = engine_.sendFriendsFrame(frame_, out->key, captureUs, out->annexB);
  if (out->key) {
    keySentUs_ = engine_.now();
    // A refused key frame would leave the friends waiting on deltas they cannot decode.
    if (!taken) keyWanted_ = true;
  }
}

}  // namespace raze::app
