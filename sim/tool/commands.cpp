#include "commands.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "headset_store.h"
#include "lib/records.h"
#include "pairing.h"
#include "session.h"

namespace raze::sim {
namespace {

struct Opened {
  HeadsetStore store;
  std::unique_ptr<test::Headset> headset;
};

std::optional<Opened> open_headset(const Args& a) {
  HeadsetStore store(a.dir.empty() ? HeadsetStore::default_dir() : std::filesystem::path(a.dir));
  auto keys = store.keys();
  if (!keys) {
    std::fprintf(stderr, "cannot load or make the headset key in %s: %s\n", store.dir().c_str(),
                 keys.error().what.c_str());
    return std::nullopt;
  }
  auto hs = std::make_unique<test::Headset>(*keys, a.host,
                                            a.host.family() == AF_INET6 ? "::" : "0.0.0.0");
  if (!hs->socket().ok()) {
    std::fprintf(stderr, "cannot open a UDP socket\n");
    return std::nullopt;
  }
  return Opened{std::move(store), std::move(hs)};
}

// The host's key: --host-key, else the one stored when pairing.
std::optional<crypto::Key> host_key(const Args& a, const HeadsetStore& store) {
  if (!a.host_key.empty()) {
    const auto bytes = from_hex(a.host_key);
    if (!bytes || bytes->size() != 32) {
      std::fprintf(stderr, "--host-key needs 64 hexadecimal digits\n");
      return std::nullopt;
    }
    crypto::Key k{};
    std::copy(bytes->begin(), bytes->end(), k.begin());
    return k;
  }
  if (const auto known = store.host(a.host.text())) return known->key;
  std::fprintf(stderr, "not paired with %s yet: run 'mirethal-headset pair %s' first\n",
               a.host.text().c_str(), a.host_text.c_str());
  return std::nullopt;
}

std::optional<std::vector<InputStep>> input_steps(const Args& a) {
  std::vector<InputStep> steps;
  if (!a.input.empty()) {
    auto s = parse_input_line(a.input);
    if (!s) {
      std::fprintf(stderr, "--input: %s\n", s.error().what.c_str());
      return std::nullopt;
    }
    steps = std::move(*s);
  }
  if (!a.script.empty()) {
    std::ifstream in(a.script);
    if (!in) {
      std::fprintf(stderr, "cannot read the input script %s\n", a.script.c_str());
      return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto s = parse_input(text.str());
    if (!s) {
      std::fprintf(stderr, "%s: %s\n", a.script.c_str(), s.error().what.c_str());
      return std::nullopt;
    }
    // The script follows the command-line input.
    const Micros offset = steps.empty() ? 0 : steps.back().at;
    for (auto& st : *s) {
      st.at += offset;
      steps.push_back(std::move(st));
    }
  }
  return steps;
}

}  // namespace

int run_identify(const Args& a) {
  auto o = open_headset(a);
  if (!o) return 1;
  auto id = identify(*o->headset, static_cast<uint8_t>(a.proto));
  if (!id) {
    std::fprintf(stderr, "%s\n", id.error().what.c_str());
    return 1;
  }
  if (id->other_version) {
    std::printf("host \"%s\" speaks another protocol version than %d\n", id->name.c_str(), a.proto);
    return 3;
  }
  std::printf("host \"%s\" key %s\n", id->name.c_str(), to_hex(id->key).c_str());
  return 0;
}

int run_pair(const Args& a) {
  auto o = open_headset(a);
  if (!o) return 1;
  std::printf("pairing with %s as \"%s\"...\n", a.host.text().c_str(), a.name.c_str());
  std::fflush(stdout);
  auto r = pair(*o->headset, a.name, static_cast<Micros>(a.wait_seconds * 1e6), [](uint32_t code) {
    std::printf("code %s: check that the host shows the same\n", format_code(code).c_str());
    std::fflush(stdout);
  });
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().what.c_str());
    return 1;
  }
  switch (r->answer) {
    case PairAnswer::Accepted:
      if (auto st = o->store.remember(a.host.text(), {r->host_key, a.host_text}); !st) {
        std::fprintf(stderr, "paired, but could not store the host: %s\n", st.error().what.c_str());
        return 1;
      }
      std::printf("paired with %s\n", a.host.text().c_str());
      return 0;
    case PairAnswer::Refused:
      std::printf("the host refused the pairing\n");
      return 4;
    case PairAnswer::Closed:
      std::printf("pairing is closed on the host: open it there and try again\n");
      return 4;
  }
  return 1;
}

int run_connect(const Args& a) {
  auto o = open_headset(a);
  if (!o) return 1;
  const auto key = host_key(a, o->store);
  if (!key) return 1;
  auto steps = input_steps(a);
  if (!steps) return 2;
  ConnectOptions c;
  c.hello = hello_record(a.hello);
  c.duration = static_cast<Micros>(a.seconds * 1e6);
  c.out_dir = a.out_dir;
  c.drop = a.drop;
  c.seed = a.seed;
  c.input = std::move(*steps);
  c.progress = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  std::printf("connecting to %s for %.1f s...\n", a.host.text().c_str(), a.seconds);
  std::fflush(stdout);
  auto s = run_session(*o->headset, *key, c);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().what.c_str());
    return 1;
  }
  std::printf("%s", format_summary(*s).c_str());
  if (!a.out_dir.empty()) std::printf("files written to %s\n", a.out_dir.c_str());
  if (!a.json.empty()) {
    std::ofstream out(a.json);
    out << summary_json(*s);
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", a.json.c_str());
      return 1;
    }
  }
  return 0;
}

int run_bye(const Args& a) {
  auto o = open_headset(a);
  if (!o) return 1;
  const auto key = host_key(a, o->store);
  if (!key) return 1;
  if (auto st = say_bye(*o->headset, *key, hello_record(a.hello)); !st) {
    std::fprintf(stderr, "%s\n", st.error().what.c_str());
    return 1;
  }
  std::printf("session opened and ended with bye\n");
  return 0;
}

}  // namespace raze::sim
