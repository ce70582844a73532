#include "options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

constexpr std::string_view kUsage =
    "usage: PROGRAM [--port N] [--support-dir DIR] [--name NAME] [--accept]\n"
    "          [--play FILE] [--fps N] [--tone HZ] [--rate-log FILE] [--follow-rate]\n"
    "  --port N          UDP port to listen on (default 45998)\n"
    "  --support-dir DIR folder of host.key and paired.txt\n"
    "                    (default $XDG_DATA_HOME/MirethalLink, else\n"
    "                    ~/.local/share/MirethalLink)\n"
    "  --name NAME       display name announced to headsets\n"
    "  --accept          accept pairing requests without asking\n"
    "  --play FILE       stream an Annex B H.264 or HEVC file, looped, to a\n"
    "                    connected headset\n"
    "  --fps N           frames per second of --play (default 30)\n"
    "  --tone HZ         send a sine tone of HZ as sound\n"
    "  --rate-log FILE   write the engine's rate to FILE every 100 ms (CSV)\n"
    "  --follow-rate     pad --play frames to the engine's bit rate, sent at\n"
    "                    its frame rate, as an encoder following it would\n"
    "  -h, --help        print this help and exit\n";

// The options followed by a value; any other word but --accept, --follow-rate and --help is
// unknown.
constexpr std::string_view kValued[] = {"--port", "--support-dir", "--name",    "--play",
                                        "--fps",  "--tone",        "--rate-log"};

// The whole of text as a T: no trailing characters, nothing out of T's range.
template <class T>
bool parse_whole(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

OptionsError bad(std::string_view what, std::string_view value) {
  return {std::string(what) + ": " + std::string(value)};
}

}  // namespace

std::string usage_text(std::string_view program) {
  std::string text(kUsage);
  const std::string_view placeholder = "PROGRAM";
  text.replace(text.find(placeholder), placeholder.size(), program);
  return text;
}

std::string default_support_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/MirethalLink";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/MirethalLink";
}

ParsedOptions parse_options(std::span<const char* const> args) {
  HostOptions o;
  o.support_dir = default_support_dir();
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return HelpAsked{};
    if (arg == "--accept") {
      o.auto_accept = true;
      continue;
    }
    if (arg == "--follow-rate") {
      o.follow_rate = true;
      continue;
    }
    if (std::ranges::find(kValued, arg) == std::ranges::end(kValued)) {
      return OptionsError{"unknown option: " + std::string(arg)};
    }
    if (i + 1 == args.size()) return OptionsError{"missing value for " + std::string(arg)};
    const std::string_view v = args[++i];
    if (arg == "--port") {
      if (!parse_whole(v, o.port)) return bad("bad port", v);
    } else if (arg == "--support-dir") {
      o.support_dir = v;
    } else if (arg == "--name") {
      o.name = v;
    } else if (arg == "--play") {
      o.play = v;
    } else if (arg == "--rate-log") {
      o.rate_log = v;
    } else if (arg == "--fps") {
      uint32_t fps = 0;
      if (!parse_whole(v, fps) || fps < 1 || fps > 240) return bad("bad frame rate (1-240)", v);
      o.fps = fps;
    } else {  // --tone
      double hz = 0;
      // Written so that NaN fails too.
      if (!parse_whole(v, hz) || !(hz > 0 && hz < 24000)) {
        return bad("bad tone frequency (above 0, below 24000)", v);
      }
      o.tone_hz = hz;
    }
  }
  return o;
}
