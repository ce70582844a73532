#include "sim_platform.h"

namespace raze::platform::sim {
namespace {

class SimHold final : public AwakeHold {
 public:
  explicit SimHold(int& holds) : holds_(holds) { ++holds_; }
  ~SimHold() override { --holds_; }
  SimHold(const SimHold&) = delete;
  SimHold& operator=(const SimHold&) = delete;

 private:
  int& holds_;
};

}  // namespace

std::unique_ptr<AwakeHold> SimDesktopSession::keepAwake(const std::string& reason) {
  awakeReasons.push_back(reason);
  return std::make_unique<SimHold>(awakeHolds);
}

std::vector<Display> SimDisplays::list() {
  std::lock_guard lock(mutex_);
  return displays_;
}

std::optional<uint32_t> SimDisplays::mainId() {
  std::lock_guard lock(mutex_);
  return main_;
}

void SimDisplays::wake() { ++wakes_; }

void SimDisplays::set(std::vector<Display> displays, std::optional<uint32_t> main) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
  main_ = main;
}

std::optional<std::string> SimDefaults::get(const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool SimDefaults::set(const std::string& key, const std::string& value) {
  values[key] = value;
  return true;
}

void SimDialogs::askPairing(const PairingQuestion& question, std::function<void(bool)> answer) {
  questions.push_back(question);
  open_.push_back(std::move(answer));
}

bool SimDialogs::answer(bool accepted) {
  if (open_.empty()) return false;
  auto first = std::move(open_.front());
  open_.erase(open_.begin());
  first(accepted);
  return true;
}

std::unique_ptr<FrameSource> SimCapture::start(uint32_t, int, int, int, const std::string&,
                                               std::function<void(const Frame&)>,
                                               std::function<void(const std::string&)>,
                                               std::string* error) {
  if (error) *error = "the simulated desktop has no frames";
  return nullptr;
}

std::unique_ptr<VideoEncoder> SimEncoders::open(const EncoderSettings&, std::string* error) {
  if (error) *error = "the simulated desktop has no encoder";
  return nullptr;
}

bool SimSound::start(std::function<void(const float*, size_t, uint64_t)>,
                     std::function<void(const std::string&)>, std::string* error) {
  if (error) *error = "the simulated desktop has no sound";
  return false;
}

void SimInputSink::key(uint16_t code, bool down) {
  calls.push_back("key " + std::to_string(code) + (down ? " down" : " up"));
}

void SimInputSink::moveTo(Point global) {
  calls.push_back("move " + std::to_string(static_cast<long>(global.x)) + "," +
                  std::to_string(static_cast<long>(global.y)));
}

void SimInputSink::button(int headsetButton, bool down, int) {
  calls.push_back("button " + std::to_string(headsetButton) + (down ? " down" : " up"));
}

void SimInputSink::wheelLines(int vertical, int horizontal) {
  calls.push_back("wheel " + std::to_string(vertical) + "," + std::to_string(horizontal));
}

void SimInputSink::text(char32_t character) {
  calls.push_back("text " + std::to_string(static_cast<uint32_t>(character)));
}

}  // namespace raze::platform::sim
