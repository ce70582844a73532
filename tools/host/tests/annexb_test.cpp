// The terminal host's reading of Annex B clips: access units, key flags and picture size.

#include "annexb.h"

#include <gtest/gtest.h>

#include "clip.h"
#include "stream_params.h"

namespace {

std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<uint8_t> stream(const std::vector<std::string>& nals) {
  std::vector<uint8_t> out;
  bool first = true;
  for (const auto& n : nals) {
    // Four-byte start codes first and for parameter sets, three-byte ones elsewhere.
    if (first) out.push_back(0);
    first = false;
    out.insert(out.end(), {0, 0, 1});
    const auto b = hex(n);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Parameter sets as an encoder writes them: 1920x1080 H.264 (coded 1088, cropped) and
// 1280x720 HEVC.
const std::string kSps264 = "67640028acb200f0044fcb8088000003000800000301e078c19240";
const std::string kPps264 = "68ebc3cb22c0";
const std::string kVps265 = "40010c01ffff01600000030090000003000003005d928090";
const std::string kSps265 =
    "42010101600000030090000003000003005da00280802d16592a4932bc05a020000003002000000303c1";
const std::string kPps265 = "4401c172b46240";

TEST(AnnexB, H264UnitsStartAtParameterSetsDelimitersAndFirstSlices) {
  const auto s = stream({kSps264, kPps264, "0605ffee", "6588840001", "419a2201", "41402202", "09f0",
                         "419a3303", "0000"});
  EXPECT_EQ(detect_codec(s, "x.bin"), Codec::H264);
  const auto units = split_access_units(s, Codec::H264);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_TRUE(units[0].key);
  EXPECT_FALSE(units[1].key);
  EXPECT_FALSE(units[2].key);
  EXPECT_EQ(units[0].offset, 0u);
  // Contiguous, covering the stream up to the trailing zeros.
  EXPECT_EQ(units[1].offset, units[0].offset + units[0].size);
  EXPECT_EQ(units[2].offset, units[1].offset + units[1].size);
  EXPECT_EQ(s[units[2].offset + 3], 0x09);  // the delimiter opens the third unit
  const auto size = picture_size(s, Codec::H264);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1920u);
  EXPECT_EQ(size->height, 1080u);
}

TEST(AnnexB, HevcUnitsKeyOnIrapAndSizeFromTheSequenceParameters) {
  const auto s = stream({kVps265, kSps265, kPps265, "4e0105ff", "2801af0102", "0201d00304",
                         "02015005", "0201d00607"});
  EXPECT_EQ(detect_codec(s, "x.h264"), Codec::Hevc);
  const auto units = split_access_units(s, Codec::Hevc);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_TRUE(units[0].key);  // type 20, an IDR
  EXPECT_FALSE(units[1].key);
  EXPECT_FALSE(units[2].key);
  const auto size = picture_size(s, Codec::Hevc);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1280u);
  EXPECT_EQ(size->height, 720u);
}

TEST(AnnexB, ExtensionDecidesOnlyWhenTheStartSaysNothing) {
  const auto bare = stream({"419a2201"});
  EXPECT_EQ(detect_codec(bare, "clip.265"), Codec::Hevc);
  EXPECT_EQ(detect_codec(bare, "clip.h264"), Codec::H264);
  EXPECT_TRUE(split_access_units({}, Codec::H264).empty());
  EXPECT_FALSE(picture_size(bare, Codec::H264));
}

TEST(Clip, KeyAtOrBefore) {
  Clip c;
  c.units = {{0, 1, true}, {1, 1, false}, {2, 1, false}, {3, 1, true}, {4, 1, false}};
  EXPECT_EQ(c.key_at_or_before(2), 0u);
  EXPECT_EQ(c.key_at_or_before(3), 3u);
  EXPECT_EQ(c.key_at_or_before(4), 3u);
}

}  // namespace
