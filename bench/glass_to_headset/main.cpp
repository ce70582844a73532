// The side-by-side benchmark's helper program (run.sh drives it):
//   glass_to_headset scene X Y W H motion|scroll SECONDS STAMPS [HZ]
//   glass_to_headset receive PORT SECONDS STREAM TIMES
//   glass_to_headset floor SECONDS
//   glass_to_headset analyse STAMPS STREAM TIMES SKIP_SECONDS SCENE_WIDTH
#include <cstdio>
#include <cstdlib>
#include <string>

#include "glass.h"

int main(int argc, char** argv) {
  using namespace raze::bench::glass;
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "scene" && (argc == 9 || argc == 10)) {
    return runScene(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    std::string(argv[6]) == "scroll", std::atof(argv[7]), argv[8],
                    argc == 10 ? std::atof(argv[9]) : 60);
  }
  if (what == "receive" && argc == 6) {
    return runReceiver(std::atoi(argv[2]), std::atof(argv[3]), argv[4], argv[5]);
  }
  if (what == "floor" && argc == 3) return runFloor(std::atof(argv[2]));
  if (what == "analyse" && argc == 7) {
    return runAnalyse(argv[2], argv[3], argv[4], std::atof(argv[5]), std::atoi(argv[6]));
  }
  std::fprintf(stderr, "usage: see the top of main.cpp\n");
  return 2;
}
