// Friend parameters from hello, configuration and ticket; the host-info texts.
#include "friends/config.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

TEST(FriendParams, Table) {
  FriendConfig cfg;  // 15000 kbit/s, 60 fps
  FriendConfig slow = cfg;
  slow.fps = 30;
  const struct {
    std::optional<FriendConfig> config;
    std::string hello;
    uint32_t cap;
    uint32_t kbps, fps, fec;
    double start;
  } cases[] = {
      {cfg, "kbps=50000", 8000, 8000, 60, 15, 2666.6666666666665},
      {cfg, "", 0, 15000, 60, 15, 4000},
      {cfg, "kbps=3000;fps=0;fec=99", 0, 3000, 1, 50, 2000},
      {cfg, "kbps=1500;fec=-4", 0, 1500, 60, 0, 1500},
      {cfg, "kbps=100", 0, 500, 60, 15, 500},
      {slow, "fps=120", 0, 15000, 30, 15, 4000},
      {std::nullopt, "kbps=200000;fps=200", 0, 15000, 60, 15, 4000},
  };
  for (const auto& c : cases) {
    const FriendParams p = friend_params(c.config, c.hello, c.cap);
    EXPECT_EQ(p.kbps, c.kbps) << c.hello;
    EXPECT_EQ(p.fps, c.fps) << c.hello;
    EXPECT_EQ(p.fec, c.fec) << c.hello;
    EXPECT_DOUBLE_EQ(p.start_kbps, c.start) << c.hello;
  }
}

TEST(FriendParams, SoundNeedsBothSides) {
  FriendConfig with = {};
  with.audio = true;
  EXPECT_TRUE(friend_params(with, "audio=1", 0).audio);
  EXPECT_FALSE(friend_params(with, "audio=0", 0).audio);
  EXPECT_FALSE(friend_params(FriendConfig{}, "audio=1", 0).audio);
  EXPECT_FALSE(friend_params(std::nullopt, "audio=1", 0).audio);
}

TEST(GuestInfo, Text) {
  FriendConfig cfg;
  cfg.codec = "h264";
  cfg.width = 1280;
  cfg.height = 720;
  cfg.fps = 30;
  cfg.ir = 2;
  cfg.audio = true;
  EXPECT_EQ(friend_info(cfg, "audio=1", "Mac=Book;Pro"),
            "guest=1;w=1280;h=720;sw=1280;sh=720;screens=1;shown=0;screen=0;streams=1;"
            "codec=h264;fps=30;ir=2;audio=1;name=Mac Book Pro");
  EXPECT_EQ(friend_info(std::nullopt, "audio=1", "PC"),
            "guest=1;w=1920;h=1080;sw=1920;sh=1080;screens=1;shown=0;screen=0;streams=1;"
            "codec=hevc;fps=60;ir=0;audio=0;name=PC");
  EXPECT_EQ(headset_info_suffix(cfg, 3), ";guests=1;gcap=3;gw=1280;gh=720");
}

TEST(FriendConfig, NormaliseKeepsRecordsIntact) {
  FriendConfig c;
  c.codec = "";
  c.fps = 0;
  c.kbps = 0;
  const FriendConfig n = normalise(c);
  EXPECT_EQ(n.codec, "hevc");
  EXPECT_EQ(n.fps, 1u);
  EXPECT_EQ(n.kbps, kFriendFloorKbps);
  c.codec = "x;audio=1";
  EXPECT_EQ(normalise(c).codec, "x audio 1");
}

}  // namespace
}  // namespace raze
