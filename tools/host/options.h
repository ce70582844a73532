#pragma once
// Command line of the terminal host.

#include <cstdint>
#include <optional>
#include <string>

struct HostOptions {
  uint16_t port = 45998;
  std::string support_dir;   // default: $XDG_DATA_HOME/MirethalLink or ~/.local/share/MirethalLink
  std::string name;          // display name; empty keeps the engine's default
  bool auto_accept = false;  // accept pairing requests without asking (scripts, demos)
  std::string play;          // Annex B H.264 or HEVC file streamed to a connected headset
  uint32_t fps = 30;         // frames per second of --play
  double tone_hz = 0;        // a sine tone sent as sound; 0: none
};

// Parses argv; on error or --help prints usage to stderr and returns nothing.
std::optional<HostOptions> parse_options(int argc, char** argv);

std::string default_support_dir();
