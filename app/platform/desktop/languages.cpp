/*
 * Builds the list of preferred languages from the environment, passing on the values as they are
 * set, with any encoding suffix.
 */
#include "languages.h"

#include <cstdlib>
#include <string_view>

namespace raze::platform::desktop {

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages;
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
    std::string_view rest(list);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      // Empty entries are dropped: "de::en" gives two languages, while ":" gives none and leaves
      // the choice to the variables below.
      if (!entry.empty()) languages.emplace_back(entry);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (!languages.empty()) return languages;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      languages.emplace_back(value);
      break;
    }
  }
  return languages;
}

}  // namespace raze::platform::desktop
