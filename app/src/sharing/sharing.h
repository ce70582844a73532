#pragma once
// A sharing session on this side: one stream per shown display, the watch timer, the displays
// kept awake, and the input injector; and undoing all of it when the headset goes.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "input/input.h"
#include "link/link_core.h"
#include "platform.h"
#include "screens/screens.h"
#include "sharing/output_mute.h"
#include "sharing/screen_stream.h"
#include "sharing/watch.h"
#include "texts/texts.h"

namespace raze::app {

class Sharing {
 public:
  Sharing(platform::Platform& platform, Screens& screens, std::atomic<bool>& hevcFailed,
          const Texts& texts, OutputMute& mute, StreamFactory makeStream);
  ~Sharing();
  Sharing(const Sharing&) = delete;
  Sharing& operator=(const Sharing&) = delete;

  void setCore(LinkCore* core) { core_ = core; }

  // Starts over with the connected headset's hello record.
  void start(const HeadsetHello& hello);
  // Stops streams, timer and awake hold and releases input; the engine is not told.
  void stop();
  // Ignored for a stream that does not exist.
  void requestKeyFrame(int32_t stream, bool full);
  void watchOnce();

  Input& input() { return input_; }
  size_t streamCount() const { return streams_.size(); }
  // Each stream's figures, in stream order.
  std::vector<StreamFigures> figures() const;

 private:
  void startStreams(const HeadsetHello& hello, const std::vector<Screen>& screens,
                    const std::vector<size_t>& shown, const std::vector<uint32_t>& capturable);
  void startWatching();

  platform::Platform& platform_;
  Screens& screens_;
  std::atomic<bool>& hevcFailed_;
  const Texts& texts_;
  OutputMute& mute_;
  StreamFactory makeStream_;
  LinkCore* core_ = nullptr;
  Input input_;
  Watch watch_;
  std::vector<std::unique_ptr<ScreenStream>> streams_;
  std::optional<platform::MainLoop::TimerId> watchTimer_;
  std::unique_ptr<platform::AwakeHold> awake_;
  // Callbacks that outlive this object see it gone through this.
  std::shared_ptr<Sharing*> self_;
};

}  // namespace raze::app
