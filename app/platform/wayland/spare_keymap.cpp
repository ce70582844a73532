#include "spare_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace raze::platform::wayland {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string spareName(size_t i) {
  return std::string(i < 10 ? "<RZ0" : "<RZ") + std::to_string(i) + ">";
}

}  // namespace

std::string withSpareKeys(const std::string& text, uint32_t firstSpare,
                          const std::vector<uint32_t>& keysyms) {
  // Sections close with "};" at the start of a line; their inner blocks are indented.
  const size_t keycodes = text.find("xkb_keycodes");
  const size_t maximum = text.find("maximum = ", keycodes);
  const size_t keycodesEnd = text.find("\n};", keycodes);
  const size_t symbols = text.find("xkb_symbols");
  const size_t symbolsEnd = symbols == std::string::npos ? symbols : text.find("\n};", symbols);
  if (keycodes == std::string::npos || maximum == std::string::npos ||
      keycodesEnd == std::string::npos || maximum > keycodesEnd ||
      symbolsEnd == std::string::npos) {
    return {};
  }
  const size_t maximumEnd = text.find(';', maximum);
  std::string codes, keys;
  for (size_t i = 0; i < keysyms.size(); ++i) {
    codes += "\n\t" + spareName(i) + " = " + std::to_string(firstSpare + i) + ";";
    char sym[32];
    if (keysyms[i] == 0) {
      (void)std::snprintf(sym, sizeof sym, "NoSymbol");
    } else {
      (void)std::snprintf(sym, sizeof sym, "0x%08x", keysyms[i]);
    }
    keys += "\n\tkey " + spareName(i) + " { [ " + sym + ", " + sym + " ] };";
  }
  const uint32_t newMaximum = firstSpare + static_cast<uint32_t>(keysyms.size()) - 1;
  std::string out;
  out.reserve(text.size() + codes.size() + keys.size() + 16);
  out.append(text, 0, maximum);
  out += "maximum = " + std::to_string(newMaximum);
  out.append(text, maximumEnd, keycodesEnd - maximumEnd);
  out += codes;
  out.append(text, keycodesEnd, symbolsEnd - keycodesEnd);
  out += keys;
  out.append(text, symbolsEnd, std::string::npos);
  return out;
}

std::optional<SpareKeymap> SpareKeymap::compile(std::string* error) {
  SpareKeymap k;
  k.context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (k.context_ == nullptr) {
    *error = "xkbcommon has no context";
    return std::nullopt;
  }
  // Null names: XKB_DEFAULT_RULES, _MODEL, _LAYOUT, _VARIANT, _OPTIONS, else the defaults.
  k.keymap_ = xkb_keymap_new_from_names(k.context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (k.keymap_ == nullptr) {
    *error = "the keyboard layout does not compile";
    return std::nullopt;
  }
  char* text = xkb_keymap_get_as_string(k.keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr) {
    *error = "the keyboard layout cannot be written";
    return std::nullopt;
  }
  k.base_ = text;
  std::free(text);
  k.firstSpare_ = xkb_keymap_max_keycode(k.keymap_) + 1;
  k.layout_ = env("XKB_DEFAULT_LAYOUT").empty() ? "us" : env("XKB_DEFAULT_LAYOUT");
  k.variant_ = env("XKB_DEFAULT_VARIANT");
  if (withSpareKeys(k.base_, k.firstSpare_, std::vector<uint32_t>(kSpareKeys)).empty()) {
    *error = "the keyboard layout's text has no keycodes or symbols section";
    return std::nullopt;
  }
  return k;
}

SpareKeymap::~SpareKeymap() {
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

SpareKeymap::SpareKeymap(SpareKeymap&& other) noexcept { *this = std::move(other); }

SpareKeymap& SpareKeymap::operator=(SpareKeymap&& other) noexcept {
  if (this == &other) return *this;
  std::swap(context_, other.context_);
  std::swap(keymap_, other.keymap_);
  base_ = std::move(other.base_);
  firstSpare_ = other.firstSpare_;
  layout_ = std::move(other.layout_);
  variant_ = std::move(other.variant_);
  return *this;
}

std::optional<LayoutKey> SpareKeymap::layoutKey(uint32_t keysym) const {
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= last; ++code) {
    for (xkb_level_index_t level = 0; level < 2; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
      if (n == 1 && syms[0] == keysym) return LayoutKey{code - 8, level == 1};
    }
  }
  return std::nullopt;
}

std::string SpareKeymap::text(const std::vector<uint32_t>& keysyms) const {
  return withSpareKeys(base_, firstSpare_, keysyms);
}

std::string SpareKeymap::description() const {
  return "layout " + layout_ + (variant_.empty() ? "" : ", variant " + variant_);
}

std::string SpareKeymap::kind() const {
  // The keys in the top letter row's first and sixth places (evdev 16 and 21).
  auto first = [this](uint32_t evdev) -> uint32_t {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, evdev + 8, 0, 0, &syms) < 1) return 0;
    return syms[0];
  };
  if (first(16) == XKB_KEY_a) return "azerty";
  if (first(21) == XKB_KEY_z) return "qwertz";
  return "qwerty";
}

}  // namespace raze::platform::wayland
