#include "paired/paired_list.h"

#include <utility>

namespace raze {

void add_paired(std::vector<PairedHeadset>& list, PairedHeadset headset) {
  remove_paired(list, headset.key);
  list.push_back(std::move(headset));
}

std::size_t remove_paired(std::vector<PairedHeadset>& list, std::string_view key) {
  return std::erase_if(list, [key](const PairedHeadset& h) { return h.key == key; });
}

}  // namespace raze
