#pragma once
// Our own crash reports: on a fatal signal the program writes the signal's name and its stack
// into a file of the log folder, then dies by the signal as it would have. The next start
// summarises the newest report not summarised before, once.

#include <filesystem>
#include <optional>
#include <string>

#include "defaults.h"

namespace raze::platform::desktop {

// Installs the handler for SIGSEGV, SIGABRT, SIGBUS, SIGILL and SIGFPE; reports go to `dir`.
void installCrashHandler(const std::filesystem::path& dir);

// "SIGSEGV: inner < outer < main": the signal and up to six function names, innermost first;
// "unreadable report" when the text is not a report.
std::string summariseCrashReport(const std::string& text);

// The newest report in `dir` later than the one remembered under "lastCrashSeen", which then
// moves forward; none when there is no new one.
std::optional<std::string> newCrashSummary(const std::filesystem::path& dir, Defaults& defaults);

}  // namespace raze::platform::desktop
