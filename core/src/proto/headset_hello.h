#pragma once
// The headset's hello record: the settings a headset sends with its first handshake message
// ("kbps=30000;fps=72;adapt=1;…"), read once into a typed value. Each number's default and
// bounds are written here and nowhere else; a value outside its bounds is brought to the
// nearest one, a malformed one is the default.
//
// Needs nothing of the engine: the application and the tools read the same record with it.

#include <cstdint>
#include <string_view>

namespace raze {

// A number of a record: its default and the bounds it is kept within.
struct HelloNumber {
  int64_t fallback;
  int64_t lo;
  int64_t hi;
};

// The limits a reading applies. A headset's hello gets kHeadsetLimits; a friend's headset sends
// the same record, read within the friend picture's own limits.
struct HelloLimits {
  HelloNumber kbps;
  HelloNumber fps;
  HelloNumber fec;
};
inline constexpr HelloLimits kHeadsetLimits{
    .kbps = {60000, 500, 400000}, .fps = {60, 1, 240}, .fec = {15, 0, 100}};
inline constexpr HelloNumber kSoundKbps{128, 32, 256};
inline constexpr int kMaxExtraStreams = 3;

struct HeadsetHello {
  uint32_t kbps = 0;      // total video bit rate, shared by the streams
  uint32_t fps = 0;       // stream 0's frame rate
  uint32_t side_fps = 0;  // streams 1 to 3 ("sidefps", default fps, fps's bounds)
  uint32_t fec = 0;       // forward-error-correction percentage
  int extra = 0;          // additional streams: the valid elements of "extra", at most 3
  bool adapt = false;     // a rate controller per stream
  bool slope = true;      // rate-controller switches
  bool jump = true;
  bool pace = true;     // pacing from the controller (only with adapt)
  bool audio = false;   // send this computer's sound
  uint32_t abr = 0;     // sound bit rate, kbit/s
  bool pcmute = false;  // mute this computer's own output while sound goes to the headset
  int64_t screen = -1;  // the display asked for by index; negative: none asked
  bool h264 = false;    // the record contains "codec=h264" anywhere

  // Video streams set up: 1 + extra.
  int streams() const { return 1 + extra; }

  // Nothing fails: missing or malformed fields take their defaults.
  static HeadsetHello read(std::string_view record, const HelloLimits& limits = kHeadsetLimits);
};

// kv_num of `key`, kept within the number's bounds.
int64_t hello_number(std::string_view record, std::string_view key, const HelloNumber& number);

}  // namespace raze
