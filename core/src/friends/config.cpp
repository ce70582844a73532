#include "friends/config.h"

#include <algorithm>

#include "lib/utf8.h"
#include "proto/headset_hello.h"
#include "rate/rate_ctl.h"

namespace raze {
namespace {

std::string record_safe(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '=' || c == ';'; }, ' ');
  return out;
}

bool takes_sound(const std::optional<FriendConfig>& config, std::string_view hello) {
  return config && config->audio && HeadsetHello::read(hello).audio;
}

// A friend's hello is read within the friends' picture: its rate at most 100000 kbit/s and
// by default the configuration's, its frame rate at most the configuration's, parity at most 50 %.
HelloLimits friend_limits(const FriendConfig& c) {
  return {.kbps = {c.kbps, 500, 100000}, .fps = {60, 1, c.fps}, .fec = {15, 0, 50}};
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
  const HeadsetHello h = HeadsetHello::read(hello, friend_limits(c));
  FriendParams p;
  p.kbps = std::min(h.kbps, c.kbps);
  if (kbps_cap != 0) p.kbps = std::min(p.kbps, kbps_cap);
  p.fps = h.fps;
  p.fec = h.fec;
  p.audio = config && config->audio && h.audio;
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
