/*
 * Runs GlibMainLoop against real threads, timers and signals. Tests that start the loop do so
 * through runBounded, and one of their own callbacks must call quit before the guard does. Those
 * callbacks run on the test's thread, so they change captured locals without a lock.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "glib_main_loop.h"

namespace raze::platform::desktop {
namespace {

// Ends a run() that went wrong instead of hanging the test.
void runBounded(GlibMainLoop& loop, double seconds = 5) {
  bool timedOut = false;
  // Cancelled after the run because it refers to timedOut, which is gone once this function
  // returns.
  auto guard = loop.after(seconds, [&] {
    timedOut = true;
    loop.quit();
  });
  loop.run();
  loop.cancel(guard);
  EXPECT_FALSE(timedOut) << "the loop did not finish in " << seconds << " s";
}

TEST(GlibMainLoop, TasksPostedFromAnotherThreadRunOnTheLoopThreadInOrder) {
  GlibMainLoop loop;
  constexpr int kTasks = 200;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  // Posting may begin before the loop runs; such tasks must be kept, not lost.
  std::thread poster([&] {
    for (int i = 0; i < kTasks; ++i) {
      loop.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        // Only the last task quits, so a task overtaken by it would be missing from the count
        // below.
        if (i == kTasks - 1) loop.quit();
      });
    }
  });
  runBounded(loop);
  poster.join();
  // ASSERT, because the loop below indexes both vectors up to kTasks.
  ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads[i], std::this_thread::get_id());
  }
}

TEST(GlibMainLoop, TimersFireCancelAndTellTime) {
  GlibMainLoop loop;
  double start = loop.now();
  int onceRuns = 0;
  int ticks = 0;
  bool cancelledRan = false;
  double onceAt = 0;
  auto once = loop.after(0.03, [&] {
    ++onceRuns;
    onceAt = loop.now();
  });
  // Due at 0.02 s, while the loop runs for at least 0.06 s: had cancel failed, it would have
  // fired.
  auto cancelled = loop.after(0.02, [&] { cancelledRan = true; });
  loop.cancel(cancelled);
  loop.cancel(987654);  // unknown: nothing happens
  // Declared before the call because the callback captures it by reference and reads the id
  // assigned afterwards.
  MainLoop::TimerId ticker = 0;
  ticker = loop.every(0.005, [&] {
    // At 5 ms a tick, far more than three would fit into the 0.06 s; the final count of 3 shows
    // that the cancel took hold.
    if (++ticks == 3) loop.cancel(ticker);  // a tick may end its own timer
  });
  // Ends when everything is due, and late enough that the cancelled timer would have fired.
  loop.every(0.01, [&] {
    if (ticks < 3 || onceRuns < 1 || loop.now() - start < 0.06) return;
    loop.cancel(once);  // already fired: nothing happens
    loop.quit();
  });
  runBounded(loop);
  EXPECT_EQ(onceRuns, 1);
  // Allows the 30 ms timer to be seen up to 1 ms early.
  EXPECT_GE(onceAt - start, 0.029);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(cancelledRan);
}

TEST(GlibMainLoop, EachTerminationSignalReachesTheHandlerOnTheLoopThread) {
  GlibMainLoop loop;
  std::vector<std::thread::id> calls;
  // Must be installed before the SIGTERM below, whose default action would end the test program.
  // The first call sends SIGINT and the second quits, so a lost signal leaves the loop to the
  // guard.
  loop.onTerminate([&] {
    calls.push_back(std::this_thread::get_id());
    if (calls.size() == 1) {
      ::kill(::getpid(), SIGINT);  // a second signal is handled too
    } else {
      loop.quit();
    }
  });
  ::kill(::getpid(), SIGTERM);
  runBounded(loop);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::this_thread::get_id());
  EXPECT_EQ(calls[1], std::this_thread::get_id());
}

TEST(GlibMainLoop, KnowsItsThread) {
  GlibMainLoop loop;
  EXPECT_TRUE(loop.onLoopThread());
  // Starts with the value that fails, as inTask does, so a check that didn't run cannot pass.
  bool elsewhere = true;
  std::thread([&] { elsewhere = loop.onLoopThread(); }).join();
  EXPECT_FALSE(elsewhere);
  bool inTask = false;
  loop.post([&] {
    inTask = loop.onLoopThread();
    loop.quit();
  });
  runBounded(loop);
  EXPECT_TRUE(inTask);
}

#if !defined(NDEBUG) || defined(RAZE_DEBUG_CHECKS)
TEST(GlibMainLoop, AMainThreadFunctionCalledElsewhereEndsTheProgramWithItsName) {
  // The "threadsafe" style runs the death test in a freshly started copy of the program, since a
  // bare fork is unreliable once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GlibMainLoop loop;
  auto mainThreadOnly = [&] { RAZE_ASSERT_MAIN_THREAD(loop); };
  // On the loop's own thread the assertion must let the call through; this shows that the death
  // below comes from the other thread.
  mainThreadOnly();
  EXPECT_DEATH(std::thread(mainThreadOnly).join(), "must run on the main thread");
}
#endif

}  // namespace
}  // namespace raze::platform::desktop
