// The shell's small rules: language choice, code text, the engine-buffer copy, the command
// line, and where the pointer lands on the wire.

#include <gtest/gtest.h>

#include "link/link_core.h"
#include "sharing/watch.h"
#include "shell/options.h"
#include "texts/texts.h"

namespace raze::app {
namespace {

TEST(Texts, FrenchOnlyWhenTheFirstLanguageIsFrench) {
  const struct {
    std::vector<std::string> languages;
    bool french;
  } cases[] = {{{}, false},           {{"fr-CA"}, true},       {{"de-FR"}, false},
               {{"en", "fr"}, false}, {{"fr_FR.UTF-8"}, true}, {{"C"}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(prefersFrench(c.languages), c.french) << ::testing::PrintToString(c.languages);
  }
  EXPECT_EQ(Texts(true).waiting(), "En attente du casque");
  EXPECT_EQ(Texts(false).friendsWatching(2, false),
            "2 friends in the room are watching your screen.\nTo stop: Mirethal Raze menu, "
            "\"Stop sharing with friends\".");
}

TEST(Texts, CodeIsTwoGroupsOfThreeDigits) {
  EXPECT_EQ(codeText(7), "000 007");
  EXPECT_EQ(codeText(123456), "123 456");
  EXPECT_EQ(codeText(999999), "999 999");
}

TEST(HostInfoCopy, CopiesWhatFitsAndEndsWithZero) {
  char buf[8];
  EXPECT_EQ(copyHostInfo("w=1", nullptr, 8), 0);
  EXPECT_EQ(copyHostInfo("w=1", buf, 0), 0);
  std::fill(std::begin(buf), std::end(buf), 'x');
  EXPECT_EQ(copyHostInfo("w=1", buf, 1), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(copyHostInfo("w=1920;h=1080", buf, 8), 7);
  EXPECT_STREQ(buf, "w=1920;");
  EXPECT_EQ(copyHostInfo("w=1", buf, 8), 3);
  EXPECT_STREQ(buf, "w=1");
}

TEST(CommandLine, ReadsOptionsAndRefusesBadOnes) {
  auto ok = parseCommandLine(
      {"--friends", "1280x720", "--port", "46000", "--pair", "--backend", "wayland"});
  ASSERT_TRUE(ok.error.empty()) << ok.error;
  ASSERT_TRUE(ok.options.friends);
  EXPECT_EQ(ok.options.friends->width, 1280);
  EXPECT_EQ(ok.options.friends->height, 720);
  EXPECT_EQ(ok.options.port, 46000);
  EXPECT_TRUE(ok.options.openPairing);
  EXPECT_EQ(ok.backend, "wayland");
  EXPECT_EQ(parseCommandLine({}).options.port, 45998);
  EXPECT_EQ(parseCommandLine({}).backend, "");
  EXPECT_FALSE(parseCommandLine({}).options.friends);
  EXPECT_TRUE(parseCommandLine({"--help"}).help);
  EXPECT_TRUE(parseCommandLine({"--version"}).version);
  for (const auto& bad : std::vector<std::vector<std::string>>{{"--friends", "1280"},
                                                               {"--friends", "1281x720"},
                                                               {"--friends", "32x32"},
                                                               {"--friends"},
                                                               {"--port", "0"},
                                                               {"--port", "70000"},
                                                               {"--backend", "mir"},
                                                               {"--backend"},
                                                               {"--bogus"}}) {
    EXPECT_FALSE(parseCommandLine(bad).error.empty()) << ::testing::PrintToString(bad);
  }
}

TEST(CursorSpot, FractionsOfTheDisplayItIsOn) {
  const std::vector<platform::Rect> screens{{0, 0, 1512, 982}, {1512, 0, 1920, 1080}};
  const struct {
    platform::Point at;
    std::optional<CursorSpot> spot;
  } cases[] = {
      {{1511, 0}, CursorSpot{0, 65535, 0}},
      {{755.5, 0}, CursorSpot{0, 32767, 0}},
      {{0, 981}, CursorSpot{0, 0, 65535}},
      {{1512, 539.5}, CursorSpot{1, 0, 32767}},
      {{3432, 0}, std::nullopt},  // right of every display
      {{-1, 10}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cursorSpot(screens, c.at), c.spot) << c.at.x << "," << c.at.y;
  }
}

}  // namespace
}  // namespace raze::app
