#pragma once
// A short-lived, blocking connection to the sound server for a few commands. Each call waits
// for the server's answer, at most a few seconds; errors are values.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace raze::platform::media {

class PulseConnection {
 public:
  struct Stream {
    uint32_t index = 0;
    uint32_t device = 0;  // the sink (playing) or source (recording) it is on
  };
  struct Device {
    uint32_t index = 0;
    std::string name;
    std::string monitor;  // a sink's monitor source
  };
  struct Module {
    uint32_t index = 0;
    std::string name;
    std::string argument;
  };

  // None with `why` set when no server answers.
  static std::unique_ptr<PulseConnection> open(std::string* why);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  std::optional<std::string> defaultSink();
  std::optional<Device> sink(const std::string& name);
  std::optional<Device> source(const std::string& name);
  std::vector<Stream> playing();
  std::vector<Stream> recording();
  std::vector<Module> modules();
  std::optional<uint32_t> loadModule(const std::string& name, const std::string& argument);
  bool unloadModule(uint32_t index);
  bool setDefaultSink(const std::string& name);
  bool movePlaying(uint32_t stream, uint32_t sink);
  bool moveRecording(uint32_t stream, uint32_t source);

 private:
  PulseConnection() = default;
  // Runs the loop until `op` is done or the wait ends; false on timeout or a lost server.
  bool finish(pa_operation* op);

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace raze::platform::media
