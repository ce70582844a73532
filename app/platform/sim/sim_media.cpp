/*
 * Stands in for screen capture, video encoders and sound capture, with the test pushing the data
 * and reading back what was asked. A started capture is a run shared by the caller's source and
 * the test; frames and samples go to the callbacks on the thread that delivers them. Encoders
 * share one state, which holds the test's switches and the record of settings, frames and rates.
 * Capture and sound hold `delivering_` across a callback and `mutex_` only briefly inside it;
 * stopping first marks the end under `mutex_`, lets go, then waits for `delivering_`, so no
 * callback is still running when it returns.
 */
#include "sim_media.h"

#include <algorithm>
#include <string_view>

namespace raze::platform::sim {

SimPicture SimPicture::filled(int width, int height, uint8_t luma, uint8_t cb, uint8_t cr) {
  SimPicture p;
  p.width = width;
  p.height = height;
  p.y.assign(static_cast<size_t>(width) * static_cast<size_t>(height), luma);
  // One chroma pair covers two by two pixels, rounded up so odd edges are covered: 5x3 gives 3 * 2
  // = 6 pairs, 12 bytes.
  const auto pairs = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  p.uv.resize(pairs * 2);
  for (size_t i = 0; i < pairs; ++i) {
    p.uv[2 * i] = cb;
    p.uv[2 * i + 1] = cr;
  }
  return p;
}

// The frame borrows this picture's planes, so it is valid only while the picture lives and its
// vectors are not resized.
Frame SimPicture::frame(uint64_t captureUs, bool complete) const {
  Frame f;
  f.width = width;
  f.height = height;
  f.y = y.data();
  f.uv = uv.data();
  f.yStride = width;
  // In bytes, two for each pair, matching the layout of filled(): a width of 5 gives 6, an even
  // width gives itself.
  f.uvStride = (width + 1) / 2 * 2;
  f.captureUs = captureUs;
  f.complete = complete;
  return f;
}

// --- capture -------------------------------------------------------------------------------

SimCaptureRun::SimCaptureRun(uint32_t displayId, int width, int height, int framesPerSecond,
                             std::string name, std::function<void(const Frame&)> onFrame,
                             std::function<void(const std::string&)> onStop)
    : display(displayId),
      fps(framesPerSecond),
      threadName(std::move(name)),
      onFrame_(std::move(onFrame)),
      onStop_(std::move(onStop)),
      width_(width),
      height_(height) {}

// False once the source has stopped. `delivering_` stays locked through the callback so that
// stop() can wait for it, while `mutex_` is released first because wantComplete() and resize()
// lock it.
bool SimCaptureRun::deliver(const Frame& frame) {
  std::lock_guard delivering(delivering_);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
  }
  onFrame_(frame);
  return true;
}

// Reports an end the caller did not ask for; after stop() it is silent. It leaves `stopped_`
// alone, so the source still has to be stopped or destroyed.
void SimCaptureRun::endByItself(const std::string& reason) {
  std::lock_guard delivering(delivering_);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  onStop_(reason);
}

// Holds for each later resize until it is set again; an empty value lets them succeed.
void SimCaptureRun::failResizes(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  resizeError_ = std::move(error);
}

std::pair<int, int> SimCaptureRun::size() const {
  std::lock_guard lock(mutex_);
  return {width_, height_};
}

std::vector<std::pair<int, int>> SimCaptureRun::resizes() const {
  std::lock_guard lock(mutex_);
  return resizes_;
}

int SimCaptureRun::completeWanted() const {
  std::lock_guard lock(mutex_);
  return completeWanted_;
}

bool SimCaptureRun::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

class SimFrameSource final : public FrameSource {
 public:
  explicit SimFrameSource(std::shared_ptr<SimCaptureRun> run) : run_(std::move(run)) {}
  // Dropping the source is enough to end the run. A stop() before it does no harm, as the flag is
  // just set again.
  ~SimFrameSource() override { stop(); }
  SimFrameSource(const SimFrameSource&) = delete;
  SimFrameSource& operator=(const SimFrameSource&) = delete;

  void wantComplete() override {
    std::lock_guard lock(run_->mutex_);
    ++run_->completeWanted_;
  }

  bool resize(int width, int height, std::string* error) override {
    std::lock_guard lock(run_->mutex_);
    // Recorded before the error is looked at, so resizes() lists refused attempts too, while
    // size() keeps the last accepted one.
    run_->resizes_.emplace_back(width, height);
    if (run_->resizeError_) {
      if (error) *error = *run_->resizeError_;
      return false;
    }
    run_->width_ = width;
    run_->height_ = height;
    return true;
  }

  void stop() override {
    {
      // The flag goes first: a delivery that begins later sees it, and one already past its check
      // holds `delivering_`. This lock must end before the wait below, because deliver() takes
      // `mutex_` while holding `delivering_`, and the two would block each other.
      std::lock_guard lock(run_->mutex_);
      run_->stopped_ = true;
    }
    // Waits for a frame being handed over.
    std::lock_guard delivering(run_->delivering_);
  }

 private:
  std::shared_ptr<SimCaptureRun> run_;
};

std::unique_ptr<FrameSource> SimCapture::start(uint32_t display, int width, int height, int fps,
                                               const std::string& threadName,
                                               std::function<void(const Frame&)> onFrame,
                                               std::function<void(const std::string&)> onStop,
                                               std::string* error) {
  // A refused start adds no run, so runs() lists only captures that began.
  if (startError) {
    if (error) *error = *startError;
    return nullptr;
  }
  auto run = std::make_shared<SimCaptureRun>(display, width, height, fps, threadName,
                                             std::move(onFrame), std::move(onStop));
  {
    std::lock_guard lock(mutex_);
    // Shared with the source, so the test can still inspect a run after its source is gone.
    runs_.push_back(run);
  }
  return std::make_unique<SimFrameSource>(run);
}

std::vector<std::shared_ptr<SimCaptureRun>> SimCapture::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::shared_ptr<SimCaptureRun> SimCapture::latest() const {
  std::lock_guard lock(mutex_);
  return runs_.empty() ? nullptr : runs_.back();
}

// --- encoders ------------------------------------------------------------------------------

struct SimEncoders::State {
  // Guards every field below, for the test's setters and for all encoders of this SimEncoders.
  std::mutex mutex;
  bool hevcMissing = false;
  bool h264Missing = false;
  bool repairCapable = true;
  // Encodes still to fail, counted down across all encoders.
  int failEncodes = 0;
  // Forced key frames still to come out as ordinary ones.
  int withheldKeys = 0;
  // Least payload bytes of an ordinary frame; a key frame gets four times as many.
  size_t payload = 48;
  std::vector<EncoderSettings> opened;
  std::vector<SimEncode> encodes;
  // Encoder index and kbps, in the order of the calls.
  std::vector<std::pair<int, uint32_t>> rates;
  int alive = 0;
};

namespace {

void append(std::vector<uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// One unit after a start code. Payloads are text, so no start code can hide in them.
void unit(std::vector<uint8_t>& out, std::string_view header, std::string_view payload) {
  // The length is given because the literal starts with a zero byte, at which a plain conversion
  // would end.
  append(out, std::string_view("\0\0\0\1", 4));
  append(out, header);
  append(out, payload);
}

std::vector<uint8_t> accessUnit(bool hevc, bool key, size_t number, uint8_t luma,
                                size_t payloadBytes) {
  std::string payload = "sim frame " + std::to_string(number) + " luma " + std::to_string(luma);
  // Pads with dots but never cuts the text. With 48 bytes, "sim frame 0 luma 16" grows from 19 to
  // 48, or to 192 in a key frame.
  payload.resize(std::max(payload.size(), key ? 4 * payloadBytes : payloadBytes), '.');
  std::vector<uint8_t> out;
  if (hevc) {
    // A key frame carries its parameter sets ahead of the picture, so decoding can start there.
    // HEVC unit headers take two bytes, H.264's one.
    if (key) {
      unit(out, std::string_view("\x40\x01", 2), "vps");
      unit(out, std::string_view("\x42\x01", 2), "sps");
      unit(out, std::string_view("\x44\x01", 2), "pps");
      unit(out, std::string_view("\x26\x01", 2), payload);
    } else {
      unit(out, std::string_view("\x02\x01", 2), payload);
    }
  } else if (key) {
    unit(out, "\x67", "sps");
    unit(out, "\x68", "pps");
    unit(out, "\x65", payload);
  } else {
    unit(out, "\x41", payload);
  }
  return out;
}

class SimEncoder final : public VideoEncoder {
 public:
  SimEncoder(std::shared_ptr<SimEncoders::State> state, int index, const EncoderSettings& settings)
      : state_(std::move(state)), index_(index), settings_(settings) {
    std::lock_guard lock(state_->mutex);
    // Needs both the request and the simulated ability, and is settled here: setRepairCapable()
    // changes only encoders made afterwards.
    repair_ = settings_.referenceRepair && state_->repairCapable;
    ++state_->alive;
  }
  ~SimEncoder() override {
    std::lock_guard lock(state_->mutex);
    --state_->alive;
  }
  SimEncoder(const SimEncoder&) = delete;
  SimEncoder& operator=(const SimEncoder&) = delete;

  std::string name() const override { return settings_.hevc ? "vaapi" : "x264"; }
  bool referenceRepair() const override { return repair_; }

  std::optional<EncodedFrame> encode(const Frame& frame, const EncodeOptions& options) override {
    std::lock_guard lock(state_->mutex);
    SimEncode record;
    record.encoder = index_;
    record.width = frame.width;
    record.height = frame.height;
    record.captureUs = frame.captureUs;
    // A frame without pixels is recorded as luma 0.
    record.firstLuma = frame.y ? frame.y[0] : 0;
    record.options = options;
    // A failed encode leaves `record.out` empty but is still recorded below, and it uses up no
    // withheld key.
    if (state_->failEncodes > 0) {
      --state_->failEncodes;
    } else {
      // Keys come only on request; even an encoder's first frame is an ordinary one without it.
      bool key = options.forceKey;
      if (key && state_->withheldKeys > 0) {
        --state_->withheldKeys;
        key = false;
      }
      EncodedFrame out;
      out.key = key;
      // The number is the frame's position in encodes(), counted over all encoders and including
      // failures, so a payload can be matched to its record.
      out.annexB = accessUnit(settings_.hevc, key, state_->encodes.size(), record.firstLuma,
                              state_->payload);
      // The capture time serves as the reference; without repair the field is left as it was made.
      if (repair_) out.reference = frame.captureUs;
      record.out = std::move(out);
    }
    state_->encodes.push_back(record);
    return record.out;
  }

  void setRate(uint32_t kbps) override {
    std::lock_guard lock(state_->mutex);
    // Only recorded: the size of later frames does not follow the rate.
    state_->rates.emplace_back(index_, kbps);
  }

 private:
  std::shared_ptr<SimEncoders::State> state_;
  int index_;
  EncoderSettings settings_;
  bool repair_ = false;
};

}  // namespace

SimEncoders::SimEncoders() : state_(std::make_shared<State>()) {}

std::unique_ptr<VideoEncoder> SimEncoders::open(const EncoderSettings& settings,
                                                std::string* error) {
  int index = 0;
  {
    // Released before the encoder is made, because its constructor locks the same mutex.
    std::lock_guard lock(state_->mutex);
    if (settings.hevc ? state_->hevcMissing : state_->h264Missing) {
      if (error)
        *error = settings.hevc ? "no HEVC in the simulation" : "no H.264 in the simulation";
      return nullptr;
    }
    // The position in opened(), which encodes and rates carry to tell encoders apart. A refused
    // open takes no number.
    index = static_cast<int>(state_->opened.size());
    state_->opened.push_back(settings);
  }
  return std::make_unique<SimEncoder>(state_, index, settings);
}

// Looked at only in open(), so encoders already open carry on.
void SimEncoders::setMissing(bool hevc, bool missing) {
  std::lock_guard lock(state_->mutex);
  (hevc ? state_->hevcMissing : state_->h264Missing) = missing;
}

void SimEncoders::setRepairCapable(bool capable) {
  std::lock_guard lock(state_->mutex);
  state_->repairCapable = capable;
}

// Replaces what is left of an earlier count instead of adding to it.
void SimEncoders::failEncodes(int count) {
  std::lock_guard lock(state_->mutex);
  state_->failEncodes = count;
}

void SimEncoders::withholdKeys(int count) {
  std::lock_guard lock(state_->mutex);
  state_->withheldKeys = count;
}

void SimEncoders::setPayload(size_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->payload = bytes;
}

std::vector<EncoderSettings> SimEncoders::opened() const {
  std::lock_guard lock(state_->mutex);
  return state_->opened;
}

// A copy, so the test can go through it while encoders on other threads add more.
std::vector<SimEncode> SimEncoders::encodes() const {
  std::lock_guard lock(state_->mutex);
  return state_->encodes;
}

std::vector<std::pair<int, uint32_t>> SimEncoders::rates() const {
  std::lock_guard lock(state_->mutex);
  return state_->rates;
}

int SimEncoders::alive() const {
  std::lock_guard lock(state_->mutex);
  return state_->alive;
}

// --- sound ---------------------------------------------------------------------------------

bool SimSound::start(std::function<void(const float*, size_t, uint64_t)> onSamples,
                     std::function<void(const std::string&)> onStop, std::string* error) {
  std::lock_guard lock(mutex_);
  // A refused start leaves earlier callbacks in place and is not counted in starts().
  if (startError) {
    if (error) *error = *startError;
    return false;
  }
  onSamples_ = std::move(onSamples);
  onStop_ = std::move(onStop);
  ++starts_;
  return true;
}

void SimSound::stop() {
  {
    // Clearing comes before the wait, so that a delivery starting afterwards finds no callback.
    std::lock_guard lock(mutex_);
    onSamples_ = nullptr;
    onStop_ = nullptr;
  }
  std::lock_guard delivering(delivering_);
}

bool SimSound::deliver(const float* samples, size_t frames, uint64_t us) {
  std::lock_guard delivering(delivering_);
  std::function<void(const float*, size_t, uint64_t)> onSamples;
  {
    std::lock_guard lock(mutex_);
    // Copied so that it can be called without `mutex_`; stop() may clear the member meanwhile and
    // then waits for this call to end.
    onSamples = onSamples_;
  }
  if (!onSamples) return false;
  onSamples(samples, frames, us);
  return true;
}

void SimSound::endByItself(const std::string& reason) {
  std::lock_guard delivering(delivering_);
  std::function<void(const std::string&)> onStop;
  {
    std::lock_guard lock(mutex_);
    // Taken out, so one start reports its end at most once. Samples are cut off as well, and
    // running() is already false inside the callback.
    onStop = std::exchange(onStop_, nullptr);
    onSamples_ = nullptr;
  }
  if (onStop) onStop(reason);
}

bool SimSound::running() const {
  std::lock_guard lock(mutex_);
  return onSamples_ != nullptr;
}

int SimSound::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

}  // namespace raze::platform::sim
