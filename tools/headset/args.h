#pragma once
// Command line of mirethal-headset.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "lib/address.h"

namespace raze::sim {

struct Args {
  std::string command;  // identify, pair, connect, bye, share, join, key
  Address host;
  std::string host_text;  // as the user wrote it
  std::string dir;        // the headset's folder; empty: the default
  // identify
  int proto = 1;
  // pair
  std::string name = "Simulated headset";
  double wait_seconds = 120;
  // connect
  std::string hello;
  double seconds = 5;  // 60 for share and join unless given
  std::string out_dir;
  double drop = 0;
  uint64_t seed = 1;
  std::string json;
  std::string frames;    // CSV of every frame completed or lost
  std::string input;     // commands separated by ';'
  std::string script;    // a file of commands
  std::string host_key;  // hexadecimal, instead of the one stored at pairing
  // share
  std::string friend_key;  // hexadecimal
  std::string friend_name = "Friend";
  std::string friend_cands;
  uint32_t lifetime = 600;
  uint32_t kbps_cap = 0;
  // join
  std::string ticket;

  friend bool operator==(const Args&, const Args&) = default;
};

// --help or -h: the caller prints the usage on stdout and exits 0.
struct HelpAsked {};
// A wrong or incomplete command line: the caller prints the message and the usage on stderr.
struct ArgsError {
  std::string message;
};
using ParsedArgs = std::variant<Args, HelpAsked, ArgsError>;

// args is argv: the program name, then the rest. Prints nothing.
ParsedArgs parse_args(std::span<const char* const> args);

// Every command and option, ending in a newline.
std::string usage_text();

// "127.0.0.1", "127.0.0.1:45998", "[::1]:45998", "::1", "localhost"; default port 45998.
std::optional<Address> parse_host(const std::string& text);

}  // namespace raze::sim
