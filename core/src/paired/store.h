#pragma once
// paired.txt: one headset per LF-ended line, key TAB name TAB date, UTF-8, mode 0600.
// The list is read once at start and rewritten whole after every change.

#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"
#include "paired/paired_headset.h"

namespace raze {

// What read_paired could not use, for the caller to log and to keep.
struct PairedLeftovers {
  // Each line that is not a record (bad key, spaces for tabs, a cut-off line), exactly as it
  // was, for write_paired to keep.
  std::vector<std::string> unread;
  // One line per problem: the file unreadable, a line not a record.
  std::vector<std::string> problems;
};

// The headsets in file order, duplicates included. Narrows the file to 0600 first (ignoring
// failure). Never fails: a missing or unreadable file gives an empty list. A leading byte-order
// mark and CRLF line ends are accepted.
std::vector<PairedHeadset> read_paired(const std::filesystem::path& path,
                                       PairedLeftovers* leftovers = nullptr);

// Replaces the file whole through "<path with extension tmp>" and a rename, so a crash leaves
// either the old or the new complete file: the records, then the `unread` lines as they were.
// On failure the old file stays, no temporary file is left, and the error is returned.
Status write_paired(const std::filesystem::path& path, const std::vector<PairedHeadset>& list,
                    const std::vector<std::string>& unread = {});

// The temporary file write_paired goes through, beside the store.
std::filesystem::path paired_temp_path(const std::filesystem::path& path);

}  // namespace raze
