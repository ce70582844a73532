// Sound only in the headset against a real sound server: a playing stream and a recording of
// the output's monitor go to the unheard output and come back, and the user's default output is
// the same afterwards, also when the run that diverted it died without undoing it.

#include "pulse_output_diverter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "pulse_connection.h"

namespace raze::platform::media {
namespace {

// A child process playing silence, or recording `device`, through the sound server's tools.
class Client {
 public:
  explicit Client(std::vector<std::string> args) {
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Client() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

 private:
  pid_t pid_ = -1;
};

// The one stream of the list, once the server shows it.
std::optional<PulseConnection::Stream> onlyOne(
    const std::function<std::vector<PulseConnection::Stream>()>& list) {
  for (int i = 0; i < 100; ++i) {
    const auto streams = list();
    if (streams.size() == 1) return streams[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

void requireTestDesktop() {
  ASSERT_NE(std::getenv("RAZE_TEST_DESKTOP"), nullptr)
      << "this test needs the sound server of the test desktop: run it under "
         "scripts/with-desktop.sh";
}

TEST(PulseOutputDiverter, DivertsAndGivesEverythingBack) {
  ASSERT_NO_FATAL_FAILURE(requireTestDesktop());
  auto pa = PulseConnection::open(nullptr);
  ASSERT_TRUE(pa) << "no sound server in the test desktop";
  const auto before = pa->defaultSink();
  ASSERT_TRUE(before);
  const auto speakers = pa->sink(*before);
  ASSERT_TRUE(speakers);
  Client player({"pacat", "--playback", "--raw", "/dev/zero"});
  Client recorder({"parec", "--raw", "-d", speakers->monitor, "/dev/null"});
  ASSERT_TRUE(onlyOne([&] { return pa->playing(); }));
  ASSERT_TRUE(onlyOne([&] { return pa->recording(); }));

  PulseOutputDiverter diverter;
  std::string why;
  const auto from = diverter.divert(&why);
  ASSERT_TRUE(from) << why;
  EXPECT_EQ(*from, *before);
  EXPECT_EQ(pa->defaultSink(), std::string(kHeadsetSink));
  const auto headset = pa->sink(kHeadsetSink);
  ASSERT_TRUE(headset);
  EXPECT_EQ(onlyOne([&] { return pa->playing(); })->device, headset->index);
  EXPECT_EQ(onlyOne([&] { return pa->recording(); })->device, pa->source(headset->monitor)->index);
  EXPECT_FALSE(diverter.divert(&why)) << "diverted twice";

  ASSERT_TRUE(diverter.undivert(*from));
  EXPECT_EQ(pa->defaultSink(), before);
  EXPECT_FALSE(pa->sink(kHeadsetSink));
  EXPECT_EQ(onlyOne([&] { return pa->playing(); })->device, speakers->index);
  EXPECT_EQ(onlyOne([&] { return pa->recording(); })->device, pa->source(speakers->monitor)->index);
}

// Runs one of the sound server's tools and waits for it.
bool run(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST(PulseOutputDiverter, ARunThatDiedIsUndoneFromItsRecord) {
  ASSERT_NO_FATAL_FAILURE(requireTestDesktop());
  auto pa = PulseConnection::open(nullptr);
  ASSERT_TRUE(pa);
  const auto before = pa->defaultSink();
  ASSERT_TRUE(before);
  // What a run that died while diverting leaves behind, made by hand.
  ASSERT_TRUE(
      run({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + kHeadsetSink}));
  ASSERT_TRUE(run({"pactl", "set-default-sink", kHeadsetSink}));
  EXPECT_EQ(pa->defaultSink(), std::string(kHeadsetSink));

  EXPECT_TRUE(PulseOutputDiverter().undivert(*before));
  EXPECT_EQ(pa->defaultSink(), before);
  EXPECT_FALSE(pa->sink(kHeadsetSink));
}

}  // namespace
}  // namespace raze::platform::media
