#pragma once
// The friend configuration (the friends' picture and its limits), what each friend gets out
// of its hello within it, and the texts that tell headsets and friends about it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace raze {

struct FriendConfig {
  std::string codec = "hevc";
  uint32_t width = 1920;
  uint32_t height = 1080;
  uint32_t fps = 60;
  uint32_t kbps = 15000;
  uint32_t ir = 0;
  bool audio = false;
};

// A configuration as the application passes it, made safe to use: an empty codec is "hevc",
// and characters that would break a key-value record ('=' and ';') become spaces; the frame
// rate is at least 1 and the bit rate at least the rate controller's floor.
FriendConfig normalise(FriendConfig config);

// What one friend gets, from its hello record, the configuration and its ticket's cap.
struct FriendParams {
  uint32_t kbps = 0;
  uint32_t fps = 0;
  uint32_t fec = 0;
  bool audio = false;
  double start_kbps = 0;  // the rate controller's starting rate
};

constexpr uint32_t kFriendFloorKbps = 400;

// `config` absent: the defaults above, without sound.
FriendParams friend_params(const std::optional<FriendConfig>& config, std::string_view hello,
                           uint32_t kbps_cap);

// The friend host-info text of the handshake reply.
std::string friend_info(const std::optional<FriendConfig>& config, std::string_view hello,
                        std::string_view host_name);

// What the headset host-info text gains while friend sharing is on.
std::string headset_info_suffix(const FriendConfig& config, uint8_t cap);

}  // namespace raze
