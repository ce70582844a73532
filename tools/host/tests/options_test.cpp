#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The command line as one string, to name a failing case.
std::string joined(const std::vector<const char*>& args) {
  std::string line;
  for (const char* a : args) line += std::string(line.empty() ? "" : " ") + a;
  return line;
}

TEST(HostOptions, CommandLines) {
  HostOptions full;
  full.port = 7001;
  full.support_dir = "/tmp/host-options";
  full.name = "Desk";
  full.auto_accept = true;
  full.play = "clip.h264";
  full.fps = 60;
  full.tone_hz = 440.5;

  struct Case {
    std::vector<const char*> args;
    ParsedOptions want;  // for an error: a part of the message, naming the culprit
  };
  const Case cases[] = {
      {{"host", "--help"}, HelpAsked{}},
      // Help wins over whatever follows, even a bad option.
      {{"host", "--port", "7001", "-h", "--bogus"}, HelpAsked{}},
      {{"host", "--accept", "--bogus"}, OptionsError{"unknown option: --bogus"}},
      {{"host", "--name"}, OptionsError{"missing value for --name"}},
      // One past the largest port; a frequency that is not a number at all.
      {{"host", "--port", "65536"}, OptionsError{"bad port: 65536"}},
      {{"host", "--tone", "nan"}, OptionsError{"bad tone frequency"}},
      {{"host", "--port", "7001", "--support-dir", "/tmp/host-options", "--name", "Desk",
        "--accept", "--play", "clip.h264", "--fps", "60", "--tone", "440.5"},
       full},
  };
  for (const auto& c : cases) {
    const std::string line = joined(c.args);
    const ParsedOptions got = parse_options(c.args);
    ASSERT_EQ(got.index(), c.want.index()) << line;
    if (const auto* error = std::get_if<OptionsError>(&c.want)) {
      EXPECT_NE(std::get<OptionsError>(got).message.find(error->message), std::string::npos)
          << line << ": " << std::get<OptionsError>(got).message;
    } else if (const auto* options = std::get_if<HostOptions>(&c.want)) {
      EXPECT_TRUE(std::get<HostOptions>(got) == *options) << line;
    }
  }
  EXPECT_NE(usage_text("host").find("--help"), std::string::npos);
}

}  // namespace
