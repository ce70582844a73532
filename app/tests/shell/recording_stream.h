#pragma once
// A screen stream that only records what the application asked of it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sharing/screen_stream.h"

namespace raze::app::test {

struct StreamLog {
  struct Entry {
    StreamParams params;
    uint32_t display = 0;
    std::vector<bool> keyFrames;  // full or not, per request
    bool stopped = false;
  };
  std::vector<Entry> streams;
  std::optional<std::string> startError;  // what start reports, when set
};

inline StreamFactory recordingStreams(std::shared_ptr<StreamLog> log) {
  class Recording final : public ScreenStream {
   public:
    Recording(std::shared_ptr<StreamLog> log, size_t index) : log_(std::move(log)), i_(index) {}
    void start(uint32_t display, std::function<void(std::optional<std::string>)> done) override {
      log_->streams[i_].display = display;
      done(log_->startError);
    }
    void requestKeyFrame(bool full) override { log_->streams[i_].keyFrames.push_back(full); }
    void stop() override { log_->streams[i_].stopped = true; }

   private:
    std::shared_ptr<StreamLog> log_;
    size_t i_;
  };
  return [log](const StreamParams& params) -> std::unique_ptr<ScreenStream> {
    log->streams.push_back({params, 0, {}, false});
    return std::make_unique<Recording>(log, log->streams.size() - 1);
  };
}

}  // namespace raze::app::test
