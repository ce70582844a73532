#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "crypto/keypair.h"
#include "crypto/primitives.h"
#include "files.h"
#include "lib/records.h"

namespace raze {
namespace {

using test::mode_of;
using test::slurp;

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& text, mode_t mode) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

// Halves that do not belong together: loading must not check them against each other.
Keypair sample() {
  Keypair k;
  for (uint8_t i = 0; i < 32; ++i) {
    k.private_key[i] = static_cast<uint8_t>(0xa0 + i);
    k.public_key[i] = static_cast<uint8_t>(0x0f * i);
  }
  return k;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const std::string kPriv = to_hex(sample().private_key);
const std::string kPub = to_hex(sample().public_key);

enum class Expect {
  kept,       // sample() loaded, file untouched
  rewritten,  // sample() loaded, file rewritten byte for byte with mode 0600
  replaced,   // a new pair, stored in the 130-byte form
};

struct KeyFileCase {
  const char* name;
  std::optional<std::string> text;  // nothing: no file
  mode_t mode;
  Expect expect;
};

// A private temporary folder per test.
class KeyFolder : public ::testing::Test {
 protected:
  test::TempFolder temp_{"keyfile"};
  const fs::path root_ = temp_.path();
};

class KeyFile : public KeyFolder, public ::testing::WithParamInterface<KeyFileCase> {};

TEST_P(KeyFile, LoadsOrReplaces) {
  const auto& c = GetParam();
  const fs::path folder = root_ / "support";
  const fs::path path = folder / "host.key";
  if (c.text) {
    put(path, *c.text, c.mode);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  }

  KeyFileReport report;
  auto loaded = Keypair::load_or_create(path, &report);
  ASSERT_TRUE(loaded) << loaded.error().what;
  EXPECT_FALSE(fs::exists(folder / "host.key.tmp"));
  // A damaged file is kept aside as it was; a missing or good one leaves nothing aside.
  if (c.expect == Expect::replaced && c.text) {
    ASSERT_TRUE(report.kept_as);
    EXPECT_EQ(report.kept_as->parent_path(), folder);
    EXPECT_EQ(report.kept_as->filename().string().rfind("host.key.damaged-", 0), 0u);
    EXPECT_EQ(slurp(*report.kept_as), *c.text);
    EXPECT_FALSE(report.damage.empty());
  } else {
    EXPECT_FALSE(report.kept_as);
  }

  switch (c.expect) {
    case Expect::kept:
      EXPECT_EQ(loaded->private_key, sample().private_key);
      EXPECT_EQ(loaded->public_key, sample().public_key);
      EXPECT_EQ(slurp(path), *c.text);
      EXPECT_EQ(mode_of(path), c.mode);
      EXPECT_EQ(mode_of(folder), 0755u);
      break;
    case Expect::rewritten:
      EXPECT_EQ(loaded->private_key, sample().private_key);
      EXPECT_EQ(loaded->public_key, sample().public_key);
      EXPECT_EQ(slurp(path), *c.text);
      EXPECT_EQ(mode_of(path), 0600u);
      EXPECT_EQ(mode_of(folder), 0700u);
      break;
    case Expect::replaced: {
      EXPECT_NE(loaded->private_key, sample().private_key);
      EXPECT_EQ(crypto::x25519_public(loaded->private_key), loaded->public_key);
      const std::string text = slurp(path);
      EXPECT_EQ(text.size(), 130u);
      EXPECT_EQ(text, to_hex(loaded->private_key) + "\n" + to_hex(loaded->public_key) + "\n");
      EXPECT_EQ(mode_of(path), 0600u);
      EXPECT_EQ(mode_of(folder), 0700u);
      // The stored pair is the one loaded next time.
      KeyFileReport next;
      auto again = Keypair::load_or_create(path, &next);
      ASSERT_TRUE(again);
      EXPECT_FALSE(next.kept_as);
      EXPECT_EQ(again->private_key, loaded->private_key);
      EXPECT_EQ(again->public_key, loaded->public_key);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFile,
    ::testing::Values(
        KeyFileCase{"Canonical", kPriv + "\n" + kPub + "\n", 0600, Expect::kept},
        KeyFileCase{"Uppercase", upper(kPriv) + "\n" + upper(kPub) + "\n", 0600, Expect::kept},
        KeyFileCase{"CrLf", kPriv + "\r\n" + kPub + "\r\n", 0600, Expect::kept},
        // ASCII and Unicode white space (no-break space, ideographic space) around the digits.
        KeyFileCase{"SurroundingSpace", "  " + kPriv + "\t\n\xC2\xA0" + kPub + "\xE3\x80\x80 \n",
                    0600, Expect::kept},
        KeyFileCase{"NoFinalNewlineAndExtraLines", kPriv + "\n" + kPub + "\nfoo\nbar", 0600,
                    Expect::kept},
        KeyFileCase{"WideModeRewritten", upper(kPriv) + "\r\n" + kPub + "\n", 0644,
                    Expect::rewritten},
        KeyFileCase{"GroupBitOnlyRewritten", kPriv + "\n" + kPub + "\n", 0640, Expect::rewritten},
        KeyFileCase{"Missing", std::nullopt, 0, Expect::replaced},
        KeyFileCase{"Empty", "", 0600, Expect::replaced},
        KeyFileCase{"FirstLine63Digits", kPriv.substr(1) + "\n" + kPub + "\n", 0600,
                    Expect::replaced},
        KeyFileCase{"FirstLine62Digits", kPriv.substr(2) + "\n" + kPub + "\n", 0600,
                    Expect::replaced},
        KeyFileCase{"SecondLineMissing", kPriv + "\n", 0600, Expect::replaced},
        KeyFileCase{"NotHex", kPriv + "\n" + kPub.substr(2) + "zz\n", 0600, Expect::replaced},
        KeyFileCase{"InnerSpace", kPriv.substr(0, 32) + " " + kPriv.substr(32) + "\n" + kPub + "\n",
                    0600, Expect::replaced},
        KeyFileCase{"NotUtf8", kPriv + "\n" + kPub + "\n\xFF\n", 0644, Expect::replaced}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(KeyFolder, UnwritableLocationIsAnError) {
  // A folder that cannot be made: its parent is a regular file.
  put(root_ / "plain", "x", 0600);
  auto blocked = Keypair::load_or_create(root_ / "plain" / "host.key");
  EXPECT_FALSE(blocked);

  // A key that must be rewritten (wide mode) but whose temporary file cannot be created.
  const fs::path path = root_ / "support" / "host.key";
  const std::string text = kPriv + "\n" + kPub + "\n";
  put(path, text, 0644);
  fs::create_directories(root_ / "support" / "host.key.tmp" / "inside");
  auto rewrite = Keypair::load_or_create(path);
  EXPECT_FALSE(rewrite);
  EXPECT_EQ(slurp(path), text);  // the old key is never damaged

  // Same for a new pair replacing a damaged key.
  put(path, "damaged\n", 0600);
  auto replace = Keypair::load_or_create(path);
  EXPECT_FALSE(replace);
  EXPECT_EQ(slurp(path), "damaged\n");
}

TEST_F(KeyFolder, AKeyThatCannotBeReadIsAnErrorAndStaysAsItIs) {
  // A folder where the key file should be: not replaced, not moved, and said to be unreadable.
  const fs::path path = root_ / "support" / "host.key";
  fs::create_directories(path / "inside");
  KeyFileReport report;
  auto loaded = Keypair::load_or_create(path, &report);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(report.unreadable);
  EXPECT_NE(loaded.error().what.find("is a folder"), std::string::npos) << loaded.error().what;
  EXPECT_TRUE(fs::is_directory(path / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "support"), fs::directory_iterator()), 1);

  // Two damaged keys found in the same second are both kept.
  const fs::path other = root_ / "other" / "host.key";
  put(other, "first", 0600);
  KeyFileReport one;
  ASSERT_TRUE(Keypair::load_or_create(other, &one));
  put(other, "second", 0600);
  KeyFileReport two;
  ASSERT_TRUE(Keypair::load_or_create(other, &two));
  ASSERT_TRUE(one.kept_as && two.kept_as);
  EXPECT_NE(*one.kept_as, *two.kept_as);
  EXPECT_EQ(slurp(*one.kept_as), "first");
  EXPECT_EQ(slurp(*two.kept_as), "second");
}

TEST(KeyFileFormat, RoundTripsAndGeneratesMatchingHalves) {
  const Keypair a = Keypair::generate();
  const Keypair b = Keypair::generate();
  EXPECT_NE(a.private_key, b.private_key);
  EXPECT_EQ(crypto::x25519_public(a.private_key), a.public_key);
  const std::string text = format_key_file(a);
  EXPECT_EQ(text.size(), 130u);
  const auto parsed = parse_key_file(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->private_key, a.private_key);
  EXPECT_EQ(parsed->public_key, a.public_key);
}

}  // namespace
}  // namespace raze
