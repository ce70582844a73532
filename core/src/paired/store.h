#pragma once
// paired.txt: one headset per LF-ended line, key TAB name TAB date, UTF-8, mode 0600.
// The list is read once at start and rewritten whole after every change.

#include <filesystem>
#include <vector>

#include "paired/paired_headset.h"

namespace raze {

// The headsets in file order, duplicates included. Narrows the file to 0600 first (ignoring
// failure). Never fails: a missing or unreadable file gives an empty list, bad lines are skipped.
std::vector<PairedHeadset> read_paired(const std::filesystem::path& path);

// Replaces the file whole through "<path with extension tmp>" and a rename, so a crash leaves
// either the old or the new complete file. Failures are silent: the caller's list stays
// authoritative for the running engine.
void write_paired(const std::filesystem::path& path, const std::vector<PairedHeadset>& list);

// The temporary file write_paired goes through, beside the store.
std::filesystem::path paired_temp_path(const std::filesystem::path& path);

}  // namespace raze
