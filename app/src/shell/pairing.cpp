// A headset asks to pair: the user compares the code and accepts or refuses.
#include "shell/app.h"

namespace raze::app {

void App::askPairing(const std::array<uint8_t, 4>& sid, const std::string& name, uint32_t code) {
  if (asking_) {
    // One question at a time: a second request while one is open is refused unasked.
    if (core_ && core_->host()) link_pair_answer(core_->host(), sid.data(), 0);
    return;
  }
  asking_ = true;
  const platform::PairingQuestion question{texts_.pairingQuestion(),
                                           texts_.pairingDetails(name, codeText(code)), texts_.no(),
                                           texts_.yes()};
  std::weak_ptr<App*> weak = self_;
  platform_.dialogs.askPairing(question, [weak, sid](bool accepted) {
    auto app = weak.lock();
    if (!app || !*app) return;
    App& self = **app;
    if (self.core_ && self.core_->host()) {
      link_pair_answer(self.core_->host(), sid.data(), accepted ? 1 : 0);
    }
    self.asking_ = false;
  });
}

}  // namespace raze::app
