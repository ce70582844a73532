// mirethal-raze: the desktop application on the backend the session calls for (select/).
#include <cstdio>
#include <string>
#include <vector>

#include "backend_choice.h"
#include "capture/capture_stream.h"
#include "shell/app.h"
#include "shell/options.h"

int main(int argc, char** argv) {
  using namespace raze;
  const auto line = app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.help) {
    (void)std::fputs(app::kUsage, stdout);
    return 0;
  }
  if (line.version) {
    std::printf("mirethal-raze %s\n", app::kVersion);
    return 0;
  }
  if (!line.error.empty()) {
    (void)std::fprintf(stderr, "mirethal-raze: %s\n%s", line.error.c_str(), app::kUsage);
    return 2;
  }
  auto backend = platform::select::makeBackend(line.backend);
  backend->installCrashHandler();
  auto platform = backend->platform();
  app::App application(platform, line.options, app::makeScreenStreams(platform));
  bool refused = false;
  platform.loop.onTerminate([&] {
    application.terminate();
    platform.loop.quit();
  });
  platform.loop.post([&] {
    if (application.launch()) return;
    refused = true;
    platform.loop.quit();
  });
  platform.loop.run();
  application.terminate();
  return refused ? 1 : 0;
}
