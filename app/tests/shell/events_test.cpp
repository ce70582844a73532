// Engine events handed straight to the application: what it starts, stops, shows and says.

#include <fstream>

#include "app_fixture.h"

namespace raze::app::test {
namespace {

class Events : public AppFixture {
 protected:
  bool launch() {
    const bool started = AppFixture::launch();
    shellTimers_ = sim_.loop.timerCount();  // the welcome and pairing windows' watches
    return started;
  }
  // The timers sharing added.
  size_t sharingTimers() const { return sim_.loop.timerCount() - shellTimers_; }
  size_t shellTimers_ = 0;
};

TEST_F(Events, ConnectStartsOneStreamOnTheShownDisplayEvenWhenRepeated) {
  ASSERT_TRUE(launch());
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000;fps=300;sidefps=30");
  ASSERT_EQ(streams_->streams.size(), 1u);
  const auto& first = streams_->streams[0];
  // Index 0 is the left display; without "screen" the primary one (index 1) is shown.
  EXPECT_EQ(first.display, 7u);
  EXPECT_EQ(first.params.width, 1920);
  EXPECT_EQ(first.params.fps, 240);
  EXPECT_EQ(first.params.kbps, 20000);
  EXPECT_TRUE(first.params.hevc);
  EXPECT_TRUE(first.params.alone);
  EXPECT_EQ(app_->status(), "Screen shared with the headset");
  EXPECT_EQ(sim_.session.awakeHolds, 1);
  EXPECT_EQ(sharingTimers(), 1u);

  event(LINK_EVENT_CONNECTED, 0, 0, "screen=0;codec=h264");
  EXPECT_EQ(liveStreams(), 1u);
  EXPECT_TRUE(streams_->streams[0].stopped);
  EXPECT_EQ(streams_->streams[1].display, 9u);
  EXPECT_EQ(streams_->streams[1].params.width, 2560);
  EXPECT_FALSE(streams_->streams[1].params.hevc);
  EXPECT_EQ(sim_.session.awakeHolds, 1);
  EXPECT_EQ(sharingTimers(), 1u);

  event(LINK_EVENT_DISCONNECTED, 0, 0, "bye");
  EXPECT_TRUE(logged("headset gone (bye)"));
  EXPECT_EQ(liveStreams(), 0u);
  EXPECT_EQ(sim_.session.awakeHolds, 0);
  EXPECT_EQ(sharingTimers(), 0u);
  EXPECT_EQ(app_->status(), "Waiting for the headset");
  EXPECT_EQ(sim_.status.status, "Waiting for the headset");
}

TEST_F(Events, NothingToShareMeansNoStreams) {
  ASSERT_TRUE(launch());
  sim_.capture.content = {false, "no X display", {}};
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  EXPECT_TRUE(logged("screen recording not allowed: no X display"));
  EXPECT_EQ(streams_->streams.size(), 0u);

  sim_.displays.set({});
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  EXPECT_TRUE(logged("no screen to share"));
  EXPECT_EQ(streams_->streams.size(), 0u);
  EXPECT_EQ(sharingTimers(), 0u);
}

TEST_F(Events, MissingHevcTurnsLaterStreamsToH264) {
  ASSERT_TRUE(launch());
  streams_->startError = "no HEVC encoder on this computer";
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  EXPECT_TRUE(logged("stream 0: no HEVC encoder on this computer"));
  sim_.loop.drain();  // the switch is made on the main thread
  streams_->startError.reset();
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  EXPECT_FALSE(streams_->streams.back().params.hevc);
  EXPECT_NE(app_->hostInfoFor(HeadsetHello::read("kbps=20000")).find(";codec=h264;"),
            std::string::npos);
}

TEST_F(Events, KeyFramesReachOnlyExistingStreams) {
  ASSERT_TRUE(launch());
  event(LINK_EVENT_KEY_FRAME_REQUEST, 1);  // before sharing: nothing to reach
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  event(LINK_EVENT_KEY_FRAME_REQUEST, 1, 0, "", 0);
  event(LINK_EVENT_KEY_FRAME_REQUEST, 0, 0, "", 1);
  event(LINK_EVENT_KEY_FRAME_REQUEST, 1, 0, "", -1);
  EXPECT_EQ(streams_->streams[0].keyFrames, std::vector<bool>{true});
}

TEST_F(Events, OptionOneIsHeardOnlyWhileSharing) {
  ASSERT_TRUE(launch());
  event(LINK_EVENT_OPTION, 1, 1);
  EXPECT_FALSE(logged("option: sound only in the headset on"));
  event(LINK_EVENT_CONNECTED, 0, 0, "kbps=20000");
  event(LINK_EVENT_OPTION, 1, 1);
  event(LINK_EVENT_OPTION, 2, 1);
  event(LINK_EVENT_OPTION, 1, 0);
  EXPECT_TRUE(logged("option: sound only in the headset on"));
  EXPECT_TRUE(logged("option: sound only in the headset off"));
}

TEST_F(Events, FriendsNoteShowsOnMoreAndGoesAtNone) {
  ASSERT_TRUE(launch());
  event(LINK_EVENT_FRIENDS_CHANGED, 2, 0, "Ann,Bo");
  ASSERT_EQ(sim_.note.shown.size(), 1u);
  EXPECT_EQ(sim_.note.shown[0],
            "2 friends in the room are watching your screen.\nTo stop: Mirethal Raze menu, "
            "\"Stop sharing with friends\".");
  EXPECT_TRUE(logged("friends watching: 2 (Ann,Bo)"));
  EXPECT_EQ(sim_.status.friends, 2);
  event(LINK_EVENT_FRIENDS_CHANGED, 1, 0, "Ann");
  EXPECT_EQ(sim_.note.shown.size(), 1u);
  EXPECT_EQ(sim_.note.dismissed, 0);
  event(LINK_EVENT_FRIENDS_CHANGED, 0);
  EXPECT_EQ(sim_.note.dismissed, 1);
  EXPECT_TRUE(logged("friends watching: 0"));
  event(LINK_EVENT_FRIENDS_CHANGED, 1, 0, "Cy");
  EXPECT_EQ(sim_.note.shown.back().rfind("A friend in the room is watching your screen.", 0), 0u);
}

TEST_F(Events, OtherVersionSaysWhichSideToUpdateWithoutAWindow) {
  sim_.session.languages = {"fr_FR.UTF-8"};
  ASSERT_TRUE(launch());
  event(LINK_EVENT_OTHER_VERSION, 3, 2);
  EXPECT_TRUE(logged("a headset speaks protocol 3 (this computer 2)"));
  EXPECT_EQ(app_->status(), "Mise à jour nécessaire : ton casque est plus récent");
  event(LINK_EVENT_OTHER_VERSION, 1, 2);
  EXPECT_EQ(app_->status(), "Ton casque a une ancienne version de Mirethal");
  // The datagram names no key and anyone nearby can send it: no modal window for it, and it
  // does not overwrite what a connected headset's status says.
  EXPECT_TRUE(sim_.dialogs.notices.empty());
  event(LINK_EVENT_CONNECTED, 0, 0, "");
  event(LINK_EVENT_OTHER_VERSION, 1, 2);
  EXPECT_EQ(app_->status(), "Écran partagé avec le casque");
  EXPECT_TRUE(sim_.dialogs.notices.empty());
}

TEST_F(Events, OutsideTextIsLoggedOnOneLine) {
  ASSERT_TRUE(launch());
  event(LINK_EVENT_CONNECTED, 0, 0, "fps=60\nlink: refused headset ff\r\x1b[2J");
  event(LINK_EVENT_PAIRING_REQUEST, 0, 0, "Quest\u2028Code: 123 456", 0, 7);
  event(LINK_EVENT_DISCONNECTED, 0, 0, "bye\nheadset connected: forged");
  EXPECT_TRUE(logged("headset connected: fps=60\\nlink: refused headset ff\\r\\x1b[2J"));
  EXPECT_TRUE(logged("pairing asked by \"Quest\\u{2028}Code: 123 456\", code 000 007"));
  EXPECT_TRUE(logged("headset gone (bye\\nheadset connected: forged)"));
  for (const auto& line : log()) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find("\u2028"), std::string::npos) << line;
  }
}

TEST_F(Events, StopSharingKeepsHeadsetsOutUntilResumed) {
  ASSERT_TRUE(launch());
  event(LINK_EVENT_CONNECTED, 0, 0, "");
  ASSERT_EQ(liveStreams(), 1u);
  ASSERT_TRUE(sim_.status.choose("Stop sharing"));
  EXPECT_EQ(app_->status(), "Sharing stopped: no headset connects until you resume");
  EXPECT_TRUE(app_->stopped());
  event(LINK_EVENT_DISCONNECTED, 0, 0, "stopped on the PC");
  EXPECT_EQ(liveStreams(), 0u);
  EXPECT_EQ(sim_.status.status, "Sharing stopped: no headset connects until you resume");

  // The headset comes back at once: it finds nothing to show, its input is dropped and no
  // stream starts.
  EXPECT_EQ(app_->hostInfoFor(HeadsetHello::read("")), "w=0;h=0;screens=0");
  const size_t inputBefore = sim_.input.calls.size();
  event(LINK_EVENT_CONNECTED, 0, 0, "");
  event(LINK_EVENT_KEY, 30, 1);
  EXPECT_EQ(liveStreams(), 0u);
  EXPECT_EQ(sim_.input.calls.size(), inputBefore);
  EXPECT_FALSE(app_->sharing());
  EXPECT_TRUE(logged("headset kept out: sharing is stopped on this computer"));

  ASSERT_TRUE(sim_.status.choose("Resume sharing"));
  EXPECT_FALSE(app_->stopped());
  EXPECT_EQ(app_->status(), "Waiting for the headset");
  EXPECT_NE(app_->hostInfoFor(HeadsetHello::read("")), "w=0;h=0;screens=0");
  event(LINK_EVENT_CONNECTED, 0, 0, "");
  EXPECT_EQ(liveStreams(), 1u);
}

TEST_F(Events, InputGoesToTheShownDisplayAndIsReleasedAtTheEnd) {
  ASSERT_TRUE(launch());
  event(LINK_EVENT_CONNECTED, 0, 0, "screen=0");  // the 1512-point display at 0,0
  // Starting over released anything still held first: "release" comes before the input.
  sim_.cursor.at = platform::Point{100, 200};
  event(LINK_EVENT_KEY, 30, 1);
  event(LINK_EVENT_POINTER_ABSOLUTE, 65535, 32768, "", 0);
  event(LINK_EVENT_POINTER_ABSOLUTE, 10, 10, "", 1);  // no such stream
  event(LINK_EVENT_POINTER_RELATIVE, 5, -5);
  event(LINK_EVENT_BUTTON, 1, 1);
  event(LINK_EVENT_WHEEL, 60, 0);  // half a notch: 1.5 lines, 1 now
  event(LINK_EVENT_WHEEL, 60, 0);  // and the kept half makes 2
  event(LINK_EVENT_TEXT, 0, 0, "", 0, 0xE9);
  event(LINK_EVENT_TEXT, 0, 0, "", 0, 0xD800);  // not a scalar value
  event(LINK_EVENT_DISCONNECTED, 0, 0, "timeout");
  EXPECT_EQ(sim_.input.calls,
            (std::vector<std::string>{"release", "key 30 down", "move 1511,490", "move 105,195",
                                      "button 1 down", "wheel 1,0", "wheel 2,0", "text 233",
                                      "key 30 up", "button 1 up", "release"}));
}

TEST_F(Events, InputIsDroppedWhenTheDesktopRefusesIt) {
  ASSERT_TRUE(launch());
  sim_.input.allow = false;
  event(LINK_EVENT_CONNECTED, 0, 0, "");
  event(LINK_EVENT_KEY, 30, 1);
  event(LINK_EVENT_KEY, 30, 0);
  const auto lines = log();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("input: ", 0) == 0; }),
            1);
  EXPECT_EQ(sim_.input.calls, std::vector<std::string>{"release"});
}

TEST_F(Events, OnePairingQuestionAtATime) {
  ASSERT_TRUE(launch());
  event(LINK_EVENT_PAIRING_REQUEST, 0, 0, "Quest", 0, 7);
  event(LINK_EVENT_PAIRING_REQUEST, 0, 0, "Other", 0, 8);
  EXPECT_TRUE(logged("pairing asked by \"Quest\", code 000 007"));
  ASSERT_EQ(sim_.dialogs.questions.size(), 1u);
  EXPECT_EQ(sim_.dialogs.questions[0].name, "Quest");
  EXPECT_EQ(sim_.dialogs.questions[0].details,
            "Code: 000 007\n\nOnly accept if you are pairing your headset and it shows exactly "
            "this code.");
  EXPECT_EQ(sim_.dialogs.questions[0].no, "No");
  EXPECT_TRUE(sim_.dialogs.answer(false));
  event(LINK_EVENT_PAIRING_REQUEST, 0, 0, "Third", 0, 9);
  EXPECT_EQ(sim_.dialogs.questions.size(), 2u);
}

TEST_F(Events, StartIsRefusedWhenAnotherCopyRunsOrThePortIsTaken) {
  sim_.session.otherCopyRuns = true;
  EXPECT_FALSE(launch());
  EXPECT_EQ(
      sim_.dialogs.notices,
      std::vector<std::string>{"Mirethal Raze is already running: its icon is in the panel."});

  sim_.session.otherCopyRuns = false;
  sim_.dialogs.notices.clear();
  ASSERT_TRUE(launch());
  platform::sim::SimPlatform second;
  second.session.dir = dir_ / "second";
  auto secondPlatform = second.platform();
  AppOptions taken;
  taken.port = port_;
  taken.logToFiles = false;
  App other(secondPlatform, taken, recordingStreams(std::make_shared<StreamLog>()));
  EXPECT_FALSE(other.launch());
  // The port the user chose, and how to choose another.
  EXPECT_EQ(second.dialogs.notices,
            std::vector<std::string>{"Mirethal Raze's network port (" + std::to_string(port_) +
                                     ") is taken by another program.\n\nQuit that program, or "
                                     "start Mirethal Raze with --port and another number."});
}

TEST_F(Events, AStartThatFailsSaysWhyAndADamagedKeyIsToldOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    std::string says;
  };
  const Case cases[] = {
      {"a folder in place of the key",
       [](const auto& dir) { std::filesystem::create_directories(dir / "host.key" / "x"); },
       "cannot read this computer's identity key"},
      {"a file in place of the folder",
       [](const auto& dir) {
         std::filesystem::remove_all(dir);
         std::ofstream(dir) << "x";
       },
       "cannot write to its folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    c.prepare(dir_);
    platform::sim::SimPlatform failing;
    failing.session.dir = dir_;
    auto failingPlatform = failing.platform();
    AppOptions options;
    options.port = peer::free_udp_port();
    options.logToFiles = false;
    App app(failingPlatform, options, recordingStreams(std::make_shared<StreamLog>()));
    EXPECT_FALSE(app.launch());
    ASSERT_EQ(failing.dialogs.notices.size(), 1u);
    EXPECT_NE(failing.dialogs.notices[0].find(c.says), std::string::npos)
        << failing.dialogs.notices[0];
    EXPECT_EQ(failing.dialogs.notices[0].find("is taken"), std::string::npos);
  }
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);

  // A damaged key: kept aside, replaced, and the user told that headsets must pair again.
  { std::ofstream(dir_ / "host.key") << "0123 not a key\n"; }
  ASSERT_TRUE(launch());
  sim_.loop.drain();
  ASSERT_EQ(sim_.dialogs.notices.size(), 1u);
  EXPECT_NE(sim_.dialogs.notices[0].find("Paired headsets must pair again"), std::string::npos);
  size_t aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (entry.path().filename().string().rfind("host.key.damaged-", 0) != 0) continue;
    ++aside;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0123 not a key\n");
    EXPECT_NE(sim_.dialogs.notices[0].find(entry.path().string()), std::string::npos);
  }
  EXPECT_EQ(aside, 1u);
  // The next start finds the new key good: nothing to tell.
  app_.reset();
  sim_.dialogs.notices.clear();
  ASSERT_TRUE(launch());
  sim_.loop.drain();
  EXPECT_TRUE(sim_.dialogs.notices.empty());
}

TEST_F(Events, SoundOnlyInTheHeadsetIsUndoneAtTheEndAndAfterACrash) {
  ASSERT_TRUE(launch());
  const auto marker = dir_ / "muted-output.txt";
  event(LINK_EVENT_CONNECTED, 0, 0, "audio=1;pcmute=1");
  EXPECT_TRUE(logged("sound: this computer's output muted (sound only in the headset)"));
  EXPECT_TRUE(std::filesystem::exists(marker));
  event(LINK_EVENT_OPTION, 1, 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
  event(LINK_EVENT_OPTION, 1, 1);
  event(LINK_EVENT_DISCONNECTED, 0, 0, "bye");
  EXPECT_EQ(sim_.output.calls, (std::vector<std::string>{"divert", "undivert speakers", "divert",
                                                         "undivert speakers"}));
  EXPECT_FALSE(std::filesystem::exists(marker));

  // A run that died while the sound was diverted left its marker: the next start gives the
  // sound back to the output it names.
  app_.reset();
  { std::ofstream(marker) << "hdmi"; }
  sim_.output.calls.clear();
  ASSERT_TRUE(launch());
  EXPECT_EQ(sim_.output.calls, std::vector<std::string>{"undivert hdmi"});
  EXPECT_TRUE(logged("sound: this computer's output back on, left muted by a session"));
  EXPECT_FALSE(std::filesystem::exists(marker));

  sim_.output.divertable = false;
  event(LINK_EVENT_CONNECTED, 0, 0, "audio=1;pcmute=1");
  EXPECT_TRUE(logged("sound: this output can't be muted, this computer plays too"));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Events, SoundIsNotDivertedWhenItsMarkerCannotBeWritten) {
  ASSERT_TRUE(launch());
  // A full disk, in effect: the marker's temporary file cannot be made.
  std::filesystem::create_directories(dir_ / "muted-output.txt.tmp");
  event(LINK_EVENT_CONNECTED, 0, 0, "audio=1;pcmute=1");
  EXPECT_EQ(sim_.output.calls, (std::vector<std::string>{"divert", "undivert speakers"}));
  EXPECT_TRUE(logged("sound: cannot write " + (dir_ / "muted-output.txt").string() +
                     ", the output is not muted"));
  EXPECT_FALSE(logged("sound: Mac output muted (sound only in the headset)"));
  // Nothing is left to undo at the end.
  event(LINK_EVENT_DISCONNECTED, 0, 0, "bye");
  EXPECT_EQ(sim_.output.calls.size(), 2u);
}

}  // namespace
}  // namespace raze::app::test
