#pragma once
// The statistics window's figures: what the streams and the engine already count, looked at
// twice a second while the window is open (and never while it is closed), turned into rates
// and averages per half second and kept for the last 30 seconds.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link_host.h"
#include "platform.h"
#include "sharing/screen_stream.h"
#include "texts/texts.h"

namespace raze::app {

// One look at the session.
struct StatisticsSample {
  double at = 0;  // seconds, on the main loop's clock
  bool connected = false;
  std::vector<StreamFigures> streams;
  std::vector<LinkRate> rates;  // the engine's choice for each stream
  LinkPlan friends{};           // the friends' shared picture
  std::vector<std::string> friendNames;
};

class StatisticsHistory {
 public:
  static constexpr double kEvery = 0.5;
  static constexpr size_t kKept = 60;  // 30 s

  void add(const StatisticsSample& sample);
  platform::StatisticsView view(const Texts& texts) const;

 private:
  struct Series {
    std::deque<double> values;
    void push(double v) {
      values.push_back(v);
      if (values.size() > kKept) values.pop_front();
    }
    double last() const { return values.empty() ? 0 : values.back(); }
  };
  struct Stream {
    StreamFigures last;
    LinkRate rate{};
    Series fps, chosen, produced, parity, losses, encodeMs, sendMs;
  };

  std::optional<StatisticsSample> previous_;
  std::vector<Stream> streams_;
  bool connected_ = false;
  LinkPlan friends_{};
  std::vector<std::string> friendNames_;
};

class Statistics {
 public:
  Statistics(platform::Platform& platform, const Texts& texts,
             std::function<StatisticsSample()> sample);
  ~Statistics();
  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;

  // Opens the window (or brings it up) and looks at the session until it is closed.
  void show();
  bool open() const { return timer_.has_value(); }

 private:
  void tick();
  void closed();

  platform::Platform& platform_;
  const Texts& texts_;
  std::function<StatisticsSample()> sample_;
  StatisticsHistory history_;
  std::optional<platform::MainLoop::TimerId> timer_;
  std::shared_ptr<Statistics*> self_;
};

}  // namespace raze::app
