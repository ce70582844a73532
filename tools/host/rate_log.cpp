#include "rate_log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr auto kEvery = std::chrono::milliseconds(100);
constexpr int32_t kStreams = 4;

}  // namespace

RateLog::RateLog(LinkHost* host, const std::string& path)
    : host_(host), file_(std::fopen(path.c_str(), "w")) {
  if (!file_) return;
  (void)std::fprintf(file_, "time_us,stream,kbps,fps,parity\n");
  (void)std::fflush(file_);
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

RateLog::~RateLog() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  if (file_) (void)std::fclose(file_);
}

void RateLog::run(std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  auto due = std::chrono::steady_clock::now();
  while (!stop.stop_requested()) {
    for (int32_t s = 0; s < kStreams; ++s) {
      LinkRate r{};
      link_rate(host_, s, &r);
      if (r.fps == 0) continue;  // no such stream (yet)
      (void)std::fprintf(file_, "%llu,%d,%u,%u,%u\n",
                         static_cast<unsigned long long>(link_now_us()), s, r.kbps, r.fps, r.fec);
    }
    (void)std::fflush(file_);  // whole rows on disk even if the host is killed
    due += kEvery;
    std::unique_lock lock(m);
    cv.wait_until(lock, stop, due, [] { return false; });
  }
}
