#pragma once
// One headset the user accepted: who it is and when it was paired.

#include <string>

namespace raze {

struct PairedHeadset {
  std::string key;   // static public key, 64 lowercase hexadecimal digits
  std::string name;  // cleaned name at pairing time; may be empty in a hand-edited file
  std::string date;  // UTC "YYYY-MM-DD"; may be empty in a hand-edited file

  bool operator==(const PairedHeadset&) const = default;
};

}  // namespace raze
