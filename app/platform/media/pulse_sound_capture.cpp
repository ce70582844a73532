/*
 * Records what the default output plays, through its monitor source, on a PulseAudio loop with its
 * own thread. start() holds the loop's lock and sleeps in waits that release it; callbacks on the
 * loop's thread change the state and signal, and start() then looks again. Once the stream is
 * ready, onReadable() hands sample blocks to the caller's function on that thread, and lost()
 * reports an end that was not asked for. tearDown() undoes all of it, for a failed start as well
 * as for a stop.
 */
#include "pulse_sound_capture.h"

#include <pulse/rtclock.h>

#include <cstdint>
#include <cstring>

#include "engine_clock.h"
#include "media_parts.h"

namespace raze::platform::media {
namespace {

constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
constexpr size_t kFrameBytes = 2 * sizeof(float);
// At 48000 frames a second 10 ms are 480 frames, or 3840 bytes at 8 bytes a frame.
constexpr pa_usec_t kFragmentUs = 10 * PA_USEC_PER_MSEC;
// How long start() waits for the server at most, all steps together.
constexpr pa_usec_t kStartWaitUs = 5 * PA_USEC_PER_SEC;
// A read callback takes what is there; this bounds it should the server keep pouring.
constexpr int kMostBlocksPerCall = 1024;

// What an info query found; its callback signals the waiting start().
struct Lookup {
  // Kept here because the query callbacks get only this struct and need the loop to wake start().
  pa_threaded_mainloop* loop = nullptr;
  std::string value;
};

}  // namespace

PulseSoundCapture::~PulseSoundCapture() { stop(); }

// The error code belongs to the context, so this has to be called before tearDown() drops it.
std::string PulseSoundCapture::failure(const char* what) const {
  const int code = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
  return std::string(what) + " (" + pa_strerror(code) + ")";
}

bool PulseSoundCapture::start(
    std::function<void(const float* samples, size_t frames, uint64_t us)> onSamples,
    std::function<void(const std::string&)> onStop, std::string* error) {
  // Held for the whole start, so a stop() from another thread waits until the start has succeeded
  // or failed.
  std::lock_guard guard(mutex_);
  tearDown();  // what a stop from within a callback left
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (loop == nullptr) {
    *error = "cannot make the sound loop";
    return false;
  }
  pa_threaded_mainloop_set_name(loop, "link-audio");
  loop_ = loop;
  onSamples_ = std::move(onSamples);
  onStop_ = std::move(onStop);
  // Set before the loop's thread exists: while it is true, a lost server is returned through
  // `error` and not also told to `onStop`.
  starting_ = true;
  timedOut_ = stopping_ = told_ = false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop), "Mirethal Raze");
  if (context_ == nullptr) {
    *error = "cannot make a sound server context";
    tearDown();
    return false;
  }
  pa_context_set_state_callback(context_, onContextState, this);
  if (pa_threaded_mainloop_start(loop) < 0) {
    *error = "cannot start the sound loop";
    tearDown();
    return false;
  }

  // From here on callbacks run only while this thread is inside a wait, so the state cannot change
  // between a check and the wait after it.
  pa_threaded_mainloop_lock(loop);
  // The waits below have no time limit of their own. This one timer covers them all: it sets
  // `timedOut_` and signals, which wakes whichever wait is in progress.
  deadline_ = pa_context_rttime_new(context_, pa_rtclock_now() + kStartWaitUs, onTimeout, this);
  bool ok = connect(error);
  // These live on the stack though callbacks write to them; waitFor() returns only after the query
  // has ended or been cancelled, so no write comes later.
  Lookup server{loop, {}};
  Lookup sink{loop, {}};
  ok = ok && waitFor(pa_context_get_server_info(
                         context_,
                         [](pa_context*, const pa_server_info* info, void* lookup) {
                           auto* l = static_cast<Lookup*>(lookup);
                           if (info != nullptr && info->default_sink_name != nullptr) {
                             l->value = info->default_sink_name;
                           }
                           pa_threaded_mainloop_signal(l->loop, 0);
                         },
                         &server),
                     error);
  if (ok && server.value.empty()) {
    *error = "the sound server has no default output";
    ok = false;
  }
  ok = ok && waitFor(pa_context_get_sink_info_by_name(
                         context_, server.value.c_str(),
                         [](pa_context*, const pa_sink_info* info, int, void* lookup) {
                           // Called again at the end of the list with no info; the value found
                           // before is kept and the extra signal does no harm.
                           auto* l = static_cast<Lookup*>(lookup);
                           if (info != nullptr && info->monitor_source_name != nullptr) {
                             l->value = info->monitor_source_name;
                           }
                           pa_threaded_mainloop_signal(l->loop, 0);
                         },
                         &sink),
                     error);
  if (ok && sink.value.empty()) {
    *error = "the output " + server.value + " has no monitor to record";
    ok = false;
  }
  ok = ok && openStream(sink.value, error);
  // The timer belongs to the loop and must be freed before tearDown() can free that, and under the
  // lock, as the loop's thread is running.
  if (deadline_ != nullptr) {
    pa_threaded_mainloop_get_api(loop)->time_free(deadline_);
    deadline_ = nullptr;
  }
  // Cleared while the lock is still held, so the next state callback already reports a loss
  // through `onStop_`.
  starting_ = false;
  pa_threaded_mainloop_unlock(loop);
  // Only after the unlock: tearDown() joins the loop's thread, which needs the lock to finish.
  if (!ok) tearDown();
  return ok;
}

bool PulseSoundCapture::connect(std::string* error) {
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    *error = failure("cannot reach the sound server");
    return false;
  }
  for (;;) {
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      *error = failure("cannot reach the sound server");
      return false;
    }
    if (timedOut_) {
      *error = "the sound server did not answer";
      return false;
    }
    // Any signal ends the wait, not just one for this step, so the state is read anew each time
    // round.
    pa_threaded_mainloop_wait(loop_);
  }
}

// Takes over the reference to `operation` and releases it once the wait is over. True means only
// that the query ended; whether it found anything is for the caller to check in its Lookup.
bool PulseSoundCapture::waitFor(pa_operation* operation, std::string* error) {
  if (operation == nullptr) {
    *error = failure("the sound server refused a question");
    return false;
  }
  bool ok = true;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || timedOut_) {
      pa_operation_cancel(operation);
      *error =
          timedOut_ ? "the sound server did not answer" : failure("the sound server went away");
      ok = false;
      break;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_operation_unref(operation);
  return ok;
}

bool PulseSoundCapture::openStream(const std::string& source, std::string* error) {
  stream_ = pa_stream_new(context_, "desktop sound", &kSpec, nullptr);
  if (stream_ == nullptr) {
    *error = failure("cannot make a record stream");
    return false;
  }
  pa_stream_set_state_callback(stream_, onStreamState, this);
  pa_stream_set_read_callback(stream_, onReadable, this);
  pa_buffer_attr attr;
  // All bits set is the library's mark for a default in each field.
  std::memset(&attr, 0xff, sizeof attr);  // the server's choice, but for:
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUs, &kSpec));
  // Adjusting the latency lets the server tune the source to the fragment size asked for. The two
  // timing flags keep timing data fresh and interpolated, so that onReadable() can ask for the
  // latency without a round trip.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
    *error = failure(("cannot record " + source).c_str());
    return false;
  }
  for (;;) {
    pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(state)) {
      *error = failure(("cannot record " + source).c_str());
      return false;
    }
    if (timedOut_) {
      *error = "the sound server did not answer";
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
}

void PulseSoundCapture::onContextState(pa_context* context, void* self) {
  auto* me = static_cast<PulseSoundCapture*>(self);
  // During start() the waiting thread reads the state itself, so here it only needs the signal.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && !me->starting_) {
    me->lost(me->failure("the sound server went away"));
  }
  pa_threaded_mainloop_signal(me->loop_.load(), 0);
}

void PulseSoundCapture::onStreamState(pa_stream* stream, void* self) {
  auto* me = static_cast<PulseSoundCapture*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && !me->starting_) {
    me->lost(me->failure("the sound server ended the recording"));
  }
  pa_threaded_mainloop_signal(me->loop_.load(), 0);
}

void PulseSoundCapture::onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                  void* self) {
  auto* me = static_cast<PulseSoundCapture*>(self);
  me->timedOut_ = true;
  pa_threaded_mainloop_signal(me->loop_.load(), 0);
}

void PulseSoundCapture::onReadable(pa_stream* stream, size_t, void* self) {
  auto* me = static_cast<PulseSoundCapture*>(self);
  for (int i = 0; i < kMostBlocksPerCall; ++i) {
    const void* data = nullptr;
    size_t bytes = 0;
    // Zero bytes means the buffer is empty, and then there is nothing to drop either.
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // No data with a size is a hole in the recording: nothing to hand over.
    if (data != nullptr && !me->stopping_ && bytes >= kFrameBytes) {
      // Taken before the samples are handed over, so the time is that of reading, not of the sound
      // itself. The latency is kept apart in `latencyUs_` and not subtracted here.
      const uint64_t now = engineNowUs();
      pa_usec_t latency = 0;
      int negative = 0;
      if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
        me->latencyUs_ = negative != 0 ? 0 : latency;
      }
      // Bytes beyond the last whole frame are left out: 20 bytes give 2 frames and 4 unused bytes.
      const size_t frames = bytes / kFrameBytes;
      const auto* samples = static_cast<const float*>(data);
      // Reading floats from an address not aligned for them is undefined, so such a block is
      // copied first; others are passed on without a copy.
      if (reinterpret_cast<uintptr_t>(data) % alignof(float) != 0) {
        me->aligned_.resize(frames * 2);
        std::memcpy(me->aligned_.data(), data, frames * kFrameBytes);
        samples = me->aligned_.data();
      }
      // The pointer is good only during this call: the block is dropped right after, and
      // `aligned_` is reused.
      me->onSamples_(samples, frames, now);
    }
    // Holes and skipped blocks are dropped too; otherwise the next peek would return the same
    // block again.
    pa_stream_drop(stream);
  }
}

void PulseSoundCapture::lost(const std::string& why) {
  // A dying server can fail both the context and the stream; `told_` makes that a single report.
  if (told_ || stopping_) return;
  told_ = true;
  onStop_(why);
}

void PulseSoundCapture::tearDown() {
  pa_threaded_mainloop* loop = loop_.load();
  // No loop means nothing was started or all is already gone, so repeated stops are harmless.
  if (loop == nullptr) return;
  pa_threaded_mainloop_lock(loop);
  stopping_ = true;
  if (stream_ != nullptr) {
    // Callbacks are removed before disconnecting, so that the disconnect does not come back as a
    // state change. The stream goes before the context it was made on.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop);
  // Joins the loop's thread: no callback runs after this.
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  loop_ = nullptr;
}

// On the loop's own thread this must not take `mutex_`: another thread may hold it in tearDown()
// while waiting for this thread to end. The loop and stream then stay until a later start(), or a
// stop() from another thread, clears them.
void PulseSoundCapture::stop() {
  pa_threaded_mainloop* loop = loop_.load();
  if (loop != nullptr && pa_threaded_mainloop_in_thread(loop) != 0) {
    stopping_ = true;  // the loop cannot join itself; nothing more is handed over
    return;
  }
  std::lock_guard guard(mutex_);
  tearDown();
}

std::unique_ptr<SoundCapture> makeSoundCapture() { return std::make_unique<PulseSoundCapture>(); }

}  // namespace raze::platform::media
