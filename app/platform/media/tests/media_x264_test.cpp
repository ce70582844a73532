#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "h264_decoder.h"
#include "media_parts.h"
#include "media_pictures.h"
#include "vaapi_encoder.h"

namespace raze::platform::media {
namespace {

EncoderSettings h264(int w, int h, uint32_t kbps, bool repair = true) {
  EncoderSettings s;
  s.width = w;
  s.height = h;
  s.kbps = kbps;
  s.referenceRepair = repair;
  return s;
}

std::unique_ptr<VideoEncoder> openEncoder(const EncoderSettings& s) {
  std::string error;
  auto encoder = makeVideoEncoders()->open(s, &error);
  EXPECT_NE(encoder, nullptr) << error;
  return encoder;
}

double lumaPsnr(const AVFrame* decoded, const Nv12Picture& source) {
  if (decoded == nullptr) return 0;
  return psnr(decoded->data[0], decoded->linesize[0], source.y.data(), source.width, source.width,
              source.height);
}

bool has(const std::vector<int>& types, int type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

TEST(X264Encoder, StillPictureDecodesCloseAndSaysBt709) {
  auto encoder = openEncoder(h264(1280, 720, 8000));
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->name(), "x264");
  H264Decoder headset;
  Nv12Picture picture = desktopLike(1280, 720);
  const AVFrame* decoded = nullptr;
  for (int i = 0; i < 8; ++i) {
    EncodeOptions options;
    options.forceKey = i == 0;
    auto encoded = encoder->encode(picture.frame(), options);
    ASSERT_TRUE(encoded) << "no frame out for frame " << i << " in";
    decoded = headset.decode(encoded->annexB);
    ASSERT_NE(decoded, nullptr) << "frame " << i << " did not decode at once";
  }
  EXPECT_GT(lumaPsnr(decoded, picture), 40);
  EXPECT_EQ(decoded->color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(decoded->color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(decoded->colorspace, AVCOL_SPC_BT709);
  EXPECT_EQ(decoded->color_range, AVCOL_RANGE_MPEG);
}

// Key frames come only when asked, even across a scene cut, and begin with SPS and PPS; every
// unit has a four-byte start code.
TEST(X264Encoder, KeyFramesOnlyWhenAskedWithParameterSetsFirst) {
  auto encoder = openEncoder(h264(640, 360, 2000));
  ASSERT_NE(encoder, nullptr);
  std::mt19937 random(1);
  for (int i = 0; i < 30; ++i) {
    EncodeOptions options;
    options.forceKey = i == 0 || i == 20;
    Nv12Picture picture = i == 10 ? noise(640, 360, random) : desktopLike(640, 360, i * 4);
    auto encoded = encoder->encode(picture.frame(), options);
    ASSERT_TRUE(encoded) << i;
    std::vector<int> types = nalTypes(encoded->annexB);
    ASSERT_FALSE(types.empty()) << "frame " << i << " is not four-byte Annex B";
    if (options.forceKey) {
      EXPECT_TRUE(encoded->key) << i;
      EXPECT_EQ(types.front(), 7) << "SPS first in frame " << i;
      auto pps = std::find(types.begin(), types.end(), 8);
      auto idr = std::find(types.begin(), types.end(), 5);
      EXPECT_TRUE(pps != types.end() && idr != types.end() && pps < idr) << i;
    } else {
      EXPECT_FALSE(encoded->key) << i;
      EXPECT_FALSE(has(types, 5) || has(types, 7)) << i;
    }
  }
}

// The headset acknowledges each frame it holds one frame later; some frames never reach it. A
// refresh at frame 60 must predict from the newest frame that was decoded right, which is the
// end of the unbroken run of acknowledged frames: a frame that arrived whole after a lost one
// was predicted from the lost one. Without a refresh the loss shows.
TEST(X264Encoder, RefreshPredictsFromTheNewestSoundFrame) {
  const struct {
    const char* name;
    int lostFrom, lostTo;  // never reached the headset
    bool refresh;
    bool right;  // frame 60 decodes close to its picture
  } cases[] = {
      {"the last ten lost, refresh", 50, 59, true, true},
      {"one lost, the later ones whole, refresh", 50, 50, true, true},
      {"the last ten lost, no refresh", 50, 59, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoder = openEncoder(h264(640, 360, 3000));
    ASSERT_NE(encoder, nullptr);
    EXPECT_TRUE(encoder->referenceRepair());
    H264Decoder headset;
    bool gap = false;  // the headset waits for a refresh or key frame after a loss
    for (int i = 0; i <= 60; ++i) {
      Nv12Picture picture = desktopLike(640, 360, i * 3);
      EncodeOptions options;
      options.forceKey = i == 0;
      const int previous = i - 1;
      if (i >= 1 && (previous < c.lostFrom || previous > c.lostTo)) {
        options.acknowledged = {static_cast<uint64_t>(previous)};
      }
      options.refresh = c.refresh && i == 60;
      auto encoded = encoder->encode(picture.frame(), options);
      ASSERT_TRUE(encoded) << i;
      ASSERT_EQ(encoded->reference, static_cast<uint64_t>(i));
      if (i >= c.lostFrom && i <= c.lostTo) {
        gap = true;
        continue;
      }
      if (gap && i < 60) continue;
      const double quality = lumaPsnr(headset.decode(encoded->annexB), picture);
      if (i < c.lostFrom) {
        ASSERT_GT(quality, 35) << i;
      } else if (c.right) {
        EXPECT_GT(quality, 35);
        EXPECT_FALSE(encoded->key);
        EXPECT_FALSE(has(nalTypes(encoded->annexB), 5));
      } else {
        EXPECT_LT(quality, 30) << "the loss should have shown";
      }
    }
  }
}

TEST(X264Encoder, WithoutRepairFramesCarryNoReference) {
  auto encoder = openEncoder(h264(320, 180, 1000, false));
  ASSERT_NE(encoder, nullptr);
  EXPECT_FALSE(encoder->referenceRepair());
  EncodeOptions first;
  first.forceKey = true;
  auto encoded = encoder->encode(desktopLike(320, 180).frame(), first);
  ASSERT_TRUE(encoded);
  EXPECT_FALSE(encoded->reference.has_value());
  // A refresh without repair is a key frame.
  EncodeOptions refresh;
  refresh.refresh = true;
  encoded = encoder->encode(desktopLike(320, 180, 8).frame(), refresh);
  ASSERT_TRUE(encoded);
  EXPECT_TRUE(encoded->key);
}

TEST(X264Encoder, SetRateChangesTheOutputRate) {
  constexpr int kFps = 60;
  auto encoder = openEncoder(h264(960, 540, 4000));
  ASSERT_NE(encoder, nullptr);
  std::mt19937 random(5);
  std::vector<Nv12Picture> pictures;
  for (int i = 0; i < 6; ++i) pictures.push_back(noise(960, 540, random));
  // kbit/s over the second of frames [from, from + 60).
  auto measure = [&](int from) {
    size_t bytes = 0;
    for (int i = from; i < from + kFps; ++i) {
      EncodeOptions options;
      options.forceKey = i == 0;
      auto encoded =
          encoder->encode(pictures[static_cast<size_t>(i) % pictures.size()].frame(), options);
      EXPECT_TRUE(encoded) << i;
      if (encoded && i >= from + 10) bytes += encoded->annexB.size();  // settled
    }
    return static_cast<double>(bytes) * 8 * kFps / (kFps - 10) / 1000;
  };
  measure(0);
  const double before = measure(kFps);
  encoder->setRate(1000);
  measure(2 * kFps);
  const double after = measure(3 * kFps);
  EXPECT_NEAR(before, 4000, 4000 * 0.3);
  EXPECT_NEAR(after, 1000, 1000 * 0.3);
}

// A quality target, not an average to spend: a small change on a still page makes a small
// frame even with a large rate to spend, and the picture stays close.
TEST(X264Encoder, ASmallChangeOnAStillPageMakesASmallFrame) {
  auto encoder = openEncoder(h264(1920, 1080, 20000));
  ASSERT_NE(encoder, nullptr);
  Nv12Picture page = desktopLike(1920, 1080);
  EncodeOptions key;
  key.forceKey = true;
  ASSERT_TRUE(encoder->encode(page.frame(), key));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(encoder->encode(page.frame(), {}));
  for (int i = 0; i < 5; ++i) {
    for (int row = 400; row < 560; ++row) {
      for (int col = 800; col < 960; ++col) {
        page.y[static_cast<size_t>(row) * 1920 + col] =
            static_cast<uint8_t>(16 + (row * 7 + col * 3 + i * 50) % 200);
      }
    }
    auto encoded = encoder->encode(page.frame(), {});
    ASSERT_TRUE(encoded);
    EXPECT_LT(encoded->annexB.size(), 12'000u) << "change " << i;
  }
}

// No VAAPI here: HEVC is refused in the words the logic looks for, and the host description
// names the encoder H.264 would use. With VAAPI, both name it.
TEST(VideoEncoders, HevcComesOnlyFromVaapi) {
  auto encoders = makeVideoEncoders();
  EXPECT_EQ(encoders->nameFor(false), "x264");
  EncoderSettings settings = h264(1280, 720, 8000);
  settings.hevc = true;
  std::string error;
  auto hevc = encoders->open(settings, &error);
  if (hevc) {
    EXPECT_EQ(hevc->name(), "vaapi");
    EXPECT_EQ(encoders->nameFor(true), "vaapi");
  } else {
    EXPECT_EQ(error.rfind("no HEVC encoder", 0), 0u) << error;
    EXPECT_EQ(encoders->nameFor(true), "x264");
  }
  if (renderNodes().empty()) {
    EXPECT_EQ(hevc, nullptr);
  }
}

TEST(VideoEncoders, RefusesSizesH264CannotHave) {
  std::string error;
  EXPECT_EQ(makeVideoEncoders()->open(h264(641, 360, 1000), &error), nullptr);
  EXPECT_EQ(error.rfind("no H.264 encoder", 0), 0u) << error;
}

}  // namespace
}  // namespace raze::platform::media
