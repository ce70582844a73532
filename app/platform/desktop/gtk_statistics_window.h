#pragma once
// The statistics window in GTK: per section a title, then a row per figure with its name, its
// value and a small graph of its last 30 seconds (cairo), and a line per friend. Made on first
// use; closing it hides it and tells the application, which then stops looking.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "main_loop.h"
#include "statistics_window.h"

namespace raze::platform::desktop {

class GtkStatisticsWindow final : public StatisticsWindow {
 public:
  static constexpr int kGraphWidth = 180;
  static constexpr int kGraphHeight = 34;

  explicit GtkStatisticsWindow(MainLoop& loop);
  ~GtkStatisticsWindow() override;
  GtkStatisticsWindow(const GtkStatisticsWindow&) = delete;
  GtkStatisticsWindow& operator=(const GtkStatisticsWindow&) = delete;

  void show(const StatisticsView& view, std::function<void()> closed) override;
  void update(const StatisticsView& view) override;

  GtkWidget* window() const { return window_; }

 private:
  void rebuild();

  MainLoop& loop_;
  GtkWidget* window_ = nullptr;
  GtkWidget* content_ = nullptr;
  StatisticsView view_;
  std::function<void()> closed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Without a display: nothing to show, said once in the log.
class LoggedStatisticsWindow final : public StatisticsWindow {
 public:
  void show(const StatisticsView& view, std::function<void()> closed) override;
  void update(const StatisticsView&) override {}
};

}  // namespace raze::platform::desktop
