#pragma once
// The facts about this computer that the host description ends with: version, system, GPU,
// cores and the newest crash not reported yet.

#include <string>
#include <vector>

#include "system_facts.h"

namespace raze::app {

// "ver=…", "osv=…", "gpu=…", "cpu=…" and, once per crash, "crash=…".
std::vector<std::string> reportFields(const std::string& version, platform::SystemFacts& facts);

// A value that cannot break the description: ";" → ",", line feeds → spaces, 300 characters.
std::string cleanReportValue(const std::string& value);

}  // namespace raze::app
