#include "options.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void usage(const char* argv0) {
  (void)std::fprintf(stderr,
                     "usage: %s [--port N] [--support-dir DIR] [--name NAME] [--accept]\n"
                     "          [--play FILE] [--fps N] [--tone HZ]\n"
                     "  --port N          UDP port to listen on (default 45998)\n"
                     "  --support-dir DIR folder of host.key and paired.txt\n"
                     "                    (default $XDG_DATA_HOME/MirethalLink, else\n"
                     "                    ~/.local/share/MirethalLink)\n"
                     "  --name NAME       display name announced to headsets\n"
                     "  --accept          accept pairing requests without asking\n"
                     "  --play FILE       stream an Annex B H.264 or HEVC file, looped, to a\n"
                     "                    connected headset\n"
                     "  --fps N           frames per second of --play (default 30)\n"
                     "  --tone HZ         send a sine tone of HZ as sound\n",
                     argv0);
}

}  // namespace

std::string default_support_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/MirethalLink";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/MirethalLink";
}

std::optional<HostOptions> parse_options(int argc, char** argv) {
  HostOptions o;
  o.support_dir = default_support_dir();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      const std::string_view v = argv[++i];
      unsigned value = 0;
      const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
      if (ec != std::errc() || ptr != v.data() + v.size() || value > 65535) {
        (void)std::fprintf(stderr, "bad port: %s\n", argv[i]);
        return std::nullopt;
      }
      o.port = static_cast<uint16_t>(value);
    } else if (arg == "--support-dir" && has_value) {
      o.support_dir = argv[++i];
    } else if (arg == "--name" && has_value) {
      o.name = argv[++i];
    } else if (arg == "--accept") {
      o.auto_accept = true;
    } else if (arg == "--play" && has_value) {
      o.play = argv[++i];
    } else if (arg == "--fps" && has_value) {
      const std::string_view v = argv[++i];
      unsigned value = 0;
      const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
      if (ec != std::errc() || ptr != v.data() + v.size() || value < 1 || value > 240) {
        (void)std::fprintf(stderr, "bad frame rate (1-240): %s\n", argv[i]);
        return std::nullopt;
      }
      o.fps = value;
    } else if (arg == "--tone" && has_value) {
      const std::string_view v = argv[++i];
      double value = 0;
      const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
      if (ec != std::errc() || ptr != v.data() + v.size() || !(value > 0 && value < 24000)) {
        (void)std::fprintf(stderr, "bad tone frequency (above 0, below 24000): %s\n", argv[i]);
        return std::nullopt;
      }
      o.tone_hz = value;
    } else {
      usage(argv[0]);
      return std::nullopt;
    }
  }
  return o;
}
