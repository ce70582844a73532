#include "args.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace raze::sim {
namespace {

constexpr uint16_t kDefaultPort = 45998;

void usage() {
  std::fprintf(
      stderr,
      "usage: mirethal-headset [--dir DIR] COMMAND HOST [options]\n"
      "  identify HOST [--proto N]   ask the host for its key and name\n"
      "  pair HOST [--name NAME] [--wait SECONDS]\n"
      "                              pair with the host; compare the code it shows\n"
      "  connect HOST [--hello RECORD] [--seconds N] [--out DIR] [--drop P] [--seed N]\n"
      "               [--json FILE] [--input CMDS] [--script FILE] [--host-key HEX]\n"
      "                              receive video, sound, cursor, colours and text focus;\n"
      "                              send input and statistics; print a summary\n"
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
      "HOST is an address with an optional port (default 45998): 127.0.0.1, [::1]:45998.\n"
      "--dir holds headset.key and the paired hosts (default $XDG_DATA_HOME/MirethalHeadset\n"
      "or ~/.local/share/MirethalHeadset). Input commands, separated by ';' in --input and by\n"
      "lines in --script: text T | key CODE [down|up] | move DX DY | point X Y [STREAM] |\n"
      "button N [down|up] | wheel V [H] | option N VALUE | wait MS\n");
}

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

std::optional<Args> parse_args(int argc, char** argv) {
  Args a;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      a.dir = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return std::nullopt;
    } else {
      break;
    }
  }
  if (i < argc && std::string_view(argv[i]) == "key") {
    a.command = "key";
    if (i + 1 < argc) {
      std::fprintf(stderr, "key takes no arguments\n");
      return std::nullopt;
    }
    return a;
  }
  if (i + 1 >= argc) {
    usage();
    return std::nullopt;
  }
  a.command = argv[i++];
  if (a.command != "identify" && a.command != "pair" && a.command != "connect" &&
      a.command != "bye" && a.command != "share" && a.command != "join") {
    std::fprintf(stderr, "unknown command: %s\n", a.command.c_str());
    usage();
    return std::nullopt;
  }
  if (a.command == "share" || a.command == "join") a.seconds = 60;
  a.host_text = argv[i++];
  const auto host = parse_host(a.host_text);
  if (!host) {
    std::fprintf(stderr, "not an address: %s\n", a.host_text.c_str());
    return std::nullopt;
  }
  a.host = *host;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has = i + 1 < argc;
    const std::string_view v = has ? argv[i + 1] : "";
    bool ok = has;
    if (arg == "--proto")
      ok = ok && to_int(v, 0, 255, a.proto);
    else if (arg == "--name")
      a.name = v;
    else if (arg == "--wait")
      ok = ok && to_double(v, 0, 3600, a.wait_seconds);
    else if (arg == "--hello")
      a.hello = v;
    else if (arg == "--seconds")
      ok = ok && to_double(v, 0, 86400, a.seconds);
    else if (arg == "--out")
      a.out_dir = v;
    else if (arg == "--drop")
      ok = ok && to_double(v, 0, 1, a.drop);
    else if (arg == "--seed")
      ok = ok && to_int<uint64_t>(v, 0, UINT64_MAX, a.seed);
    else if (arg == "--json")
      a.json = v;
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
      ok = ok && to_int<uint32_t>(v, 1, UINT32_MAX, a.lifetime);
    else if (arg == "--kbps-cap")
      ok = ok && to_int<uint32_t>(v, 0, UINT32_MAX, a.kbps_cap);
    else if (arg == "--ticket")
      a.ticket = v;
    else {
      std::fprintf(stderr, "unknown option: %s\n", argv[i]);
      usage();
      return std::nullopt;
    }
    if (!ok) {
      std::fprintf(stderr, "bad or missing value for %s\n", argv[i]);
      return std::nullopt;
    }
    ++i;
  }
  if (a.command == "share" && a.friend_key.empty()) {
    std::fprintf(stderr, "share needs --friend-key: the friend's 'mirethal-headset key'\n");
    return std::nullopt;
  }
  if (a.command == "join" && a.ticket.empty()) {
    std::fprintf(stderr, "join needs --ticket: the text the sharer printed\n");
    return std::nullopt;
  }
  return a;
}

}  // namespace raze::sim
