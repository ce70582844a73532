#include "stun/query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stun_bytes.h"

namespace raze::stun {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::message;
using test::tx_id_of;
using test::xor_mapped;

const Address kMapped = *Address::parse("203.0.113.7:45998");
const Address kServer = *Address::parse("127.0.0.1:3478");

// Plays the receive thread: hands answers to the waiters from its own thread, after a delay.
class Responder {
 public:
  explicit Responder(Waiters& waiters) : waiters_(waiters), thread_([this] { run(); }) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void answer(std::span<const uint8_t> request, const Address& mapped,
              std::chrono::milliseconds delay = 20ms) {
    const TxId id = tx_id_of(request);
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(
          {Clock::now() + delay, message(kBindingSuccess, id, {xor_mapped(mapped, id)})});
    }
    changed_.notify_all();
  }

  int taken() const { return taken_; }

 private:
  struct Item {
    Clock::time_point due;
    std::vector<uint8_t> datagram;
  };

  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (queue_.empty()) {
        changed_.wait(lock);
        continue;
      }
      Item item = queue_.front();
      if (Clock::now() < item.due) {
        changed_.wait_until(lock, item.due);
        continue;
      }
      queue_.pop_front();
      lock.unlock();
      if (deliver(waiters_, item.datagram, kServer)) ++taken_;
      lock.lock();
    }
  }

  Waiters& waiters_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool stop_ = false;
  std::atomic<int> taken_{0};
  std::thread thread_;
};


TEST(Query, ReturnsTheAnswerDeliveredFromAnotherThread) {
  Waiters waiters;
  Responder responder(waiters);
  int sends = 0;
  const auto got = query(
      waiters, kServer,
      [&](std::span<const uint8_t> request) {
        ++sends;
        EXPECT_EQ(request.size(), kHeader);
        responder.answer(request, kMapped);
        return Status{Ok{}};
      },
      kQueryTimeout);
  ASSERT_TRUE(got) << got.error().what;
  EXPECT_EQ(got.value(), kMapped);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(waiters.size(), 0u);
}

TEST(Query, ResendsALostRequestWithTheSameTransactionId) {
  Waiters waiters;
  Responder responder(waiters);
  std::vector<TxId> ids;
  const auto start = Clock::now();
  const auto got = query(
      waiters, kServer,
      [&](std::span<const uint8_t> request) {
        ids.push_back(tx_id_of(request));
        if (ids.size() == 2) responder.answer(request, kMapped);  // the first one is lost
        return Status{Ok{}};
      },
      kQueryTimeout);
  ASSERT_TRUE(got) << got.error().what;
  EXPECT_EQ(got.value(), kMapped);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_GE(Clock::now() - start, kResendEvery);
}

TEST(Query, SilentServerGivesNoAnswerAfterTwoSends) {
  Waiters waiters;
  int sends = 0;
  const auto start = Clock::now();
  const auto got = query(
      waiters, kServer,
      [&](std::span<const uint8_t>) {
        ++sends;
        return Status{Ok{}};
      },
      kQueryTimeout);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().what, kNoAnswer);
  EXPECT_EQ(sends, 2);
  EXPECT_GE(took, kQueryTimeout);
  EXPECT_LT(took, kQueryTimeout + 300ms);
  EXPECT_EQ(waiters.size(), 0u);
}

TEST(Query, SendErrorEndsTheQueryWithIt) {
  Waiters waiters;
  int sends = 0;
  const auto got = query(
      waiters, kServer,
      [&](std::span<const uint8_t>) {
        ++sends;
        return Status{Error{101, "send: Network is unreachable"}};
      },
      kQueryTimeout);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().what, "send: Network is unreachable");
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(waiters.size(), 0u);
}

TEST(Query, ConcurrentQueriesEachGetTheirOwnAnswer) {
  Waiters waiters;
  Responder responder(waiters);
  constexpr int kQueries = 4;
  std::vector<std::string> got(kQueries);
  std::vector<std::thread> threads;
  for (int i = 0; i < kQueries; ++i) {
    threads.emplace_back([&, i] {
      const auto mine = *Address::parse("198.51.100.1", static_cast<uint16_t>(1000 + i));
      const auto r = query(
          waiters, kServer,
          [&](std::span<const uint8_t> request) {
            // Later queries are answered sooner, so answers cross.
            responder.answer(request, mine, std::chrono::milliseconds(40 * (kQueries - i)));
            return Status{Ok{}};
          },
          kQueryTimeout);
      got[static_cast<std::size_t>(i)] = r ? r.value().text() : r.error().what;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kQueries; ++i) {
    EXPECT_EQ(got[static_cast<std::size_t>(i)], "198.51.100.1:" + std::to_string(1000 + i));
  }
  EXPECT_EQ(waiters.size(), 0u);
}

TEST(Deliver, TakesOnlyTheAskedServersAnswerToAWaitingQuery) {
  Waiters waiters;
  const TxId id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const TxId other = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  const auto answer = message(kBindingSuccess, id, {xor_mapped(kMapped, id)});
  EXPECT_FALSE(deliver(waiters, answer, kServer));  // not registered
  EXPECT_EQ(waiters.size(), 0u);

  ASSERT_TRUE(waiters.add(id, kServer));
  EXPECT_FALSE(
      deliver(waiters, message(kBindingSuccess, other, {xor_mapped(kMapped, other)}), kServer));
  EXPECT_FALSE(deliver(waiters, message(kBindingError, id, {xor_mapped(kMapped, id)}), kServer));
  EXPECT_FALSE(
      deliver(waiters, std::vector<uint8_t>(answer.begin(), answer.begin() + 20), kServer));
  // The right answer from anyone but the server asked: another port, another address.
  EXPECT_FALSE(deliver(waiters, answer, *Address::parse("127.0.0.1:3479")));
  EXPECT_FALSE(deliver(waiters, answer, *Address::parse("127.0.0.2:3478")));
  EXPECT_EQ(waiters.wait(id, Clock::now()), std::nullopt);
  EXPECT_TRUE(deliver(waiters, answer, kServer));
  EXPECT_EQ(waiters.remove(id), kMapped);
  EXPECT_FALSE(deliver(waiters, answer, kServer));  // the query is over
}

TEST(Waiters, RefusesDuplicatesAndStaysBounded) {
  Waiters waiters;
  TxId id{};
  ASSERT_TRUE(waiters.add(id, kServer));
  EXPECT_FALSE(waiters.add(id, kServer));
  for (std::size_t i = 1; i < Waiters::kMaxEntries; ++i) {
    id[0] = static_cast<uint8_t>(i);
    ASSERT_TRUE(waiters.add(id, kServer));
  }
  id[1] = 1;
  EXPECT_FALSE(waiters.add(id, kServer));
  EXPECT_EQ(waiters.size(), Waiters::kMaxEntries);
}

TEST(Waiters, WaitEndsWhenTheEntryIsRemoved) {
  Waiters waiters;
  const TxId id{};
  ASSERT_TRUE(waiters.add(id, kServer));
  const auto start = Clock::now();
  std::thread remover([&] {
    std::this_thread::sleep_for(30ms);
    waiters.remove(id);
  });
  EXPECT_EQ(waiters.wait(id, Clock::now() + 5s), std::nullopt);
  remover.join();
  EXPECT_LT(Clock::now() - start, 2s);
}

}  // namespace
}  // namespace raze::stun
