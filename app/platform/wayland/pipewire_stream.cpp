/*
 * Receives a screen stream from a PipeWire node over a connection the caller already has.
 * connect() builds the loop, context, core and stream in that order, and from then on PipeWire
 * calls the static handlers on the loop's own thread. The agreed format sets the width and height,
 * which onProcess needs before it can pass the pixels of the newest buffer to callbacks.frame. Any
 * loss of the stream goes through State::end, which reports one reason only. Destroying the object
 * stops the thread before anything else is freed.
 */
#include "pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/param/param.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "pipewire_video_params.h"

namespace raze::platform::wayland {

struct PipeWireStream::State {
  Callbacks callbacks;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook coreListener{};
  spa_hook streamListener{};
  uint32_t width = 0, height = 0;
  // Tells a stream that ended from one that has not begun, since both are in the unconnected
  // state.
  bool streamed = false;
  std::atomic<bool> ended{false};

  // One failure can arrive both as a core error and as a state change; the exchange lets the first
  // reason win. The callback runs on the loop thread, so it must not destroy the stream there: the
  // destructor waits for that very thread.
  void end(const std::string& reason) {
    if (!ended.exchange(true) && callbacks.ended) callbacks.ended(reason);
  }

  // The thread stops first, so no handler runs on it while its objects go. The rest is undone in
  // reverse order of creation. The null checks matter because connect() drops a half-built State
  // when a step fails.
  ~State() {
    if (loop != nullptr) pw_thread_loop_stop(loop);
    if (stream != nullptr) pw_stream_destroy(stream);
    if (core != nullptr) pw_core_disconnect(core);
    if (context != nullptr) pw_context_destroy(context);
    if (loop != nullptr) pw_thread_loop_destroy(loop);
  }

  static void onCoreError(void* data, uint32_t id, int, int, const char* message) {
    // Errors about objects other than the core itself concern one request, not the link.
    if (id != PW_ID_CORE) return;
    static_cast<State*>(data)->end(std::string("the screen stream's PipeWire connection failed: ") +
                                   message);
  }

  static void onStateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
    auto* s = static_cast<State*>(data);
    if (state == PW_STREAM_STATE_STREAMING) s->streamed = true;
    if (state == PW_STREAM_STATE_ERROR) {
      s->end(std::string("the screen stream failed: ") + (error != nullptr ? error : "?"));
    } else if (state == PW_STREAM_STATE_UNCONNECTED && s->streamed) {
      s->end("the screen stream ended (the portal or the compositor stopped it)");
    }
  }

  static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<State*>(data);
    // A null param means the format was cleared, which leaves nothing to parse.
    if (param == nullptr || id != SPA_PARAM_Format) return;
    if (raze_pw_parse_format(param, &s->width, &s->height) == 0) {
      s->end("the screen stream's format is not 32-bit BGRx");
      return;
    }
    uint8_t buffer[256];
    const spa_pod* params[1] = {raze_pw_buffers_param(buffer, sizeof buffer)};
    pw_stream_update_params(s->stream, params, 1);
  }

  static void onProcess(void* data) {
    auto* s = static_cast<State*>(data);
    // Only the newest buffer matters: older ones are returned unseen.
    pw_buffer* newest = nullptr;
    for (int i = 0; i < 16; ++i) {
      pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
      if (b == nullptr) break;
      // A newer buffer has turned up, so the one held goes back to PipeWire. With A, B and C
      // waiting, A and B are returned and C is kept.
      if (newest != nullptr) pw_stream_queue_buffer(s->stream, newest);
      newest = b;
    }
    if (newest == nullptr) return;
    const spa_buffer* buffer = newest->buffer;
    if (buffer->n_datas > 0 && buffer->datas[0].data != nullptr &&
        buffer->datas[0].chunk->size > 0 && s->width > 0 && s->height > 0) {
      const spa_data& d = buffer->datas[0];
      // Without a stride from the producer the rows are taken as packed, four bytes a pixel: width
      // 1920 gives 7680.
      const int stride = d.chunk->stride > 0 ? d.chunk->stride : static_cast<int>(s->width) * 4;
      if (static_cast<uint64_t>(stride) * s->height <= d.maxsize) {
        const PixelsIn pixels{static_cast<const uint8_t*>(d.data) + d.chunk->offset,
                              static_cast<int>(s->width), static_cast<int>(s->height), stride};
        // The pixels lie in the mapped buffer, which is returned right after this call, so the
        // callback must copy what it wants to keep.
        s->callbacks.frame(pixels);
      }
    }
    // Reached for unusable buffers too; a buffer not queued again would be lost to the stream.
    pw_stream_queue_buffer(s->stream, newest);
  }
};

namespace {

// Fields left zero mean that the event is not listened to.
const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.error = PipeWireStream::State::onCoreError;
  return e;
}();

const pw_stream_events kStreamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = PipeWireStream::State::onStateChanged;
  e.param_changed = PipeWireStream::State::onParamChanged;
  e.process = PipeWireStream::State::onProcess;
  return e;
}();

std::once_flag pipewireStarted;

}  // namespace

PipeWireStream::PipeWireStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here because State is a complete type only in this file, and unique_ptr needs that to
// delete it.
PipeWireStream::~PipeWireStream() = default;

// Takes over `fd` whatever the outcome. `error` must not be null, as failures write to it
// unchecked.
std::unique_ptr<PipeWireStream> PipeWireStream::connect(int fd, uint32_t node, Callbacks callbacks,
                                                        std::string* error) {
  std::call_once(pipewireStarted, [] { pw_init(nullptr, nullptr); });
  auto s = std::make_unique<State>();
  s->callbacks = std::move(callbacks);
  s->loop = pw_thread_loop_new("raze-pipewire", nullptr);
  if (s->loop == nullptr) {
    close(fd);
    *error = "PipeWire: no thread loop";
    return nullptr;
  }
  s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
  if (s->context == nullptr || pw_thread_loop_start(s->loop) < 0) {
    // PipeWire has not been given the descriptor yet, so it is closed by hand here and above.
    // After pw_context_connect_fd that is no longer this code's task.
    close(fd);
    *error = "PipeWire: no context";
    return nullptr;
  }
  // The loop thread is already running, so the core and stream may be touched from this thread
  // only under its lock.
  pw_thread_loop_lock(s->loop);
  s->core = pw_context_connect_fd(s->context, fd, nullptr, 0);  // takes the fd
  bool ok = s->core != nullptr;
  if (!ok) {
    *error = "PipeWire: the portal's connection does not answer";
  } else {
// PipeWire's listener macros cast in C's way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    pw_core_add_listener(s->core, &s->coreListener, &kCoreEvents, s.get());
#pragma GCC diagnostic pop
    s->stream = pw_stream_new(s->core, "mirethal-raze screen",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    ok = s->stream != nullptr;
    if (!ok) *error = "PipeWire: no stream";
  }
  if (ok) {
    // Added before connecting, so that no early state or format change is missed.
    pw_stream_add_listener(s->stream, &s->streamListener, &kStreamEvents, s.get());
    uint8_t buffer[1024];
    const spa_pod* params[1] = {raze_pw_format_param(buffer, sizeof buffer)};
    const int result = pw_stream_connect(
        s->stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, 1);
    ok = result >= 0;
    if (!ok) *error = std::string("PipeWire: the stream does not connect: ") + spa_strerror(result);
  }
  pw_thread_loop_unlock(s->loop);
  // Must come after the unlock: dropping the State stops the loop, and that waits for a thread
  // which may need the lock.
  if (!ok) return nullptr;
  // Moving the unique_ptr leaves the State at its address, so the pointer given to both listeners
  // stays valid.
  return std::unique_ptr<PipeWireStream>(new PipeWireStream(std::move(s)));
}

}  // namespace raze::platform::wayland
