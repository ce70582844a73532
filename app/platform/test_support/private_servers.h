#pragma once
// Servers of a test's own, to end them under a capture: an Xvfb and a PulseAudio with a null
// sink. Each is started here, found by its PID and ended by it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace raze::platform::test_support {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { end(); }

  // Starts `argv` with the file descriptor `keep` open as `keepAs` in the child (when >= 0),
  // its output and errors dropped.
  bool spawn(std::vector<std::string> argv, int keep = -1, int keepAs = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keep >= 0) posix_spawn_file_actions_adddup2(&actions, keep, keepAs);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int status = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) pid_ = -1;
    return pid_ > 0;
  }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// An Xvfb on a free display, "" from display() when it did not start.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::string& size = "800x600x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    const bool started = server_.spawn(
        {"Xvfb", "-displayfd", "9", "-screen", "0", size, "-nolisten", "tcp", "-noreset"}, fds[1],
        9);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Xvfb writes its display number and a newline once it is ready.
    while (started && poll(&p, 1, 5000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& display() const { return display_; }
  void end() { server_.end(); }

 private:
  ChildProcess server_;
  std::string display_;
};

// A PulseAudio whose default sink is a null sink, its socket in `runtimeDir`; server() is the
// address for PULSE_SERVER, "" when it did not start.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const std::filesystem::path& runtimeDir) {
    const std::filesystem::path script = runtimeDir / "raze.pa";
    std::ofstream(script) << "load-module module-native-protocol-unix socket="
                          << (runtimeDir / "native").string() << "\n"
                          << "load-module module-null-sink sink_name=raze_test\n"
                          << "set-default-sink raze_test\n";
    if (!server_.spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                        "--use-pid-file=no", "-F", script.string()})) {
      return;
    }
    const std::filesystem::path socket = runtimeDir / "native";
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (std::filesystem::exists(socket)) server_address_ = "unix:" + socket.string();
  }
  const std::string& server() const { return server_address_; }
  void end() { server_.end(); }

 private:
  ChildProcess server_;
  std::string server_address_;
};

}  // namespace raze::platform::test_support
