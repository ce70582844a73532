// The terminal host: runs the engine, prints every event as one line, asks on the terminal
// whether to accept pairing requests, and streams a clip and a tone to a connected headset.
// Ctrl-C stops it cleanly.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "clip.h"
#include "host_info.h"
#include "link_host.h"
#include "options.h"
#include "player.h"
#include "rate_log.h"
#include "tone.h"

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;  // no SA_RESTART: a prompt waiting on stdin is interrupted
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Runs on the engine's receive thread; the description is read-only once the engine runs.
intptr_t answer_info(void* ctx, const char* hello, char* out, intptr_t cap) {
  if (cap <= 0) return 0;
  const auto* d = static_cast<const Description*>(ctx);
  const std::string text = describe(*d, hello ? hello : "");
  const auto n = std::min<size_t>(text.size(), static_cast<size_t>(cap) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<intptr_t>(n);
}

// What is sent while a headset is connected.
struct Streams {
  std::unique_ptr<Player> player;
  std::unique_ptr<Tone> tone;
};

const char* kind_name(int32_t kind) {
  static const char* const kNames[] = {
      "?",     "connected", "disconnected", "key",     "pointer",   "pointer-move",  "button",
      "wheel", "text",      "option",       "pairing", "key-frame", "other-version", "friends"};
  return kind >= 0 && kind <= 13 ? kNames[kind] : "?";
}

void print_event(const LinkEvent& ev) {
  std::printf("event %s kind=%d stream=%d a=%d b=%d code=%u", kind_name(ev.kind), ev.kind,
              ev.stream, ev.a, ev.b, ev.code);
  if (ev.text[0]) std::printf(" text=\"%s\"", ev.text);
  std::printf("\n");
  (void)std::fflush(stdout);
}

bool ask_accept(const LinkEvent& ev) {
  std::printf("Pairing request from \"%s\" with code %03u %03u. Accept? (y/N) ", ev.text,
              ev.code / 1000, ev.code % 1000);
  (void)std::fflush(stdout);
  char line[64] = {};
  if (!std::fgets(line, sizeof line, stdin)) return false;
  return line[0] == 'y' || line[0] == 'Y';
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parse_options({argv, static_cast<size_t>(argc)});
  const auto* options = std::get_if<HostOptions>(&parsed);
  if (!options) {
    const std::string usage = usage_text(argc > 0 ? argv[0] : "mirethal-link-host");
    if (const auto* error = std::get_if<OptionsError>(&parsed)) {
      (void)std::fprintf(stderr, "%s\n%s", error->message.c_str(), usage.c_str());
      return 2;
    }
    std::printf("%s", usage.c_str());  // help asked
    return 0;
  }
  install_signals();

  std::optional<Clip> clip;
  if (!options->play.empty()) {
    std::string error;
    clip = load_clip(options->play, error);
    if (!clip) {
      (void)std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("playing %s: %s %ux%u, %zu frames at %u fps\n", options->play.c_str(),
                clip->codec_name(), clip->width, clip->height, clip->units.size(), options->fps);
  }
  Description description{clip ? &*clip : nullptr, options->fps};

  LinkHost* host =
      link_host_start(options->port, options->support_dir.c_str(), answer_info, &description);
  if (!host) {
    (void)std::fprintf(stderr, "could not start the host on port %u (folder %s)\n", options->port,
                       options->support_dir.c_str());
    return 1;
  }
  if (!options->name.empty()) link_set_name(host, options->name.c_str());
  std::printf("listening on port %u, support folder %s\n", options->port,
              options->support_dir.c_str());
  (void)std::fflush(stdout);

  std::optional<RateLog> rate_log;
  if (!options->rate_log.empty() && !rate_log.emplace(host, options->rate_log).ok()) {
    (void)std::fprintf(stderr, "cannot write %s\n", options->rate_log.c_str());
  }

  Streams streams;
  LinkEvent ev;
  while (!g_stop) {
    std::memset(&ev, 0, sizeof ev);
    const int32_t got = link_next_event(host, 200, &ev);
    if (got < 0) break;
    if (got == 0) continue;
    print_event(ev);
    if (ev.kind == LINK_EVENT_CONNECTED) {
      streams = {};  // a replaced session ends its streams first
      if (clip) {
        streams.player = std::make_unique<Player>(host, *clip, options->fps, options->follow_rate);
      }
      if (options->tone_hz > 0) streams.tone = std::make_unique<Tone>(host, options->tone_hz);
    } else if (ev.kind == LINK_EVENT_DISCONNECTED) {
      if (streams.player) {
        std::printf("sent %llu frames\n",
                    static_cast<unsigned long long>(streams.player->frames_sent()));
      }
      streams = {};
    } else if (ev.kind == LINK_EVENT_KEY_FRAME_REQUEST && streams.player) {
      streams.player->request_key_frame();
    }
    if (ev.kind == LINK_EVENT_PAIRING_REQUEST) {
      const bool accept = options->auto_accept || ask_accept(ev);
      if (link_pair_answer(host, ev.pairing_id, accept ? 1 : 0) < 0) {
        std::printf("pairing refused: the list of paired headsets cannot be saved\n");
      } else {
        std::printf("pairing %s\n", accept ? "accepted" : "refused");
      }
      (void)std::fflush(stdout);
    }
  }
  std::printf("stopping\n");
  streams = {};
  rate_log.reset();
  link_host_free(host);
  return 0;
}
