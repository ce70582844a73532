#pragma once
// Every text the user sees, in English and French. French is chosen once, at start, when the
// user's first preferred language begins with "fr".

#include <cstdint>
#include <string>
#include <vector>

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

 private:
  const std::string& pick(const std::string& en, const std::string& fr) const {
    return french_ ? fr : en;
  }
  bool french_;
};

// A six-digit confirmation code as the user compares it: 7 → "000 007".
std::string codeText(uint32_t code);

}  // namespace raze::app
