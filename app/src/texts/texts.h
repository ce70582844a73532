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
  explicit Texts(bool french) : french_(french) {}
  bool french() const { return french_; }

  std::string waiting() const;
  std::string shared() const;
  std::string headsetNewer() const;
  std::string headsetOlder() const;
  std::string headsetOlderNotice() const;
  std::string alreadyRunning() const;
  std::string portTaken() const;
  std::string screensOff() const;  // told to the headset
  std::string friendsWatching(int64_t count, bool exactlyOne) const;
  std::string pairingQuestion() const;
  std::string pairingDetails(const std::string& name, const std::string& code) const;
  std::string no() const;
  std::string yes() const;

  // The status item's menu.
  std::string friendsShared(int64_t count, const std::string& names) const;
  std::string stopSharing() const;
  std::string stopFriends() const;
  std::string letFriendsWatch() const;
  std::string headsetInput() const;
  std::string smoothWifi() const;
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

  // The onboarding window and what its buttons tell.
  std::string welcome() const;
  std::string welcomeLine() const;
  std::string screenStep() const;
  std::string screenDetail(const platform::DesktopAccess& access) const;
  std::string inputStep() const;
  std::string inputDetail(const platform::DesktopAccess& access) const;
  std::string networkStep() const;
  std::string networkDetail() const;
  std::string allowed() const;
  std::string allow() const;
  std::string inHeadset() const;
  std::string doneOrLater(bool allGranted) const;
  std::string screenNeedsX11() const;
  // What the input step's button says when injection is not possible.
  std::string inputNeeds(const platform::DesktopAccess& access) const;

 private:
  std::string ownScreenDetail(const platform::DesktopAccess& access) const;
  const std::string& pick(const std::string& en, const std::string& fr) const {
    return french_ ? fr : en;
  }
  bool french_;
};

// A six-digit confirmation code as the user compares it: 7 → "000 007".
std::string codeText(uint32_t code);

}  // namespace raze::app
