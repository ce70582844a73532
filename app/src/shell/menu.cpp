#include "shell/menu.h"

namespace raze::app {
namespace {

using platform::MenuEntry;
using Kind = MenuEntry::Kind;

MenuEntry item(std::string title, int action, bool enabled = true,
               MenuEntry::Icon icon = MenuEntry::Icon::None) {
  MenuEntry e;
  e.title = std::move(title);
  e.action = enabled ? action : kNoAction;
  e.enabled = enabled;
  e.icon = icon;
  return e;
}

MenuEntry check(std::string title, bool on, int action, bool enabled = true) {
  MenuEntry e = item(std::move(title), action, enabled);
  e.kind = Kind::Check;
  e.checked = on;
  return e;
}

MenuEntry separator() {
  MenuEntry e;
  e.kind = Kind::Separator;
  return e;
}

MenuEntry pairedSubmenu(const MenuState& state, const Texts& texts) {
  MenuEntry e;
  e.kind = Kind::Submenu;
  e.title = texts.pairedHeadsets();
  if (state.paired.empty()) e.submenu.push_back(item(texts.noPairedHeadset(), kNoAction, false));
  for (size_t i = 0; i < state.paired.size(); ++i) {
    const auto& p = state.paired[i];
    e.submenu.push_back(item(texts.forgetItem(p.name, p.date), kForgetFirst + static_cast<int>(i)));
  }
  return e;
}

}  // namespace

platform::TrayView trayView(const MenuState& state, const Texts& texts) {
  platform::TrayView view;
  view.sharingGlyph = state.sharing || state.friends > 0;
  view.label = state.friends < 1 ? "" : " " + std::to_string(state.friends);
  view.title = state.status;

  auto& m = view.menu;
  m.push_back(item(state.status, kNoAction, false));
  if (state.friends > 0) {
    m.push_back(item(texts.friendsShared(state.friends, state.friendNames), kNoAction, false,
                     MenuEntry::Icon::Friends));
  }
  m.push_back(separator());
  if (state.stopped) {
    m.push_back(item(texts.resumeSharing(), kResumeSharing));
  } else {
    m.push_back(item(texts.stopSharing(), kStopSharing, state.sharing));
  }
  if (state.friends > 0) m.push_back(item(texts.stopFriends(), kStopFriends));
  m.push_back(check(texts.letFriendsWatch(), state.friendsOn, kToggleFriends));
  m.push_back(check(texts.headsetInput(), state.inputOn, kToggleInput));
  m.push_back(item(texts.statistics(), kShowStatistics));
  m.push_back(separator());
  m.push_back(check(texts.pairHeadset(), state.pairingOpen, kTogglePairing));
  m.push_back(pairedSubmenu(state, texts));
  m.push_back(separator());
  m.push_back(item(texts.checkUpdates(), kCheckUpdates));
  m.push_back(check(texts.openAtLogin(), state.openAtLogin, kToggleLogin));
  m.push_back(item(texts.permissions(state.allGranted), kShowPermissions, true,
                   state.allGranted ? MenuEntry::Icon::None : MenuEntry::Icon::Warning));
  m.push_back(separator());
  m.push_back(item(texts.quit(), kQuit));
  return view;
}

std::vector<platform::MenuEntry> windowActions(const MenuState& state, const Texts& texts) {
  return {check(texts.pairHeadset(), state.pairingOpen, kTogglePairing),
          pairedSubmenu(state, texts), item(texts.quit(), kQuit)};
}

}  // namespace raze::app
