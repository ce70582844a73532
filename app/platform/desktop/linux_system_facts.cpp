/*
 * Describes the machine from text files, sysfs links and system calls, with a fallback for the
 * system version, the GPU and the core count when their sources give nothing. The version comes
 * from the os-release text by way of the parser, or else from uname; the GPU name comes from the
 * first card, in numeric order, that has a driver link.
 */
#include "linux_system_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "crash_reports.h"

namespace raze::platform::desktop {
namespace {

// A file that cannot be opened reads as empty text, which gives an empty name and sends osVersion
// on to its next source.
std::string readFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "card0", "card12"; not the connectors ("card0-HDMI-A-1").
bool isCard(const std::string& name) {
  // The size check rejects a bare "card", for which the digit test would hold over an empty range.
  return name.size() > 4 && name.compare(0, 4, "card") == 0 &&
         std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string prettyName(const std::string& osRelease) {
  std::istringstream lines(osRelease);
  for (std::string line; std::getline(lines, line);) {
    constexpr std::string_view kKey = "PRETTY_NAME=";
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(kKey.size());
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // Shell-style escapes: \" \\ \$ \`
    std::string plain;
    // A backslash is dropped and the character after it is taken as it is, so \$ becomes $. A
    // backslash at the very end stays.
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      plain += value[i];
    }
    return plain;
  }
  return {};
}

std::string LinuxSystemFacts::osVersion() {
  // os-release(5): /etc first, /usr/lib when /etc has none.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (std::string name = prettyName(readFile(path)); !name.empty()) return name;
  }
  utsname system{};
  if (uname(&system) != 0) return "Linux";
  return std::string("Linux ") + system.release;
}

std::string LinuxSystemFacts::gpuName() {
  std::error_code error;
  std::vector<std::filesystem::path> cards;
  // The increment that takes an error code, since the range-for one may throw.
  for (std::filesystem::directory_iterator it("/sys/class/drm", error), end; !error && it != end;
       it.increment(error)) {
    if (isCard(it->path().filename().string())) cards.push_back(it->path());
  }
  // Numeric order without parsing: a shorter number is smaller.
  std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
    std::string left = a.filename().string(), right = b.filename().string();
    // Length is compared first, so "card2" comes before "card10", which plain text order would
    // reverse.
    return std::pair(left.size(), left) < std::pair(right.size(), right);
  });
  for (const auto& card : cards) {
    // Each call sets `error` anew, so a card without a driver link is passed over and the next one
    // is tried.
    auto driver = std::filesystem::read_symlink(card / "device/driver", error);
    if (!error && !driver.filename().empty()) return driver.filename().string();
  }
  return "none";
}

std::optional<std::string> LinuxSystemFacts::newCrashSummary() {
  return desktop::newCrashSummary(crashDir_, defaults_);
}

int LinuxSystemFacts::cores() {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure; the result is at least 1.
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace raze::platform::desktop
