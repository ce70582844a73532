/*
 * Produces the user-facing wording in English or French. The language flag and the port number are
 * fixed when the object is built and only read here, so the methods can be called in any order.
 * Fixed sentences go through pick(), which selects one of two prepared strings. Sentences with a
 * name, number or path are assembled on each call, and those that depend on the desktop first
 * choose a variant from the flags in DesktopAccess. The two free functions stand apart: one
 * derives a language flag from a preference list, the other formats a code the same way in both
 * languages.
 */
#include "texts/texts.h"

#include <cstdio>

namespace raze::app {

// Only the first preference counts: {"fr_CA", "en"} gives true, {"en", "fr"} gives false. The
// emptiness test must stay first, because front() on an empty vector is undefined; an empty list
// therefore means English. Passing 0 to rfind() lets it match at position 0 and nowhere else,
// which makes it a prefix test. It is case-sensitive, so "FR" does not match.
bool prefersFrench(const std::vector<std::string>& languages) {
  return !languages.empty() && languages.front().rfind("fr", 0) == 0;
}

// The pattern for fixed sentences: both strings are function-local statics, built once on the
// first call, with an initialisation the language makes thread-safe. pick() returns a reference to
// one of them and the return by value copies it, so a caller can change its string without
// touching the shared one.
std::string Texts::waiting() const {
  static const std::string en = "Waiting for the headset", fr = "En attente du casque";
  return pick(en, fr);
}

std::string Texts::shared() const {
  static const std::string en = "Screen shared with the headset",
                           fr = "Écran partagé avec le casque";
  return pick(en, fr);
}

std::string Texts::sharedWith(const std::string& headset) const {
  // The parentheses matter: + binds tighter than ?:, so without them the name would be appended to
  // the English text only and the French status would lose it.
  return (french_ ? "Partagé avec " : "Shared with ") + headset;
}

std::string Texts::stopped() const {
  static const std::string en = "Sharing stopped: no headset connects until you resume",
                           fr = "Partage arrêté : aucun casque ne se connecte avant la reprise";
  return pick(en, fr);
}

std::string Texts::stoppedReason() const {
  static const std::string en = "Sharing was stopped on this computer",
                           fr = "Le partage a été arrêté sur cet ordinateur";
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

// The long form of headsetOlder(): it adds where in the headset the update is found. A change to
// the short wording probably belongs here too.
std::string Texts::headsetOlderNotice() const {
  static const std::string
      en = "Your headset has an older Mirethal. Update it in the headset (Library, Updates).",
      fr = "Ton casque a une version plus ancienne de Mirethal. Mets-la à jour dans le casque "
           "(Bibliothèque, Mises à jour).";
  return pick(en, fr);
}

std::string Texts::alreadyRunning() const {
  static const std::string en = "Mirethal Raze is already running: its icon is in the panel.",
                           fr = "Mirethal Raze est déjà lancé : son icône est dans le panneau.";
  return pick(en, fr);
}

std::string Texts::portTaken() const {
  // Built on each call and not kept in a static, because a static would freeze the port of
  // whichever Texts object called first. The uint16_t is promoted to int, so 45998 becomes the
  // digits "45998".
  const std::string port = std::to_string(port_);
  if (french_) {
    return "Le port réseau de Mirethal Raze (" + port +
           ") est déjà pris par un autre programme.\n\nFerme cet autre programme, ou lance "
           "Mirethal Raze avec --port suivi d'un autre numéro.";
  }
  return "Mirethal Raze's network port (" + port +
         ") is taken by another program.\n\nQuit that program, or start Mirethal Raze with --port "
         "and another number.";
}

std::string Texts::screensOff() const {
  static const std::string en = "This computer's screens are off",
                           fr = "Aucun écran allumé sur cet ordinateur";
  return pick(en, fr);
}

// The singular is chosen by `exactlyOne` alone, and `count` is not read in that case. With
// `exactlyOne` false the number is always followed by the plural: 3 gives "3 friends in the room
// are watching your screen." The caller has to keep the two arguments consistent.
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
  static const std::string en = "A headset asks to show and control this computer",
                           fr = "Un casque demande à afficher et piloter cet ordinateur";
  return pick(en, fr);
}

// The code is inserted exactly as received. Grouping it into two blocks of three digits is the
// work of codeText(), so pass text that already looks the way the headset shows it.
std::string Texts::pairingCode(const std::string& code) const {
  if (french_) {
    return "Code : " + code +
           "\n\nAccepte seulement si tu es en train d'appairer ton casque et qu'il montre "
           "exactement ce code.";
  }
  return "Code: " + code +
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

// The number shown comes from `count` and the list from `names`; the two are not compared. For
// example, 2 and " Ana, ,Bo " give "Shared with 2 friends (Ana, Bo)". Only 1 takes the singular,
// so 0 reads "Shared with 0 friends".
std::string Texts::friendsShared(int64_t count, const std::string& names) const {
  std::string text;
  if (count == 1) {
    text = french_ ? "Partagé avec 1 ami" : "Shared with 1 friend";
  } else {
    text = (french_ ? "Partagé avec " : "Shared with ") + std::to_string(count) +
           (french_ ? " amis" : " friends");
  }
  // Names as the engine gave them: comma-separated, blanks around each and empty ones dropped.
  std::string joined;
  size_t start = 0;
  // The <= lets the loop visit the piece after a trailing comma, where start equals size();
  // substr() accepts that position and returns an empty string. An empty `names` gets one pass
  // with an empty piece, then start becomes 1 and the loop ends.
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    // The last piece has no comma after it. Replacing npos with size() is what ends the loop: npos
    // + 1 wraps to 0, so the scan would otherwise start again from the beginning forever.
    if (comma == std::string::npos) comma = names.size();
    std::string piece = names.substr(start, comma - start);
    const auto first = piece.find_first_not_of(" \t\r\n");
    const auto last = piece.find_last_not_of(" \t\r\n");
    // Testing `first` is enough: a piece with one non-blank character has both a first and a last,
    // and a blank or empty piece has neither. For " Ana", first is 1 and last is 3, so 3
    // characters are copied.
    if (first != std::string::npos) {
      if (!joined.empty()) joined += ", ";
      joined += piece.substr(first, last - first + 1);
    }
    start = comma + 1;
  }
  // Without a usable name the brackets are left out, so the result is never "Shared with 2 friends
  // ()".
  return joined.empty() ? text : text + " (" + joined + ")";
}

std::string Texts::stopSharing() const {
  static const std::string en = "Stop sharing", fr = "Arrêter le partage";
  return pick(en, fr);
}

std::string Texts::resumeSharing() const {
  static const std::string en = "Resume sharing", fr = "Reprendre le partage";
  return pick(en, fr);
}

std::string Texts::statistics() const {
  static const std::string en = "Statistics…", fr = "Statistiques…";
  return pick(en, fr);
}

// friendsWatching() quotes this menu item word for word in both languages when it tells the user
// how to stop. Change the wording in both places, or that message will name an item that the menu
// does not show.
std::string Texts::stopFriends() const {
  static const std::string en = "Stop sharing with friends",
                           fr = "Arrêter le partage avec les amis";
  return pick(en, fr);
}

std::string Texts::letFriendsWatch() const {
  static const std::string en = "Let friends in the room watch",
                           fr = "Laisser les amis de la salle regarder";
  return pick(en, fr);
}

std::string Texts::headsetInput() const {
  static const std::string en = "Headset's keyboard and mouse", fr = "Clavier et souris du casque";
  return pick(en, fr);
}

std::string Texts::pairHeadset() const {
  static const std::string en = "Pair a headset", fr = "Appairer un casque";
  return pick(en, fr);
}

std::string Texts::pairedHeadsets() const {
  static const std::string en = "Paired headsets", fr = "Casques appairés";
  return pick(en, fr);
}

std::string Texts::noPairedHeadset() const {
  static const std::string en = "No paired headset", fr = "Aucun casque appairé";
  return pick(en, fr);
}

// The verb comes from forget(), so rewording that method also rewords this item. An empty name is
// shown as "Quest", and an empty date drops the brackets: "Quest A" with no date gives "Forget
// Quest A". The date is printed as given, with no formatting for the language.
std::string Texts::forgetItem(const std::string& name, const std::string& date) const {
  std::string text = forget() + " " + (name.empty() ? "Quest" : name);
  return date.empty() ? text : text + " (" + date + ")";
}

std::string Texts::checkUpdates() const {
  static const std::string en = "Check for Updates…", fr = "Rechercher les mises à jour…";
  return pick(en, fr);
}

std::string Texts::openAtLogin() const {
  static const std::string en = "Open at login", fr = "Ouvrir à la connexion";
  return pick(en, fr);
}

// The flag selects a pair of strings and pick() then selects the language within it, so the two
// choices stay independent. doneOrLater() works the same way.
std::string Texts::permissions(bool allGranted) const {
  static const std::string en = "Permissions…", fr = "Autorisations…",
                           enMissing = "Permissions to give…",
                           frMissing = "Autorisations à donner…";
  return allGranted ? pick(en, fr) : pick(enMissing, frMissing);
}

std::string Texts::quit() const {
  static const std::string en = "Quit", fr = "Quitter";
  return pick(en, fr);
}

// The five minutes are plain words in both sentences, not a value passed in. If the time during
// which pairing stays open changes, both strings have to be edited by hand.
std::string Texts::pairingOpen() const {
  static const std::string en = "Pairing open for 5 minutes.\n\nIn your headset: Mirethal, \"My "
                                "PC\", then this computer. "
                                "Compare the code and accept here.",
                           fr = "Appairage ouvert 5 minutes.\n\nDans ton casque : Mirethal, « Mon "
                                "PC », puis cet ordinateur. "
                                "Compare le code et accepte ici.";
  return pick(en, fr);
}

std::string Texts::updatesFromPackage(const std::string& version) const {
  if (french_) {
    return "Mirethal Raze " + version +
           " est installé.\n\nSes mises à jour viennent avec son paquet, par les mises à jour "
           "logicielles du système.";
  }
  return "Mirethal Raze " + version +
         " is installed.\n\nIts updates come with its package, through the system's software "
         "updates.";
}

std::string Texts::forgetQuestion(const std::string& name) const {
  return french_ ? "Oublier le casque « " + name + " » ?" : "Forget the headset \"" + name + "\"?";
}

std::string Texts::forgetDetails() const {
  static const std::string
      en = "It will no longer be able to show or control this computer unless paired again.",
      fr = "Il ne pourra plus afficher ni piloter cet ordinateur sans être appairé à nouveau.";
  return pick(en, fr);
}

std::string Texts::cancel() const {
  static const std::string en = "Cancel", fr = "Annuler";
  return pick(en, fr);
}

std::string Texts::forget() const {
  static const std::string en = "Forget", fr = "Oublier";
  return pick(en, fr);
}

std::string Texts::statisticsTitle() const {
  static const std::string en = "Mirethal Raze statistics", fr = "Statistiques de Mirethal Raze";
  return pick(en, fr);
}

std::string Texts::statisticsIdle() const {
  static const std::string en = "No headset is connected: the figures start when one is.",
                           fr = "Aucun casque n'est connecté : les chiffres commencent avec lui.";
  return pick(en, fr);
}

// `index` counts from zero while the user sees numbers from one: index 0 gives "Screen 1".
std::string Texts::statisticsScreen(size_t index) const {
  return (french_ ? "Écran " : "Screen ") + std::to_string(index + 1);
}

// There is no default case, so a compiler with switch warnings enabled can point out a Stat added
// to the enum without a label here. Both languages sit side by side in each case, and the chosen
// literal is converted to a new string.
std::string Texts::statisticsLabel(Stat stat) const {
  switch (stat) {
    case Stat::picture:
      return french_ ? "Image" : "Picture";
    case Stat::frameRate:
      return french_ ? "Images par seconde" : "Frame rate";
    case Stat::completeRate:
      return french_ ? "Complètes dans le casque" : "Complete at the headset";
    case Stat::chosenRate:
      return french_ ? "Débit choisi" : "Rate chosen";
    case Stat::encoderRate:
      return french_ ? "Sortie de l'encodeur" : "Encoder output";
    case Stat::parity:
      return french_ ? "Parité" : "Parity";
    case Stat::lost:
      return french_ ? "Pertes signalées" : "Losses reported";
    case Stat::rebuilt:
      return french_ ? "Images de reprise" : "Key and refresh frames";
    case Stat::captureToEncoded:
      return french_ ? "Capture → encodée" : "Capture → encoded";
    case Stat::encodedToSent:
      return french_ ? "Encodée → envoyée" : "Encoded → sent";
    case Stat::sentToComplete:
      return french_ ? "Envoyée → complète dans le casque" : "Sent → complete at the headset";
    case Stat::roundTrip:
      return french_ ? "Aller-retour (envoi → rapport reçu)" : "Round trip (sent → report back)";
  }
  // Reached only when `stat` holds a value outside the listed enumerators, for instance after a
  // cast. It yields an empty label; running off the end of a function that returns a value would
  // be undefined.
  return {};
}

// "%.0f" rounds to a whole number: 71.6 gives "72 fps". snprintf never writes past the 32 bytes
// and always terminates the text, so an absurdly large value is cut short instead of overrunning
// the buffer.
std::string Texts::framesPerSecond(double fps) const {
  char text[32];
  (void)std::snprintf(text, sizeof text, french_ ? "%.0f im/s" : "%.0f fps", fps);
  return text;
}

// Putting the number after a colon avoids a singular form, so the same text serves 0, 1 and 5,
// unlike in friendsShared().
std::string Texts::statisticsFriends(int64_t count) const {
  return (french_ ? "Amis qui regardent : " : "Friends watching: ") + std::to_string(count);
}

// Dividing by 1000.0 keeps the fraction that an integer division would drop: 24500, 72 and 10 give
// "Shared picture: 24.5 Mbit/s, 72 fps, parity 10 %". Both formats must take the same arguments in
// the same order, since one list serves either. Even the largest 32-bit values fit in the 96
// bytes. The decimal mark follows the process's C locale, not `french_`.
std::string Texts::friendsPlan(uint32_t kbps, uint32_t fps, uint32_t fec) const {
  char text[96];
  (void)std::snprintf(text, sizeof text,
                      french_ ? "Image commune : %.1f Mbit/s, %u im/s, parité %u %%"
                              : "Shared picture: %.1f Mbit/s, %u fps, parity %u %%",
                      kbps / 1000.0, fps, fec);
  return text;
}

std::string Texts::friendWatching(const std::string& name) const {
  return (french_ ? "Regarde : " : "Watching: ") + name;
}

std::string Texts::welcome() const {
  static const std::string en = "Welcome to Mirethal Raze", fr = "Bienvenue dans Mirethal Raze";
  return pick(en, fr);
}

std::string Texts::welcomeLine() const {
  static const std::string en = "Your computer in your Meta Quest headset, in three permissions.",
                           fr =
                               "Ton ordinateur dans ton casque Meta Quest, en trois autorisations.";
  return pick(en, fr);
}

std::string Texts::screenStep() const {
  static const std::string en = "Screen capture", fr = "Capture de l'écran";
  return pick(en, fr);
}

// Picks one of several explanations, testing in a fixed order: whether the screen can be captured,
// then who asks for consent, then how far that consent has got. The first condition that applies
// decides, so moving a test changes what the user reads.
std::string Texts::screenDetail(const platform::DesktopAccess& access) const {
  using platform::ScreenConsent;
  static const std::string
      en = "To show your screen and sound in the headset.",
      fr = "Pour montrer ton écran et ton son dans le casque.",
      enWayland = "Needs an X11 session for now: log out and choose the X11 (Xorg) session.",
      frWayland =
          "Demande une session X11 pour l'instant : déconnecte-toi et choisis la session "
          "X11 (Xorg).",
      enAsk =
          "Your desktop asks once which screen to share: choose the one to show in the "
          "headset. It remembers your choice.",
      frAsk =
          "Ton bureau demande une fois quel écran partager : choisis celui à montrer dans le "
          "casque. Il retient ton choix.",
      enAgain =
          "Your desktop no longer shares your screen with Mirethal Raze: allow it again "
          "and choose the screen to show in the headset.",
      frAgain =
          "Ton bureau ne partage plus ton écran avec Mirethal Raze : autorise-le à nouveau "
          "et choisis l'écran à montrer dans le casque.";
  // When `screen` is false the consent fields are not consulted, since consent would not help. On
  // Wayland the user is told to change session; otherwise the general sentence is shown.
  if (!access.screen) return access.wayland ? pick(enWayland, frWayland) : pick(en, fr);
  // Must come before the switch: its texts say that the desktop asks which screen to share, which
  // is wrong where allowing it in this window is itself the consent.
  if (access.ownConsent) return ownScreenDetail(access);
  switch (access.screenConsent) {
    case ScreenConsent::notAsked:
      return pick(enAsk, frAsk);
    case ScreenConsent::refused:
      return pick(enAgain, frAgain);
    // Nothing to ask, so this leaves the switch for the general sentence below. Naming the value
    // instead of using a default lets the compiler warn when a consent state is added.
    case ScreenConsent::notNeeded:
      break;
  }
  return pick(en, fr);
}

// GNOME asks nothing before sharing: allowing here is the consent, and its screen lock ends
// the sharing.
std::string Texts::ownScreenDetail(const platform::DesktopAccess& access) const {
  static const std::string
      enAsk =
          "GNOME lets Mirethal Raze share your screen without asking you: allowing it here "
          "is your consent, kept for the headset's next visits. Locking the screen stops "
          "the sharing until you unlock it.",
      frAsk =
          "GNOME laisse Mirethal Raze partager ton écran sans te le demander : l'autoriser "
          "ici vaut consentement, gardé pour les prochaines visites du casque. Verrouiller "
          "l'écran arrête le partage jusqu'à ce que tu le déverrouilles.",
      en = "To show your screen and sound in the headset. Locking the screen stops the sharing "
           "until you unlock it.",
      fr = "Pour montrer ton écran et ton son dans le casque. Verrouiller l'écran arrête le "
           "partage jusqu'à ce que tu le déverrouilles.";
  // Both notAsked and refused get the consent explanation, so a user who refused reads the same
  // text again. Once consent is not needed, only the purpose and the effect of locking the screen
  // remain.
  return access.screenConsent == platform::ScreenConsent::notNeeded ? pick(en, fr)
                                                                    : pick(enAsk, frAsk);
}

std::string Texts::inputStep() const {
  static const std::string en = "Keyboard and mouse", fr = "Clavier et souris";
  return pick(en, fr);
}

std::string Texts::inputDetail(const platform::DesktopAccess& access) const {
  static const std::string
      en = "To use the mouse and keyboard from the headset.",
      fr = "Pour piloter la souris et le clavier depuis le casque.",
      enX11 =
          "Needs an X11 session on this desktop for now: log out and choose the X11 (Xorg) "
          "session.",
      frX11 =
          "Demande une session X11 sur ce bureau pour l'instant : déconnecte-toi et choisis "
          "la session X11 (Xorg).";
  static const std::string
      enOwn =
          "GNOME lets Mirethal Raze use the mouse and keyboard without asking you: allowing "
          "it here is your consent. Characters your keyboard layout lacks pass through the "
          "clipboard, which is put back afterwards.",
      frOwn =
          "GNOME laisse Mirethal Raze piloter la souris et le clavier sans te le demander : "
          "l'autoriser ici vaut consentement. Les caractères absents de ta disposition de "
          "clavier passent par le presse-papiers, remis comme avant ensuite.";
  // Own consent applies only if input can work in this session. When `inputNeedsX11` is set, the
  // advice to change session wins even with `ownConsent`, because allowing it here would not make
  // the mouse and keyboard work.
  if (access.ownConsent && !access.inputNeedsX11) return pick(enOwn, frOwn);
  return access.inputNeedsX11 ? pick(enX11, frX11) : pick(en, fr);
}

std::string Texts::networkStep() const {
  static const std::string en = "Local network", fr = "Réseau local";
  return pick(en, fr);
}

std::string Texts::networkDetail() const {
  const std::string port = std::to_string(port_);
  return french_ ? "Pour que ton casque trouve cet ordinateur sur ton Wi-Fi.\nUn pare-feu doit "
                   "laisser entrer le port UDP " +
                       port + "."
                 : "So your headset finds this computer on your Wi-Fi.\nA firewall must let UDP "
                   "port " +
                       port + " in.";
}

std::string Texts::networkUnreachable() const {
  static const std::string
      en = "No network reaches this computer: connect it to the Wi-Fi your headset is on.",
      fr = "Aucun réseau ne joint cet ordinateur : connecte-le au Wi-Fi de ton casque.";
  return pick(en, fr);
}

// The command comes last, on its own line and with no full stop after it, so it can be copied as
// it stands. Both arguments are inserted unchanged. networkBlockedNotice() keeps the same ending
// but also says what the blocked port prevents.
std::string Texts::networkBlocked(const std::string& firewall, const std::string& command) const {
  const std::string port = std::to_string(port_);
  return french_ ? "Le pare-feu (" + firewall + ") bloque le port UDP " + port +
                       ". Ouvre-le avec :\n" + command
                 : "The firewall (" + firewall + ") blocks UDP port " + port + ". Open it with:\n" +
                       command;
}

std::string Texts::networkBlockedNotice(const std::string& firewall,
                                        const std::string& command) const {
  const std::string port = std::to_string(port_);
  if (french_) {
    return "Le pare-feu de cet ordinateur (" + firewall + ") ne laisse pas entrer le port UDP " +
           port +
           " : ton casque ne peut pas trouver cet ordinateur.\n\nOuvre-le dans un "
           "terminal avec :\n" +
           command;
  }
  return "This computer's firewall (" + firewall + ") does not let UDP port " + port +
         " in: your headset cannot find this computer.\n\nOpen it in a terminal with:\n" + command;
}

std::string Texts::openedAtLogin() const {
  static const std::string en = "Mirethal Raze now opens at login, so your headset finds it.",
                           fr = "Mirethal Raze s'ouvre maintenant à la connexion, pour que ton "
                                "casque le trouve.";
  return pick(en, fr);
}

std::string Texts::noTray() const {
  static const std::string
      en = "Mirethal Raze is running, but this desktop shows no tray icons. Start Mirethal Raze "
           "again from your applications to open its window.",
      fr = "Mirethal Raze est lancé, mais ce bureau n'affiche pas d'icônes de notification. "
           "Relance Mirethal Raze depuis tes applications pour ouvrir sa fenêtre.";
  return pick(en, fr);
}

std::string Texts::allowed() const {
  static const std::string en = "Allowed", fr = "Autorisé";
  return pick(en, fr);
}

std::string Texts::allow() const {
  static const std::string en = "Allow…", fr = "Autoriser…";
  return pick(en, fr);
}

// The route through the headset's menus, including "My PC" and « Mon PC », is also spelled out in
// pairingOpen(). Keep the two in step when a name changes.
std::string Texts::inHeadset() const {
  static const std::string en = "In your headset: Mirethal, then \"My PC\".",
                           fr = "Dans ton casque : Mirethal, puis « Mon PC ».";
  return pick(en, fr);
}

std::string Texts::doneOrLater(bool allGranted) const {
  static const std::string en = "Done", fr = "Terminer", enLater = "Later", frLater = "Plus tard";
  return allGranted ? pick(en, fr) : pick(enLater, frLater);
}

std::string Texts::screenNeedsX11() const {
  static const std::string
      en = "To show your screen in the headset, Mirethal Raze needs an X11 session with the "
           "XShm and RandR extensions.\n\nWayland sessions are not supported yet: log out, "
           "choose the X11 (Xorg) session at the login screen, then open Mirethal Raze again.",
      fr = "Pour montrer ton écran dans le casque, Mirethal Raze a besoin d'une session X11 avec "
           "les extensions XShm et RandR.\n\nLes sessions Wayland ne sont pas encore prises en "
           "charge : déconnecte-toi, choisis la session X11 (Xorg) à l'écran de connexion, puis "
           "relance Mirethal Raze.";
  return pick(en, fr);
}

// Tests the same flag as inputDetail(), so the step's description and this answer agree about X11.
// It does not check that input is really unavailable: with the flag false it names the missing
// XTest extension, whatever the actual state.
std::string Texts::inputNeeds(const platform::DesktopAccess& access) const {
  static const std::string
      en = "To use the mouse and keyboard from the headset, the X server must offer the XTest "
           "extension.",
      fr = "Pour piloter la souris et le clavier depuis le casque, le serveur X doit proposer "
           "l'extension XTest.",
      enX11 =
          "To use the mouse and keyboard from the headset, Mirethal Raze needs an X11 session "
          "on this desktop for now: it offers applications no virtual pointer or keyboard. "
          "Your screen is still shown in the headset.\n\nLog out, choose the X11 (Xorg) "
          "session at the login screen, then open Mirethal Raze again.",
      frX11 =
          "Pour piloter la souris et le clavier depuis le casque, Mirethal Raze a besoin "
          "d'une session X11 sur ce bureau pour l'instant : il ne propose aux applications "
          "ni pointeur ni clavier virtuels. Ton écran s'affiche quand même dans le "
          "casque.\n\nDéconnecte-toi, choisis la session X11 (Xorg) à l'écran de connexion, "
          "puis relance Mirethal Raze.";
  return access.inputNeedsX11 ? pick(enX11, frX11) : pick(en, fr);
}

std::string Texts::portUnavailable() const {
  const std::string n = std::to_string(port_);
  // Here pick() receives temporaries and returns a reference to one of them. That works because
  // they live until the end of the return statement, after the result has been copied. Keeping the
  // returned reference in a local variable would leave it dangling. Both languages are built on
  // each call, and only one is used.
  return pick("Mirethal Raze cannot open its network port (" + n +
                  "). Check that this computer's network is on.",
              "Mirethal Raze ne peut pas ouvrir son port réseau (" + n +
                  "). Vérifie que le réseau de cet ordinateur est actif.");
}

std::string Texts::folderNotWritable(const std::string& folder) const {
  return pick("Mirethal Raze cannot write to its folder " + folder +
                  ". Check that the disk is not full and that the folder can be written to.",
              "Mirethal Raze ne peut pas écrire dans son dossier " + folder +
                  ". Vérifie que le disque n'est pas plein et que le dossier est accessible en "
                  "écriture.");
}

// The sentence tells the user that the key was left as it is, so it suits only a path where
// nothing has moved or rewritten it. keyReplaced() covers the case where a new key was made.
std::string Texts::keyUnreadable(const std::string& path) const {
  return pick("Mirethal Raze cannot read this computer's identity key, " + path +
                  ". Move it away if it is not a file; it was left as it is.",
              "Mirethal Raze ne peut pas lire la clé d'identité de cet ordinateur, " + path +
                  ". Déplace-la si ce n'est pas un fichier ; elle a été laissée telle quelle.");
}

// Worded as something already done: the new key exists and the damaged one is stored under
// `keptAs`. Use it after both steps have succeeded, with the name under which the old key can be
// found.
std::string Texts::keyReplaced(const std::string& keptAs) const {
  return pick(
      "This computer's identity key was damaged, so Mirethal Raze made a new one. "
      "Paired headsets must pair again. The damaged key is kept as " +
          keptAs + ".",
      "La clé d'identité de cet ordinateur était abîmée : Mirethal Raze en a créé une "
      "nouvelle. Les casques jumelés doivent être jumelés à nouveau. La clé abîmée est "
      "gardée sous " +
          keptAs + ".");
}

// States that the headset was refused, so the caller must have turned it away, not left it
// connected without a saved pairing.
std::string Texts::pairingNotStored() const {
  static const std::string
      en = "The headset could not be paired: the list of paired headsets cannot be saved (is "
           "the disk full?). The headset was refused; pair it again once it can be saved.",
      fr = "Le casque n'a pas pu être jumelé : la liste des casques jumelés ne peut pas être "
           "enregistrée (le disque est-il plein ?). Le casque a été refusé ; jumelle-le à "
           "nouveau quand elle pourra être enregistrée.";
  return pick(en, fr);
}

// Splits the number into thousands and remainder, each padded with zeros to three digits: 123456
// gives "123 456". The first % 1000 drops digits beyond six, so 1234567 gives "234 567". The
// result is therefore always seven characters and fits the buffer.
std::string codeText(uint32_t code) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%03u %03u", (code / 1000) % 1000, code % 1000);
  return text;
}

}  // namespace raze::app
