/*
 * Talks to the sound server from the calling thread alone: open() runs a PulseAudio main loop
 * until its context is ready, and the other calls then start one operation each and hand it to
 * finish(), which turns the same loop until the answer is in. Server callbacks run only inside
 * those turns and write through a pointer to a local of the waiting method. Results are therefore
 * complete once finish() returns true, and no locking is needed within a call.
 */
#include "pulse_connection.h"

#include <chrono>

namespace raze::platform::media {
namespace {

constexpr auto kWait = std::chrono::seconds(3);

struct SuccessResult {
  bool done = false;
  bool ok = false;
};

// Shared by the commands that answer only yes or no. The server's refusal arrives here as zero, so
// an answered command can still have failed.
void onSuccess(pa_context*, int success, void* data) {
  auto* r = static_cast<SuccessResult*>(data);
  r->done = true;
  r->ok = success != 0;
}

}  // namespace

// Each early return destroys `c`, and the destructor frees whatever had been made by then, so no
// path here cleans up by hand.
std::unique_ptr<PulseConnection> PulseConnection::open(std::string* why) {
  std::unique_ptr<PulseConnection> c(new PulseConnection());
  c->loop_ = pa_mainloop_new();
  if (!c->loop_) {
    if (why) *why = "no sound server loop";
    return nullptr;
  }
  c->context_ = pa_context_new(pa_mainloop_get_api(c->loop_), "Mirethal Raze");
  if (!c->context_ ||
      pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (why) *why = "no sound server";
    return nullptr;
  }
  // The deadline is looked at once a turn, and a turn sleeps for 10 ms at most, so a silent server
  // is given up soon after the 3 seconds end.
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < until) {
    const auto state = pa_context_get_state(c->context_);
    if (state == PA_CONTEXT_READY) return c;
    // A failed or terminated context never becomes ready again, so there is no point in waiting
    // out the deadline.
    if (!PA_CONTEXT_IS_GOOD(state)) break;
    pa_mainloop_prepare(c->loop_, 10000);  // 10 ms at most per wait
    pa_mainloop_poll(c->loop_);
    pa_mainloop_dispatch(c->loop_);
  }
  if (why) *why = std::string("no sound server: ") + pa_strerror(pa_context_errno(c->context_));
  return nullptr;
}

PulseConnection::~PulseConnection() {
  // The context works through the loop's API, so it has to go before the loop. Either may be null
  // when open() gave up early.
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_mainloop_free(loop_);
}

// Takes over the reference to `op` and releases it on every path, so callers pass the library's
// result straight in. A null `op` means the request could not even be sent.
bool PulseConnection::finish(pa_operation* op) {
  if (!op) return false;
  const auto until = std::chrono::steady_clock::now() + kWait;
  bool done = false;
  while (std::chrono::steady_clock::now() < until) {
    if (pa_operation_get_state(op) != PA_OPERATION_RUNNING) {
      // An operation also stops running when it is cancelled, as on a lost connection; only DONE
      // counts as answered.
      done = pa_operation_get_state(op) == PA_OPERATION_DONE;
      break;
    }
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) break;
    pa_mainloop_prepare(loop_, 10000);
    pa_mainloop_poll(loop_);
    pa_mainloop_dispatch(loop_);
  }
  // The callback still holds the address of a local in the calling method. Without the cancel, a
  // late answer handled by a later turn of the loop would write to a variable that is gone.
  if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
  pa_operation_unref(op);
  return done;
}

std::optional<std::string> PulseConnection::defaultSink() {
  std::optional<std::string> name;
  auto cb = [](pa_context*, const pa_server_info* info, void* data) {
    if (info && info->default_sink_name) {
      *static_cast<std::optional<std::string>*>(data) = info->default_sink_name;
    }
  };
  if (!finish(pa_context_get_server_info(context_, cb, &name))) return std::nullopt;
  return name;
}

std::optional<PulseConnection::Device> PulseConnection::sink(const std::string& name) {
  std::optional<Device> found;
  // Info queries call back once for each item and once more with `eol` set and no item; it is
  // negative on an error, such as an unknown name. Those calls leave `found` empty, so an unknown
  // name gives none.
  auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
    if (eol || !info) return;
    *static_cast<std::optional<Device>*>(data) =
        Device{info->index, info->name ? info->name : "",
               info->monitor_source_name ? info->monitor_source_name : ""};
  };
  if (!finish(pa_context_get_sink_info_by_name(context_, name.c_str(), cb, &found))) {
    return std::nullopt;
  }
  return found;
}

std::optional<PulseConnection::Device> PulseConnection::source(const std::string& name) {
  std::optional<Device> found;
  auto cb = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol || !info) return;
    *static_cast<std::optional<Device>*>(data) =
        Device{info->index, info->name ? info->name : "", {}};
  };
  if (!finish(pa_context_get_source_info_by_name(context_, name.c_str(), cb, &found))) {
    return std::nullopt;
  }
  return found;
}

std::vector<PulseConnection::Stream> PulseConnection::playing() {
  std::vector<Stream> list;
  auto cb = [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    if (eol || !info) return;
    static_cast<std::vector<Stream>*>(data)->push_back({info->index, info->sink});
  };
  // The result of the wait is not passed on: after a timeout the list holds what had arrived, so
  // an empty list can mean either no streams or no answer.
  finish(pa_context_get_sink_input_info_list(context_, cb, &list));
  return list;
}

std::vector<PulseConnection::Stream> PulseConnection::recording() {
  std::vector<Stream> list;
  auto cb = [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
    if (eol || !info) return;
    static_cast<std::vector<Stream>*>(data)->push_back({info->index, info->source});
  };
  finish(pa_context_get_source_output_info_list(context_, cb, &list));
  return list;
}

std::vector<PulseConnection::Module> PulseConnection::modules() {
  std::vector<Module> list;
  auto cb = [](pa_context*, const pa_module_info* info, int eol, void* data) {
    if (eol || !info) return;
    static_cast<std::vector<Module>*>(data)->push_back(
        {info->index, info->name ? info->name : "", info->argument ? info->argument : ""});
  };
  finish(pa_context_get_module_info_list(context_, cb, &list));
  return list;
}

std::optional<uint32_t> PulseConnection::loadModule(const std::string& name,
                                                    const std::string& argument) {
  std::optional<uint32_t> index;
  auto cb = [](pa_context*, uint32_t idx, void* data) {
    // A module that fails to load is still an answer, carrying the invalid index; `index` then
    // stays empty although finish() returns true.
    if (idx != PA_INVALID_INDEX) *static_cast<std::optional<uint32_t>*>(data) = idx;
  };
  if (!finish(pa_context_load_module(context_, name.c_str(), argument.c_str(), cb, &index))) {
    return std::nullopt;
  }
  return index;
}

bool PulseConnection::unloadModule(uint32_t index) {
  SuccessResult r;
  // finish() must come first: it fills `r`, and `r.ok` means something only once the answer has
  // arrived.
  return finish(pa_context_unload_module(context_, index, onSuccess, &r)) && r.ok;
}

bool PulseConnection::setDefaultSink(const std::string& name) {
  SuccessResult r;
  return finish(pa_context_set_default_sink(context_, name.c_str(), onSuccess, &r)) && r.ok;
}

bool PulseConnection::movePlaying(uint32_t stream, uint32_t sinkIndex) {
  SuccessResult r;
  return finish(pa_context_move_sink_input_by_index(context_, stream, sinkIndex, onSuccess, &r)) &&
         r.ok;
}

bool PulseConnection::moveRecording(uint32_t stream, uint32_t sourceIndex) {
  SuccessResult r;
  return finish(pa_context_move_source_output_by_index(context_, stream, sourceIndex, onSuccess,
                                                       &r)) &&
         r.ok;
}

}  // namespace raze::platform::media
