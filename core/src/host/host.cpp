#include "host/host.h"

#include <cstdlib>

#include "paired/store.h"
#include "session/log.h"

namespace raze {

Host::Host(Keypair keys, std::filesystem::path paired_path, AskFn ask, UdpSocket socket,
           std::unique_ptr<EventSender> events)
    : keys_(std::move(keys)),
      paired_path_(std::move(paired_path)),
      started_(now_us()),
      ask_(std::move(ask)),
      socket_(std::move(socket)),
      events_(std::move(events)),
      name_(default_name()),
      plain_buckets_(kPlainRate, kPlainBurst, kMaxSources, started_),
      handshake_buckets_(kHandshakeRate, kHandshakeBurst, kMaxSources, started_),
      key_agreements_(kKeyAgreementRate, kKeyAgreementBurst, started_),
      trusted_agreements_(kTrustedAgreementRate, kTrustedAgreementBurst, started_),
      trusted_(kMaxTrusted, kTrustedFor),
      refusal_checks_(kRefusalCheckRate, kRefusalCheckBurst, started_),
      pending_(keys_.public_key),
      paired_(read_paired(paired_path_, &paired_leftovers_)) {
  for (const auto& problem : paired_leftovers_.problems) log_line(problem);
}

Host::~Host() { stop(); }

std::string Host::default_name() {
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
    if (const char* v = std::getenv(var)) return v;
  }
  return "PC";
}

Result<Host::Bound> Host::bind(uint16_t port, Keypair keys, std::filesystem::path paired_path,
                               AskFn ask) {
  auto sock = udp_socket(*Address::parse("::", port));
  if (!sock) return sock.error();
  join_all_nodes(*sock);
  if (auto timeout = sock->set_read_timeout_ms(kReadTimeoutMs); !timeout) return timeout.error();

  auto queue = make_event_queue();
  std::shared_ptr<Host> host(new Host(std::move(keys), std::move(paired_path), std::move(ask),
                                      std::move(*sock), std::move(queue.sender)));
  queue.receiver->on_read([streams = host->streams_](const HostEvent& e) { streams->follow(e); });
  if (!host->workers_.start("link-host-recv", [h = host.get()] { h->recv_loop(); })) {
    return Error{0, "cannot start the receive thread"};
  }
  return Bound{std::move(host), std::move(queue.receiver)};
}

void Host::emit(HostEvent event) {
  std::lock_guard lock(events_mutex_);
  events_->send(std::move(event));
}

void Host::stop() {
  disconnect();
  stop_.exchange(true);
  friends_.close();
  workers_.join_all();
}

std::size_t Host::send_to(std::span<const uint8_t> datagram, const Address& to) {
  return socket_.send_to(datagram, to);
}

bool Host::start_worker(const char* name, std::function<void()> body) {
  return workers_.start(name, std::move(body));
}

void Host::set_name(std::string name) {
  std::lock_guard lock(name_mutex_);
  name_ = std::move(name);
}

std::string Host::name() const {
  std::lock_guard lock(name_mutex_);
  return name_;
}

}  // namespace raze
