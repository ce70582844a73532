#pragma once
// The status item's menu in the cases a user meets, with what it must read, in English and
// French; checked on the menu model and on the panel's copy of the real tray alike.

#include <string>
#include <vector>

#include "shell/menu.h"

namespace raze::app::test {

struct MenuCase {
  const char* name;
  bool french;
  MenuState state;
  bool sharingGlyph;
  std::string label;
  std::string menu;
};

inline std::vector<MenuCase> menuCases() {
  const LinkCore::Paired nameless{std::string(64, 'a'), "", ""};
  const LinkCore::Paired dated{std::string(64, 'b'), "Quest 3", "2026-12-14"};
  MenuState waiting;
  waiting.status = "Waiting for the headset";

  MenuState shared;
  shared.status = "Écran partagé avec le casque";
  shared.sharing = true;
  shared.friends = 3;
  shared.friendNames = "Ana, ,Bo ";
  shared.friendsOn = true;
  shared.inputOn = false;
  shared.pairingOpen = true;
  shared.paired = {nameless, dated};
  shared.openAtLogin = true;
  shared.allGranted = true;

  MenuState friendsOnly;  // friends watch while no headset of ours is connected
  friendsOnly.status = "Waiting for the headset";
  friendsOnly.friends = 1;
  friendsOnly.friendsOn = true;
  friendsOnly.paired = {dated};
  friendsOnly.allGranted = true;

  MenuState frenchWaiting = waiting;
  frenchWaiting.status = "En attente du casque";
  frenchWaiting.paired = {nameless};

  MenuState stopped;  // the user stopped sharing: headsets stay out until resumed
  stopped.status = "Sharing stopped: no headset connects until you resume";
  stopped.stopped = true;
  stopped.allGranted = true;

  return {
      {"not sharing, nothing paired, permissions missing", false, waiting, false, "",
       "Waiting for the headset (off)\n"
       "---\n"
       "Stop sharing (off)\n"
       "[ ] Let friends in the room watch\n"
       "[x] Headset's keyboard and mouse\n"
       "Statistics…\n"
       "---\n"
       "[ ] Pair a headset\n"
       "Paired headsets ▸\n"
       "  No paired headset (off)\n"
       "---\n"
       "Check for Updates…\n"
       "[ ] Open at login\n"
       "Permissions to give… {warning}\n"
       "---\n"
       "Quit\n"},
      {"sharing with 3 friends, pairing open, all granted", true, shared, true, " 3",
       "Écran partagé avec le casque (off)\n"
       "Partagé avec 3 amis (Ana, Bo) {friends} (off)\n"
       "---\n"
       "Arrêter le partage\n"
       "Arrêter le partage avec les amis\n"
       "[x] Laisser les amis de la salle regarder\n"
       "[ ] Clavier et souris du casque\n"
       "Statistiques…\n"
       "---\n"
       "[x] Appairer un casque\n"
       "Casques appairés ▸\n"
       "  Oublier Quest\n"
       "  Oublier Quest 3 (2026-12-14)\n"
       "---\n"
       "Rechercher les mises à jour…\n"
       "[x] Ouvrir à la connexion\n"
       "Autorisations…\n"
       "---\n"
       "Quitter\n"},
      {"one friend watching, no headset", false, friendsOnly, true, " 1",
       "Waiting for the headset (off)\n"
       "Shared with 1 friend {friends} (off)\n"
       "---\n"
       "Stop sharing (off)\n"
       "Stop sharing with friends\n"
       "[x] Let friends in the room watch\n"
       "[x] Headset's keyboard and mouse\n"
       "Statistics…\n"
       "---\n"
       "[ ] Pair a headset\n"
       "Paired headsets ▸\n"
       "  Forget Quest 3 (2026-12-14)\n"
       "---\n"
       "Check for Updates…\n"
       "[ ] Open at login\n"
       "Permissions…\n"
       "---\n"
       "Quit\n"},
      {"French, nameless headset, permissions missing", true, frenchWaiting, false, "",
       "En attente du casque (off)\n"
       "---\n"
       "Arrêter le partage (off)\n"
       "[ ] Laisser les amis de la salle regarder\n"
       "[x] Clavier et souris du casque\n"
       "Statistiques…\n"
       "---\n"
       "[ ] Appairer un casque\n"
       "Casques appairés ▸\n"
       "  Oublier Quest\n"
       "---\n"
       "Rechercher les mises à jour…\n"
       "[ ] Ouvrir à la connexion\n"
       "Autorisations à donner… {warning}\n"
       "---\n"
       "Quitter\n"},
      {"stopped by the user", false, stopped, false, "",
       "Sharing stopped: no headset connects until you resume (off)\n"
       "---\n"
       "Resume sharing\n"
       "[ ] Let friends in the room watch\n"
       "[x] Headset's keyboard and mouse\n"
       "Statistics…\n"
       "---\n"
       "[ ] Pair a headset\n"
       "Paired headsets ▸\n"
       "  No paired headset (off)\n"
       "---\n"
       "Check for Updates…\n"
       "[ ] Open at login\n"
       "Permissions…\n"
       "---\n"
       "Quit\n"},
  };
}

}  // namespace raze::app::test
