#pragma once
// Sound only in the headset: the desktop's own output is silenced for the session and given
// back afterwards. The change is written down first thing, so a run cut short by a crash is
// repaired at the next start.

#include <filesystem>
#include <optional>
#include <string>

#include "output_diverter.h"

namespace raze::app {

class OutputMute {
 public:
  OutputMute(platform::OutputDiverter& diverter, std::filesystem::path dataDir)
      : diverter_(diverter), marker_(std::move(dataDir) / "muted-output.txt") {}

  void mute();
  void restore();
  // At start: gives back what an earlier run left silenced.
  void recover();
  bool muted() const { return muted_.has_value(); }

 private:
  platform::OutputDiverter& diverter_;
  std::filesystem::path marker_;
  std::optional<std::string> muted_;  // the output the sound came from
};

}  // namespace raze::app
