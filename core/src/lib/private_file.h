#pragma once
// Files only the user may read: mode 0600 in a folder of mode 0700.

#include <cstdint>
#include <filesystem>
#include <span>

#include "lib/result.h"

namespace raze {

// Creates the parent folders, sets the parent to 0700, writes `bytes` to `path` with mode 0600
// and flushes them to disk. Returns the first error met.
Status write_private(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Replaces `path` whole: write_private to `temp`, then rename it over `path`, so that a crash
// at any moment leaves either the old or the new complete file.
Status replace_private(const std::filesystem::path& path, const std::filesystem::path& temp,
                       std::span<const uint8_t> bytes);

}  // namespace raze
