#include "host_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "crypto/primitives.h"
#include "lib/records.h"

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

std::filesystem::path g_folder;
void remove_folder() {
  std::error_code ec;
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ec);
}

std::unique_ptr<HostFixture> build() {
  auto f = std::make_unique<HostFixture>();
  f->folder = make_folder();
  if (f->folder.empty()) return nullptr;
  g_folder = f->folder;
  std::atexit(remove_folder);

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

  f->local_peer = std::make_unique<test::UdpPeer>("127.0.0.1");
  if (!f->local_peer->ok()) return nullptr;
  f->local = f->local_peer->local();
  f->outside = *Address::parse("0.0.0.1", 9);
  const auto to_host = Address::parse("127.0.0.1", f->host->port());
  if (!to_host) return nullptr;
  f->headset = std::make_unique<test::Headset>(headset_keys(), *to_host);
  if (!f->headset->socket().ok()) return nullptr;
  f->headset_addr = f->headset->socket().local();
  f->scratch.reserve(2048);
  return f;
}

}  // namespace

Keypair host_keys() { return fixed_keys(1); }
Keypair headset_keys() { return fixed_keys(101); }

Micros HostFixture::tick() {
  now_ = std::max(now_ + 100 * kMillis, now_us());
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

HostFixture* host_fixture() {
  // Never destroyed: the receive thread holds the engine until the process ends.
  static HostFixture* fixture = build().release();
  return fixture;
}

}  // namespace raze::fuzz
