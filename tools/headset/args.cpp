#include "args.h"

#include <charconv>
#include <string_view>

namespace raze::sim {
namespace {

constexpr uint16_t kDefaultPort = 45998;

constexpr std::string_view kUsage =
    "usage: mirethal-headset [--dir DIR] COMMAND HOST [options]\n"
    "  identify HOST [--proto N]   ask the host for its key and name\n"
    "  pair HOST [--name NAME] [--wait SECONDS]\n"
    "                              pair with the host; compare the code it shows\n"
    "  connect HOST [--hello RECORD] [--seconds N] [--out DIR] [--drop P] [--seed N]\n"
    "               [--json FILE] [--input CMDS] [--script FILE] [--host-key HEX]\n"
    "               [--frames FILE]\n"
    "                              receive video, sound, cursor, colours and text focus;\n"
    "                              send input and statistics; print a summary; --frames\n"
    "                              writes one CSV row per frame completed or lost\n"
    "  bye HOST                    open a session and end it at once\n"
    "  share HOST --friend-key HEX [--friend-name NAME] [--friend-cands CANDS]\n"
    "             [--lifetime SECONDS] [--kbps-cap KBPS] [connect options]\n"
    "                              connect and let a friend watch: prints the ticket the\n"
    "                              friend joins with (default 60 s); exit code 5 when\n"
    "                              the host never took the ticket\n"
    "  join HOST --ticket TEXT [--hello RECORD] [--seconds N] [--out DIR] [--drop P]\n"
    "             [--seed N] [--json FILE]\n"
    "                              watch as a friend with a sharer's ticket (default 60 s)\n"
    "  key                         print this headset's public key (a sharer names a friend\n"
    "                              by it)\n"
    "  -h, --help                  print this help and exit\n"
    "HOST is an address with an optional port (default 45998): 127.0.0.1, [::1]:45998.\n"
    "--dir holds headset.key and the paired hosts (default $XDG_DATA_HOME/MirethalHeadset\n"
    "or ~/.local/share/MirethalHeadset). Input commands, separated by ';' in --input and by\n"
    "lines in --script: text T | key CODE [down|up] | move DX DY | point X Y [STREAM] |\n"
    "button N [down|up] | wheel V [H] | option N VALUE | wait MS\n";

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h"; }

bool to_double(std::string_view v, double lo, double hi, double& out) {
  double d = 0;
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || p != v.data() + v.size() || !(d >= lo && d <= hi)) return false;
  out = d;
  return true;
}

template <class T>
bool to_int(std::string_view v, T lo, T hi, T& out) {
  T n{};
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

}  // namespace

std::optional<Address> parse_host(const std::string& text) {
  if (text == "localhost") return Address::parse("127.0.0.1", kDefaultPort);
  if (auto a = Address::parse(text, kDefaultPort)) return a;  // a bare IPv4 or IPv6 address
  return Address::parse(text);
}

std::string usage_text() { return std::string(kUsage); }

namespace {

enum class Option { Known, Unknown, BadValue };

// Sets the command option `arg` to `v` in `a`; only numbers can be badly formed.
Option set_option(Args& a, std::string_view arg, std::string_view v) {
  bool ok = true;
  if (arg == "--proto")
    ok = to_int(v, 0, 255, a.proto);
  else if (arg == "--name")
    a.name = v;
  else if (arg == "--wait")
    ok = to_double(v, 0, 3600, a.wait_seconds);
  else if (arg == "--hello")
    a.hello = v;
  else if (arg == "--seconds")
    ok = to_double(v, 0, 86400, a.seconds);
  else if (arg == "--out")
    a.out_dir = v;
  else if (arg == "--drop")
    ok = to_double(v, 0, 1, a.drop);
  else if (arg == "--seed")
    ok = to_int<uint64_t>(v, 0, UINT64_MAX, a.seed);
  else if (arg == "--json")
    a.json = v;
  else if (arg == "--frames")
    a.frames = v;
  else if (arg == "--input")
    a.input = v;
  else if (arg == "--script")
    a.script = v;
  else if (arg == "--host-key")
    a.host_key = v;
  else if (arg == "--friend-key")
    a.friend_key = v;
  else if (arg == "--friend-name")
    a.friend_name = v;
  else if (arg == "--friend-cands")
    a.friend_cands = v;
  else if (arg == "--lifetime")
    ok = to_int<uint32_t>(v, 1, UINT32_MAX, a.lifetime);
  else if (arg == "--kbps-cap")
    ok = to_int<uint32_t>(v, 0, UINT32_MAX, a.kbps_cap);
  else if (arg == "--ticket")
    a.ticket = v;
  else
    return Option::Unknown;
  return ok ? Option::Known : Option::BadValue;
}

}  // namespace

ParsedArgs parse_args(std::span<const char* const> args) {
  Args a;
  const size_t n = args.size();
  size_t i = 1;
  // Options before the command; a command never starts with '-'.
  for (; i < n && args[i][0] == '-'; ++i) {
    const std::string_view arg = args[i];
    if (is_help(arg)) return HelpAsked{};
    if (arg != "--dir") return ArgsError{"unknown option: " + std::string(arg)};
    if (i + 1 == n) return ArgsError{"missing value for --dir"};
    a.dir = args[++i];
  }
  if (i == n) return ArgsError{"missing command"};
  a.command = args[i++];
  if (a.command == "key") {
    if (i < n && is_help(args[i])) return HelpAsked{};
    if (i < n) return ArgsError{"key takes no arguments"};
    return a;
  }
  if (a.command != "identify" && a.command != "pair" && a.command != "connect" &&
      a.command != "bye" && a.command != "share" && a.command != "join") {
    return ArgsError{"unknown command: " + a.command};
  }
  if (i == n) return ArgsError{a.command + " needs a HOST"};
  if (is_help(args[i])) return HelpAsked{};
  if (a.command == "share" || a.command == "join") a.seconds = 60;
  a.host_text = args[i++];
  const auto host = parse_host(a.host_text);
  if (!host) return ArgsError{"not an address: " + a.host_text};
  a.host = *host;
  // Every option takes a value: each step takes the option and its value.
  for (; i < n; i += 2) {
    const std::string_view arg = args[i];
    if (is_help(arg)) return HelpAsked{};
    const bool has = i + 1 < n;
    const std::string_view v = has ? args[i + 1] : "";
    const Option set = set_option(a, arg, v);
    if (set == Option::Unknown) return ArgsError{"unknown option: " + std::string(arg)};
    if (!has) return ArgsError{"missing value for " + std::string(arg)};
    if (set == Option::BadValue)
      return ArgsError{"bad value for " + std::string(arg) + ": " + std::string(v)};
  }
  if (a.command == "share" && a.friend_key.empty()) {
    return ArgsError{"share needs --friend-key: the friend's 'mirethal-headset key'"};
  }
  if (a.command == "join" && a.ticket.empty()) {
    return ArgsError{"join needs --ticket: the text the sharer printed"};
  }
  return a;
}

}  // namespace raze::sim
