#include "host_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "crypto/primitives.h"
#include "friends/msg.h"
#include "lib/records.h"
#include "stun/servers.h"

namespace raze::fuzz {
namespace {

Keypair fixed_keys(uint8_t first) {
  Keypair k;
  for (std::size_t i = 0; i < k.private_key.size(); ++i) {
    k.private_key[i] = static_cast<uint8_t>(first + i);
  }
  if (const auto pub = crypto::x25519_public(k.private_key)) k.public_key = *pub;
  return k;
}

std::filesystem::path make_folder() {
  std::string templ = (std::filesystem::temp_directory_path() / "raze-fuzz-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

std::vector<std::filesystem::path> g_folders;
void remove_folders() {
  std::error_code ec;
  for (const auto& folder : g_folders) std::filesystem::remove_all(folder, ec);
}

bool g_fresh = false;

std::unique_ptr<HostFixture> build() {
  auto f = std::make_unique<HostFixture>();
  f->folder = make_folder();
  if (f->folder.empty()) return nullptr;
  if (g_folders.empty()) std::atexit(remove_folders);
  g_folders.push_back(f->folder);

  const auto paired = f->folder / "paired.txt";
  {
    std::ofstream out(paired);
    out << to_hex(headset_keys().public_key) << "\tfuzz headset\t2024-01-01\n";
    if (!out) return nullptr;
  }
  auto bound = Host::bind(0, host_keys(), paired,
                          [](const std::string&) { return std::string("w=0;h=0;screens=0"); });
  if (!bound) {
    std::fprintf(stderr, "fuzz: bind failed: %s\n", bound.error().what.c_str());
    return nullptr;
  }
  f->host = std::move(bound->host);
  f->events = std::move(bound->events);
  f->host->set_name("fuzz host");
  // Pairing datagrams get past the window check and reach the whole table.
  f->host->open_pairing(24 * 3600 * kSeconds);

  f->local_peer = std::make_unique<peer::UdpPeer>("127.0.0.1");
  if (!f->local_peer->ok()) return nullptr;
  f->local = f->local_peer->local();
  f->outside = *Address::parse("0.0.0.1", 9);
  const auto to_host = Address::parse("127.0.0.1", f->host->port());
  if (!to_host) return nullptr;
  f->headset = std::make_unique<peer::Headset>(headset_keys(), *to_host);
  if (!f->headset->socket().ok()) return nullptr;
  f->headset_addr = f->headset->socket().local();
  f->scratch.reserve(2048);
  return f;
}

std::unique_ptr<FriendFixture> build_friends() {
  auto f = std::make_unique<FriendFixture>();
  f->base = build();
  if (!f->base) return nullptr;
  // Gathering for a ticket asks STUN; keep it on loopback, at a socket that never answers.
  const std::string stun = "127.0.0.1:" + std::to_string(f->base->local.port());
  ::setenv(stun::kServersVariable, stun.c_str(), 1);
  FriendConfig config;
  config.audio = true;
  f->base->host->friends().enable(config);

  const Address to_host = f->base->headset->host();
  f->guest = std::make_unique<peer::Friend>(friend_keys(), to_host);
  f->stranger = std::make_unique<peer::Friend>(stranger_keys(), to_host);
  if (!f->guest->socket().ok() || !f->stranger->socket().ok()) return nullptr;
  f->guest_addr = f->guest->local();
  return f;
}

void drain_socket(peer::UdpPeer& socket) {
  for (int i = 0; i < 100000; ++i) {
    if (!socket.recv(0)) return;
  }
}

}  // namespace

Keypair host_keys() { return fixed_keys(1); }
Keypair headset_keys() { return fixed_keys(101); }
Keypair friend_keys() { return fixed_keys(151); }
Keypair stranger_keys() { return fixed_keys(201); }

void fresh_sessions(bool on) { g_fresh = on; }
bool fresh_each_input() { return g_fresh; }

Micros HostFixture::tick() {
  const Micros real = now_us();
  now_ = std::max(now_ + 100 * kMillis, real);
  if (now_ - real > kMaxLead) now_ = real;
  return now_;
}

void HostFixture::drain_events() {
  for (int i = 0; i < 1000000; ++i) {
    if (!std::holds_alternative<HostEvent>(events->next(0))) return;
  }
}

void HostFixture::drain_headset() {
  for (int i = 0; i < 100000; ++i) {
    if (!headset->socket().recv(0)) return;
  }
}

bool HostFixture::open_session() {
  drain_headset();
  const uint32_t id = next_session_id++;
  const auto hello = headset->hello(id, host_keys().public_key, kHelloRecord);
  host->handle_datagram(hello, headset_addr, tick(), scratch);
  bool finished = false;
  for (int i = 0; i < 64 && !finished; ++i) {
    const auto reply = headset->socket().recv(2000);
    if (!reply) break;
    finished = headset->finish(*reply);
  }
  if (!finished) return false;
  const uint8_t ping[9] = {wire::kPing, 1, 2, 3, 4, 5, 6, 7, 8};
  host->handle_datagram(headset->seal(ping), headset_addr, tick(), scratch);
  const auto current = host->session();
  return current && current->id() == id;
}

// Fetches the cipher and digest the engine's threads use. Made before a fixture, these statics
// outlive it at exit, when the fixture's engine ends and joins its threads.
bool fetch_crypto() {
  uint8_t tag[16];
  crypto::aead_seal(crypto::Key{}, 0, {}, {}, tag);
  [[maybe_unused]] const auto digest = crypto::blake2s({});
  return true;
}

// A fixture for the life of the process. At exit it is ended on a thread of its own: the
// exiting thread's cipher context (thread-local) is already gone, and ending an engine seals
// its goodbyes.
template <class Fixture>
class Lasting {
 public:
  explicit Lasting(std::unique_ptr<Fixture> f) : fixture_(std::move(f)) {}
  Lasting(const Lasting&) = delete;
  Lasting& operator=(const Lasting&) = delete;
  ~Lasting() {
    std::thread([this] { fixture_.reset(); }).join();
  }
  Fixture* get() const { return fixture_.get(); }

 private:
  std::unique_ptr<Fixture> fixture_;
};

HostFixture* host_fixture() {
  static const bool fetched = fetch_crypto();
  static const Lasting<HostFixture> fixture(fetched ? build() : nullptr);
  return fixture.get();
}

bool FriendFixture::grant() {
  HostFixture& b = *base;
  const auto current = b.host->session();
  if (!current || current->id() != b.headset->session_id()) {
    if (!b.open_session()) return false;
  }
  // A relay candidate at the friend's own address: punching stays on loopback, and a datagram
  // from elsewhere counts as a path change.
  const std::string cands = "r:" + guest_addr.text();
  const auto ticket = ticket_message(kFriendTicket, friend_keys().public_key, kFriendTicketSeconds,
                                     0, cands, "fuzz friend");
  b.host->handle_datagram(b.headset->seal(ticket), b.headset_addr, b.tick(), b.scratch);
  return true;
}

bool FriendFixture::join(const std::string& record) {
  HostFixture& b = *base;
  drain_socket(guest->socket());
  const auto hello = guest->hello(next_hello_id++, kFriendTicket, host_keys().public_key, record);
  b.host->handle_datagram(hello, guest_addr, b.tick(), b.scratch);
  bool finished = false;
  for (int i = 0; i < 64 && !finished; ++i) {
    const auto reply = guest->socket().recv(2000);
    if (!reply) break;
    finished = guest->finish(*reply);
  }
  if (!finished) return false;
  const uint8_t ping[9] = {wire::kPing, 1, 2, 3, 4, 5, 6, 7, 8};
  b.host->handle_datagram(guest->seal(ping), guest_addr, b.tick(), b.scratch);
  return b.host->friends().count() > 0;
}

void FriendFixture::drain() {
  base->drain_headset();
  drain_socket(guest->socket());
  drain_socket(stranger->socket());
  base->drain_events();
}

FriendFixture* friend_fixture() {
  static const bool fetched = fetch_crypto();
  static const Lasting<FriendFixture> fixture(fetched ? build_friends() : nullptr);
  return fixture.get();
}

}  // namespace raze::fuzz
