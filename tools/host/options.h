#pragma once
// Command line of the terminal host.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct HostOptions {
  uint16_t port = 45998;
  std::string support_dir;   // default: $XDG_DATA_HOME/MirethalLink or ~/.local/share/MirethalLink
  std::string name;          // display name; empty keeps the engine's default
  bool auto_accept = false;  // accept pairing requests without asking (scripts, demos)
  std::string play;          // Annex B H.264 or HEVC file streamed to a connected headset
  uint32_t fps = 30;         // frames per second of --play
  double tone_hz = 0;        // a sine tone sent as sound; 0: none
  std::string rate_log;      // CSV of the engine's rate every 100 ms; empty: none
  bool follow_rate = false;  // --play frames follow the engine's bit and frame rate

  friend bool operator==(const HostOptions&, const HostOptions&) = default;
};

// --help or -h: the caller prints the usage on stdout and exits 0.
struct HelpAsked {};
// A wrong or incomplete command line: the caller prints the message and the usage on stderr.
struct OptionsError {
  std::string message;
};
using ParsedOptions = std::variant<HostOptions, HelpAsked, OptionsError>;

// args is argv: the program name, then the options. Prints nothing.
ParsedOptions parse_options(std::span<const char* const> args);

// The usage text, ending in a newline; program is how the host was started (argv[0]).
std::string usage_text(std::string_view program);

std::string default_support_dir();
