#include "capture/stream_engine.h"

namespace raze::app {
namespace {

constexpr uint32_t kColorColumns = 16;
constexpr uint32_t kColorRows = 9;

class LinkEngine final : public StreamEngine {
 public:
  explicit LinkEngine(LinkHost* host) : host_(host) {}

  uint64_t now() override { return link_now_us(); }

  LinkRate rate(int32_t stream) override {
    LinkRate r{};
    link_rate(host_, stream, &r);
    return r;
  }

  bool frameWhole(int32_t stream, uint32_t frame) override {
    return link_frame_whole(host_, stream, frame) != 0;
  }

  void sendFrame(int32_t stream, uint32_t frame, bool key, uint64_t captureUs,
                 std::span<const uint8_t> annexB) override {
    link_send_frame(host_, static_cast<uint32_t>(stream), frame, key ? 1 : 0, captureUs,
                    annexB.data(), annexB.size());
  }

  void sendColors(int32_t stream, std::span<const uint8_t> rgb) override {
    link_send_colors(host_, static_cast<uint32_t>(stream), kColorColumns, kColorRows, rgb.data(),
                     rgb.size());
  }

  void sendAudio(const float* samples, size_t frames, uint64_t captureUs) override {
    link_send_audio(host_, samples, frames, captureUs);
  }

  LinkPlan friendsPlan() override {
    LinkPlan plan{};
    link_guest_plan(host_, &plan);
    return plan;
  }

  bool sendFriendsFrame(uint32_t frame, bool key, uint64_t captureUs,
                        std::span<const uint8_t> annexB) override {
    return link_send_guest_frame(host_, static_cast<int32_t>(frame), key ? 1 : 0, captureUs,
                                 annexB.data(), annexB.size()) != 0;
  }

 private:
  LinkHost* host_;
};

}  // namespace

std::unique_ptr<StreamEngine> linkEngine(LinkHost* host) {
  return std::make_unique<LinkEngine>(host);
}

}  // namespace raze::app
