/*
 * Lets a test play the whole platform: it fills in public fields, the application reads them
 * through the virtual methods, and some calls leave counts or lists for the test to check. One
 * SimPlatform owns the objects and platform() bundles them for the application. Interfaces such as
 * SoundCapture are abstract, so the bundle can only refer to these members, and the SimPlatform
 * has to outlive its users. The session, cursor and defaults carry no lock of their own, unlike
 * the displays.
 */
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
#include "sim_input.h"
#include "sim_main_loop.h"
#include "sim_media.h"
#include "sim_shell.h"

namespace raze::platform::sim {

class SimDesktopSession final : public DesktopSession {
 public:
  // Nothing is held: the answer follows otherCopyRuns at each call, so a test may change it
  // midway.
  bool claimSingleInstance() override { return !otherCopyRuns; }
  std::filesystem::path dataDir() override { return dir; }
  // Set dir before this is called: while it is empty, the result is the relative path "logs".
  std::filesystem::path logDir() override { return dir / "logs"; }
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
  // Atomic, so the const wakes() can read it without mutex_, which is not mutable and could not be
  // locked there.
  std::atomic<int> wakes_{0};
};

class SimCursor final : public Cursor {
 public:
  std::optional<Point> position() override { return at; }
  std::optional<CursorImage> image() override {
    // Counts the read even when shape is empty; position() is not counted.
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

// Records "divert" and "undivert <output>"; `divertable` false makes divert fail.
class SimOutputDiverter final : public OutputDiverter {
 public:
  std::optional<std::string> divert(std::string* why) override;
  bool undivert(const std::string& output) override;
  bool divertable = true;
  std::string output = "speakers";
  std::vector<std::string> calls;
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
  SimOutputDiverter output;
  SimDesktopSetup setup;
  SimStatisticsWindow statistics;

  // The list is positional: its entries must stand in the order in which Platform takes them.
  Platform platform() {
    return {loop,    session,  displays, cursor, defaults,  facts,  dialogs, note,      status,
            capture, encoders, sound,    input,  textFocus, output, setup,   statistics};
  }
};

}  // namespace raze::platform::sim
