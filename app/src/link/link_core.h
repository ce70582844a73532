#pragma once
// The application's hold on the engine: starts it, answers its questions for the host
// description, drains its events on the thread "link-events" and hands each to the main
// thread, and frees it at the end.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link_host.h"
#include "main_loop.h"
#include "proto/headset_hello.h"

namespace raze::app {

// The application's copy of one engine event.
struct LinkEventValue {
  int32_t kind = 0;
  int32_t stream = 0;
  int32_t a = 0;
  int32_t b = 0;
  uint32_t code = 0;
  std::array<uint8_t, 4> sid{};
  std::string text;
  std::optional<HeadsetHello> hello;  // a Connected event's record (the text), read

  static LinkEventValue from(const LinkEvent& record);
};

// The friends' picture, when friend sharing is on.
struct FriendsConfig {
  int64_t width = 0;
  int64_t height = 0;
  bool hevc = false;
};

class LinkCore {
 public:
  struct Paired {
    std::string key;
    std::string name;
    std::string date;
  };
  using HostInfo = std::function<std::string(const HeadsetHello& hello)>;
  using OnEvent = std::function<void(const LinkEventValue&)>;

  // Null when the engine cannot start, with `failure` set to why (a LINK_START_ value).
  // `hostInfo` is called on an engine thread; events reach `loop`'s thread one task each, in
  // the engine's order.
  static std::unique_ptr<LinkCore> start(uint16_t port, const std::filesystem::path& dataDir,
                                         HostInfo hostInfo, platform::MainLoop& loop,
                                         int32_t* failure = nullptr);
  ~LinkCore();
  LinkCore(const LinkCore&) = delete;
  LinkCore& operator=(const LinkCore&) = delete;

  void setOnEvent(OnEvent onEvent);
  // Ends the event thread and frees the engine; later calls do nothing.
  void stop();

  LinkHost* host() const { return host_; }
  std::vector<Paired> paired() const;
  void restartSession(const std::string& reason);
  // Ends the session and tells the headset, which then connects again.
  void endSession(const std::string& reason);
  void forget(const std::string& key);

  std::optional<FriendsConfig> friendsConfig;

 private:
  struct Relay;  // what posted events reach; gone once the core is

  LinkCore(platform::MainLoop& loop, HostInfo hostInfo);
  void pump();

  platform::MainLoop& loop_;
  std::unique_ptr<HostInfo> hostInfo_;  // the engine's callback context; outlives the engine
  std::shared_ptr<Relay> relay_;
  LinkHost* host_ = nullptr;
  std::atomic<bool> running_{true};
  std::thread events_;
};

// Copies a host description into the engine's buffer: at most cap − 1 bytes and a zero byte.
intptr_t copyHostInfo(const std::string& text, char* out, intptr_t cap);

}  // namespace raze::app
