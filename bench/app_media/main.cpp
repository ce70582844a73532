// The media of the desktop application on Linux, measured in one run.
#include <cstdio>

#include "parts.h"

int main() {
  raze::bench::measureConversion();
  const bool glass = raze::bench::measureGlassToEncoded();
  const bool sound = raze::bench::measureSoundCapture();
  if (!glass || !sound) {
    std::printf("\nsome figures need the test desktop: scripts/with-desktop.sh %s\n",
                "build/bench/app_media/app_media_bench");
  }
  return 0;
}
