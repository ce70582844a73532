#pragma once
// Every text the user sees, in English and French. French is chosen once, at start, when the
// user's first preferred language begins with "fr".

#include <cstdint>
#include <string>
#include <vector>

#include "desktop_setup.h"

namespace raze::app {

bool prefersFrench(const std::vector<std::string>& languages);

class Texts {
 public:
  // `port`: the engine's UDP port, named where the user must open or change it.
  explicit Texts(bool french, uint16_t port = 45998) : french_(french), port_(port) {}
  bool french() const { return french_; }
  uint16_t port() const { return port_; }

  std::string waiting() const;
  std::string shared() const;
  // The status while a known headset is connected: "Shared with Quest A".
  std::string sharedWith(const std::string& headset) const;
  // The status while the user keeps headsets out, and what a headset is told meanwhile.
  std::string stopped() const;
  std::string stoppedReason() const;
  std::string headsetNewer() const;
  std::string headsetOlder() const;
  std::string headsetOlderNotice() const;
  std::string alreadyRunning() const;
  std::string portTaken() const;
  std::string screensOff() const;  // told to the headset
  std::string friendsWatching(int64_t count, bool exactlyOne) const;
  std::string pairingQuestion() const;
  // What follows the headset's name: the code and what to compare.
  std::string pairingCode(const std::string& code) const;
  std::string no() const;
  std::string yes() const;

  // The status item's menu.
  std::string friendsShared(int64_t count, const std::string& names) const;
  std::string stopSharing() const;
  std::string resumeSharing() const;
  std::string statistics() const;
  std::string stopFriends() const;
  std::string letFriendsWatch() const;
  std::string headsetInput() const;
  std::string pairHeadset() const;
  std::string pairedHeadsets() const;
  std::string noPairedHeadset() const;
  std::string forgetItem(const std::string& name, const std::string& date) const;
  std::string checkUpdates() const;
  std::string openAtLogin() const;
  std::string permissions(bool allGranted) const;
  std::string quit() const;
  std::string pairingOpen() const;
  std::string updatesFromPackage(const std::string& version) const;

  // Forgetting a headset.
  std::string forgetQuestion(const std::string& name) const;
  std::string forgetDetails() const;
  std::string cancel() const;
  std::string forget() const;

  // The statistics window.
  enum class Stat {
    picture,
    frameRate,
    completeRate,
    chosenRate,
    encoderRate,
    parity,
    lost,
    rebuilt,
    captureToEncoded,
    encodedToSent,
    sentToComplete,
    roundTrip
  };
  std::string statisticsTitle() const;
  std::string statisticsIdle() const;  // no headset connected
  std::string statisticsScreen(size_t index) const;
  std::string statisticsLabel(Stat stat) const;
  std::string framesPerSecond(double fps) const;
  std::string statisticsFriends(int64_t count) const;
  // The friends' shared picture: its rate, frame rate and parity.
  std::string friendsPlan(uint32_t kbps, uint32_t fps, uint32_t fec) const;
  std::string friendWatching(const std::string& name) const;

  // The onboarding window and what its buttons tell.
  std::string welcome() const;
  std::string welcomeLine() const;
  std::string screenStep() const;
  std::string screenDetail(const platform::DesktopAccess& access) const;
  std::string inputStep() const;
  std::string inputDetail(const platform::DesktopAccess& access) const;
  std::string networkStep() const;
  std::string networkDetail() const;
  std::string networkUnreachable() const;
  // The network step when a firewall drops the port: which one, and the command that opens it.
  std::string networkBlocked(const std::string& firewall, const std::string& command) const;
  std::string networkBlockedNotice(const std::string& firewall, const std::string& command) const;
  // The welcome window's line about opening at login, turned on by the first start.
  std::string openedAtLogin() const;
  // Told once when the desktop shows no tray icons.
  std::string noTray() const;
  std::string allowed() const;
  std::string allow() const;
  std::string inHeadset() const;
  std::string doneOrLater(bool allGranted) const;
  std::string screenNeedsX11() const;
  // What the input step's button says when injection is not possible.
  std::string inputNeeds(const platform::DesktopAccess& access) const;

  // Why the engine did not start, and what the user can do.
  std::string portUnavailable() const;
  std::string folderNotWritable(const std::string& folder) const;
  std::string keyUnreadable(const std::string& path) const;
  // A damaged identity key replaced at start; the damaged file is kept as `keptAs`.
  std::string keyReplaced(const std::string& keptAs) const;
  // An accepted headset whose pairing could not be saved.
  std::string pairingNotStored() const;

 private:
  std::string ownScreenDetail(const platform::DesktopAccess& access) const;
  const std::string& pick(const std::string& en, const std::string& fr) const {
    return french_ ? fr : en;
  }
  bool french_;
  uint16_t port_;
};

// A six-digit confirmation code as the user compares it: 7 → "000 007".
std::string codeText(uint32_t code);

}  // namespace raze::app
