/*
 * Keeps the headset's key and its paired hosts as files in one folder. The hosts file is read
 * afresh on each lookup, and remember rewrites it whole with the new entry at the end, so no state
 * is held in memory besides the folder's path.
 */
#include "headset_store.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "lib/private_file.h"
#include "lib/records.h"

namespace raze::sim {
namespace {

constexpr const char* kHostsFile = "hosts.txt";

// A file that cannot be opened gives no lines, so before the first pairing the list of hosts is
// simply empty.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// "address key name..." split into its three parts.
bool split(const std::string& line, std::string& address, std::string& key, std::string& name) {
  std::istringstream in(line);
  if (!(in >> address >> key)) return false;
  // The name is the rest of the line, so it may contain spaces; a line without a name still
  // counts.
  std::getline(in >> std::ws, name);
  return true;
}

}  // namespace

std::filesystem::path HeadsetStore::default_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "MirethalHeadset";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".local/share/MirethalHeadset";
}

Result<Keypair> HeadsetStore::keys() const { return Keypair::load_or_create(dir_ / "headset.key"); }

std::optional<KnownHost> HeadsetStore::host(const std::string& address) const {
  for (const auto& line : read_lines(dir_ / kHostsFile)) {
    std::string a, k, n;
    // Unreadable lines and bad keys are passed over, and the first usable match wins.
    if (!split(line, a, k, n) || a != address) continue;
    const auto bytes = from_hex(k);
    if (!bytes || bytes->size() != 32) continue;
    KnownHost h;
    std::copy(bytes->begin(), bytes->end(), h.key.begin());
    h.name = n;
    return h;
  }
  return std::nullopt;
}

Status HeadsetStore::remember(const std::string& address, const KnownHost& host) const {
  std::string text;
  for (const auto& line : read_lines(dir_ / kHostsFile)) {
    std::string a, k, n;
    // Drops the old entry of this address but keeps lines that cannot be split.
    if (split(line, a, k, n) && a == address) continue;
    text += line + "\n";
  }
  std::string name = host.name;
  // A line break in the name would start a second entry when the file is read back.
  for (char& c : name) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  text += address + " " + to_hex(host.key) + " " + name + "\n";
  return replace_private(dir_ / kHostsFile, dir_ / (std::string(kHostsFile) + ".tmp"),
                         {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace raze::sim
