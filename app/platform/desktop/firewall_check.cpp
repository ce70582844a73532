/*
 * Works out whether the local firewall would drop a new UDP datagram to a port and, if so, names
 * the firewall and a command that opens the port. firewallBlock asks firewalld, then ufw's files,
 * then the nftables listing, and the first that is in charge decides. For nftables the JSON
 * listing is loaded into a Ruleset, which walks the input chains as the kernel would, with
 * matches() judging each condition. An empty result means that no block was found, which includes
 * the case where nothing could be read.
 */
#include "firewall_check.h"

#include <gio/gio.h>
#include <json-glib/json-glib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "glib_ptr.h"

namespace raze::platform::desktop {
namespace {

// What a condition of a rule says about the datagram in question.
enum class Tri { no, yes, unknown };

// One value a condition compares with: a number, a name, or a range of numbers.
struct Operand {
  // One of the three is set per operand: 5000 fills number, "udp" fills name, and 5000-5010 fills
  // range with both ends included.
  std::optional<int64_t> number;
  std::optional<std::string> name;
  std::optional<std::pair<int64_t, int64_t>> range;
};

// Flattens nested sets into one list: {"set": [22, {"range": [80, 90]}]} gives the number 22 and
// the range 80 to 90. Objects of another kind add nothing.
void operands(JsonNode* node, std::vector<Operand>& out) {
  if (node == nullptr) return;
  if (JSON_NODE_HOLDS_ARRAY(node)) {
    JsonArray* array = json_node_get_array(node);
    for (guint i = 0; i < json_array_get_length(array); ++i) {
      operands(json_array_get_element(array, i), out);
    }
    return;
  }
  if (JSON_NODE_HOLDS_OBJECT(node)) {
    JsonObject* object = json_node_get_object(node);
    if (json_object_has_member(object, "set")) {
      operands(json_object_get_member(object, "set"), out);
    } else if (json_object_has_member(object, "range")) {
      JsonArray* bounds = json_object_get_array_member(object, "range");
      if (bounds != nullptr && json_array_get_length(bounds) == 2) {
        out.push_back({std::nullopt, std::nullopt,
                       std::pair{json_array_get_int_element(bounds, 0),
                                 json_array_get_int_element(bounds, 1)}});
      }
    }
    return;
  }
  if (!JSON_NODE_HOLDS_VALUE(node)) return;
  if (json_node_get_value_type(node) == G_TYPE_STRING) {
    out.push_back({std::nullopt, std::string(json_node_get_string(node)), std::nullopt});
  } else {
    out.push_back({json_node_get_int(node), std::nullopt, std::nullopt});
  }
}

// Whether `ours` (a number or a name, with the names it also goes by) is among the operands.
bool among(const std::vector<Operand>& list, std::optional<int64_t> number,
           const std::vector<std::string>& names) {
  for (const auto& o : list) {
    // A number is compared with numbers and ranges, a name with names; one kind is not converted
    // into the other.
    if (number && o.number && *o.number == *number) return true;
    if (number && o.range && *number >= o.range->first && *number <= o.range->second) return true;
    if (o.name) {
      for (const auto& n : names) {
        if (*o.name == n) return true;
      }
    }
  }
  return false;
}

// Says whether our value stands in relation `op` to the right side. An empty `number` means that
// our value is known by name only.
Tri compare(const std::string& op, JsonNode* right, std::optional<int64_t> number,
            const std::vector<std::string>& names) {
  std::vector<Operand> list;
  operands(right, list);
  if (op == "==" || op == "in") return among(list, number, names) ? Tri::yes : Tri::no;
  if (op == "!=") return among(list, number, names) ? Tri::no : Tri::yes;
  // Ordering needs a single number on each side: port 5000 against ">= 1024" is yes, while a set
  // or a name on the right stays unknown.
  if (!number || list.size() != 1 || !list[0].number) return Tri::unknown;
  const int64_t v = *list[0].number;
  if (op == "<") return *number < v ? Tri::yes : Tri::no;
  if (op == "<=") return *number <= v ? Tri::yes : Tri::no;
  if (op == ">") return *number > v ? Tri::yes : Tri::no;
  if (op == ">=") return *number >= v ? Tri::yes : Tri::no;
  return Tri::unknown;
}

// Null stands for a missing object as well as a missing member, so lookups can be chained without
// a check between them.
const char* stringMember(JsonObject* object, const char* name) {
  return object != nullptr && json_object_has_member(object, name)
             ? json_object_get_string_member(object, name)
             : nullptr;
}

// A new UDP datagram to `port`, from another machine on the local network.
Tri matches(JsonObject* match, uint16_t port) {
  // Yes must mean that the condition surely holds, because run() applies a rule on nothing less.
  // What depends on the sender or the interface stays unknown.
  const char* op = stringMember(match, "op");
  JsonNode* leftNode = json_object_get_member(match, "left");
  JsonNode* right = json_object_get_member(match, "right");
  if (op == nullptr || leftNode == nullptr || !JSON_NODE_HOLDS_OBJECT(leftNode)) {
    return Tri::unknown;
  }
  JsonObject* left = json_node_get_object(leftNode);
  if (json_object_has_member(left, "payload")) {
    JsonObject* payload = json_object_get_object_member(left, "payload");
    const std::string protocol =
        stringMember(payload, "protocol") ? stringMember(payload, "protocol") : "";
    const std::string field = stringMember(payload, "field") ? stringMember(payload, "field") : "";
    if (protocol == "udp" && field == "dport") return compare(op, right, port, {});
    // 17 is UDP's protocol number; a listing may give either the number or the name.
    if ((protocol == "ip" && field == "protocol") || (protocol == "ip6" && field == "nexthdr")) {
      return compare(op, right, 17, {"udp"});
    }
    // Headers the datagram does have, but in fields whose value is not known here, such as the
    // source address.
    if (protocol == "ip" || protocol == "ip6" || protocol == "udp") return Tri::unknown;
    return Tri::no;  // a header this datagram does not have (tcp, icmp...)
  }
  if (json_object_has_member(left, "meta")) {
    const std::string key = stringMember(json_object_get_object_member(left, "meta"), "key")
                                ? stringMember(json_object_get_object_member(left, "meta"), "key")
                                : "";
    if (key == "l4proto") return compare(op, right, 17, {"udp"});
    // The datagram is taken to be IPv4, so a rule in an inet chain limited to IPv6 does not match.
    if (key == "nfproto") return compare(op, right, 2, {"ipv4"});
    if (key == "iif" || key == "iifname") {
      // Our datagram does not come from loopback; any other interface may be the one.
      return compare(op, right, std::nullopt, {"lo"}) == Tri::yes ? Tri::no : Tri::unknown;
    }
    if (key == "pkttype") return Tri::unknown;  // unicast or broadcast
    return Tri::unknown;
  }
  if (json_object_has_member(left, "ct")) {
    const char* key = stringMember(json_object_get_object_member(left, "ct"), "key");
    if (key != nullptr && std::string(key) == "state") {
      // The first datagram of a flow is "new" to connection tracking, so the common rule accepting
      // "established" and "related" does not let it in.
      return compare(op, right, std::nullopt, {"new"});
    }
    return Tri::unknown;
  }
  return Tri::unknown;
}

// carryOn means that a chain ended without deciding: the calling chain goes on, or the base
// chain's policy applies.
enum class Verdict { carryOn, accept, drop };

struct Chain {
  // hook and policy stay empty for a chain that is only reached by a jump.
  std::string family, table, name, hook, policy;
  // Borrowed from the parsed JSON, so the parser must outlive the Ruleset.
  std::vector<JsonObject*> rules;
};

using ChainKey = std::tuple<std::string, std::string, std::string>;

class Ruleset {
 public:
  // A rule is attached only to a chain that came before it in the array; one whose chain has not
  // appeared yet is left out.
  Ruleset(JsonArray* items, uint16_t port) : port_(port) {
    for (guint i = 0; i < json_array_get_length(items); ++i) {
      JsonObject* item = json_array_get_object_element(items, i);
      if (item == nullptr) continue;
      if (json_object_has_member(item, "chain")) {
        JsonObject* c = json_object_get_object_member(item, "chain");
        Chain chain{text(c, "family"), text(c, "table"),  text(c, "name"),
                    text(c, "hook"),   text(c, "policy"), {}};
        // A chain's name is unique only within its family and table. The key is copied out before
        // the chain is moved into the map, as the move may empty those strings.
        const ChainKey key{chain.family, chain.table, chain.name};
        order_.push_back(key);
        chains_[key] = std::move(chain);
      } else if (json_object_has_member(item, "rule")) {
        JsonObject* r = json_object_get_object_member(item, "rule");
        const ChainKey key{text(r, "family"), text(r, "table"), text(r, "chain")};
        if (auto it = chains_.find(key); it != chains_.end()) it->second.rules.push_back(r);
      }
    }
  }

  // Each input chain has to let the datagram through: an accept ends only its own chain and the
  // search goes on, while the first drop settles the answer.
  std::optional<NetworkBlock> block() {
    for (const auto& key : order_) {
      const Chain& chain = chains_[key];
      // Chains of the ip6 family do not see an IPv4 datagram, and chains without the input hook
      // run only when jumped to.
      if (chain.hook != "input" || (chain.family != "ip" && chain.family != "inet")) continue;
      Verdict v = run(chain, 0);
      // The policy decides only when the rules did not; a chain without one accepts.
      if (v == Verdict::carryOn) v = chain.policy == "drop" ? Verdict::drop : Verdict::accept;
      if (v == Verdict::drop) {
        // "insert" puts the rule at the head of the chain, ahead of the rule that drops. For port
        // 5000 in chain input of table inet filter it reads "sudo nft insert rule inet filter
        // input udp dport 5000 accept".
        return NetworkBlock{"nftables", "sudo nft insert rule " + chain.family + " " + chain.table +
                                            " " + chain.name + " udp dport " +
                                            std::to_string(port_) + " accept"};
      }
    }
    return std::nullopt;
  }

 private:
  static std::string text(JsonObject* o, const char* name) {
    const char* s = stringMember(o, name);
    return s != nullptr ? s : "";
  }

  Verdict run(const Chain& chain, int depth) {
    // The limit also ends the recursion when chains in the listing lead back to each other.
    if (depth > 16) return Verdict::carryOn;  // nft refuses deeper jumps anyway
    for (JsonObject* rule : chain.rules) {
      JsonArray* exprs = json_object_get_array_member(rule, "expr");
      if (exprs == nullptr) continue;
      bool applies = true;
      std::optional<Verdict> verdict;
      for (guint i = 0; i < json_array_get_length(exprs) && applies; ++i) {
        JsonObject* e = json_array_get_object_element(exprs, i);
        if (e == nullptr) continue;
        if (json_object_has_member(e, "match")) {
          // Unknown counts as not matching, for accepting and dropping rules alike. The first
          // condition that is not a yes ends the rule, since the loop tests `applies`.
          applies = matches(json_object_get_object_member(e, "match"), port_) == Tri::yes;
        } else if (json_object_has_member(e, "accept")) {
          verdict = Verdict::accept;
        } else if (json_object_has_member(e, "drop") || json_object_has_member(e, "reject")) {
          verdict = Verdict::drop;
        } else if (json_object_has_member(e, "return")) {
          // Leaves this chain only; the caller resumes after its jump, or uses the policy if this
          // is the base chain.
          return Verdict::carryOn;
        } else if (json_object_has_member(e, "jump") || json_object_has_member(e, "goto")) {
          const bool jump = json_object_has_member(e, "jump");
          JsonObject* to = json_object_get_object_member(e, jump ? "jump" : "goto");
          const auto it = chains_.find({chain.family, chain.table, text(to, "target")});
          // A jump to a chain that is not in the table is passed over.
          if (it == chains_.end()) continue;
          const Verdict inner = run(it->second, depth + 1);
          // After a jump that decided nothing, this chain goes on. A goto does not come back, so
          // its carryOn is handed up as this chain's own result.
          if (inner != Verdict::carryOn || !jump) return inner;
        }
      }
      // Expressions such as counters and logging set no verdict, so a rule made only of them has
      // no effect here.
      if (applies && verdict) return *verdict;
    }
    return Verdict::carryOn;
  }

  uint16_t port_;
  std::map<ChainKey, Chain> chains_;
  std::vector<ChainKey> order_;
};

// None means that the file could not be opened; an empty file gives an empty text.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of KEY=value in a shell-style configuration file, without quotes.
std::string setting(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line, value;
  // The last assignment wins, as in a shell: ENABLED=no followed by ENABLED=yes gives "yes".
  while (std::getline(lines, line)) {
    // The key must start the line, so a commented "#ENABLED=yes" does not count.
    if (line.rfind(key + "=", 0) != 0) continue;
    value = line.substr(key.size() + 1);
    // Cuts the first and last characters, so "DROP" in quotes becomes plain DROP.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
      value = value.substr(1, value.size() - 2);
    }
  }
  return value;
}

// Whether a ufw rule line lets UDP `port` in.
bool ufwAllows(const std::string& line, uint16_t port) {
  if (!line.starts_with("-A ufw-user-input") && !line.starts_with("-A ufw6-user-input")) {
    return false;
  }
  if (line.find("-j ACCEPT") == std::string::npos) return false;
  // A rule without a protocol covers UDP too, so only those limited to TCP are ruled out.
  if (line.find("-p tcp") != std::string::npos) return false;
  if (line.find("--dport") == std::string::npos && line.find("--dports") == std::string::npos) {
    return line.find("-s ") == std::string::npos;  // everything from anywhere
  }
  const std::string p = std::to_string(port);
  // "--dport" is also the beginning of "--dports", so one search finds both; reading the flag as a
  // word then skips whichever it was.
  const auto at = line.find("--dport");
  std::istringstream rest(line.substr(at));
  std::string flag, ports;
  rest >> flag >> ports;
  std::istringstream list(ports);
  std::string piece;
  // For port 5005 and "22,5000:5010", the piece 22 differs, then 5005 lies between 5000 and 5010
  // and the rule allows it.
  while (std::getline(list, piece, ',')) {
    const auto colon = piece.find(':');
    if (colon == std::string::npos) {
      if (piece == p) return true;
    } else if (std::stoi(piece.substr(0, colon)) <= port &&
               port <= std::stoi(piece.substr(colon + 1))) {
      return true;
    }
  }
  return false;
}

// Three answers: true or false from firewalld about its default zone, or none when it did not
// reply.
std::optional<bool> askFirewalld(uint16_t port) {
  GDBusConnection* raw = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (raw == nullptr) return std::nullopt;
  GObjectPtr<GDBusConnection> bus(raw);
  // NO_AUTO_START keeps the question from starting a firewall daemon that is installed but not
  // running.
  GVariantPtr zone(g_dbus_connection_call_sync(
      bus.get(), "org.fedoraproject.FirewallD1", "/org/fedoraproject/FirewallD1",
      "org.fedoraproject.FirewallD1", "getDefaultZone", nullptr, G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
  if (!zone) return std::nullopt;  // not running, or not for us to ask
  const char* name = nullptr;
  // The name points into `zone`, which has to live until the second call has been made.
  g_variant_get(zone.get(), "(&s)", &name);
  GVariantPtr open(g_dbus_connection_call_sync(
      bus.get(), "org.fedoraproject.FirewallD1", "/org/fedoraproject/FirewallD1",
      "org.fedoraproject.FirewallD1.zone", "queryPort",
      g_variant_new("(sss)", name, std::to_string(port).c_str(), "udp"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
  if (!open) return std::nullopt;
  gboolean yes = FALSE;
  g_variant_get(open.get(), "(b)", &yes);
  return yes != FALSE;
}

std::optional<std::string> listRuleset() {
  // Not always on a user's PATH: nft lives in sbin.
  gchar* found = g_find_program_in_path("nft");
  std::string nft = found != nullptr ? found : "";
  g_free(found);
  for (const char* dir : {"/usr/sbin/nft", "/sbin/nft"}) {
    // Used only when the PATH search found nothing; the first executable wins.
    if (nft.empty() && g_file_test(dir, G_FILE_TEST_IS_EXECUTABLE)) nft = dir;
  }
  if (nft.empty()) return std::nullopt;
  // The list points into `nft`, so that string must stay unchanged until the program has run. No
  // shell is involved.
  gchar* argv[] = {nft.data(), const_cast<gchar*>("-j"), const_cast<gchar*>("list"),
                   const_cast<gchar*>("ruleset"), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                    nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  std::string text = out != nullptr ? out : "";
  g_free(out);
  // A failed run must not pass for an empty ruleset, which would read as a firewall that blocks
  // nothing.
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;  // not permitted
  return text;
}

}  // namespace

// None covers both a ruleset that lets the port through and a text that is not the expected JSON.
std::optional<NetworkBlock> nftablesBlock(const std::string& json, uint16_t port) {
  GObjectPtr<JsonParser> parser(json_parser_new());
  if (!json_parser_load_from_data(parser.get(), json.c_str(), static_cast<gssize>(json.size()),
                                  nullptr)) {
    return std::nullopt;
  }
  JsonNode* root = json_parser_get_root(parser.get());
  if (root == nullptr || !JSON_NODE_HOLDS_OBJECT(root)) return std::nullopt;
  JsonArray* items = json_object_get_array_member(json_node_get_object(root), "nftables");
  if (items == nullptr) return std::nullopt;
  // The Ruleset lives only within this statement, while the parser still holds the rules it points
  // to.
  return Ruleset(items, port).block();
}

std::optional<NetworkBlock> ufwBlock(const std::filesystem::path& root, uint16_t port) {
  // The paths carry no leading slash: joining an absolute path would discard `root`.
  const auto conf = readFile(root / "etc/ufw/ufw.conf");
  if (!conf || setting(*conf, "ENABLED") != "yes") return std::nullopt;
  const auto defaults = readFile(root / "etc/default/ufw");
  // A missing defaults file or any policy other than ACCEPT counts as blocking unless a rule opens
  // the port.
  if (defaults && setting(*defaults, "DEFAULT_INPUT_POLICY") == "ACCEPT") return std::nullopt;
  const NetworkBlock block{"ufw", "sudo ufw allow " + std::to_string(port) + "/udp"};
  const auto rules = readFile(root / "etc/ufw/user.rules");
  // With ufw on and its rules unreadable, the port is reported as blocked.
  if (!rules) return block;
  std::istringstream lines(*rules);
  std::string line;
  while (std::getline(lines, line)) {
    if (ufwAllows(line, port)) return std::nullopt;
  }
  return block;
}

// Nothing is read or asked yet; the two functions run when firewallBlock calls them.
FirewallSources systemFirewall() { return {"/", listRuleset, askFirewalld}; }

std::optional<NetworkBlock> firewallBlock(const FirewallSources& sources, uint16_t port) {
  // firewalld and ufw write nftables rules of their own: the one the user manages speaks first.
  if (sources.firewalldOpens) {
    // No answer moves on to ufw, but either real answer from firewalld is final.
    if (const auto open = sources.firewalldOpens(port)) {
      if (*open) return std::nullopt;
      const std::string p = std::to_string(port);
      // --permanent changes only the saved configuration, so the reload is needed for the port to
      // open now.
      return NetworkBlock{"firewalld", "sudo firewall-cmd --permanent --add-port=" + p +
                                           "/udp && sudo firewall-cmd --reload"};
    }
  }
  const auto conf = readFile(sources.root / "etc/ufw/ufw.conf");
  // An enabled ufw has the last word, even when it finds no block; the nftables listing is then
  // not fetched.
  if (conf && setting(*conf, "ENABLED") == "yes") return ufwBlock(sources.root, port);
  if (!sources.nftRuleset) return std::nullopt;
  const auto ruleset = sources.nftRuleset();
  return ruleset ? nftablesBlock(*ruleset, port) : std::nullopt;
}

}  // namespace raze::platform::desktop
