#pragma once
// The user's languages in GNU gettext's order of variables.

#include <string>
#include <vector>

namespace raze::platform::desktop {

// LANGUAGE's colon-separated entries when it names any; otherwise the first set of LC_ALL,
// LC_MESSAGES and LANG as the only entry; empty when none is set.
std::vector<std::string> preferredLanguages();

}  // namespace raze::platform::desktop
