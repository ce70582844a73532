#pragma once
// Sound only in the headset, on PulseAudio (and pipewire-pulse): a null sink made the default,
// every playing stream moved to it, and every recording of the old output's monitor moved to
// the null sink's monitor, so the capture keeps hearing what plays while the speakers are
// silent. Undoing moves it all back and unloads the null sink.

#include <optional>
#include <string>

#include "output_diverter.h"

namespace raze::platform::media {

// The unheard output's name.
inline constexpr const char* kHeadsetSink = "mirethal_headset";

class PulseOutputDiverter final : public OutputDiverter {
 public:
  std::optional<std::string> divert(std::string* why) override;
  bool undivert(const std::string& output) override;
};

}  // namespace raze::platform::media
