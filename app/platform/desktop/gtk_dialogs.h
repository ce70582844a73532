#pragma once
// The dialogs as GTK windows: the notice is modal (it runs a nested loop, so engine events keep
// flowing), questions are not: each answers through its callback on the main thread, with the
// refusing button the default for Return. The onboarding window is made on first use.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "main_loop.h"

namespace raze::platform::desktop {

class GtkOnboardingWindow;

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(MainLoop& loop);
  ~GtkDialogs() override;
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;

  void notice(const std::string& text) override;
  void askPairing(const PairingQuestion& question,
                  std::function<void(bool accepted)> answer) override;
  void ask(const Question& question, std::function<void(bool accepted)> answer) override;
  void showOnboarding(const OnboardingView& view, std::function<void(int)> choose) override;
  void updateOnboarding(const OnboardingView& view) override;
  void closeOnboarding() override;

  // The windows open now, for tests that look at them.
  const std::vector<GtkWidget*>& openQuestions() const { return open_; }
  GtkWidget* onboardingWindow() const;

 private:
  // `name`, when given, is shown alone on one line between the message and the details.
  void open(const Question& question, const std::optional<std::string>& name,
            std::function<void(bool)> answer);
  struct Pending;
  static void onResponse(GtkDialog* dialog, gint response, gpointer pending);

  MainLoop& loop_;
  std::vector<GtkWidget*> open_;
  std::unique_ptr<GtkOnboardingWindow> onboarding_;
};

}  // namespace raze::platform::desktop
