#pragma once
// The onboarding window: a header, one row per step (granted, or a button that asks for it)
// and a footer with the closing button. Made once and reused; its close box only hides it.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "dialogs.h"
#include "main_loop.h"

namespace raze::platform::desktop {

class GtkOnboardingWindow {
 public:
  explicit GtkOnboardingWindow(MainLoop& loop);
  ~GtkOnboardingWindow();
  GtkOnboardingWindow(const GtkOnboardingWindow&) = delete;
  GtkOnboardingWindow& operator=(const GtkOnboardingWindow&) = delete;

  // Brings the window to the front with these contents.
  void show(const OnboardingView& view, std::function<void(int)> choose);
  // New contents, without bringing the window up.
  void update(const OnboardingView& view);
  void hide();
  GtkWidget* window() const { return window_; }

 private:
  struct Click;
  void rebuild();
  GtkWidget* button(const std::string& label, int choice);
  GtkWidget* stepRow(const OnboardingStep& step, int index);

  MainLoop& loop_;
  GtkWidget* window_;
  GtkWidget* content_ = nullptr;
  OnboardingView view_;
  // Buttons call through this; clicks queued before the window goes find it empty.
  std::shared_ptr<std::function<void(int)>> choose_;
  std::shared_ptr<std::function<void(int)>> menuChoice_;
};

}  // namespace raze::platform::desktop
