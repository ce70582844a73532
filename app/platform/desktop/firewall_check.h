#pragma once
// Whether this computer's firewall lets a headset's datagrams in on the engine's UDP port, as
// far as an application can tell: firewalld over the system bus, ufw from its configuration,
// nftables from its rule set (readable with the right to administer the network). Each says
// which firewall blocks the port and the command that opens it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop_setup.h"

namespace raze::platform::desktop {

// nftables' rule set as `nft -j list ruleset` writes it: a new UDP datagram to `port` from the
// local network on an input hook. Blocked when a base chain drops or rejects it (by a rule or
// its policy) before any rule accepts it; rules with conditions that cannot be told for such
// a datagram (source addresses, marks) are passed over.
std::optional<NetworkBlock> nftablesBlock(const std::string& json, uint16_t port);

// ufw under `root` ("/" on a running system): enabled, with incoming datagrams dropped by
// default and no rule of the user's that allows the port. Unreadable rules count as not
// allowing it (they are readable by root alone).
std::optional<NetworkBlock> ufwBlock(const std::filesystem::path& root, uint16_t port);

// Where the three are asked: the rule set's reader and firewalld's answer are replaceable.
struct FirewallSources {
  std::filesystem::path root = "/";
  // The rule set as JSON, none when it cannot be read (nft missing or not permitted).
  std::function<std::optional<std::string>()> nftRuleset;
  // Whether firewalld runs and, if so, whether its default zone opens the port.
  std::function<std::optional<bool>(uint16_t port)> firewalldOpens;
};

FirewallSources systemFirewall();
std::optional<NetworkBlock> firewallBlock(const FirewallSources& sources, uint16_t port);

}  // namespace raze::platform::desktop
