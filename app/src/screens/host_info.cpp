#include "screens/host_info.h"

#include <algorithm>
#include <cmath>

#include "log/log.h"
#include "screens/report.h"

namespace raze::app {
namespace {

// Displays asleep when a headset connects get this many waits of kWakeStep seconds.
constexpr int kWakeSteps = 20;
constexpr double kWakeStep = 0.1;

// Layout coordinates are whole points; a broken value must not become undefined behaviour.
int64_t truncated(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 9e18) return 0;
  return static_cast<int64_t>(v);
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string layoutOf(const std::vector<Screen>& screens) {
  std::vector<std::string> rects;
  for (const auto& s : screens) {
    rects.push_back(std::to_string(truncated(s.bounds.x)) + "_" +
                    std::to_string(truncated(s.bounds.y)) + "_" +
                    std::to_string(truncated(s.bounds.width)) + "_" +
                    std::to_string(truncated(s.bounds.height)));
  }
  return joined(rects, "/");
}

std::vector<Screen> awakeScreens(HostInfoSources& sources) {
  std::vector<Screen> screens = sources.screens.now();
  if (!screens.empty()) return screens;
  sources.screens.wake();
  for (int i = 0; i < kWakeSteps && screens.empty(); ++i) {
    if (sources.sleep) sources.sleep(kWakeStep);
    screens = sources.screens.now();
  }
  logLine(std::string("screens asleep at connection: ") +
          (screens.empty() ? "still none" : "woken"));
  return screens;
}

}  // namespace

bool wantsH264(const HeadsetHello& hello, bool hevcFailed) { return hevcFailed || hello.h264; }

std::string hostInfo(HostInfoSources& sources, const HeadsetHello& hello) {
  const std::vector<Screen> screens = awakeScreens(sources);
  if (screens.empty()) return "w=0;h=0;screens=0";

  const std::vector<std::size_t> shown = shownScreens(hello, screens, sources.screens.mainId());
  const Screen& main = screens[shown[0]];
  const auto [w, h] = Screens::pictureSize(main);

  const bool hevc = !wantsH264(hello, sources.hevcFailed.load());

  std::vector<std::string> indices;
  std::vector<std::string> sizes;
  for (std::size_t i : shown) {
    indices.push_back(std::to_string(i));
    const auto [sw, sh] = Screens::pictureSize(screens[i]);
    sizes.push_back(std::to_string(sw) + "x" + std::to_string(sh));
  }

  std::vector<std::string> fields{
      "w=" + std::to_string(w),
      "h=" + std::to_string(h),
      "hz=" + std::to_string(main.hz),
      "screen=" + std::to_string(shown[0]),
      "screens=" + std::to_string(screens.size()),
      "shown=" + joined(indices, ","),
      "sizes=" + joined(sizes, ","),
      "aouts=",
      "layout=" + layoutOf(screens),
      std::string("codec=") + (hevc ? "hevc" : "h264"),
      "kbps=" + std::to_string(hello.kbps),
      "fps=" + std::to_string(hello.fps),
      "fec=" + std::to_string(hello.fec),
      "streams=1",
      "sw=" + std::to_string(w),
      "sh=" + std::to_string(h),
      "repeat=0",
      "preset=1",
      "mp=0",
      "os=" + sources.facts.osName(),
      "kb=" + (sources.keyboardKind ? sources.keyboardKind() : std::string()),
      "enc=" + (sources.encoderName ? sources.encoderName(hevc) : std::string()),
  };
  for (auto& f : reportFields(sources.version, sources.facts)) fields.push_back(std::move(f));
  return joined(fields, ";");
}

}  // namespace raze::app
