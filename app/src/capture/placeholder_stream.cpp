#include "capture/placeholder_stream.h"

namespace raze::app {
namespace {

class PlaceholderStream final : public ScreenStream {
 public:
  void start(uint32_t, std::function<void(std::optional<std::string>)> done) override {
    done("screen capture is not built yet");
  }
  void requestKeyFrame(bool) override {}
  void stop() override {}
};

}  // namespace

std::unique_ptr<ScreenStream> makePlaceholderStream(const StreamParams&) {
  return std::make_unique<PlaceholderStream>();
}

}  // namespace raze::app
