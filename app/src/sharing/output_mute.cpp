#include "sharing/output_mute.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "log/log.h"

namespace raze::app {
namespace {

// Whole or not at all: a half-written marker would name the wrong output.
bool writeMarker(const std::filesystem::path& path, const std::string& text) {
  const auto temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

std::optional<std::string> readMarker(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void OutputMute::mute() {
  if (muted_) return;
  std::string why;
  auto from = diverter_.divert(&why);
  if (!from) {
    logLine("sound: this output can't be muted, this computer plays too");
    logLine("sound: " + why);
    return;
  }
  // Without the marker a crash would leave the user's sound on the silent output for good.
  if (!writeMarker(marker_, *from)) {
    diverter_.undivert(*from);
    logLine("sound: cannot write " + marker_.string() + ", the output is not muted");
    return;
  }
  muted_ = *from;
  logLine("sound: this computer's output muted (sound only in the headset)");
}

void OutputMute::restore() {
  if (!muted_) return;
  const std::string output = *muted_;
  muted_.reset();
  diverter_.undivert(output);
  std::error_code ignored;
  std::filesystem::remove(marker_, ignored);
  logLine("sound: this computer's output back on");
}

void OutputMute::recover() {
  const auto output = readMarker(marker_);
  if (!output) return;
  std::error_code ignored;
  std::filesystem::remove(marker_, ignored);
  if (diverter_.undivert(*output))
    logLine("sound: this computer's output back on, left muted by a session");
}

}  // namespace raze::app
