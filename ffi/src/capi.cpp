// The C entry points of the engine's life, events, names and records; each body runs through
// `guarded` (guarded.h).

#include <cstddef>
#include <filesystem>

#include "c_text.h"
#include "guarded.h"
#include "handle.h"
#include "lib/records.h"
#include "session/log.h"

static_assert(sizeof(LinkEvent) == 1052);
static_assert(offsetof(LinkEvent, code) == 20 && offsetof(LinkEvent, pairing_id) == 24 &&
              offsetof(LinkEvent, text) == 28);
static_assert(sizeof(LinkRate) == 16);
static_assert(offsetof(LinkPlan, key) == 16);

using namespace raze;
using ffi::guarded;

extern "C" {

LinkHost* link_host_start(uint16_t port, const char* support_dir, link_ask_fn ask, void* ctx) {
  return guarded<LinkHost*>(nullptr, [&]() -> LinkHost* {
    const std::filesystem::path folder(ffi::from_c(support_dir));
    auto keys = Keypair::load_or_create(folder / "host.key");
    if (!keys) {
      log_line("cannot use " + (folder / "host.key").string() + ": " + keys.error().what);
      return nullptr;
    }
    AskFn ask_fn = [ask, ctx](const std::string& hello) { return ffi::ask_info(ask, ctx, hello); };
    auto bound = Host::bind(port, std::move(*keys), folder / "paired.txt", std::move(ask_fn));
    if (!bound) {
      log_line("cannot listen on port " + std::to_string(port) + ": " + bound.error().what);
      return nullptr;
    }
    auto* h = new LinkHost;
    h->host = std::move(bound->host);
    h->events = std::move(bound->events);
    return h;
  });
}

void link_host_free(LinkHost* h) {
  if (!h) return;
  guarded([&] { h->host->stop(); });
  delete h;
}

int32_t link_next_event(LinkHost* h, int32_t wait_ms, LinkEvent* ev) {
  if (!h || !ev) return -1;
  return guarded<int32_t>(-1, [&]() -> int32_t {
    const Micros deadline = now_us() + static_cast<Micros>(std::max(wait_ms, 0)) * kMillis;
    std::lock_guard lock(h->events_mutex);
    for (;;) {
      auto next = h->events->next(deadline);
      if (std::holds_alternative<EventReceiver::TimedOut>(next)) return 0;
      if (std::holds_alternative<EventReceiver::Closed>(next)) return -1;
      if (ffi::fill_record(std::move(std::get<HostEvent>(next)), *ev)) return 1;
    }
  });
}

uint64_t link_now_us(void) { return now_us(); }

void link_disconnect(LinkHost* h) {
  if (h) guarded([&] { h->host->disconnect(); });
}

void link_restart_session(LinkHost* h, const char* reason) {
  if (h) guarded([&] { h->host->restart_session(ffi::from_c(reason)); });
}

void link_set_name(LinkHost* h, const char* name) {
  if (h) guarded([&] { h->host->set_name(ffi::from_c(name)); });
}

int64_t link_kv_num(const char* record, const char* key, int64_t fallback) {
  return guarded<int64_t>(fallback,
                          [&] { return kv_num(ffi::from_c(record), ffi::from_c(key), fallback); });
}

void link_open_pairing(LinkHost* h, uint32_t seconds) {
  if (!h) return;
  guarded([&] {
    h->host->open_pairing(seconds ? std::optional<Micros>(Micros{seconds} * kSeconds)
                                  : std::nullopt);
  });
}

int32_t link_pairing_open(LinkHost* h) {
  if (!h) return 0;
  return guarded<int32_t>(0, [&] { return h->host->pairing_open() ? 1 : 0; });
}

void link_pair_answer(LinkHost* h, const uint8_t* pairing_id, int32_t accept) {
  if (!h || !pairing_id) return;
  guarded([&] { h->host->pair_answer(wire::u32(pairing_id), accept != 0); });
}

int32_t link_paired_count(LinkHost* h) {
  if (!h) return 0;
  return guarded<int32_t>(0, [&] { return static_cast<int32_t>(h->host->paired().size()); });
}

int32_t link_paired_get(LinkHost* h, int32_t index, char* key65, char* name128, char* date16) {
  if (!h) return 0;
  return guarded<int32_t>(0, [&]() -> int32_t {
    const auto list = h->host->paired();
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return 0;
    const auto& entry = list[static_cast<std::size_t>(index)];
    ffi::to_c(entry.key, key65, 65);
    ffi::to_c(entry.name, name128, 128);
    ffi::to_c(entry.date, date16, 16);
    return 1;
  });
}

void link_forget(LinkHost* h, const char* key) {
  if (h) guarded([&] { h->host->forget(ffi::from_c(key)); });
}

}  // extern "C"
