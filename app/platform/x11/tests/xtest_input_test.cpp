// XTest injection seen from a real GTK window: pointer, buttons and wheel in order and in place,
// keys, and text typed through spare keys read back from the widgets, the keymap left as it was.

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "input_fixture.h"

namespace raze::platform::x11 {
namespace {

using Events = std::vector<std::string>;

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// Events other than motion, which GTK may merge.
Events withoutMotion(const Events& events) {
  Events out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out),
               [](const std::string& e) { return e.rfind("motion", 0) != 0; });
  return out;
}

// The keymap as clients see it: the core mapping and the XKB one in words.
std::string keymapNow(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto core = waitReply(
      c, xcb_get_keyboard_mapping_reply,
      xcb_get_keyboard_mapping(c, setup->min_keycode,
                               static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)));
  std::string text;
  if (core) {
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(core.get());
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(core.get()); ++i) {
      text += std::to_string(syms[i]) + ",";
    }
  }
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_x11_setup_xkb_extension(c, 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                              nullptr, nullptr);
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(
      context, c, xkb_x11_get_core_keyboard_device_id(c), XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap != nullptr) {
    char* xkb = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    text += xkb;
    std::free(xkb);
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
  return text;
}

// The screen as a PNG in $RAZE_ARTIFACTS (else /tmp/raze-shots), for a person to look at.
void shoot(const std::string& name) {
  const char* artifacts = std::getenv("RAZE_ARTIFACTS");
  const std::string dir =
      artifacts != nullptr && *artifacts != '\0' ? artifacts : "/tmp/raze-shots";
  std::filesystem::create_directories(dir);
  // ffmpeg cannot size an X dump from a pipe: it goes through a file.
  const std::string base = "'" + dir + "/" + name;
  const std::string command = "xwd -root -silent -out " + base +
                              ".xwd' && ffmpeg -loglevel error -y -i " + base + ".xwd' " + base +
                              ".png' && rm " + base + ".xwd'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(InputDesktop, PointerButtonsAndWheelArriveInOrderWhereSent) {
  ProbeWindow probe(100, 120, 420, 520);
  ASSERT_TRUE(probe.ready());
  const auto pad = probe.where("pad");
  ASSERT_TRUE(pad);
  const int cx = pad->centerX(), cy = pad->centerY();
  const int ox = pad->x + 10, oy = pad->y + 20;

  sink_->moveTo({static_cast<double>(cx), static_cast<double>(cy)}, 0);
  const auto pointer = sink_->pointer();
  ASSERT_TRUE(pointer);
  EXPECT_EQ(pointer->x, cx);
  EXPECT_EQ(pointer->y, cy);
  for (int b : {1, 2, 3, 4, 5, 6}) {  // 6: X has no button for it
    sink_->button(b, true, 1);
    sink_->button(b, false, 1);
  }
  sink_->wheelLines(3, 0);
  sink_->wheelLines(-6, 0);
  sink_->wheelLines(0, -3);
  sink_->wheelLines(0, 2);  // kept for the next call
  sink_->wheelLines(0, 1);
  sink_->moveTo({static_cast<double>(ox), static_cast<double>(oy)}, 0);
  sink_->button(1, true, 1);
  sink_->moveTo({static_cast<double>(ox + 30), static_cast<double>(oy + 5)}, 1);  // a drag
  sink_->button(1, false, 1);

  const Events expected = {"press 1 " + at(cx, cy),
                           "release 1 " + at(cx, cy),
                           "press 3 " + at(cx, cy),
                           "release 3 " + at(cx, cy),
                           "press 2 " + at(cx, cy),
                           "release 2 " + at(cx, cy),
                           "press 8 " + at(cx, cy),
                           "release 8 " + at(cx, cy),
                           "press 9 " + at(cx, cy),
                           "release 9 " + at(cx, cy),
                           "scroll up",
                           "scroll down",
                           "scroll down",
                           "scroll left",
                           "scroll right",
                           "press 1 " + at(ox, oy),
                           "release 1 " + at(ox + 30, oy + 5)};
  Events seen;
  for (int i = 0; i < 100 && seen.size() < expected.size(); ++i) {
    seen = withoutMotion(probe.waitForEvents(1000, 0.05));
  }
  EXPECT_EQ(seen, expected);
  const Events all = probe.waitForEvents(0);
  EXPECT_NE(std::find(all.begin(), all.end(), "motion " + at(ox + 30, oy + 5)), all.end());
}

TEST_F(InputDesktop, TypedTextReadsBackExactlyWithOrWithoutShift) {
  ProbeWindow probe(100, 120, 420, 520);
  ASSERT_TRUE(probe.ready());
  const auto entry = probe.where("entry");
  ASSERT_TRUE(entry);
  // No window manager here: the keyboard follows the pointer, so it goes to the window first.
  sink_->moveTo({static_cast<double>(entry->centerX()), static_cast<double>(entry->centerY())}, 0);
  ASSERT_EQ(probe.ask("focus entry"), "ok");

  const std::u32string text = U"Héllo €😀 ßя";
  const std::string utf8 = "Héllo €😀 ßя";
  type(text);
  EXPECT_EQ(probe.waitForText("entry", utf8), utf8);

  ASSERT_EQ(probe.ask("clear entry"), "ok");
  sink_->key(42, true);  // left shift, held through the text and one key
  type(text);
  sink_->key(30, true);
  sink_->key(30, false);
  sink_->key(42, false);
  sink_->key(30, true);
  sink_->key(30, false);
  EXPECT_EQ(probe.waitForText("entry", utf8 + "Aa"), utf8 + "Aa");
  shoot("input-typing");

  // Control characters are their keys: backspace, tab, newline.
  ASSERT_EQ(probe.ask("focus view"), "ok");
  type(U"ab\bc\td\ne");
  EXPECT_EQ(probe.waitForText("view", "ac\td\\ne"), "ac\td\\ne");
}

TEST_F(InputDesktop, ManyCharactersRebindSpareKeysAndTheKeymapIsRestoredAfter) {
  xcb_connection_t* c = x_->get();
  const std::string before = keymapNow(c);
  ProbeWindow probe(100, 120, 420, 520);
  ASSERT_TRUE(probe.ready());
  const auto entry = probe.where("entry");
  ASSERT_TRUE(entry);
  sink_->moveTo({static_cast<double>(entry->centerX()), static_cast<double>(entry->centerY())}, 0);
  ASSERT_EQ(probe.ask("focus entry"), "ok");

  // More distinct characters than there are spare keys: keys are rebound as they settle.
  std::u32string text;
  for (char32_t c32 = U'Ա'; c32 <= U'Ֆ'; ++c32) text += c32;  // the 38 Armenian capitals
  const std::string utf8 = toUtf8(text);
  type(text + text);
  EXPECT_EQ(probe.waitForText("entry", utf8 + utf8), utf8 + utf8);
  EXPECT_NE(keymapNow(c), before);

  sink_->releaseSynthetic();
  EXPECT_EQ(keymapNow(c), before);

  // Also when the sink goes away with its connection right after its last character.
  type(U"é€");
  EXPECT_EQ(probe.waitForText("entry", utf8 + utf8 + "é€"), utf8 + utf8 + "é€");
  sink_.reset();
  x_.reset();
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  EXPECT_EQ(keymapNow(other), before);
  xcb_disconnect(other);
}

TEST_F(InputDesktop, NoCharacterIsLostWhenTheLayoutChangesWhileTyping) {
  ProbeWindow probe(100, 120, 420, 520);
  ASSERT_TRUE(probe.ready());
  const auto entry = probe.where("entry");
  ASSERT_TRUE(entry);
  sink_->moveTo({static_cast<double>(entry->centerX()), static_cast<double>(entry->centerY())}, 0);
  ASSERT_EQ(probe.ask("focus entry"), "ok");

  // Each switch lands between two characters, before the sink has read the server's event
  // about it (the loop is not turned in between): the keys it bound are gone by then.
  std::string want;
  for (const char* layout : {"fr", "de", "us"}) {
    SCOPED_TRACE(layout);
    for (char32_t c : std::u32string(U"é€ß")) sink_->text(c);
    want += "é€ß";
    const std::string command = std::string("setxkbmap ") + layout;
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (char32_t c : std::u32string(U"é€ß")) sink_->text(c);
    want += "é€ß";
    ASSERT_TRUE(turnUntil([this] { return sink_->idle(); }));
  }
  EXPECT_EQ(probe.waitForText("entry", want), want);
}

}  // namespace
}  // namespace raze::platform::x11
