#pragma once
// Writes what the engine's rate controller chose to a CSV file every 100 ms while a stream
// exists: time_us,stream,kbps,fps,parity. Polling link_rate is also what makes the controller
// decide, as an encoder polling it would.

#include <cstdio>
#include <string>
#include <thread>

#include "link_host.h"

class RateLog {
 public:
  // Nothing is logged when the file cannot be opened; ok() tells.
  RateLog(LinkHost* host, const std::string& path);
  RateLog(const RateLog&) = delete;
  RateLog& operator=(const RateLog&) = delete;
  ~RateLog();  // stops, joins and closes

  bool ok() const { return file_ != nullptr; }

 private:
  void run(std::stop_token stop);

  LinkHost* host_;
  std::FILE* file_;
  std::jthread thread_;
};
