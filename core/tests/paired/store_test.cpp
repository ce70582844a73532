#include "paired/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "files.h"

namespace raze {
namespace {

using test::mode_of;
using test::slurp;

namespace fs = std::filesystem;

const std::string kKey(64, 'a');
const std::string kKey2 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class PairedStore : public ::testing::Test {
 protected:
  test::TempFolder temp_{"paired"};
  const fs::path root_ = temp_.path();
  const fs::path file_ = root_ / "paired.txt";
};

TEST_F(PairedStore, ReadsValidLinesAndSkipsBadKeys) {
  std::string upper = kKey2;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  put(file_,
      "  " + upper + " \t Quest 3 \t 2024-05-01 \r\n"       // uppercase, padded, CRLF
          + kKey + "\n"                                     // key only
          + std::string(63, 'a') + "\tshort\t2024-01-01\n"  // 63 digits
          + std::string(63, 'a') + "g\tnot hex\t\n"         // non-hex digit
          + "\n"                                            // empty line
          + kKey + "\tdup\t2024-02-02\textra\tcolumns\n"    // duplicate key, extra columns
          + kKey2 + "\tbad \xFF byte");                     // no final LF, invalid UTF-8

  const std::vector<PairedHeadset> want = {
      {kKey2, "Quest 3", "2024-05-01"},
      {kKey, "", ""},
      {kKey, "dup", "2024-02-02"},
      {kKey2, "bad \xEF\xBF\xBD byte", ""},
  };
  EXPECT_EQ(read_paired(file_), want);
}

TEST_F(PairedStore, MissingFileGivesEmptyList) {
  EXPECT_TRUE(read_paired(file_).empty());
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(PairedStore, ReadNarrowsModeTo0600) {
  put(file_, kKey + "\tq\t2024-01-01\n");
  ::chmod(file_.c_str(), 0644);
  EXPECT_EQ(read_paired(file_).size(), 1u);
  EXPECT_EQ(mode_of(file_), 0600u);
}

TEST_F(PairedStore, WriteKeepsThreeColumnsAndRoundTrips) {
  const std::vector<PairedHeadset> list = {
      {kKey, "a\tb\nc\rd", "2024-05-01"},
      {kKey2, "", ""},
  };
  ASSERT_TRUE(write_paired(file_, list));
  EXPECT_EQ(slurp(file_), kKey + "\ta b c d\t2024-05-01\n" + kKey2 + "\t\t\n");
  EXPECT_EQ(mode_of(file_), 0600u);
  EXPECT_FALSE(fs::exists(root_ / "paired.tmp"));

  const std::vector<PairedHeadset> want = {{kKey, "a b c d", "2024-05-01"}, {kKey2, "", ""}};
  EXPECT_EQ(read_paired(file_), want);
}

TEST_F(PairedStore, CreatesMissingFolders) {
  const fs::path deep = root_ / "a" / "b" / "paired.txt";
  ASSERT_TRUE(write_paired(deep, {{kKey, "q", "2024-01-01"}}));
  EXPECT_EQ(read_paired(deep).size(), 1u);
}

TEST_F(PairedStore, OldFileSurvivesWhenTemporaryCannotBeWritten) {
  put(file_, kKey + "\told\t2024-01-01\n");
  // A folder where the temporary file should go makes its write fail, even for root.
  fs::create_directory(root_ / "paired.tmp");
  EXPECT_FALSE(write_paired(file_, {{kKey2, "new", "2024-02-02"}}));
  EXPECT_EQ(slurp(file_), kKey + "\told\t2024-01-01\n");

  // A folder that cannot be made (its parent is a file): an error, and no temporary file left.
  put(root_ / "plain", "x");
  EXPECT_FALSE(write_paired(root_ / "plain" / "paired.txt", {{kKey, "q", "2024-01-01"}}));
  // A write that fails once its temporary file exists leaves none behind: the store is a
  // folder, so the rename over it fails.
  fs::create_directories(root_ / "store" / "paired.txt" / "inside");
  EXPECT_FALSE(write_paired(root_ / "store" / "paired.txt", {{kKey, "q", "2024-01-01"}}));
  EXPECT_FALSE(fs::exists(root_ / "store" / "paired.tmp"));
}

TEST_F(PairedStore, AByteOrderMarkIsSkippedAndLinesThatAreNoRecordAreKeptAsTheyWere) {
  const std::string spaces = kKey + "    Quest 3    2024-05-01";  // spaces for tabs
  const std::string cut = kKey2.substr(0, 40);                    // a cut-off last line
  const std::string badByte = "not \xFF a record\r";              // kept byte for byte
  put(file_,
      "\xEF\xBB\xBF" + kKey2 + "\tQuest\t2024-05-01\r\n" + spaces + "\n" + badByte + "\n\n" + cut);
  PairedLeftovers leftovers;
  const std::vector<PairedHeadset> want = {{kKey2, "Quest", "2024-05-01"}};
  EXPECT_EQ(read_paired(file_, &leftovers), want);
  EXPECT_EQ(leftovers.unread, (std::vector<std::string>{spaces, badByte, cut}));
  ASSERT_EQ(leftovers.problems.size(), 3u);
  EXPECT_EQ(leftovers.problems[0], file_.string() +
                                       " line 2 is not a headset record (key, TAB, name, TAB, "
                                       "date); kept as it is");
  EXPECT_NE(leftovers.problems[2].find(" line 5 "), std::string::npos);

  // A rewrite keeps them, after the records, and they come back the same way.
  ASSERT_TRUE(write_paired(file_, {{kKey, "new", "2024-06-01"}}, leftovers.unread));
  EXPECT_EQ(slurp(file_),
            kKey + "\tnew\t2024-06-01\n" + spaces + "\n" + badByte + "\n" + cut + "\n");
  PairedLeftovers again;
  EXPECT_EQ(read_paired(file_, &again).size(), 1u);
  EXPECT_EQ(again.unread, leftovers.unread);

  // A kept line that begins with a byte-order mark keeps it even when it is written first.
  put(file_, "\n\xEF\xBB\xBFodd\n");
  PairedLeftovers mark;
  EXPECT_TRUE(read_paired(file_, &mark).empty());
  ASSERT_EQ(mark.unread, std::vector<std::string>{"\xEF\xBB\xBFodd"});
  ASSERT_TRUE(write_paired(file_, {}, mark.unread));
  PairedLeftovers markAgain;
  EXPECT_TRUE(read_paired(file_, &markAgain).empty());
  EXPECT_EQ(markAgain.unread, mark.unread);
}

TEST(PairedTempPath, ReplacesExtensionWithoutAliasingTheStore) {
  EXPECT_EQ(paired_temp_path("/x/paired.txt"), fs::path("/x/paired.tmp"));
  EXPECT_EQ(paired_temp_path("/x/paired"), fs::path("/x/paired.tmp"));
  EXPECT_EQ(paired_temp_path("/x/paired.tmp"), fs::path("/x/paired.tmp.tmp"));
}

}  // namespace
}  // namespace raze
