#include "friends/config.h"

#include <algorithm>

#include "lib/records.h"
#include "lib/utf8.h"
#include "rate/rate_ctl.h"

namespace raze {
namespace {

// A kv_num read kept within lo..hi.
uint32_t read_clamped(std::string_view record, std::string_view key, int64_t fallback, int64_t lo,
                      int64_t hi) {
  return static_cast<uint32_t>(std::clamp(kv_num(record, key, fallback), lo, hi));
}

std::string record_safe(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '=' || c == ';'; }, ' ');
  return out;
}

bool takes_sound(const std::optional<FriendConfig>& config, std::string_view hello) {
  return config && config->audio && kv_num(hello, "audio", 0) != 0;
}

}  // namespace

FriendConfig normalise(FriendConfig config) {
  // A codec name is a short word; anything longer only bloats the handshake reply.
  constexpr std::size_t kMaxCodec = 32;
  config.codec =
      config.codec.empty() ? std::string("hevc") : record_safe(utf8::cut(config.codec, kMaxCodec));
  config.fps = std::max<uint32_t>(config.fps, 1);
  config.kbps = std::max(config.kbps, kFriendFloorKbps);
  return config;
}

FriendParams friend_params(const std::optional<FriendConfig>& config, std::string_view hello,
                           uint32_t kbps_cap) {
  const FriendConfig c = config ? normalise(*config) : FriendConfig{};
  FriendParams p;
  p.kbps = std::min(read_clamped(hello, "kbps", c.kbps, 500, 100000), c.kbps);
  if (kbps_cap != 0) p.kbps = std::min(p.kbps, kbps_cap);
  p.fps = read_clamped(hello, "fps", 60, 1, c.fps);
  p.fec = read_clamped(hello, "fec", 15, 0, 50);
  p.audio = takes_sound(config, hello);
  const double k = p.kbps;
  p.start_kbps = RateCtl::guest_start_rate(k);
  return p;
}

std::string friend_info(const std::optional<FriendConfig>& config, std::string_view hello,
                        std::string_view host_name) {
  const FriendConfig c = config ? normalise(*config) : FriendConfig{};
  const std::string w = std::to_string(c.width), h = std::to_string(c.height);
  return "guest=1;w=" + w + ";h=" + h + ";sw=" + w + ";sh=" + h +
         ";screens=1;shown=0;screen=0;streams=1;codec=" + c.codec +
         ";fps=" + std::to_string(c.fps) + ";ir=" + std::to_string(c.ir) +
         ";audio=" + (takes_sound(config, hello) ? "1" : "0") + ";name=" + record_safe(host_name);
}

std::string headset_info_suffix(const FriendConfig& config, uint8_t cap) {
  return ";guests=1;gcap=" + std::to_string(cap) + ";gw=" + std::to_string(config.width) +
         ";gh=" + std::to_string(config.height);
}

}  // namespace raze
