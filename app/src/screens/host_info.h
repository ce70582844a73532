#pragma once
// The host description a headset receives when it connects: the shown display's picture size,
// rate and codec within their limits, the layout of every display, and facts about the computer.

#include <atomic>
#include <functional>
#include <string>

#include "screens/screens.h"
#include "system_facts.h"

namespace raze::app {

struct HostInfoSources {
  Screens& screens;
  platform::SystemFacts& facts;
  const std::atomic<bool>& hevcFailed;                // H.264 from then on
  std::function<std::string()> keyboardKind;          // "qwerty", "qwertz", "azerty"
  std::function<std::string(bool hevc)> encoderName;  // "x264", "vaapi"
  std::function<void(double seconds)> sleep;          // waiting for displays to wake
  std::string version;                                // this program's version
};

// The whole description for the headset's hello. When no display is awake it wakes
// them, waits up to 2 s, and answers "w=0;h=0;screens=0" if none appeared. Safe from any thread.
std::string hostInfo(HostInfoSources& sources, const HeadsetHello& hello);

// True when the hello or an earlier failure rule HEVC out.
bool wantsH264(const HeadsetHello& hello, bool hevcFailed);

}  // namespace raze::app
