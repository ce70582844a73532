#include "threaded_frame_source.h"

#include <pthread.h>

#include <utility>

namespace raze::platform::media {

bool checkFrameRequest(int width, int height, int fps, std::string* error) {
  if (!evenPictureSize(width, height)) {
    *error = "the picture size must be even and at least 2x2";
    return false;
  }
  if (fps < 1) {
    *error = "the frame rate must be at least 1";
    return false;
  }
  return true;
}

void FrameWorker::end(const std::string& reason) {
  if (!stopping_.exchange(true)) onStop_(reason);
}

std::optional<FrameWorker::Size> FrameWorker::takeNewSize() {
  std::lock_guard lock(sizeMutex_);
  return std::exchange(newSize_, std::nullopt);
}

ThreadedFrameSource::ThreadedFrameSource(std::shared_ptr<FrameWorker> worker,
                                         const std::string& threadName)
    : worker_(std::move(worker)) {
  // Under the lock: a callback's stop() on the new thread reads thread_.
  std::lock_guard lock(threadMutex_);
  thread_ = std::thread([worker = worker_, name = threadName.substr(0, 15)] {
    pthread_setname_np(pthread_self(), name.c_str());
    worker->run();
  });
}

ThreadedFrameSource::~ThreadedFrameSource() {
  ThreadedFrameSource::stop();  // this class's own: a subclass is gone by now
  std::lock_guard lock(threadMutex_);
  // Dropped from within its own callback: the thread finishes on its own with its state.
  if (thread_.joinable()) thread_.detach();
}

void ThreadedFrameSource::wantComplete() { worker_->completeWanted_.store(true); }

bool ThreadedFrameSource::resize(int width, int height, std::string* error) {
  if (!checkFrameRequest(width, height, 1, error)) return false;
  std::lock_guard lock(worker_->sizeMutex_);
  worker_->newSize_ = FrameWorker::Size{width, height};
  return true;
}

void ThreadedFrameSource::stop() {
  worker_->stopping_.store(true);
  worker_->wake();
  std::lock_guard lock(threadMutex_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace raze::platform::media
