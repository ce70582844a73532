#pragma once
// "Sound only in the headset": the desktop's sound is sent to an output nobody hears, which the
// capture still records, and later sent back. Muting the output would silence the capture too.

#include <optional>
#include <string>

namespace raze::platform {

class OutputDiverter {
 public:
  virtual ~OutputDiverter() = default;
  // Makes the unheard output the default and moves every stream and recording to it. Gives the
  // output the sound came from, to hand back to undivert(); none with `why` set when the sound
  // cannot be diverted (already diverted, no sound server).
  virtual std::optional<std::string> divert(std::string* why) = 0;
  // Moves everything back to `output` (or to the default when it is gone) and removes the
  // unheard output. False when nothing could be done.
  virtual bool undivert(const std::string& output) = 0;
};

}  // namespace raze::platform
