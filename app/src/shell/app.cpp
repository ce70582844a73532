#include "shell/app.h"

#include <chrono>
#include <thread>

#include "log/log.h"
#include "log/log_files.h"

namespace raze::app {
namespace {

constexpr uint32_t kPairingSeconds = 300;

}  // namespace

App::App(platform::Platform& platform, AppOptions options, StreamFactory makeStream)
    : platform_(platform),
      options_(std::move(options)),
      texts_(prefersFrench(platform.session.preferredLanguages()), options_.port),
      screens_(platform.displays),
      hostInfo_{screens_,
                platform.facts,
                hevcFailed_,
                [&input = platform.input] { return input.keyboardKind(); },
                [&encoders = platform.encoders](bool hevc) { return encoders.nameFor(hevc); },
                [](double seconds) {
                  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                },
                RAZE_VERSION},
      outputMute_(platform.output, platform.session.dataDir()),
      sharingControl_(platform, screens_, hevcFailed_, texts_, outputMute_, std::move(makeStream)),
      status_(texts_.waiting()),
      self_(std::make_shared<App*>(this)) {}

App::~App() {
  terminate();
  *self_ = nullptr;
}

std::string App::hostInfoFor(const HeadsetHello& hello) {
  // While sharing is stopped a headset that gets in finds nothing to show.
  if (stopped_) return "w=0;h=0;screens=0";
  return hostInfo(hostInfo_, hello);
}

bool App::launch() {
  RAZE_ASSERT_MAIN_THREAD(platform_.loop);
  // A copy that does not get the lock touches nothing of the running one's (its log among
  // them): its few lines stay on its own output.
  if (!platform_.session.claimSingleInstance()) {
    logLine(std::string("Mirethal Raze ") + RAZE_VERSION);
    logLine("another copy is running");
    tellAlreadyRunning();
    return false;
  }
  if (options_.logToFiles) redirectLog(platform_.session.logDir());
  logLine(std::string("Mirethal Raze ") + RAZE_VERSION);
  int32_t failure = LINK_START_OK;
  core_ = LinkCore::start(
      options_.port, platform_.session.dataDir(),
      [this](const HeadsetHello& hello) { return hostInfoFor(hello); }, platform_.loop,
      &failure);
  if (!core_) {
    tellStartFailure(failure);
    return false;
  }
  sharingControl_.setCore(core_.get());
  outputMute_.recover();
  const auto name = platform_.session.hostName();
  link_set_name(core_->host(), name.empty() ? "PC" : name.c_str());
  if (options_.friends) enableFriends(*options_.friends);
  if (options_.openPairing) {
    link_open_pairing(core_->host(), kPairingSeconds);
    logLine("pairing open for 5 minutes");
  }
  std::weak_ptr<App*> weak = self_;
  core_->setOnEvent([weak](const LinkEventValue& e) {
    if (auto app = weak.lock(); app && *app) (*app)->handle(e);
  });
  startShell();
  tellIfKeyReplaced();
  return true;
}

void App::tellStartFailure(int32_t failure) {
  const auto folder = platform_.session.dataDir();
  std::string text;
  switch (failure) {
    case LINK_START_PORT_TAKEN:
      text = texts_.portTaken();
      break;
    case LINK_START_FOLDER_UNWRITABLE:
      text = texts_.folderNotWritable(folder.string());
      break;
    case LINK_START_KEY_UNREADABLE:
      text = texts_.keyUnreadable((folder / "host.key").string());
      break;
    default:
      text = texts_.portUnavailable();
      break;
  }
  logLine("the engine could not start: " + text);
  platform_.dialogs.notice(text);
}

void App::tellIfKeyReplaced() {
  char keptAs[1024] = {};
  if (link_key_replaced(core_->host(), keptAs, sizeof keptAs) == 0) return;
  const std::string text = texts_.keyReplaced(keptAs);
  logLine("identity: " + text);
  // Once the start is done, so that the status item is there behind the notice.
  std::weak_ptr<App*> weak = self_;
  platform_.loop.post([weak, text] {
    if (auto app = weak.lock(); app && *app) (*app)->platform_.dialogs.notice(text);
  });
}

void App::terminate() {
  RAZE_ASSERT_MAIN_THREAD(platform_.loop);
  if (terminated_) return;
  terminated_ = true;
  stopShell();
  sharingControl_.stop();
  sharingControl_.setCore(nullptr);
  if (core_) core_->stop();
}

}  // namespace raze::app
