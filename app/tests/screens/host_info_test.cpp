#include "screens/host_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "log/log.h"
#include "screens/report.h"

namespace raze::app {
namespace {

class FakeDisplays : public platform::Displays {
 public:
  std::vector<platform::Display> displays;
  std::optional<uint32_t> main;
  bool awake = true;
  int wakes = 0;

  std::vector<platform::Display> list() override {
    return awake ? displays : std::vector<platform::Display>{};
  }
  std::optional<uint32_t> mainId() override { return main; }
  void wake() override { ++wakes; }
};

class FakeFacts : public platform::SystemFacts {
 public:
  std::string osv = "Debian 12";
  std::string gpu = "none";
  std::optional<std::string> crash;

  std::string osName() override { return "linux"; }
  std::string osVersion() override { return osv; }
  std::string gpuName() override { return gpu; }
  int cores() override { return 8; }
  std::optional<std::string> newCrashSummary() override { return std::exchange(crash, {}); }
};

const platform::Display kRetina{1, {0, 0, 1512, 982}, 3024, 1964, 120};

constexpr const char* kRetinaText =
    "w=2560;h=1662;hz=120;screen=0;screens=1;shown=0;sizes=2560x1662;aouts=;layout=0_0_1512_982;"
    "codec=hevc;kbps=80000;fps=60;fec=15;streams=1;sw=2560;sh=1662;repeat=0;preset=1;mp=0;"
    "os=linux;kb=qwerty;enc=x264;ver=1.2.3;osv=Debian 12;gpu=none;cpu=8";

class HostInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogObserver([this](std::string_view line) { logged.emplace_back(line); });
  }
  void TearDown() override { setLogObserver(nullptr); }

  std::string info(const std::string& hello) {
    return hostInfo(sources, HeadsetHello::read(hello));
  }

  FakeDisplays displays;
  Screens screens{displays};
  FakeFacts facts;
  std::atomic<bool> hevcFailed{false};
  std::vector<double> sleeps;
  int wakeAfterSleeps = -1;
  std::optional<bool> encoderAskedForHevc;
  std::vector<std::string> logged;
  HostInfoSources sources{
      screens,
      facts,
      hevcFailed,
      [] { return std::string("qwerty"); },
      [this](bool hevc) {
        encoderAskedForHevc = hevc;
        return std::string("x264");
      },
      [this](double seconds) {
        sleeps.push_back(seconds);
        if (static_cast<int>(sleeps.size()) == wakeAfterSleeps) displays.awake = true;
      },
      "1.2.3",
  };
};

TEST_F(HostInfoTest, DescribesOneDisplay) {
  displays.displays = {kRetina};
  EXPECT_EQ(info("kbps=80000"), kRetinaText);
  EXPECT_EQ(encoderAskedForHevc, true);
  EXPECT_EQ(displays.wakes, 0);
  EXPECT_TRUE(logged.empty());
}

TEST_F(HostInfoTest, DescribesEveryDisplayAndTheShownOne) {
  displays.displays = {
      {1, {0, 0, 2560, 1440}, 5120, 2880, 60},
      {2, {-1920.5, 200.9, 1920, 1080}, 1920, 1080, 59.94},
      {3, {2560, -1080.7, 1512, 982}, 3024, 1964, 120},
  };
  displays.main = 1;
  const std::string layout = "layout=-1920_200_1920_1080/0_0_2560_1440/2560_-1080_1512_982;";
  const struct {
    const char* hello;
    std::string expectedStart;
  } cases[] = {
      {"", "w=2560;h=1440;hz=60;screen=1;screens=3;shown=1;sizes=2560x1440;aouts=;" + layout},
      {"screen=2;extra=0,1,2",
       "w=2560;h=1662;hz=120;screen=2;screens=3;shown=2;sizes=2560x1662;aouts=;" + layout},
      {"screen=0",
       "w=1920;h=1080;hz=60;screen=0;screens=3;shown=0;sizes=1920x1080;aouts=;" + layout},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(info(c.hello).rfind(c.expectedStart, 0), 0u) << c.hello;
  }
}

TEST_F(HostInfoTest, KeepsRateAndProtectionWithinLimits) {
  displays.displays = {kRetina};
  const struct {
    const char* hello;
    const char* expected;
  } cases[] = {
      {"", ";kbps=60000;fps=60;fec=15;"},
      {"kbps=100;fps=0;fec=-3", ";kbps=500;fps=1;fec=0;"},
      {"kbps=999999;fps=500;fec=101", ";kbps=400000;fps=240;fec=100;"},
      {"kbps=fast;fps=30", ";kbps=60000;fps=30;fec=15;"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(info(c.hello).find(c.expected), std::string::npos) << c.hello;
  }
}

TEST_F(HostInfoTest, H264AfterHevcFailed) {
  displays.displays = {kRetina};
  hevcFailed = true;
  EXPECT_NE(info("codec=hevc").find(";codec=h264;"), std::string::npos);
  EXPECT_EQ(encoderAskedForHevc, false);
}

TEST_F(HostInfoTest, GivesUpOnDisplaysThatStayAsleep) {
  displays.displays = {kRetina};
  displays.awake = false;
  EXPECT_EQ(info("kbps=80000"), "w=0;h=0;screens=0");
  EXPECT_EQ(sleeps, std::vector<double>(20, 0.1));
  EXPECT_EQ(displays.wakes, 1);
  EXPECT_EQ(logged, std::vector<std::string>{"screens asleep at connection: still none"});
}

TEST_F(HostInfoTest, WaitsForDisplaysToWake) {
  displays.displays = {kRetina};
  displays.awake = false;
  wakeAfterSleeps = 3;
  EXPECT_EQ(info("kbps=80000"), kRetinaText);
  EXPECT_EQ(sleeps.size(), 3u);
  EXPECT_EQ(logged, std::vector<std::string>{"screens asleep at connection: woken"});
}

TEST(ReportTest, CleansValues) {
  const std::string a299(299, 'a');
  const struct {
    std::string value;
    std::string expected;
  } cases[] = {
      {"GPU;0\nfailed", "GPU,0 failed"},
      {std::string(301, ';'), std::string(300, ',')},
      {a299 + "€z", a299 + "€"},
      {a299 + "a€", a299 + "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanReportValue(c.value), c.expected) << c.value;
}

TEST(ReportTest, Fields) {
  FakeFacts facts;
  facts.osv = "Debian;12\n";
  EXPECT_EQ(reportFields("", facts),
            (std::vector<std::string>{"ver=?", "osv=Debian,12 ", "gpu=none", "cpu=8"}));
}

TEST(ReportTest, CrashOnlyWhenThereIsOne) {
  FakeFacts facts;
  facts.crash = "signal 11; in capture";
  EXPECT_EQ(reportFields("1.2.3", facts).back(), "crash=signal 11, in capture");
  EXPECT_EQ(reportFields("1.2.3", facts).back(), "cpu=8");
}

}  // namespace
}  // namespace raze::app
