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
  permissions_.reached = stored && (*stored == "true" || *stored == "1");
  permissions_.network = permissions_.reached;
}

Onboarding::~Onboarding() {
  if (timer_) platform_.loop.cancel(*timer_);
  *self_ = nullptr;
}

void Onboarding::launch(bool welcome) {
  accessibility_.recover();
  permissions_.access = platform_.setup.access();
  checkNetwork();

  const auto marker = dataDir_ / "first-run.txt";
  std::error_code ec;
  if (!std::filesystem::exists(marker, ec)) {
    // Failures are ignored: without the marker the window simply comes again next time.
    std::ofstream(marker, std::ios::trunc) << "1";
    if (auto error = platform_.setup.setOpenAtLogin(true)) {
      logLine("open at login: " + *error);
    } else {
      turnedLoginOn_ = true;
    }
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

void Onboarding::offerMenu(std::function<std::vector<platform::MenuEntry>()> actions,
                           std::function<void(int)> act) {
  menuActions_ = std::move(actions);
  menuAct_ = std::move(act);
}

void Onboarding::menuOffered(bool offered) {
  if (menuOffered_ == offered) return;
  menuOffered_ = offered;
  changed();
}

void Onboarding::show() {
  check();
  checkNetwork();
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
  if (permissions_.reached) return;
  permissions_.reached = true;
  checkNetwork();
}

void Onboarding::checkNetwork() {
  auto& p = permissions_;
  const auto block = platform_.setup.networkBlock(texts_.port());
  if (block && block != p.block) {
    logLine("network: " + block->firewall + " blocks UDP port " + std::to_string(texts_.port()) +
            "; to open it: " + block->command);
  }
  p.block = block;
  // A headset that got in proves the way open, whatever the rules seem to say.
  p.network = p.reached || (p.asked && !p.block && !p.unreachable);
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
      permissions_.asked = true;
      permissions_.unreachable = platform_.setup.probeNetwork();
      if (permissions_.unreachable) logLine("network: " + *permissions_.unreachable);
      checkNetwork();
      if (permissions_.block) {
        platform_.dialogs.notice(
            texts_.networkBlockedNotice(permissions_.block->firewall, permissions_.block->command));
      }
      break;
    case platform::Dialogs::kOnboardingLogin: {
      const bool on = !platform_.setup.openAtLogin();
      if (auto error = platform_.setup.setOpenAtLogin(on)) logLine("open at login: " + *error);
      changed();
      break;
    }
    default:
      if (step >= platform::Dialogs::kOnboardingAction && menuAct_) {
        menuAct_(step - platform::Dialogs::kOnboardingAction);
      }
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
             {Icon::Network, texts_.networkStep(), networkDetail(), p.network}};
  v.allowed = texts_.allowed();
  v.allow = texts_.allow();
  v.footer = texts_.inHeadset();
  v.done = texts_.doneOrLater(p.allGranted());
  if (turnedLoginOn_) {
    v.login = texts_.openedAtLogin();
    v.loginOn = platform_.setup.openAtLogin();
  }
  if (menuOffered_ && menuActions_) v.actions = menuActions_();
  return v;
}

std::string Onboarding::networkDetail() const {
  const auto& p = permissions_;
  if (p.reached) return texts_.networkDetail();
  if (p.block) return texts_.networkBlocked(p.block->firewall, p.block->command);
  if (p.unreachable) return texts_.networkUnreachable();
  return texts_.networkDetail();
}

}  // namespace raze::app
