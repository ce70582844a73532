#pragma once
// The engine's own threads, each joinable and joined: nothing the engine starts outlives it.
// start() names a new thread, keeps it and joins those that have finished; join_all() refuses
// new threads and joins every one (the owner has told them to stop first).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace raze {

class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { join_all(); }

  // False when the thread cannot be started or join_all() has begun.
  bool start(const char* name, std::function<void()> body);
  void join_all();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
  bool closed_ = false;
};

}  // namespace raze
