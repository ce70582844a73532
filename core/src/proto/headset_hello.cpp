#include "proto/headset_hello.h"

#include <algorithm>

#include "lib/records.h"

namespace raze {
namespace {

uint32_t bounded(std::string_view record, std::string_view key, const HelloNumber& number) {
  return static_cast<uint32_t>(hello_number(record, key, number));
}

bool on(std::string_view record, std::string_view key, bool fallback) {
  return kv_num(record, key, fallback ? 1 : 0) != 0;
}

}  // namespace

int64_t hello_number(std::string_view record, std::string_view key, const HelloNumber& number) {
  return std::clamp(kv_num(record, key, number.fallback), number.lo, number.hi);
}

HeadsetHello HeadsetHello::read(std::string_view record, const HelloLimits& limits) {
  HeadsetHello h;
  h.kbps = bounded(record, "kbps", limits.kbps);
  h.fps = bounded(record, "fps", limits.fps);
  h.side_fps = bounded(record, "sidefps", {h.fps, limits.fps.lo, limits.fps.hi});
  h.fec = bounded(record, "fec", limits.fec);
  const auto extra = kv(record, "extra");
  h.extra =
      static_cast<int>(std::min<std::size_t>(extra ? count_list(*extra) : 0, kMaxExtraStreams));
  h.adapt = on(record, "adapt", false);
  h.slope = on(record, "slope", true);
  h.jump = on(record, "jump", true);
  h.pace = on(record, "pace", true);
  h.audio = on(record, "audio", false);
  h.abr = bounded(record, "abr", kSoundKbps);
  h.pcmute = on(record, "pcmute", false);
  h.screen = kv_num(record, "screen", -1);
  h.h264 = record.find("codec=h264") != std::string_view::npos;
  return h;
}

}  // namespace raze
