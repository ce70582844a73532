#include "host/workers.h"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "session/log.h"

namespace raze {

bool Workers::start(const char* name, std::function<void()> body) {
  std::vector<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        finished.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread t([body = std::move(body), done] {
        body();
        done->store(true);
      });
      pthread_setname_np(t.native_handle(), name);
      workers_.push_back({std::move(t), std::move(done)});
    } catch (const std::system_error& e) {
      log_line(std::string("cannot start thread ") + name + ": " + e.what());
      return false;
    }
  }
  for (Worker& w : finished) w.thread.join();  // returns at once: the body has ended
  return true;
}

void Workers::join_all() {
  std::vector<Worker> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    all = std::move(workers_);
    workers_.clear();
  }
  for (Worker& w : all) {
    // Joining oneself would deadlock; the engine is never ended from one of its own threads,
    // so this only keeps a misuse from aborting the process.
    if (w.thread.get_id() == std::this_thread::get_id()) {
      log_line("engine ended from its own thread; that thread is left to finish");
      w.thread.detach();
      continue;
    }
    w.thread.join();
  }
}

}  // namespace raze
