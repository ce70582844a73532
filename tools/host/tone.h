#pragma once
// A sine tone sent as the host's sound, 10 ms at a time in real time, on its own thread.

#include <thread>

#include "link_host.h"

class Tone {
 public:
  Tone(LinkHost* host, double hz);
  Tone(const Tone&) = delete;
  Tone& operator=(const Tone&) = delete;
  ~Tone();

 private:
  void run(std::stop_token stop);

  LinkHost* host_;
  double hz_;
  std::jthread thread_;
};
