#pragma once
// Glass to headset: the parts of the side-by-side benchmark (see run.sh).

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace raze::bench::glass {

// The picture's number: 32 cells of 16x16 at the top left (16 bits and their complement).
inline constexpr int kMarkBits = 32;
inline constexpr int kMarkCell = 16;
inline constexpr int kMarkLeft = 16;
inline constexpr int kMarkTop = 16;

inline uint64_t monotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

void drawMark(uint32_t* px, int w, uint32_t n);
// `hz` changes a second. Not quite 60 in the benchmark: a grabber on a fixed 60 Hz clock and a
// scene at exactly 60 keep one phase for a whole run, so a run would report that one phase's
// wait (anything from none to an interval) rather than the spread a user's programs meet.
int runScene(int x, int y, int w, int h, bool scroll, double seconds, const char* stampsPath,
             double hz);
// ffmpeg's MPEG-TS over UDP on 127.0.0.1:port: each frame's H.264 and the time its last
// datagram arrived.
int runReceiver(int port, double seconds, const char* streamPath, const char* timesPath);
// Grab, conversion and x264 encode of the primary monitor, in a bare loop.
int runFloor(double seconds);
// The stamps, a received stream and its completion times: latencies and frame rate.
int runAnalyse(const char* stampsPath, const char* streamPath, const char* timesPath,
               double skipSeconds, int sceneWidth);

}  // namespace raze::bench::glass
