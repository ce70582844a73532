#pragma once
// Changes to the in-memory paired list; the caller holds the list's write lock and then
// rewrites the store with write_paired.

#include <string_view>
#include <vector>

#include "paired/paired_headset.h"

namespace raze {

// One record per key: drops any record with the same key text, then appends `headset` last.
void add_paired(std::vector<PairedHeadset>& list, PairedHeadset headset);

// Drops every record whose key is byte for byte `key`; returns how many went.
std::size_t remove_paired(std::vector<PairedHeadset>& list, std::string_view key);

}  // namespace raze
