/*
 * Starts the engine, pulls its events on one thread and carries each to the main loop as a value
 * that owns its data. The pump copies a record and posts a task holding only a weak reference to
 * the relay; the task calls the handler if the relay still exists. Stopping has a fixed order:
 * clear the flag, join the thread, drop the relay, free the engine, because the pump uses the
 * engine handle until it ends. Session and pairing calls check that handle, so they do nothing
 * afterwards.
 */
#include "link/link_core.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <future>

#include "log/log.h"

namespace raze::app {

// Kept apart from the core so that a task still queued when the core is gone finds an expired
// reference, not freed memory.
struct LinkCore::Relay {
  OnEvent onEvent;
};

namespace {

constexpr int32_t kEventWaitMs = 500;
// The pump's wait per call lets it end well within this.
constexpr auto kStopWait = std::chrono::milliseconds(1500);

intptr_t askHostInfo(void* ctx, const char* hello, char* out, intptr_t cap) {
  const auto& hostInfo = *static_cast<const LinkCore::HostInfo*>(ctx);
  return copyHostInfo(hostInfo(HeadsetHello::read(hello ? hello : "")), out, cap);
}

}  // namespace

LinkEventValue LinkEventValue::from(const LinkEvent& record) {
  LinkEventValue e;
  e.kind = record.kind;
  e.stream = record.stream;
  e.a = record.a;
  e.b = record.b;
  e.code = record.code;
  std::memcpy(e.sid.data(), record.pairing_id, e.sid.size());
  // The length is bounded by the field, so a text that fills it without a zero byte is not read
  // past its end.
  e.text.assign(record.text, strnlen(record.text, sizeof record.text));
  if (e.kind == LINK_EVENT_CONNECTED) e.hello = HeadsetHello::read(e.text);
  return e;
}

intptr_t copyHostInfo(const std::string& text, char* out, intptr_t cap) {
  if (!out || cap <= 0) return 0;
  // One byte is kept for the zero: with cap 8 and a text of 10 bytes, 7 are copied, out[7] ends
  // them and 7 is returned.
  const auto n = std::min<intptr_t>(cap - 1, static_cast<intptr_t>(text.size()));
  std::memcpy(out, text.data(), static_cast<size_t>(n));
  out[n] = '\0';
  return n;
}

LinkCore::LinkCore(platform::MainLoop& loop, HostInfo hostInfo)
    : loop_(loop),
      hostInfo_(std::make_unique<HostInfo>(std::move(hostInfo))),
      relay_(std::make_shared<Relay>()) {}

std::unique_ptr<LinkCore> LinkCore::start(uint16_t port, const std::filesystem::path& dataDir,
                                          HostInfo hostInfo, platform::MainLoop& loop,
                                          int32_t* failure) {
  std::error_code ignored;  // the engine reports what it cannot write there
  std::filesystem::create_directories(dataDir, ignored);
  std::unique_ptr<LinkCore> core(new LinkCore(loop, std::move(hostInfo)));
  core->host_ = link_host_start(port, dataDir.c_str(), askHostInfo, core->hostInfo_.get());
  if (!core->host_) {
    if (failure) *failure = link_start_failure();
    return nullptr;
  }
  // The thread starts only once host_ is set, because the pump reads it without a lock.
  core->events_ = std::thread([c = core.get()] { c->pump(); });
  return core;
}

LinkCore::~LinkCore() { stop(); }

void LinkCore::setOnEvent(OnEvent onEvent) { relay_->onEvent = std::move(onEvent); }

void LinkCore::pump() {
  pthread_setname_np(pthread_self(), "link-events");
  std::weak_ptr<Relay> relay = relay_;
  while (running_.load()) {
    LinkEvent record{};
    const int32_t r = link_next_event(host_, kEventWaitMs, &record);
    // A negative result ends the pump for good; anything else but 1 goes round again, which is
    // where a cleared running_ is noticed.
    if (r < 0) break;
    if (r == 1) {
      loop_.post([relay, e = LinkEventValue::from(record)] {
        if (auto alive = relay.lock(); alive && alive->onEvent) alive->onEvent(e);
      });
    }
  }
}

void LinkCore::stop() {
  // The exchange lets one caller through, so the destructor's call after an explicit stop returns
  // here.
  if (!running_.exchange(false)) return;
  if (events_.joinable()) {
    // The engine may be freed only once the pump has left link_next_event, so the thread is
    // always joined; the bound is logged when it is not kept.
    auto ended = std::async(std::launch::async, [this] { events_.join(); });
    // A join has no timeout of its own, so it runs in a helper task whose future can be waited on
    // with a limit.
    if (ended.wait_for(kStopWait) != std::future_status::ready) {
      logLine("events: the event thread is slow to end");
    }
    ended.wait();
  }
  relay_.reset();
  if (host_) {
    link_host_free(host_);
    host_ = nullptr;
  }
}

std::vector<LinkCore::Paired> LinkCore::paired() const {
  std::vector<Paired> list;
  if (!host_) return list;
  const int32_t n = link_paired_count(host_);
  for (int32_t i = 0; i < n; ++i) {
    char key[65] = {}, name[128] = {}, date[16] = {};
    // An entry that cannot be read is left out, so the list may be shorter than the count.
    if (link_paired_get(host_, i, key, name, date) == 0) continue;
    list.push_back({key, name, date});
  }
  return list;
}

void LinkCore::restartSession(const std::string& reason) {
  if (host_) link_restart_session(host_, reason.c_str());
}

void LinkCore::endSession(const std::string& reason) {
  if (host_) link_end_session(host_, reason.c_str());
}

void LinkCore::forget(const std::string& key) {
  if (host_) link_forget(host_, key.c_str());
}

}  // namespace raze::app
