#include "host/host.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "peer/udp_peer.h"

namespace raze {
namespace {

using peer::UdpPeer;

// Threads of this process named like the receive thread.
int receive_threads() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    count += name == "link-host-recv";
  }
  ::closedir(dir);
  return count;
}

// Polls `cond` every 10 ms for at most `limit_ms`.
template <class F>
bool eventually(F cond, int limit_ms = 2000) {
  for (int waited = 0; waited <= limit_ms; waited += 10) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(eventually([] { return receive_threads() == 0; }));
    auto bound = Host::bind(0, Keypair::generate(), paired_path(),
                            [](const std::string&) { return std::string("w=0;h=0;screens=0"); });
    ASSERT_TRUE(bound) << bound.error().what;
    host_ = std::move(bound->host);
    events_ = std::move(bound->events);
    to_host_ = *Address::parse("127.0.0.1", host_->port());
  }
  void TearDown() override {
    if (host_) host_->stop();
  }
  static std::filesystem::path paired_path() {
    return std::filesystem::temp_directory_path() / "raze-host-test" / "paired.txt";
  }

  std::vector<uint8_t> identity_request(uint32_t id, uint8_t version = 1) {
    MessageWriter w;
    w.u8(wire::kIdentityRequest).u8(version).u32(id);
    return w.take();
  }

  std::shared_ptr<Host> host_;
  std::unique_ptr<EventReceiver> events_;
  Address to_host_;
  std::vector<uint8_t> scratch_;
};

TEST_F(HostTest, AnswersLocalIdentityRequestWithKeyAndName) {
  host_->set_name("Desk");
  UdpPeer peer;
  peer.send(identity_request(0xA1B2C3D4), to_host_);
  const auto reply = peer.recv(2000);
  ASSERT_TRUE(reply);
  MessageWriter expected;
  expected.u8(5).u8(1).u32(0xA1B2C3D4).bytes(host_->keys().public_key).text("Desk");
  EXPECT_EQ(*reply, expected.out());

  // Over IPv6 loopback too.
  UdpPeer peer6("::1");
  peer6.send(identity_request(7), *Address::parse("::1", host_->port()));
  EXPECT_TRUE(peer6.recv(2000));
}

TEST_F(HostTest, NonLocalPlainDatagramsAreDroppedBeforeTheBucket) {
  // 0.0.0.1 is not a local source, and nothing sent there could leave the machine. If
  // non-local datagrams took tokens, these would drain the bucket and starve the local one.
  const auto outside = *Address::parse("0.0.0.1", 9);
  const Micros now = now_us();
  for (int i = 0; i < 60; ++i) host_->handle_datagram(identity_request(1), outside, now, scratch_);
  UdpPeer peer;
  host_->handle_datagram(identity_request(2), peer.local(), now, scratch_);
  EXPECT_TRUE(peer.recv(2000));
}

TEST_F(HostTest, BucketAdmitsFortyPlainDatagramsAtOnceFromEachAddress) {
  UdpPeer peer, other_port, neighbour("127.0.0.2");
  const Micros now = now_us() + kSeconds;  // same instant for all, full buckets
  for (uint32_t i = 0; i < 50; ++i)
    host_->handle_datagram(identity_request(i), peer.local(), now, scratch_);
  EXPECT_EQ(peer.drain(300).size(), 40u);
  // Another port of the same address shares its bucket; another address has its own.
  host_->handle_datagram(identity_request(50), other_port.local(), now, scratch_);
  EXPECT_FALSE(other_port.recv(200));
  for (uint32_t i = 0; i < 50; ++i) {
    host_->handle_datagram(identity_request(i), neighbour.local(), now, scratch_);
  }
  EXPECT_EQ(neighbour.drain(300).size(), 40u);
}

TEST_F(HostTest, OtherVersionAnsweredEachTimeReportedOnce) {
  UdpPeer peer;
  for (int i = 0; i < 3; ++i) {
    peer.send(identity_request(0x01020304, 2), to_host_);
    const auto reply = peer.recv(2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at(0), wire::kOtherVersion);
    EXPECT_EQ(std::vector<uint8_t>(reply->begin() + 2, reply->begin() + 6),
              (std::vector<uint8_t>{4, 3, 2, 1}));
  }
  int reports = 0;
  for (;;) {
    auto next = events_->next(now_us() + 300 * kMillis);
    if (!std::holds_alternative<HostEvent>(next)) break;
    const auto* v = std::get_if<event::OtherVersion>(&std::get<HostEvent>(next));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version, 2);
    ++reports;
  }
  EXPECT_EQ(reports, 1);
}

TEST_F(HostTest, SecondEngineOnTakenPortFailsWithoutThread) {
  const int before = receive_threads();
  auto second = Host::bind(host_->port(), Keypair::generate(), paired_path(), nullptr);
  EXPECT_FALSE(second);
  EXPECT_EQ(receive_threads(), before);
}

TEST_F(HostTest, StopJoinsTheReceiveThread) {
  ASSERT_EQ(receive_threads(), 1);
  const auto start = std::chrono::steady_clock::now();
  host_->stop();
  // Joined: gone when stop returns, after about one read timeout (generous bound for a
  // loaded machine).
  EXPECT_EQ(receive_threads(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(HostTest, DroppingTheEngineEndsItsThreads) {
  ASSERT_EQ(receive_threads(), 1);
  host_.reset();
  EXPECT_EQ(receive_threads(), 0);
}

TEST_F(HostTest, EventsVanishOnceReceiverIsGone) {
  events_.reset();
  host_->emit(event::Disconnected{"x"});  // must not block or fail
  SUCCEED();
}

TEST(HostName, FallsBackToPc) {
  const char* saved_c = std::getenv("COMPUTERNAME");
  const char* saved_h = std::getenv("HOSTNAME");
  const std::string keep_c = saved_c ? saved_c : "", keep_h = saved_h ? saved_h : "";
  ::unsetenv("COMPUTERNAME");
  ::unsetenv("HOSTNAME");
  EXPECT_EQ(Host::default_name(), "PC");
  ::setenv("HOSTNAME", "box", 1);
  EXPECT_EQ(Host::default_name(), "box");
  ::setenv("COMPUTERNAME", "desk", 1);
  EXPECT_EQ(Host::default_name(), "desk");
  if (saved_c)
    ::setenv("COMPUTERNAME", keep_c.c_str(), 1);
  else
    ::unsetenv("COMPUTERNAME");
  if (saved_h)
    ::setenv("HOSTNAME", keep_h.c_str(), 1);
  else
    ::unsetenv("HOSTNAME");
}

}  // namespace
}  // namespace raze
