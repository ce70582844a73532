#pragma once
// When the program does not run from a terminal, its output and the engine's go into one log
// file per start, with the previous start's file kept beside it.

#include <filesystem>

namespace raze::app {

// Nothing when standard output is a terminal; otherwise "link.log" (this start) and
// "link-previous.log" (the one before) in `dir`.
void redirectLog(const std::filesystem::path& dir);

}  // namespace raze::app
