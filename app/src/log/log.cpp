#include "log/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace raze::app {
namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

std::function<void(std::string_view)>& observer() {
  static std::function<void(std::string_view)> o;
  return o;
}

}  // namespace

void logLine(std::string_view line) {
  std::lock_guard lock(logMutex());
  std::string whole(line);
  whole += '\n';
  (void)std::fwrite(whole.data(), 1, whole.size(), stdout);
  (void)std::fflush(stdout);
  if (observer()) observer()(line);
}

void setLogObserver(std::function<void(std::string_view)> o) {
  std::lock_guard lock(logMutex());
  observer() = std::move(o);
}

}  // namespace raze::app
