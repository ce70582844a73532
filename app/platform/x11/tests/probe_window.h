/*
 * Starts the probe program with its standard input and output on two pipes, then exchanges single
 * lines with it. A command is written to one pipe, and its answer is read from the other through a
 * buffer that splits the stream into lines. Pointer events arrive on that same stream at any
 * moment, so the code that waits for a reply sets them aside in a shared list, which the event
 * calls read later. Replies carry no mark of the command they answer, so commands go one at a
 * time, and ready() comes first to take the probe's opening line.
 */
#pragma once
// The input tests' GTK window (input_probe.cpp), run as a child process and talked to over its
// standard input and output. The window's pointer events come back as "event ..." lines.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef RAZE_INPUT_PROBE
#error "RAZE_INPUT_PROBE names the probe program"
#endif

extern char** environ;

namespace raze::platform::x11 {

// What the window's text field holds after `text` was typed.
inline std::string toUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    const auto v = static_cast<uint32_t>(c);
    if (v < 0x80) {
      out += static_cast<char>(v);
    } else if (v < 0x800) {
      out += static_cast<char>(0xc0 | (v >> 6));
      out += static_cast<char>(0x80 | (v & 0x3f));
    } else if (v < 0x10000) {
      out += static_cast<char>(0xe0 | (v >> 12));
      out += static_cast<char>(0x80 | ((v >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (v & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (v >> 18));
      out += static_cast<char>(0x80 | ((v >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((v >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (v & 0x3f));
    }
  }
  return out;
}

class ProbeWindow {
 public:
  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
  };

  // `accessible`: with GTK's accessibility bridge on; off otherwise, as it is not needed.
  ProbeWindow(int x, int y, int width, int height, bool accessible = false) {
    ::signal(SIGPIPE, SIG_IGN);  // a probe that died is reported by its missing replies
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child keeps only its descriptors 0 and 1. If it also held in[1], the write end of its
    // own input, it would never see end of file when this side closes.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      // An inherited NO_AT_BRIDGE is dropped in both cases, so `accessible` alone decides whether
      // the child sees it.
      if (std::string(*e).rfind("NO_AT_BRIDGE=", 0) != 0) env.emplace_back(*e);
    }
    if (!accessible) env.emplace_back("NO_AT_BRIDGE=1");
    std::vector<std::string> args{RAZE_INPUT_PROBE, std::to_string(x), std::to_string(y),
                                  std::to_string(width), std::to_string(height)};
    if (posix_spawn(&pid_, RAZE_INPUT_PROBE, &actions, nullptr, pointers(args).data(),
                    pointers(env).data()) != 0) {
      pid_ = -1;
    }
    // The child's pipe ends are closed on this side as well: once the probe exits, reads then
    // report end of file at once instead of waiting out their time. A failed spawn looks the same
    // to the callers.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }

  ~ProbeWindow() {
    if (in_ >= 0) {
      send("quit");
      ::close(in_);
    }
    if (pid_ > 0) {
      // Polls up to 50 times, 20 ms apart, so a probe that obeys "quit" has about a second to go
      // by itself before it is killed.
      for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (::kill(pid_, 0) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
  }
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;

  // True once the window is on screen.
  bool ready(double seconds = 10) {
    // Takes the "ready" line off the stream. Without this call the first ask() would get that line
    // as its answer.
    const auto line = reply(seconds);
    return line && *line == "ready";
  }

  // The first line after `command` that is not an event.
  std::optional<std::string> ask(const std::string& command, double seconds = 5) {
    send(command);
    return reply(seconds);
  }

  std::optional<Box> where(const std::string& name) {
    const auto line = ask("where " + name);
    if (!line || line->rfind("where ", 0) != 0) return std::nullopt;
    // Skips the six characters of "where "; the position that follows is in root coordinates, the
    // size in pixels.
    std::istringstream in(line->substr(6));
    Box b;
    in >> b.x >> b.y >> b.width >> b.height;
    return b;
  }

  std::optional<std::string> text(const std::string& name) {
    const auto line = ask("text " + name);
    if (!line || line->rfind("text", 0) != 0) return std::nullopt;
    // An empty field answers "text " with nothing after it, five characters, which gives an empty
    // string and not nullopt. The text stays as the probe escaped it, so a line break reads as a
    // backslash and an n.
    return line->size() > 5 ? line->substr(5) : std::string();
  }

  // Asks for the text of `name` until it is `expected` or `seconds` pass; the last text read.
  std::string waitForText(const std::string& name, const std::string& expected,
                          double seconds = 10) {
    std::string last;
    const auto end = clock::now() + std::chrono::duration<double>(seconds);
    while (clock::now() < end) {
      last = text(name).value_or("");
      if (last == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return last;
  }

  // Reads events until `count` have come or `seconds` pass; all read so far.
  const std::vector<std::string>& waitForEvents(size_t count, double seconds = 5) {
    const auto end = clock::now() + std::chrono::duration<double>(seconds);
    while (events_.size() < count && clock::now() < end) {
      // Lines that are not events are dropped here, so no reply may be outstanding. `count`
      // includes events kept since the last forgetEvents(), also those that reply() put aside.
      if (auto line = readLine(0.05); line && line->rfind("event ", 0) == 0) {
        events_.push_back(line->substr(6));
      }
    }
    return events_;
  }
  void forgetEvents() { events_.clear(); }

 private:
  using clock = std::chrono::steady_clock;

  static std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    // argv and environ lists end with a null pointer. The pointers refer into `strings`, which
    // must outlive their use.
    p.push_back(nullptr);
    return p;
  }

  void send(const std::string& command) {
    const std::string line = command + "\n";
    // With SIGPIPE ignored, writing to a dead probe just fails, and the lost reply tells the
    // caller.
    if (in_ >= 0) (void)!::write(in_, line.data(), line.size());
  }

  std::optional<std::string> reply(double seconds) {
    const auto end = clock::now() + std::chrono::duration<double>(seconds);
    while (clock::now() < end) {
      // Each pass gets only the time still left, so a stream of events cannot stretch the wait
      // beyond `seconds`.
      auto line = readLine(std::chrono::duration<double>(end - clock::now()).count());
      if (!line) break;
      if (line->rfind("event ", 0) == 0) {
        events_.push_back(line->substr(6));
      } else {
        return line;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> readLine(double seconds) {
    const auto end = clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      // A line already buffered is returned before the time is looked at. One read may bring
      // several lines or part of one; the rest stays in buffer_ for the next call.
      if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
      if (out_ < 0 || left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  std::vector<std::string> events_;
};

}  // namespace raze::platform::x11
