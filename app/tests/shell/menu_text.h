#pragma once
// A menu as lines of text, the way a person reads it: "---" for a separator, "[x]"/"[ ]" before
// a check item, "(off)" after a disabled item, "{friends}"/"{warning}" for its icon, "▸" after
// a submenu's title and its entries indented below it.

#include <string>
#include <vector>

#include "dialogs.h"

namespace raze::app::test {

inline std::string menuText(const std::vector<platform::MenuEntry>& menu, int depth = 0) {
  using platform::MenuEntry;
  std::string text;
  for (const auto& e : menu) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    if (e.kind == MenuEntry::Kind::Separator) {
      text += line + "---\n";
      continue;
    }
    if (e.kind == MenuEntry::Kind::Check) line += e.checked ? "[x] " : "[ ] ";
    line += e.title;
    if (e.icon == MenuEntry::Icon::Friends) line += " {friends}";
    if (e.icon == MenuEntry::Icon::Warning) line += " {warning}";
    if (!e.enabled) line += " (off)";
    if (e.kind == MenuEntry::Kind::Submenu) line += " ▸";
    text += line + "\n";
    if (e.kind == MenuEntry::Kind::Submenu) text += menuText(e.submenu, depth + 1);
  }
  return text;
}

}  // namespace raze::app::test
