// The terminal host: runs the engine, prints every event as one line, asks on the terminal
// whether to accept pairing requests. Ctrl-C stops it cleanly.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "link_host.h"
#include "options.h"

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

intptr_t describe(void*, const char*, char* out, intptr_t cap) {
  const int n = std::snprintf(out, static_cast<size_t>(cap), "w=0;h=0;screens=0");
  return n < 0 ? 0 : n;
}

const char* kind_name(int32_t kind) {
  static const char* const kNames[] = {"?",          "connected",     "disconnected", "key",
                                       "pointer",    "pointer-move",  "button",       "wheel",
                                       "text",       "option",        "pairing",      "key-frame",
                                       "other-version", "friends"};
  return kind >= 0 && kind <= 13 ? kNames[kind] : "?";
}

void print_event(const LinkEvent& ev) {
  std::printf("event %s kind=%d stream=%d a=%d b=%d code=%u", kind_name(ev.kind), ev.kind,
              ev.stream, ev.a, ev.b, ev.code);
  if (ev.text[0]) std::printf(" text=\"%s\"", ev.text);
  std::printf("\n");
  std::fflush(stdout);
}

bool ask_accept(const LinkEvent& ev) {
  std::printf("Pairing request from \"%s\" with code %03u %03u. Accept? (y/N) ", ev.text,
              ev.code / 1000, ev.code % 1000);
  std::fflush(stdout);
  char line[64] = {};
  if (!std::fgets(line, sizeof line, stdin)) return false;
  return line[0] == 'y' || line[0] == 'Y';
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) return 2;
  install_signals();

  LinkHost* host = link_host_start(options->port, options->support_dir.c_str(), describe, nullptr);
  if (!host) {
    std::fprintf(stderr, "could not start the host on port %u (folder %s)\n", options->port,
                 options->support_dir.c_str());
    return 1;
  }
  if (!options->name.empty()) link_set_name(host, options->name.c_str());
  std::printf("listening on port %u, support folder %s\n", options->port,
              options->support_dir.c_str());
  std::fflush(stdout);

  LinkEvent ev;
  while (!g_stop) {
    std::memset(&ev, 0, sizeof ev);
    const int32_t got = link_next_event(host, 200, &ev);
    if (got < 0) break;
    if (got == 0) continue;
    print_event(ev);
    if (ev.kind == LINK_EVENT_PAIRING_REQUEST) {
      const bool accept = options->auto_accept || ask_accept(ev);
      std::printf("pairing %s\n", accept ? "accepted" : "refused");
      std::fflush(stdout);
      link_pair_answer(host, ev.pairing_id, accept ? 1 : 0);
    }
  }
  std::printf("stopping\n");
  link_host_free(host);
  return 0;
}
