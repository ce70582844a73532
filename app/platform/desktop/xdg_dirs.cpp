#include "xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace raze::platform::desktop {
namespace {

constexpr const char* kFolder = "MirethalLink";

// Null when unset, empty or relative.
const char* absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

std::filesystem::path home() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  // Services started without HOME still have a passwd entry.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return ".";
}

}  // namespace

std::filesystem::path stateDir() {
  if (const char* xdg = absoluteEnv("XDG_STATE_HOME")) return std::filesystem::path(xdg) / kFolder;
  return home() / ".local/state" / kFolder;
}

std::filesystem::path dataDir() {
  if (const char* xdg = absoluteEnv("XDG_DATA_HOME")) return std::filesystem::path(xdg) / kFolder;
  return home() / ".local/share" / kFolder;
}

std::filesystem::path configDir() {
  if (const char* xdg = absoluteEnv("XDG_CONFIG_HOME")) {
    return std::filesystem::path(xdg) / kFolder;
  }
  return home() / ".config" / kFolder;
}

std::filesystem::path instanceLockPath() {
  if (const char* runtime = absoluteEnv("XDG_RUNTIME_DIR")) {
    return std::filesystem::path(runtime) / "mirethal-raze.lock";
  }
  // Never a shared folder such as /tmp, where another user could hold the name first.
  return stateDir() / "mirethal-raze.lock";
}

}  // namespace raze::platform::desktop
