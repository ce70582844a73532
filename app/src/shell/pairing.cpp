// Pairing and forgetting: the pairing window opened from the menu, the code the user compares
// before accepting a headset, and the question before one is forgotten.
#include "log/log.h"
#include "shell/app.h"

namespace raze::app {
namespace {

constexpr uint32_t kPairingWindowSeconds = 300;

}  // namespace

void App::askPairing(const std::array<uint8_t, 4>& sid, const std::string& name, uint32_t code) {
  if (asking_) {
    // One question at a time: a second request while one is open is refused unasked.
    if (core_ && core_->host()) link_pair_answer(core_->host(), sid.data(), 0);
    return;
  }
  asking_ = true;
  const platform::PairingQuestion question{texts_.pairingQuestion(), name,
                                           texts_.pairingCode(codeText(code)), texts_.no(),
                                           texts_.yes()};
  std::weak_ptr<App*> weak = self_;
  platform_.dialogs.askPairing(question, [weak, sid](bool accepted) {
    auto app = weak.lock();
    if (!app || !*app) return;
    App& self = **app;
    const bool unstored = self.core_ && self.core_->host() &&
                          link_pair_answer(self.core_->host(), sid.data(), accepted ? 1 : 0) < 0;
    self.asking_ = false;
    self.refreshIcon();
    if (unstored) {
      logLine("pairing: " + self.texts_.pairingNotStored());
      self.platform_.dialogs.notice(self.texts_.pairingNotStored());
    }
  });
}

void App::togglePairing() {
  LinkHost* host = core_ ? core_->host() : nullptr;
  const bool open = host && link_pairing_open(host) != 0;
  if (host) link_open_pairing(host, open ? 0 : kPairingWindowSeconds);
  refreshIcon();
  if (open) return;  // it was open and is closed now: nothing to tell
  platform_.dialogs.notice(texts_.pairingOpen());
}

void App::forgetHeadset(const LinkCore::Paired& headset) {
  const platform::Question question{texts_.forgetQuestion(headset.name), texts_.forgetDetails(),
                                    texts_.cancel(), texts_.forget()};
  std::weak_ptr<App*> weak = self_;
  platform_.dialogs.ask(question, [weak, key = headset.key, name = headset.name](bool forget) {
    auto app = weak.lock();
    if (!forget || !app || !*app) return;
    App& self = **app;
    if (!self.core_) return;
    self.core_->forget(key);
    logLine("forgot the headset \"" + name + "\"");
    self.refreshIcon();
  });
}

}  // namespace raze::app
