#pragma once
// The command line of mirethal-raze.

#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace raze::app {

struct CommandLine {
  AppOptions options;
  bool help = false;
  bool version = false;
  // "x11" or "wayland" to force a backend; empty: the session's own.
  std::string backend;
  std::string error;  // set when the line cannot be used
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
extern const char* const kUsage;
extern const char* const kVersion;  // the package's version

}  // namespace raze::app
