#include "shell/texts.h"

#include <cstdio>

namespace raze::app {

bool prefersFrench(const std::vector<std::string>& languages) {
  return !languages.empty() && languages.front().rfind("fr", 0) == 0;
}

std::string Texts::waiting() const {
  static const std::string en = "Waiting for the headset", fr = "En attente du casque";
  return pick(en, fr);
}

std::string Texts::shared() const {
  static const std::string en = "Screen shared with the headset",
                           fr = "Écran partagé avec le casque";
  return pick(en, fr);
}

std::string Texts::headsetNewer() const {
  static const std::string en = "Update needed: your headset is newer",
                           fr = "Mise à jour nécessaire : ton casque est plus récent";
  return pick(en, fr);
}

std::string Texts::headsetOlder() const {
  static const std::string en = "Your headset has an older Mirethal",
                           fr = "Ton casque a une ancienne version de Mirethal";
  return pick(en, fr);
}

std::string Texts::headsetOlderNotice() const {
  static const std::string
      en = "Your headset has an older Mirethal. Update it in the headset (Library, Updates).",
      fr = "Ton casque a une version plus ancienne de Mirethal. Mets-la à jour dans le casque "
           "(Bibliothèque, Mises à jour).";
  return pick(en, fr);
}

std::string Texts::alreadyRunning() const {
  static const std::string
      en = "Mirethal Raze is already running: its icon is in the menu bar.",
      fr = "Mirethal Raze est déjà lancé : son icône est dans la barre des menus.";
  return pick(en, fr);
}

std::string Texts::portTaken() const {
  static const std::string
      en = "Mirethal Raze's network port (45998) is taken by another program.",
      fr = "Le port réseau de Mirethal Raze (45998) est déjà pris par un autre programme.";
  return pick(en, fr);
}

std::string Texts::screensOff() const {
  static const std::string en = "This Mac's screens are off", fr = "Aucun écran allumé sur ce Mac";
  return pick(en, fr);
}

std::string Texts::friendsWatching(int64_t count, bool exactlyOne) const {
  std::string first;
  if (exactlyOne) {
    first = french_ ? "Un ami de la salle regarde ton écran."
                    : "A friend in the room is watching your screen.";
  } else {
    first = std::to_string(count) + (french_ ? " amis de la salle regardent ton écran."
                                             : " friends in the room are watching your screen.");
  }
  return first + "\n" +
         (french_ ? "Pour arrêter : menu Mirethal Raze, « Arrêter le partage avec les amis »."
                  : "To stop: Mirethal Raze menu, \"Stop sharing with friends\".");
}

std::string Texts::pairingQuestion() const {
  static const std::string en = "A headset asks to show and control this Mac",
                           fr = "Un casque demande à afficher et piloter ce Mac";
  return pick(en, fr);
}

std::string Texts::pairingDetails(const std::string& name, const std::string& code) const {
  if (french_) {
    return name + "\n\nCode : " + code +
           "\n\nAccepte seulement si tu es en train d'appairer ton casque et qu'il montre "
           "exactement ce code.";
  }
  return name + "\n\nCode: " + code +
         "\n\nOnly accept if you are pairing your headset and it shows exactly this code.";
}

std::string Texts::no() const {
  static const std::string en = "No", fr = "Non";
  return pick(en, fr);
}

std::string Texts::yes() const {
  static const std::string en = "Yes", fr = "Oui";
  return pick(en, fr);
}

std::string codeText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u %03u", (code / 1000) % 1000, code % 1000);
  return text;
}

}  // namespace raze::app
