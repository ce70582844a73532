#include "sharing/sharing.h"

#include <algorithm>

#include "log/log.h"
#include "screens/host_info.h"

namespace raze::app {

Sharing::Sharing(platform::Platform& platform, Screens& screens, std::atomic<bool>& hevcFailed,
                 const Texts& texts, OutputMute& mute, StreamFactory makeStream)
    : platform_(platform),
      screens_(screens),
      hevcFailed_(hevcFailed),
      texts_(texts),
      mute_(mute),
      makeStream_(std::move(makeStream)),
      input_(platform.input),
      watch_(platform.cursor, platform.textFocus),
      self_(std::make_shared<Sharing*>(this)) {}

Sharing::~Sharing() {
  stop();
  *self_ = nullptr;
}

void Sharing::start(const HeadsetHello& hello) {
  stop();
  const auto screens = screens_.now();
  if (screens.empty()) {
    logLine("no screen to share");
    if (core_) core_->restartSession(texts_.screensOff());
    return;
  }
  const auto shown = shownScreens(hello, screens, screens_.mainId());
  input_.screens.clear();
  for (size_t i : shown) input_.screens.push_back(screens[i].bounds);
  if (hello.audio && hello.pcmute) {
    mute_.mute();
  } else {
    mute_.restore();
  }

  const auto shareable = platform_.capture.shareable();
  if (!shareable.allowed) {
    logLine("screen recording not allowed: " + shareable.error);
    if (core_) link_disconnect(core_->host());
    return;
  }
  startStreams(hello, screens, shown, shareable.displays);
  startWatching();
  awake_ = platform_.session.keepAwake("Sharing the screen with a headset");
}

void Sharing::startStreams(const HeadsetHello& hello, const std::vector<Screen>& screens,
                           const std::vector<size_t>& shown,
                           const std::vector<uint32_t>& capturable) {
  if (!core_ || !core_->host()) return;
  LinkHost* host = core_->host();
  const bool hevc = !wantsH264(hello, hevcFailed_.load());
  for (size_t p = 0; p < shown.size(); ++p) {
    const auto& screen = screens[shown[p]];
    // A display capture cannot see gets no stream; the others go on.
    if (std::find(capturable.begin(), capturable.end(), screen.id) == capturable.end()) continue;
    LinkRate rate{};
    link_rate(host, static_cast<int32_t>(p), &rate);
    const auto [width, height] = Screens::pictureSize(screen);
    StreamParams params;
    params.id = static_cast<int32_t>(p);
    params.host = host;
    params.width = width;
    params.height = height;
    params.fps = p == 0 ? hello.fps : hello.side_fps;
    params.kbps = rate.kbps != 0 ? rate.kbps : hello.kbps;
    params.hevc = hevc;
    params.audio = p == 0 && hello.audio;
    params.alone = shown.size() == 1;
    if (p == 0) params.friends = core_->friendsConfig;
    auto stream = makeStream_(params);
    if (!stream) continue;

    std::weak_ptr<Sharing*> weak = self_;
    auto& loop = platform_.loop;
    // The picture cannot go on (the display went away, say): the headset is told at once, and
    // the description it gets when it connects again offers the displays there are now.
    stream->onStop = [weak, &loop](const std::string& reason) {
      loop.post([weak, reason] {
        if (auto s = weak.lock(); s && *s && (*s)->core_) {
          (*s)->core_->endSession("capture stopped: " + reason);
        }
      });
    };
    const int32_t id = params.id;
    stream->start(screen.id, [weak, &loop, id](std::optional<std::string> error) {
      if (!error) return;
      logLine("stream " + std::to_string(id) + ": " + *error);
      if (error->rfind("no HEVC", 0) != 0) return;
      loop.post([weak] {
        auto s = weak.lock();
        if (!s || !*s || (*s)->hevcFailed_.exchange(true)) return;
        if ((*s)->core_) (*s)->core_->restartSession("no HEVC encoder: H.264 next");
      });
    });
    streams_.push_back(std::move(stream));
  }
}

void Sharing::startWatching() {
  if (watchTimer_) platform_.loop.cancel(*watchTimer_);
  std::weak_ptr<Sharing*> weak = self_;
  watchTimer_ = platform_.loop.every(Watch::kInterval, [weak] {
    if (auto s = weak.lock(); s && *s) (*s)->watchOnce();
  });
}

void Sharing::watchOnce() {
  if (!core_) return;
  watch_.tick(core_->host(), input_.screens, platform_.loop.now(), input_.allowed());
}

void Sharing::stop() {
  for (auto& s : streams_) s->stop();
  streams_.clear();
  if (watchTimer_) {
    platform_.loop.cancel(*watchTimer_);
    watchTimer_.reset();
  }
  awake_.reset();
  input_.releaseAll();
  mute_.restore();
}

void Sharing::requestKeyFrame(int32_t stream, bool full) {
  if (stream < 0 || static_cast<size_t>(stream) >= streams_.size()) return;
  streams_[static_cast<size_t>(stream)]->requestKeyFrame(full);
}

std::vector<StreamFigures> Sharing::figures() const {
  std::vector<StreamFigures> out;
  out.reserve(streams_.size());
  for (const auto& s : streams_) out.push_back(s->figures());
  return out;
}

}  // namespace raze::app
