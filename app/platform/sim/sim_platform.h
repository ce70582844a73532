#pragma once
// The simulated backend: every platform object in memory, set up by the test and recording
// what the application asked of it.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"
#include "sim_main_loop.h"

namespace raze::platform::sim {

class SimDesktopSession final : public DesktopSession {
 public:
  bool claimSingleInstance() override { return !otherCopyRuns; }
  std::filesystem::path dataDir() override { return dir; }
  std::string hostName() override { return name; }
  std::vector<std::string> preferredLanguages() override { return languages; }
  std::unique_ptr<AwakeHold> keepAwake(const std::string& reason) override;

  bool otherCopyRuns = false;
  std::filesystem::path dir;
  std::string name = "desk";
  std::vector<std::string> languages{"en_GB"};
  int awakeHolds = 0;  // holds alive now
  std::vector<std::string> awakeReasons;
};

class SimDisplays final : public Displays {
 public:
  std::vector<Display> list() override;
  std::optional<uint32_t> mainId() override;
  void wake() override;

  void set(std::vector<Display> displays, std::optional<uint32_t> main = std::nullopt);
  int wakes() const { return wakes_.load(); }

 private:
  std::mutex mutex_;
  std::vector<Display> displays_;
  std::optional<uint32_t> main_;
  std::atomic<int> wakes_{0};
};

class SimCursor final : public Cursor {
 public:
  std::optional<Point> position() override { return at; }
  std::optional<CursorImage> image() override {
    ++imageReads;
    return shape;
  }
  std::optional<Point> at;
  std::optional<CursorImage> shape;
  int imageReads = 0;
};

class SimDefaults final : public Defaults {
 public:
  std::optional<std::string> get(const std::string& key) override;
  bool set(const std::string& key, const std::string& value) override;
  std::map<std::string, std::string> values;
};

class SimSystemFacts final : public SystemFacts {
 public:
  std::string osName() override { return "linux"; }
  std::string osVersion() override { return "Sim OS 1"; }
  std::string gpuName() override { return "none"; }
  int cores() override { return 2; }
  std::optional<std::string> newCrashSummary() override { return std::nullopt; }
};

class SimDialogs final : public Dialogs {
 public:
  void notice(const std::string& text) override { notices.push_back(text); }
  void askPairing(const PairingQuestion& question, std::function<void(bool)> answer) override;
  // Answers the oldest open question; false when none is open.
  bool answer(bool accepted);

  std::vector<std::string> notices;
  std::vector<PairingQuestion> questions;  // every question asked

 private:
  std::vector<std::function<void(bool)>> open_;
};

class SimNote final : public Note {
 public:
  void show(const std::string& text) override { shown.push_back(text); }
  void dismiss() override { ++dismissed; }
  std::vector<std::string> shown;
  int dismissed = 0;
};

class SimStatusItem final : public StatusItem {
 public:
  void show(const std::string& text, bool isSharing, int64_t friendCount) override {
    status = text;
    sharing = isSharing;
    friends = friendCount;
  }
  std::string status;
  bool sharing = false;
  int64_t friends = 0;
};

class SimCapture final : public Capture {
 public:
  Shareable shareable() override { return content; }
  std::unique_ptr<FrameSource> start(uint32_t, int, int, int, const std::string&,
                                     std::function<void(const Frame&)>,
                                     std::function<void(const std::string&)>,
                                     std::string* error) override;
  Shareable content{true, "", {}};
};

class SimEncoders final : public VideoEncoders {
 public:
  std::string nameFor(bool hevc) override { return hevc ? "vaapi" : "x264"; }
  std::unique_ptr<VideoEncoder> open(const EncoderSettings&, std::string* error) override;
};

class SimSound final : public SoundCapture {
 public:
  bool start(std::function<void(const float*, size_t, uint64_t)>,
             std::function<void(const std::string&)>, std::string* error) override;
  void stop() override {}
};

// Records each call as a line such as "key 30 down", "move 10,20", "button 1 up", "wheel 3,0",
// "text 233", "release".
class SimInputSink final : public InputSink {
 public:
  bool allowed() override { return allow; }
  void key(uint16_t code, bool down) override;
  void moveTo(Point global) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override { calls.push_back("release"); }
  std::string keyboardKind() override { return kind; }

  bool allow = true;
  std::string kind = "qwerty";
  std::vector<std::string> calls;
};

class SimTextFocus final : public TextFocus {
 public:
  bool available() override { return true; }
  bool focusedTakesText() override {
    ++reads;
    return focused;
  }
  bool focused = false;
  int reads = 0;
};

// Owns one of each and hands them out as the platform.
struct SimPlatform {
  SimMainLoop loop;
  SimDesktopSession session;
  SimDisplays displays;
  SimCursor cursor;
  SimDefaults defaults;
  SimSystemFacts facts;
  SimDialogs dialogs;
  SimNote note;
  SimStatusItem status;
  SimCapture capture;
  SimEncoders encoders;
  SimSound sound;
  SimInputSink input;
  SimTextFocus textFocus;

  Platform platform() {
    return {loop, session, displays, cursor,   defaults, facts, dialogs,
            note, status,  capture,  encoders, sound,    input, textFocus};
  }
};

}  // namespace raze::platform::sim
