#pragma once
// The statistics window: live figures of the session, each with a small graph of its last
// 30 seconds, and a line per friend watching. It only shows what it is given.

#include <functional>
#include <string>
#include <vector>

namespace raze::platform {

struct StatisticsFigure {
  std::string label;
  std::string value;            // as the user reads it now: "58 fps"
  std::vector<double> history;  // oldest first, evenly spaced; empty: no graph
  bool operator==(const StatisticsFigure&) const = default;
};

// One group of figures: a stream to the headset, or the friends.
struct StatisticsSection {
  std::string title;
  std::vector<StatisticsFigure> figures;
  std::vector<std::string> lines;  // one per friend
  bool operator==(const StatisticsSection&) const = default;
};

struct StatisticsView {
  std::string title;
  std::string note;  // shown above the sections: what is shared, or that nothing is
  std::vector<StatisticsSection> sections;
  bool operator==(const StatisticsView&) const = default;
};

class StatisticsWindow {
 public:
  virtual ~StatisticsWindow() = default;
  // Shows the window (made on first use) and brings it to the front; `closed` runs on the main
  // thread when the user closes it.
  virtual void show(const StatisticsView& view, std::function<void()> closed) = 0;
  // New figures for the window shown; nothing when it is not.
  virtual void update(const StatisticsView& view) = 0;
};

}  // namespace raze::platform
