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

namespace {

thread_local int32_t last_start_failure = LINK_START_OK;

int32_t failure_of_bind(const Error& error) {
  return error.code == EADDRINUSE || error.code == EACCES ? LINK_START_PORT_TAKEN
                                                          : LINK_START_NETWORK;
}

}  // namespace

LinkHost* link_host_start(uint16_t port, const char* support_dir, link_ask_fn ask, void* ctx) {
  last_start_failure = LINK_START_NETWORK;  // what a throw inside would leave
  return guarded<LinkHost*>(nullptr, [&]() -> LinkHost* {
    const std::filesystem::path folder(ffi::from_c(support_dir));
    KeyFileReport report;
    auto keys = Keypair::load_or_create(folder / "host.key", &report);
    if (!keys) {
      log_line("cannot use " + (folder / "host.key").string() + ": " + keys.error().what);
      last_start_failure =
          report.unreadable ? LINK_START_KEY_UNREADABLE : LINK_START_FOLDER_UNWRITABLE;
      return nullptr;
    }
    if (report.kept_as) {
      log_line("host key " + (folder / "host.key").string() + " was damaged (" + report.damage +
               "): kept as " + report.kept_as->string() +
               "; a new identity was made, paired headsets must pair again");
    }
    AskFn ask_fn = [ask, ctx](const std::string& hello) { return ffi::ask_info(ask, ctx, hello); };
    auto bound = Host::bind(port, std::move(*keys), folder / "paired.txt", std::move(ask_fn));
    if (!bound) {
      log_line("cannot listen on port " + std::to_string(port) + ": " + bound.error().what);
      last_start_failure = failure_of_bind(bound.error());
      return nullptr;
    }
    auto* h = new LinkHost;
    h->host = std::move(bound->host);
    h->events = std::move(bound->events);
    if (report.kept_as) h->damaged_key = report.kept_as->string();
    last_start_failure = LINK_START_OK;
    return h;
  });
}

int32_t link_start_failure(void) { return last_start_failure; }

int32_t link_key_replaced(LinkHost* h, char* kept_as, int32_t cap) {
  if (!h) return 0;
  return guarded<int32_t>(0, [&]() -> int32_t {
    if (h->damaged_key.empty()) return 0;
    if (kept_as && cap > 0) ffi::to_c(h->damaged_key, kept_as, static_cast<std::size_t>(cap));
    return 1;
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

void link_end_session(LinkHost* h, const char* reason) {
  if (h) guarded([&] { h->host->end_session(ffi::from_c(reason)); });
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

int32_t link_pair_answer(LinkHost* h, const uint8_t* pairing_id, int32_t accept) {
  if (!h || !pairing_id) return 0;
  return guarded<int32_t>(0, [&]() -> int32_t {
    switch (h->host->pair_answer(wire::u32(pairing_id), accept != 0)) {
      case Host::PairAnswer::paired:
        return 1;
      case Host::PairAnswer::unstored:
        return -1;
      case Host::PairAnswer::refused:
        break;
    }
    return 0;
  });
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
