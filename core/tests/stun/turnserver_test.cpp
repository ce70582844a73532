// Against a real STUN server on loopback: the server of the coturn package, started in
// STUN-only mode by the test and stopped by its process id. Skipped when it is not installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "proto/wire.h"
#include "stun/gather.h"
#include "stun/message.h"
#include "stun/query.h"
#include "stun/servers.h"

namespace raze::stun {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/usr/sbin";
  std::size_t start = 0;
  while (start < dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// A UDP socket bound to an ephemeral loopback port.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(const char* ip) {
    const auto address = Address::parse(ip, 0);
    if (!address) return;
    fd_ = ::socket(address->family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ >= 0 && ::bind(fd_, address->sa(), address->len()) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return fd_ >= 0; }
  Address local() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    return Address(reinterpret_cast<const sockaddr*>(&ss), len);
  }
  Status send_to(std::span<const uint8_t> d, const Address& to) const {
    if (::sendto(fd_, d.data(), d.size(), 0, to.sa(), to.len()) < 0) {
      return Error::from_errno("send");
    }
    return Ok{};
  }
  std::optional<std::vector<uint8_t>> recv(int timeout_ms, Address* from = nullptr) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
    std::vector<uint8_t> buf(2048);
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    const ssize_t n =
        ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return std::nullopt;
    if (from) *from = Address(reinterpret_cast<const sockaddr*>(&sa), len);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }

 private:
  int fd_ = -1;
};

uint16_t free_port() {
  LoopbackSocket probe("127.0.0.1");
  return probe.ok() ? probe.local().port() : 0;
}

// The STUN server process: started in the constructor, ended by its pid in the destructor.
class StunServer {
 public:
  StunServer(const std::string& program, uint16_t port, bool with_v6) : port_(port) {
    char pattern[] = "/tmp/raze-stun-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string log = (dir_ / "turnserver.log").string();
    std::vector<std::string> args = {program,
                                     "-n",
                                     "--stun-only",
                                     "--listening-ip",
                                     "127.0.0.1",
                                     "--listening-port",
                                     std::to_string(port),
                                     "--no-cli",
                                     "--no-tls",
                                     "--no-dtls",
                                     "--log-file",
                                     "stdout",
                                     "--simple-log",
                                     "--pidfile",
                                     (dir_ / "pid").string(),
                                     "--userdb",
                                     (dir_ / "db").string()};
    if (with_v6) args.insert(args.begin() + 5, {"--listening-ip", "::1"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
#ifdef __linux__
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
#endif
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    pid_ = pid;
  }
  StunServer(const StunServer&) = delete;
  StunServer& operator=(const StunServer&) = delete;
  ~StunServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      bool ended = false;
      for (int i = 0; i < 60 && !ended; ++i) {  // up to 3 s
        ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(50ms);
      }
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  bool started() const { return pid_ > 0; }
  uint16_t port() const { return port_; }

  // Asks until the server answers (it needs a moment to open its ports); bounded to ~5 s.
  bool ready() const {
    LoopbackSocket s("127.0.0.1");
    const Address server = *Address::parse("127.0.0.1", port_);
    for (int i = 0; i < 50 && s.ok(); ++i) {
      const auto id = new_tx_id();
      if (!id || !s.send_to(binding_request(*id), server)) return false;
      if (const auto got = s.recv(100); got && parse(*got)) return true;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;  // it died
    }
    return false;
  }

  std::string log() const {
    std::string out;
    if (FILE* f = std::fopen((dir_ / "turnserver.log").c_str(), "r")) {
      char buf[4096];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() < 64 * 1024) {
        out.append(buf, n);
      }
      std::fclose(f);
    }
    return out;
  }

 private:
  uint16_t port_;
  fs::path dir_;
  pid_t pid_ = -1;
};

// Plays the engine's receive loop on one socket: every STUN datagram goes to the waiters.
class Receiver {
 public:
  Receiver(const LoopbackSocket& socket, Waiters& waiters)
      : thread_([this, &socket, &waiters] {
          while (!stop_) {
            Address from;
            if (const auto d = socket.recv(50, &from); d && wire::is_stun(*d)) {
              deliver(waiters, *d, from);
            }
          }
        }) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TurnServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = find_program("turnserver");
    if (!program) GTEST_SKIP() << "turnserver (Debian package coturn) is not installed";
    LoopbackSocket v6("::1");
    with_v6_ = v6.ok();
    const uint16_t port = free_port();
    ASSERT_NE(port, 0);
    server_ = std::make_unique<StunServer>(*program, port, with_v6_);
    ASSERT_TRUE(server_->started());
    ASSERT_TRUE(server_->ready()) << server_->log();
  }
  void TearDown() override { ::unsetenv(kServersVariable); }

  std::unique_ptr<StunServer> server_;
  bool with_v6_ = false;
};

TEST_F(TurnServerTest, BindingAnswerMapsToTheSocketsOwnAddress) {
  LoopbackSocket s("127.0.0.1");
  ASSERT_TRUE(s.ok());
  const auto id = new_tx_id();
  ASSERT_TRUE(id);
  ASSERT_TRUE(s.send_to(binding_request(*id), *Address::parse("127.0.0.1", server_->port())));
  const auto got = s.recv(2000);
  ASSERT_TRUE(got) << server_->log();
  ASSERT_TRUE(wire::is_stun(*got));
  const auto answer = parse(*got);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, *id);
  EXPECT_EQ(answer->address.text(), s.local().text());
}

TEST_F(TurnServerTest, GatheringAsksTheConfiguredLoopbackServers) {
  const std::string port = std::to_string(server_->port());
  std::string list = "127.0.0.1:" + port;
  if (with_v6_) list += ",[::1]:" + port;
  ASSERT_EQ(::setenv(kServersVariable, list.c_str(), 1), 0);
  const auto servers = resolve_servers(configured_servers());
  ASSERT_EQ(servers.size(), with_v6_ ? 2u : 1u);

  LoopbackSocket v4("127.0.0.1");
  LoopbackSocket v6(with_v6_ ? "::1" : "127.0.0.1");
  ASSERT_TRUE(v4.ok() && v6.ok());
  Waiters waiters;
  const Receiver r4(v4, waiters);
  const Receiver r6(v6, waiters);
  const AskStunFn ask = [&](const Address& server) -> std::optional<Address> {
    const LoopbackSocket& s = server.family() == AF_INET6 ? v6 : v4;
    auto got = query(
        waiters, server,
        [&](std::span<const uint8_t> request) { return s.send_to(request, server); },
        kQueryTimeout);
    if (!got) return std::nullopt;
    return got.value();
  };
  const auto cands = collect_cands({}, servers, ask, std::nullopt);

  std::string expect = "s:" + v4.local().text();
  if (with_v6_) expect += ",s:" + v6.local().text();
  EXPECT_EQ(cands_text(cands), expect) << server_->log();
  EXPECT_EQ(waiters.size(), 0u);
}

}  // namespace
}  // namespace raze::stun
