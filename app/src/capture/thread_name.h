#pragma once
// Threads carry the product's "link-" names so that a profiler or a crash report tells them
// apart.

#include <pthread.h>

#include <string>

namespace raze::app {

// Names the calling thread; names beyond 15 bytes are cut.
inline void nameThisThread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace raze::app
