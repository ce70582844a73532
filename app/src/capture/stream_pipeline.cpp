#include "capture/stream_pipeline.h"

#include <algorithm>
#include <limits>

#include "log/log.h"

namespace raze::app {
namespace {

int side(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, 1 << 16)); }

uint32_t rateOf(int64_t kbps) {
  return static_cast<uint32_t>(std::clamp<int64_t>(kbps, 0, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

StreamFigures LiveFigures::read() const {
  constexpr auto r = std::memory_order_relaxed;
  return {width.load(r),   height.load(r),   kbps.load(r),  captured.load(r),
          encoded.load(r), sent.load(r),     bytes.load(r), losses.load(r),
          repairs.load(r), encodeUs.load(r), sendUs.load(r)};
}

bool referenceRepairAllowed(const std::optional<std::string>& setting) {
  return !setting || (*setting != "false" && *setting != "0");
}

StreamPipeline::StreamPipeline(const StreamParams& params, bool referenceRepair,
                               StreamEngine& engine, platform::VideoEncoders& encoders)
    : id_(params.id),
      fullWidth_(side(params.width)),
      fullHeight_(side(params.height)),
      fps_(static_cast<int>(std::clamp<int64_t>(params.fps, 1, 240))),
      hevc_(params.hevc),
      alone_(params.alone),
      referenceRepair_(referenceRepair),
      engine_(engine),
      encoders_(encoders),
      width_(fullWidth_),
      height_(fullHeight_),
      kbps_(rateOf(params.kbps)) {}

void StreamPipeline::sendOnThread(const std::string& threadName) {
  sender_ = std::make_unique<FrameSender>(
      engine_, id_, threadName,
      [this](const OutgoingFrame& frame, uint64_t sendUs) { left(frame, sendUs); });
}

void StreamPipeline::close() {
  encoder_.reset();
  if (sender_) sender_->stop();
}

StreamCounts StreamPipeline::counts() const {
  StreamCounts c = counts_;
  c.sent = figures_.sent.load(std::memory_order_relaxed);
  return c;
}

bool StreamPipeline::openEncoder() {
  platform::EncoderSettings settings;
  settings.hevc = hevc_;
  settings.width = width_;
  settings.height = height_;
  settings.fps = fps_;
  settings.kbps = kbps_;
  settings.alone = alone_;
  settings.referenceRepair = referenceRepair_;
  std::string error;
  encoder_ = encoders_.open(settings, &error);
  ltr_ = false;
  ltrAcked_ = false;
  repair_ = false;
  pending_.clear();
  if (!encoder_) {
    logLine(prefix() + "encoder: " + error);
    return false;
  }
  ltr_ = referenceRepair_ && encoder_->referenceRepair();
  logLine(prefix() + "encoder " + encoder_->name());
  logLine(prefix() + codec() + " " + std::to_string(width_) + "x" + std::to_string(height_) + " @" +
          std::to_string(fps_) + ", " + std::to_string(kbps_) + " kbps" + (ltr_ ? ", LTR" : ""));
  return true;
}

bool StreamPipeline::picture(const platform::Frame& frame) {
  if (!frame.complete) return false;
  ++counts_.captured;
  figures_.add(figures_.captured);
  const uint64_t now = engine_.now();
  owed_ = false;
  // Frames still of the old size after a resize are skipped.
  if (encoder_ && frame.width == width_) {
    measure(frame, now);
    if (paced(now) || held()) {
      owed_ = true;
    } else {
      encode(frame, now);
    }
  }
  return true;
}

void StreamPipeline::measure(const platform::Frame& frame, uint64_t now) {
  if (now - colorsAt_ <= kColorEveryUs) return;
  if (auto grid = measureColors(frame)) {
    engine_.sendColors(id_, *grid);
    lastColors_ = grid;
  }
  colorsAt_ = now;
}

// Too soon after the last encoded frame for the engine's frame rate, unless a key or a
// refresh is owed.
bool StreamPipeline::paced(uint64_t now) const {
  if (forceKey_ || repair_ || intervalUs_ <= kPacingSlackUs) return false;
  return now - lastEncodeUs_ < intervalUs_ - kPacingSlackUs;
}

// A frame still waits to be sent: the next one would predict from it, so it may not replace it;
// a key frame or a refresh predicts from nothing it holds and may.
bool StreamPipeline::held() { return sender_ && !forceKey_ && !repair_ && sender_->waiting(); }

void StreamPipeline::encode(const platform::Frame& frame, uint64_t now) {
  lastEncodeUs_ = now;
  platform::EncodeOptions options;
  const bool askedKey = forceKey_;
  if (forceKey_) {
    options.forceKey = true;
    forceKey_ = false;
    repair_ = false;
  }
  if (ltr_) {
    options.acknowledged =
        pending_.collect(frame_, [this](uint32_t f) { return engine_.frameWhole(id_, f); });
    if (!options.acknowledged.empty()) ltrAcked_ = true;
  }
  const bool refresh = repair_;
  if (repair_) {
    options.refresh = true;
    repair_ = false;
  }
  auto out = encoder_->encode(frame, options);
  if (!out) {
    // The wish outlives the failed frame.
    if (askedKey) forceKey_ = true;
    if (refresh) repair_ = true;
    return;
  }
  const uint64_t captureUs = frame.captureUs != 0 ? frame.captureUs : now;
  const uint64_t encodedAt = engine_.now();
  figures_.add(figures_.encodeUs, encodedAt > captureUs ? encodedAt - captureUs : 0);
  send(std::move(*out), captureUs, refresh);
}

void StreamPipeline::send(platform::EncodedFrame&& out, uint64_t captureUs, bool refresh) {
  ++counts_.encoded;
  figures_.add(figures_.encoded);
  if (out.annexB.empty()) return;
  const uint64_t now = engine_.now();
  // The headset treats a refresh like a key frame: it may resume decoding from it.
  const bool key = out.key || refresh;
  figures_.add(figures_.bytes, out.annexB.size());
  if (key) figures_.add(figures_.repairs);
  figures_.width.store(width_, std::memory_order_relaxed);
  figures_.height.store(height_, std::memory_order_relaxed);
  figures_.kbps.store(kbps_, std::memory_order_relaxed);
  OutgoingFrame outgoing{frame_ + 1, key, captureUs, std::move(out.annexB), now};
  if (sender_) {
    // Only a frame that predicts from nothing the waiting one holds may take its place (and
    // its number: the headset never hears of the one replaced).
    if (const auto replaced = sender_->put(std::move(outgoing), key)) {
      ++counts_.replaced;
      frame_ = *replaced - 1;
      pending_.forget(*replaced);
    }
  } else {
    engine_.sendFrame(id_, outgoing.number, key, captureUs, outgoing.annexB);
    const uint64_t sentAt = engine_.now();
    left(outgoing, sentAt > now ? sentAt - now : 0);
  }
  ++frame_;
  if (out.key) {
    keySentUs_ = now;
    pending_.clear();
    ltrAcked_ = false;
  } else if (refresh) {
    keySentUs_ = now;
  }
  if (ltr_ && out.reference) pending_.add(frame_, *out.reference);
}

// On the sender's thread when there is one: atomics only.
void StreamPipeline::left(const OutgoingFrame&, uint64_t sendUs) {
  figures_.add(figures_.sent);
  figures_.add(figures_.sendUs, sendUs);
}

void StreamPipeline::keyRequest(bool full, uint64_t at) {
  if (!full) figures_.add(figures_.losses);
  if (full) {
    forceKey_ = true;
    return;
  }
  if (at <= keySentUs_ + kKeyGapUs) return;  // the key just sent will do
  if (ltr_ && ltrAcked_) {
    repair_ = true;
  } else {
    forceKey_ = true;
  }
}

std::optional<PictureSize> StreamPipeline::tick() {
  const uint64_t now = engine_.now();
  if (!encoder_) return retryEncoder(now);
  const LinkRate rate = engine_.rate(id_);
  if (rate.changed != 0 && rate.kbps != 0 && rate.kbps != kbps_) {
    kbps_ = rate.kbps;
    encoder_->setRate(kbps_);
  }
  if (rate.fps != 0) intervalUs_ = 1000000 / rate.fps;
  std::optional<PictureSize> resized;
  if (alone_ && fullWidth_ > kNarrowWidth) {
    const bool wantLow = low_ ? kbps_ < kFullFromKbps : kbps_ < kNarrowBelowKbps;
    if (wantLow != low_) resized = resize(wantLow, now);
  }
  // The headset may have missed the last grid; a still screen sends no new one.
  if (lastColors_ && now - colorsAt_ > kColorResendUs) {
    engine_.sendColors(id_, *lastColors_);
    colorsAt_ = now;
  }
  return resized;
}

std::optional<PictureSize> StreamPipeline::resize(bool low, uint64_t now) {
  low_ = low;
  encoder_.reset();
  if (low) {
    width_ = kNarrowWidth;
    height_ = static_cast<int>(int64_t{fullHeight_} * kNarrowWidth / fullWidth_) & ~1;
  } else {
    width_ = fullWidth_;
    height_ = fullHeight_;
  }
  if (!openEncoder()) {
    reopenTriedUs_ = now;
    return std::nullopt;
  }
  forceKey_ = true;
  logLine(prefix() + (low ? "weak link, 1280 wide" : "full size again") + " at " +
          std::to_string(kbps_) + " kbps");
  return size();
}

// An encoder that could not be reopened after a resize is tried again now and then: without
// one the stream would show nothing until the end of the session.
std::optional<PictureSize> StreamPipeline::retryEncoder(uint64_t now) {
  if (now - reopenTriedUs_ < kReopenEveryUs) return std::nullopt;
  reopenTriedUs_ = now;
  if (!openEncoder()) return std::nullopt;
  forceKey_ = true;
  return size();
}

}  // namespace raze::app
