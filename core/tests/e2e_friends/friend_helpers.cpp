#include "friend_helpers.h"

#include <dirent.h>

#include <fstream>

#include "proto/wire.h"

namespace raze::e2e {

TicketId ticket(uint8_t n) { return TicketId{0xAB, n, 0, 0, 0, 0, 0, 0x7F}; }

std::string cand_of(const Address& peer) { return "h:" + peer.text(); }

int count_byes(const std::vector<std::vector<uint8_t>>& messages) {
  int byes = 0;
  for (const auto& m : messages) byes += m.size() == 1 && m[0] == wire::kBye;
  return byes;
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

int count_threads(const std::string& name) {
  int n = 0;
  for (const auto& t : thread_names()) n += t == name;
  return n;
}

}  // namespace raze::e2e
