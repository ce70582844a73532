#pragma once
// When the program does not run from a terminal, its output and the engine's go into one log
// file per start, with the previous start's file kept beside it.

#include <filesystem>

namespace raze::app {

// Nothing when standard output is a terminal; otherwise "link.log" (this start) and
// "link-previous.log" (the one before) in `dir`, both 0600 in a 0700 folder. Called only once
// the single-instance lock is held, so that a second start leaves the running copy's log alone.
void redirectLog(const std::filesystem::path& dir);

}  // namespace raze::app
