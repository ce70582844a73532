/*
 * Connects to a PipeWire node and runs the stream's events on a thread loop. Connecting builds
 * loop, context, core, registry and stream in that order, with the loop locked once it runs. The
 * format event then checks what was negotiated and answers with the buffer types and metadata
 * wanted, and each process event drains the queue and delivers the last picture in it. The
 * listeners share one State object, which owns the PipeWire objects and also cleans up after a
 * connection that failed halfway.
 */
#include "pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/param/param.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "pipewire_buffer_read.h"
#include "pipewire_video_params.h"

namespace raze::platform::wayland {

// The listeners hold a plain pointer to this object and hooks inside it, so it must stay at one
// address for as long as they are attached.
struct PipeWireStream::State {
  Callbacks callbacks;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  pw_registry* registry = nullptr;
  uint32_t node = 0;
  spa_hook coreListener{};
  spa_hook streamListener{};
  spa_hook registryListener{};
  raze_pw_format format{};
  bool streamed = false;
  std::atomic<bool> ended{false};
  // The DMA-BUFs mapped so far, each the user_data of its buffer until the buffer goes.
  std::vector<std::unique_ptr<DmaBufMapping>> mappings;

  // Several events can report the same loss, such as a removed node followed by a state change;
  // the exchange lets only the first reason through.
  void end(const std::string& reason) {
    if (!ended.exchange(true) && callbacks.ended) callbacks.ended(reason);
  }

  // The order matters: stopping the loop joins its thread, so no event runs there while the
  // objects go, and each object is destroyed before the one it was made from. The null checks
  // serve a connection that failed early. Destroying the stream may still remove buffers, which
  // needs the mappings; as a member they outlast this body.
  ~State() {
    if (loop != nullptr) pw_thread_loop_stop(loop);
    if (registry != nullptr) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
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

  // The producer's node went away (its process ended): the stream only pauses then.
  static void onGlobalRemove(void* data, uint32_t id) {
    auto* s = static_cast<State*>(data);
    if (id == s->node) s->end("the screen stream ended (the portal or the compositor stopped it)");
  }

  static void onStateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
    auto* s = static_cast<State*>(data);
    if (state == PW_STREAM_STATE_STREAMING) s->streamed = true;
    if (state == PW_STREAM_STATE_ERROR) {
      s->end(std::string("the screen stream failed: ") + (error != nullptr ? error : "?"));
    } else if (state == PW_STREAM_STATE_UNCONNECTED && s->streamed) {
      // A stream is also unconnected before it starts, so this state counts as an end only once
      // pictures have been streaming.
      s->end("the screen stream ended (the portal or the compositor stopped it)");
    }
  }

  // Runs when the format is settled, and again if it changes. A null param means the format was
  // cleared, and there is nothing to answer then.
  static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<State*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    if (raze_pw_parse_format(param, &s->format) == 0) {
      s->end("the screen stream's format is not 32-bit BGRx");
      return;
    }
    // The pixels are read by the CPU row after row through a plain mapping, which only a linear
    // layout allows.
    if (s->format.has_modifier && s->format.modifier != RAZE_DRM_FORMAT_MOD_LINEAR) {
      s->end("the screen stream's DMA-BUFs are not of linear layout");
      return;
    }
    uint8_t buffers[256];
    uint8_t meta[256];
    // The cursor's param stands second, so passing a count of 1 below leaves it out. The arrays
    // holding both must last until the update call returns.
    const spa_pod* params[2] = {
        raze_pw_buffers_param(buffers, sizeof buffers, s->format.has_modifier),
        raze_pw_cursor_meta_param(meta, sizeof meta)};
    pw_stream_update_params(s->stream, params, s->callbacks.cursor ? 2 : 1);
  }

  // Null means not mapped yet, which is what the delivery tests before it maps a DMA-BUF.
  static void onAddBuffer(void*, pw_buffer* buffer) { buffer->user_data = nullptr; }

  // Unmaps the buffer's memory by erasing its owner from the list. Shared memory buffers keep a
  // null user_data and have nothing to erase.
  static void onRemoveBuffer(void* data, pw_buffer* buffer) {
    auto* s = static_cast<State*>(data);
    if (buffer->user_data != nullptr) {
      std::erase_if(s->mappings, [buffer](const std::unique_ptr<DmaBufMapping>& m) {
        return m.get() == buffer->user_data;
      });
      buffer->user_data = nullptr;
    }
  }

  // Tells buffers with pixels from those that carry only metadata, so that a cursor move does not
  // push a waiting picture aside.
  static bool hasPicture(const pw_buffer* b) {
    const spa_buffer* buffer = b->buffer;
    return buffer->n_datas > 0 && buffer->datas[0].chunk != nullptr &&
           buffer->datas[0].chunk->size > 0 &&
           (buffer->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0;
  }

  // Hands `b`'s picture to `frame`; false when it has none that can be read.
  bool deliver(pw_buffer* b) {
    if (b->buffer->n_datas == 0 || format.width == 0 || format.height == 0) return false;
    const spa_data& d = b->buffer->datas[0];
    if (d.type == SPA_DATA_DmaBuf) {
      // Mapped at its first delivery and kept, since the same few buffers come round again and
      // mapping each time would be wasted work.
      if (b->user_data == nullptr) {
        auto mapping = DmaBufMapping::map(d);
        if (!mapping) return false;
        b->user_data = mapping.get();
        mappings.push_back(std::move(mapping));
      }
      const auto pixels = picturePixels(d, static_cast<DmaBufMapping*>(b->user_data)->data(),
                                        format.width, format.height);
      if (!pixels) return false;
      // Lives until the function returns, so the kernel's read bracket covers the whole callback
      // and closes after it.
      const DmaBufRead reading(static_cast<int>(d.fd));
      callbacks.frame(*pixels);
      return true;
    }
    // For these two types the data pointer is already mapped, by the map flag given when the
    // stream was connected.
    if (d.type != SPA_DATA_MemFd && d.type != SPA_DATA_MemPtr) return false;
    const auto pixels =
        picturePixels(d, static_cast<const uint8_t*>(d.data), format.width, format.height);
    if (!pixels) return false;
    callbacks.frame(*pixels);
    return true;
  }

  static void onProcess(void* data) {
    auto* s = static_cast<State*>(data);
    // Only the newest picture matters: older ones are returned unseen. The cursor's metadata
    // of each buffer is read, in order: a shape comes only once, with the buffer it changed in
    // (which may carry no picture at all).
    pw_buffer* newest = nullptr;
    // Takes at most 16 buffers in one call. If picture A, a cursor-only buffer B and picture C are
    // waiting, B goes back at once, A goes back when C is met, and C is delivered.
    for (int i = 0; i < 16; ++i) {
      pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
      if (b == nullptr) break;
      if (s->callbacks.cursor) {
        if (const auto update = readCursorMeta(*b->buffer)) {
          s->callbacks.cursor(*update, static_cast<int>(s->format.width),
                              static_cast<int>(s->format.height));
        }
      }
      if (!hasPicture(b)) {
        pw_stream_queue_buffer(s->stream, b);
        continue;
      }
      if (newest != nullptr) pw_stream_queue_buffer(s->stream, newest);
      newest = b;
    }
    if (newest == nullptr) return;
    s->deliver(newest);
    // Given back only after the callback has returned, as the producer may write into the buffer
    // again from here on; this holds for a failed delivery too.
    pw_stream_queue_buffer(s->stream, newest);
  }
};

namespace {

// PipeWire keeps a pointer to this table rather than a copy, so it and the two below live as long
// as the program. Events not named stay null and are skipped.
const pw_core_events kCoreEvents = []() noexcept {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.error = PipeWireStream::State::onCoreError;
  return e;
}();

const pw_registry_events kRegistryEvents = []() noexcept {
  pw_registry_events e{};
  e.version = PW_VERSION_REGISTRY_EVENTS;
  e.global_remove = PipeWireStream::State::onGlobalRemove;
  return e;
}();

const pw_stream_events kStreamEvents = []() noexcept {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = PipeWireStream::State::onStateChanged;
  e.param_changed = PipeWireStream::State::onParamChanged;
  e.add_buffer = PipeWireStream::State::onAddBuffer;
  e.remove_buffer = PipeWireStream::State::onRemoveBuffer;
  e.process = PipeWireStream::State::onProcess;
  return e;
}();

std::once_flag pipewireStarted;

}  // namespace

PipeWireStream::PipeWireStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here, where State is complete, because the unique_ptr must be able to delete it.
PipeWireStream::~PipeWireStream() = default;

// Each failure returns null and lets the State's destructor undo what was built so far.
std::unique_ptr<PipeWireStream> PipeWireStream::connect(int fd, uint32_t node, Callbacks callbacks,
                                                        std::string* error) {
  std::call_once(pipewireStarted, [] { pw_init(nullptr, nullptr); });
  auto s = std::make_unique<State>();
  s->callbacks = std::move(callbacks);
  s->node = node;
  s->loop = pw_thread_loop_new("raze-pipewire", nullptr);
  if (s->loop == nullptr) {
    // The descriptor is not PipeWire's yet, so it is closed here and in the next failure; once
    // passed to the connect call, PipeWire closes it, on error as well.
    if (fd >= 0) close(fd);
    *error = "PipeWire: no thread loop";
    return nullptr;
  }
  s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
  if (s->context == nullptr || pw_thread_loop_start(s->loop) < 0) {
    if (fd >= 0) close(fd);
    *error = "PipeWire: no context";
    return nullptr;
  }
  // The loop's thread is already running. Holding its lock keeps events from being handled until
  // the setup below is finished.
  pw_thread_loop_lock(s->loop);
  // The portal's connection (taken), or the session's own daemon.
  s->core = fd >= 0 ? pw_context_connect_fd(s->context, fd, nullptr, 0)
                    : pw_context_connect(s->context, nullptr, 0);
  bool ok = s->core != nullptr;
  if (!ok) {
    *error = fd >= 0 ? "PipeWire: the portal's connection does not answer"
                     : "PipeWire: the session's daemon does not answer";
  } else {
// PipeWire's listener macros cast in C's way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    pw_core_add_listener(s->core, &s->coreListener, &kCoreEvents, s.get());
    s->registry = pw_core_get_registry(s->core, PW_VERSION_REGISTRY, 0);
    // The registry only serves to notice that the node was removed; without it the stream is still
    // set up.
    if (s->registry != nullptr) {
      pw_registry_add_listener(s->registry, &s->registryListener, &kRegistryEvents, s.get());
    }
#pragma GCC diagnostic pop
    s->stream = pw_stream_new(s->core, "mirethal-raze screen",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    ok = s->stream != nullptr;
    if (!ok) *error = "PipeWire: no stream";
  }
  if (ok) {
    // Attached before connecting, so the first state and format events are not missed.
    pw_stream_add_listener(s->stream, &s->streamListener, &kStreamEvents, s.get());
    uint8_t buffer[2048];
    const spa_pod* params[2] = {};
    const uint32_t count = raze_pw_format_params(buffer, sizeof buffer, params, 2);
    // Shared memory is mapped by PipeWire; DMA-BUFs are mapped here, when read.
    const int result =
        count == 0 ? -ENOSPC
                   : pw_stream_connect(s->stream, PW_DIRECTION_INPUT, node,
                                       static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                    PW_STREAM_FLAG_MAP_BUFFERS),
                                       params, count);
    ok = result >= 0;
    if (!ok) *error = std::string("PipeWire: the stream does not connect: ") + spa_strerror(result);
  }
  // Must come before the return on failure: the destructor stops the loop, which waits for its
  // thread, and that thread could not finish while the lock is held here.
  pw_thread_loop_unlock(s->loop);
  if (!ok) return nullptr;
  // Moving the pointer leaves the State itself in place, so the listeners' pointers stay valid.
  return std::unique_ptr<PipeWireStream>(new PipeWireStream(std::move(s)));
}

}  // namespace raze::platform::wayland
