#include "shell/options.h"

#include <charconv>
#include <set>

namespace raze::app {
namespace {

std::optional<int64_t> number(std::string_view text, int64_t lo, int64_t hi) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) {
    return std::nullopt;
  }
  return v;
}

// "1280x720": even sides from 64 to 4096, as encoders want them.
std::optional<FriendsConfig> pictureSize(const std::string& text) {
  const auto x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  const auto w = number(std::string_view(text).substr(0, x), 64, 4096);
  const auto h = number(std::string_view(text).substr(x + 1), 64, 4096);
  if (!w || !h || *w % 2 || *h % 2) return std::nullopt;
  return FriendsConfig{*w, *h, false};
}

}  // namespace

const char* const kVersion = RAZE_VERSION;

const char* const kUsage =
    "usage: mirethal-raze [--pair] [--friends WxH] [--port N] [--welcome] [--backend B]\n"
    "                     [--version]\n"
    "  Shows this desktop in a paired headset; Ctrl-C ends it. With no headset paired yet, a\n"
    "  first one may pair during the first 15 minutes; you confirm its code in a dialog.\n"
    "  --pair         let a new headset pair during the first 5 minutes (also from the menu)\n"
    "  --friends WxH  let friends in the headset's room watch a WxH picture (even sides, 64-4096)\n"
    "  --port N       UDP port (default 45998)\n"
    "  --welcome      show the welcome window with the permissions even when none is missing\n"
    "  --backend B    x11, wlroots, gnome, kde or portal: the desktop to work with (default:\n"
    "                 the session's; wayland is wlroots)\n"
    "  --version      print the version and end\n";

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      line.help = true;
    } else if (a == "--version") {
      line.version = true;
    } else if (a == "--welcome") {
      line.options.welcome = true;
    } else if (a == "--pair") {
      line.options.openPairing = true;
    } else if (a == "--friends" && hasValue) {
      line.options.friends = pictureSize(args[++i]);
      if (!line.options.friends) line.error = "--friends wants WxH with even sides, 64 to 4096";
    } else if (a == "--backend" && hasValue) {
      line.backend = args[++i];
      static const std::set<std::string> kBackends{"x11",   "wlroots", "wayland",
                                                   "gnome", "kde",     "portal"};
      if (kBackends.count(line.backend) == 0) {
        line.error = "--backend wants x11, wlroots, gnome, kde or portal";
      }
    } else if (a == "--port" && hasValue) {
      const auto port = number(args[++i], 1, 65535);
      if (!port) line.error = "--port wants a number from 1 to 65535";
      line.options.port = static_cast<uint16_t>(port.value_or(0));
    } else {
      line.error = "unknown or incomplete option: " + a;
    }
    if (!line.error.empty()) break;
  }
  return line;
}

}  // namespace raze::app
