/*
 * Runs a real engine through the C interface, on a free port and in a temporary directory that
 * holds its files. The constructor writes the paired keys there before starting the engine; the
 * destructor frees the engine, then deletes the directory. Free functions build ticket ids and
 * candidate texts and count byes and threads.
 */
#include "friend_engine.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "crypto/keypair.h"
#include "lib/records.h"
#include "proto/wire.h"
#include "loopback_stun.h"

namespace raze::e2e {
namespace fs = std::filesystem;

FriendEngine::FriendEngine(const std::vector<Keypair>& paired) {
  test::use_loopback_stun();
  static std::atomic<int> counter{0};
  dir_ = fs::temp_directory_path() /
         ("raze-friends-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::error_code ec;
  fs::remove_all(dir_, ec);
  // The inner block closes the stream, so the records are on file before the engine starts.
  fs::create_directories(dir_, ec);
  {
    std::ofstream out(dir_ / "paired.txt", std::ios::binary);
    for (const auto& k : paired) out << to_hex(k.public_key) << "\tQuest\t2024-05-06\n";
  }
  // Another process can take the port between the probe and the start, so each try picks a new
  // one. After five failures h_ stays null and ok() is false.
  for (int attempt = 0; attempt < 5 && !h_; ++attempt) {
    port_ = peer::free_udp_port();
    h_ = link_host_start(port_, dir_.c_str(), &FriendEngine::ask, this);
  }
}

FriendEngine::~FriendEngine() {
  link_host_free(h_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

Address FriendEngine::v4() const { return *Address::parse("127.0.0.1", port_); }

crypto::Key FriendEngine::host_key() const {
  std::ifstream in(dir_ / "host.key", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto keys = parse_key_file(text.str());
  return keys ? keys->public_key : crypto::Key{};
}

// Skipped events are consumed, and wait_ms starts afresh for each one.
LinkEvent FriendEngine::next(int32_t kind, int wait_ms) {
  LinkEvent ev;
  for (int i = 0; i < 100; ++i) {
    std::memset(&ev, 0, sizeof ev);
    if (link_next_event(h_, wait_ms, &ev) != 1) break;
    if (ev.kind == kind) return ev;
  }
  std::memset(&ev, 0, sizeof ev);
  return ev;
}

intptr_t FriendEngine::ask(void*, const char*, char* out, intptr_t cap) {
  static constexpr char kInfo[] = "w=1920;h=1080;screens=1";
  const auto n = static_cast<intptr_t>(sizeof kInfo - 1);
  // The text is 23 bytes, so a cap of 23 gives 0 and 24 is enough; no terminator is written.
  if (n >= cap) return 0;
  std::memcpy(out, kInfo, sizeof kInfo - 1);
  return n;
}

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
      // A thread that has ended since the listing adds an empty name.
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

// Linux cuts thread names to 15 characters, so a longer `name` never matches.
int count_threads(const std::string& name) {
  int n = 0;
  for (const auto& t : thread_names()) n += t == name;
  return n;
}

}  // namespace raze::e2e
