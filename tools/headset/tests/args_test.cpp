#include "args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace raze::sim {
namespace {

// The command line as one string, to name a failing case.
std::string joined(const std::vector<const char*>& args) {
  std::string line;
  for (const char* a : args) line += std::string(line.empty() ? "" : " ") + a;
  return line;
}

TEST(HeadsetArgs, CommandLines) {
  Args join;
  join.command = "join";
  join.dir = "/tmp/headset-args";
  join.host_text = "[::1]:7000";
  join.host = *Address::parse("::1", 7000);
  join.ticket = "T1";
  join.seconds = 60;  // join's own default, not connect's
  join.seed = UINT64_MAX;
  join.input = "text hi;wait 5";

  struct Case {
    std::vector<const char*> args;
    ParsedArgs want;  // for an error: a part of the message, naming the culprit
  };
  const Case cases[] = {
      {{"hs", "--help"}, HelpAsked{}},
      // Help is honoured after the host too, before the options are checked.
      {{"hs", "connect", "127.0.0.1", "-h", "--bogus"}, HelpAsked{}},
      {{"hs", "connect", "127.0.0.1", "--bogus", "1"}, ArgsError{"unknown option: --bogus"}},
      {{"hs", "pair", "127.0.0.1", "--wait"}, ArgsError{"missing value for --wait"}},
      // A drop rate is a fraction: 1.5 is out of range.
      {{"hs", "connect", "127.0.0.1", "--drop", "1.5"}, ArgsError{"bad value for --drop: 1.5"}},
      {{"hs", "--dir", "/tmp/headset-args", "join", "[::1]:7000", "--ticket", "T1", "--seed",
        "18446744073709551615", "--input", "text hi;wait 5"},
       join},
  };
  for (const auto& c : cases) {
    const std::string line = joined(c.args);
    const ParsedArgs got = parse_args(c.args);
    ASSERT_EQ(got.index(), c.want.index()) << line;
    if (const auto* error = std::get_if<ArgsError>(&c.want)) {
      EXPECT_NE(std::get<ArgsError>(got).message.find(error->message), std::string::npos)
          << line << ": " << std::get<ArgsError>(got).message;
    } else if (const auto* args = std::get_if<Args>(&c.want)) {
      EXPECT_TRUE(std::get<Args>(got) == *args) << line;
    }
  }
  EXPECT_NE(usage_text().find("--help"), std::string::npos);
}

}  // namespace
}  // namespace raze::sim
