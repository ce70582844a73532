#pragma once
// One headset session from handshake to bye: confirms the session with a ping, keeps it alive,
// puts video frames back together (rebuilding lost shards from parity), reports complete
// frames and asks for key frames, decodes sound, sends input, and sums it all up.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "crypto/primitives.h"
#include "frame_assembler.h"
#include "input_script.h"
#include "lib/result.h"
#include "summary.h"
#include "testsupport/headset.h"

namespace raze::sim {

// What a real headset asks for when the user has set nothing.
inline constexpr std::string_view kDefaultHello = "kbps=30000;fps=60;fec=15;adapt=1;audio=1";

// `given` first, so its fields win over the defaults that follow it.
std::string hello_record(std::string_view given);

struct ConnectOptions {
  std::string hello{kDefaultHello};
  Micros duration = 5 * kSeconds;
  std::filesystem::path out_dir;  // empty: write no files
  double drop = 0;                // fraction of video shards thrown away on arrival
  uint64_t seed = 1;              // of the drop decisions
  std::vector<InputStep> input;
  bool say_bye = true;
  // One line about every second while streaming.
  std::function<void(const std::string&)> progress;
  // Every complete frame, as rebuilt.
  std::function<void(const CompleteFrame&)> on_frame;
  // Every decoded stretch of sound, 48 kHz stereo interleaved.
  std::function<void(std::span<const float>)> on_sound;
};

// Handshakes with the host whose static key is `host_key` and receives for the duration.
// Fails when the host does not answer the hello (not paired, not running) or the ping.
Result<Summary> run_session(test::Headset& headset, const crypto::Key& host_key,
                            const ConnectOptions& options);

// Handshakes, confirms the session and says bye at once.
Status say_bye(test::Headset& headset, const crypto::Key& host_key, const std::string& hello);

}  // namespace raze::sim
