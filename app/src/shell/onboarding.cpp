#include "shell/onboarding.h"

#include <fstream>
#include <system_error>

#include "log/log.h"

namespace raze::app {
namespace {

constexpr const char* kNetworkKey = "localNetworkAsked";

}  // namespace

Onboarding::Onboarding(platform::Platform& platform, const Texts& texts)
    : platform_(platform),
      texts_(texts),
      dataDir_(platform.session.dataDir()),
      accessibility_(platform.setup, dataDir_),
      self_(std::make_shared<Onboarding*>(this)) {
  const auto stored = platform.defaults.get(kNetworkKey);
  permissions_.network = stored && (*stored == "true" || *stored == "1");
}

Onboarding::~Onboarding() {
  if (timer_) platform_.loop.cancel(*timer_);
  *self_ = nullptr;
}

void Onboarding::launch(bool welcome) {
  accessibility_.recover();
  permissions_.access = platform_.setup.access();

  const auto marker = dataDir_ / "first-run.txt";
  std::error_code ec;
  if (!std::filesystem::exists(marker, ec)) {
    // Failures are ignored: without the marker the window simply comes again next time.
    std::ofstream(marker, std::ios::trunc) << "1";
    if (auto error = platform_.setup.setOpenAtLogin(true)) logLine("open at login: " + *error);
    show();
  }
  logLine(std::string("open at login: ") + (platform_.setup.openAtLogin() ? "on" : "off"));

  const auto& access = permissions_.access;
  const bool screen = permissions_.screen();
  if (screen && access.input && !welcome) return;
  logLine(std::string("permissions missing: screen ") + (screen ? "true" : "false") +
          ", accessibility " + (access.input ? "true" : "false"));
  show();
}

void Onboarding::show() {
  check();
  if (timer_) platform_.loop.cancel(*timer_);
  std::weak_ptr<Onboarding*> weak = self_;
  timer_ = platform_.loop.every(1.0, [weak] {
    if (auto o = weak.lock(); o && *o) (*o)->check();
  });
  platform_.dialogs.showOnboarding(view(), [weak](int step) {
    if (auto o = weak.lock(); o && *o) (*o)->choose(step);
  });
}

void Onboarding::close() {
  if (timer_) platform_.loop.cancel(*timer_);
  timer_.reset();
  platform_.dialogs.closeOnboarding();
}

void Onboarding::networkWorks() {
  platform_.defaults.set(kNetworkKey, "true");
  if (permissions_.network) return;
  permissions_.network = true;
  changed();
}

void Onboarding::shareEnded() {
  const bool had = permissions_.screen();
  check();
  if (!had || permissions_.screen()) return;
  logLine("screen capture: the desktop's consent is needed again");
  show();
}

void Onboarding::askScreenConsent() {
  if (askingConsent_) return;
  askingConsent_ = true;
  std::weak_ptr<Onboarding*> weak = self_;
  platform_.setup.askScreenConsent([weak](std::optional<std::string> error) {
    auto o = weak.lock();
    if (!o || !*o) return;
    (*o)->askingConsent_ = false;
    // The step itself shows what came of it; a refusal is the user's own answer.
    if (error) logLine("screen consent: " + *error);
    (*o)->check();
  });
}

void Onboarding::choose(int step) {
  switch (step) {
    case platform::Dialogs::kOnboardingDone:
      close();
      return;
    case kScreenStep:
      if (permissions_.screen()) break;
      if (permissions_.access.screen) {
        askScreenConsent();
      } else {
        platform_.dialogs.notice(texts_.screenNeedsX11());
      }
      break;
    case kInputStep:
      if (!permissions_.access.input) {
        platform_.dialogs.notice(texts_.inputNeeds(permissions_.access));
      } else {
        accessibility_.turnOn();
      }
      break;
    case kNetworkStep:
      platform_.setup.probeNetwork();
      networkWorks();
      break;
    default:
      return;
  }
  check();
}

void Onboarding::check() {
  const auto access = platform_.setup.access();
  if (access == permissions_.access) return;
  permissions_.access = access;
  changed();
}

void Onboarding::changed() {
  platform_.dialogs.updateOnboarding(view());
  if (changed_) changed_();
}

platform::OnboardingView Onboarding::view() const {
  using Icon = platform::OnboardingStep::Icon;
  const auto& p = permissions_;
  platform::OnboardingView v;
  v.title = texts_.welcome();
  v.subtitle = texts_.welcomeLine();
  v.steps = {{Icon::Screen, texts_.screenStep(), texts_.screenDetail(p.access), p.screen()},
             {Icon::Input, texts_.inputStep(), texts_.inputDetail(p.access), p.input()},
             {Icon::Network, texts_.networkStep(), texts_.networkDetail(), p.network}};
  v.allowed = texts_.allowed();
  v.allow = texts_.allow();
  v.footer = texts_.inHeadset();
  v.done = texts_.doneOrLater(p.allGranted());
  return v;
}

}  // namespace raze::app
