#include "screens/host_info.h"

#include <algorithm>
#include <cmath>

#include "link_host.h"
#include "log/log.h"
#include "screens/report.h"

namespace raze::app {
namespace {

// Displays asleep when a headset connects get this many waits of kWakeStep seconds.
constexpr int kWakeSteps = 20;
constexpr double kWakeStep = 0.1;

int64_t clampedNum(const std::string& settings, const char* key, int64_t fallback, int64_t lo,
                   int64_t hi) {
  return std::clamp(link_kv_num(settings.c_str(), key, fallback), lo, hi);
}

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

bool wantsH264(const std::string& settings, bool hevcFailed) {
  return hevcFailed || settings.find("codec=h264") != std::string::npos;
}

std::string hostInfo(HostInfoSources& sources, const std::string& settings) {
  const std::vector<Screen> screens = awakeScreens(sources);
  if (screens.empty()) return "w=0;h=0;screens=0";

  const std::vector<std::size_t> shown = shownScreens(settings, screens, sources.screens.mainId());
  const Screen& main = screens[shown[0]];
  const auto [w, h] = Screens::pictureSize(main);

  const int64_t kbps = clampedNum(settings, "kbps", 60000, 500, 400000);
  const int64_t fps = clampedNum(settings, "fps", 60, 1, 240);
  const int64_t fec = clampedNum(settings, "fec", 15, 0, 100);
  const bool hevc = !wantsH264(settings, sources.hevcFailed.load());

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
      "kbps=" + std::to_string(kbps),
      "fps=" + std::to_string(fps),
      "fec=" + std::to_string(fec),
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
