/*
 * Carries out each command of the tool and returns its exit code. Most commands open the key store
 * and a UDP endpoint, find the host's key, make one call into the pairing, session or sharing
 * code, and print the result. connect and share take the same path and differ only in the ticket
 * offered; join goes in as a friend, with a ticket instead of a stored host key. Results go to
 * stdout and failures to stderr.
 */
#include "commands.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "headset_store.h"
#include "lib/records.h"
#include "pairing.h"
#include "session.h"
#include "sharing.h"

namespace raze::sim {
namespace {

std::string seconds_text(double s) {
  char buf[32];
  (void)std::snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

// Flushes each line so that a program reading through a pipe sees progress while the session is
// still running.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  (void)std::fflush(stdout);
}

HeadsetStore store_of(const Args& a) {
  return HeadsetStore(a.dir.empty() ? HeadsetStore::default_dir() : std::filesystem::path(a.dir));
}

// The headset's own key pair, made on first use; nothing (after saying why) when it cannot be.
std::optional<Keypair> headset_keys(const HeadsetStore& store) {
  auto keys = store.keys();
  if (!keys) {
    (void)std::fprintf(stderr, "cannot load or make the headset key in %s: %s\n",
                       store.dir().c_str(), keys.error().what.c_str());
    return std::nullopt;
  }
  return *keys;
}

// The headset sits behind a pointer, so moving an Opened leaves the headset itself where it is.
struct Opened {
  HeadsetStore store;
  std::unique_ptr<peer::Headset> headset;
};

// The local address handed over is the wildcard of the host's own family, since an IPv4 socket
// cannot reach an IPv6 host. Failures are printed here, so callers only return their exit code.
std::optional<Opened> open_headset(const Args& a) {
  HeadsetStore store = store_of(a);
  const auto keys = headset_keys(store);
  if (!keys) return std::nullopt;
  auto hs = std::make_unique<peer::Headset>(*keys, a.host,
                                            a.host.family() == AF_INET6 ? "::" : "0.0.0.0");
  if (!hs->socket().ok()) {
    (void)std::fprintf(stderr, "cannot open a UDP socket\n");
    return std::nullopt;
  }
  return Opened{std::move(store), std::move(hs)};
}

// The host's key: --host-key, else the one stored when pairing.
std::optional<crypto::Key> host_key(const Args& a, const HeadsetStore& store) {
  // A malformed --host-key is an error and does not fall back to the stored key, so a typing
  // mistake cannot quietly select another one.
  if (!a.host_key.empty()) {
    const auto bytes = from_hex(a.host_key);
    if (!bytes || bytes->size() != 32) {
      (void)std::fprintf(stderr, "--host-key needs 64 hexadecimal digits\n");
      return std::nullopt;
    }
    crypto::Key k{};
    std::copy(bytes->begin(), bytes->end(), k.begin());
    return k;
  }
  // Looked up by the parsed address, the same text run_pair stores under, and not by what the user
  // typed: a host paired as "localhost" is also found as 127.0.0.1.
  if (const auto known = store.host(a.host.text())) return known->key;
  (void)std::fprintf(stderr, "not paired with %s yet: run 'mirethal-headset pair %s' first\n",
                     a.host.text().c_str(), a.host_text.c_str());
  return std::nullopt;
}

// Gives an empty list when neither --input nor --script is set; nothing is returned only for input
// that cannot be read or parsed, after saying why.
std::optional<std::vector<InputStep>> input_steps(const Args& a) {
  std::vector<InputStep> steps;
  if (!a.input.empty()) {
    auto s = parse_input_line(a.input);
    if (!s) {
      (void)std::fprintf(stderr, "--input: %s\n", s.error().what.c_str());
      return std::nullopt;
    }
    steps = std::move(*s);
  }
  if (!a.script.empty()) {
    std::ifstream in(a.script);
    if (!in) {
      (void)std::fprintf(stderr, "cannot read the input script %s\n", a.script.c_str());
      return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto s = parse_input(text.str());
    if (!s) {
      (void)std::fprintf(stderr, "%s: %s\n", a.script.c_str(), s.error().what.c_str());
      return std::nullopt;
    }
    // The script follows the command-line input.
    const Micros offset = steps.empty() ? 0 : steps.back().at;
    for (auto& st : *s) {
      // Script times count from the script's own start. If the last --input step is at 2000000 us,
      // a script step at 500000 us moves to 2500000 us.
      st.at += offset;
      steps.push_back(std::move(st));
    }
  }
  return steps;
}

}  // namespace

// Needs no host key, so it works before pairing. The cast loses nothing, because parse_args keeps
// --proto within 0 to 255. Exit code 3 means the host answered but speaks another version.
int run_identify(const Args& a) {
  auto o = open_headset(a);
  if (!o) return 1;
  auto id = identify(*o->headset, static_cast<uint8_t>(a.proto));
  if (!id) {
    (void)std::fprintf(stderr, "%s\n", id.error().what.c_str());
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
  (void)std::fflush(stdout);
  // The wait is turned into microseconds: 120 s becomes 120000000. The callback flushes at once
  // because the user has to compare the code with the one on the host's screen.
  auto r = pair(*o->headset, a.name, static_cast<Micros>(a.wait_seconds * 1e6), [](uint32_t code) {
    std::printf("code %s: check that the host shows the same\n", format_code(code).c_str());
    (void)std::fflush(stdout);
  });
  if (!r) {
    (void)std::fprintf(stderr, "%s\n", r.error().what.c_str());
    return 1;
  }
  switch (r->answer) {
    case PairAnswer::Accepted:
      // A pairing that cannot be stored counts as a failure, because host_key would not find the
      // host on the next connect.
      if (auto st = o->store.remember(a.host.text(), {r->host_key, a.host_text}); !st) {
        (void)std::fprintf(stderr, "paired, but could not store the host: %s\n",
                           st.error().what.c_str());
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

// What connect, share and join have in common.
ConnectOptions receive_options(const Args& a, std::string_view default_hello) {
  // The caller supplies the default hello, as a headset and a friend use different ones. The
  // options for input, tickets and frame logging are left for connect_as_headset to add.
  ConnectOptions c;
  c.hello = hello_record(a.hello, default_hello);
  c.duration = static_cast<Micros>(a.seconds * 1e6);
  c.out_dir = a.out_dir;
  c.drop = a.drop;
  c.seed = a.seed;
  c.progress = [](const std::string& line) { say(line); };
  return c;
}

using FrameLog = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// --frames: one CSV row per frame completed or given up on. Times are the local engine clock,
// capture_us the host's: the same clock when both run on one machine.
std::optional<FrameLog> frame_log(const Args& a, ConnectOptions& c) {
  // There are three outcomes: an open file, a null pointer when --frames is not set, and nothing
  // when the file cannot be opened. A null pointer is therefore success, and the closing function
  // is not called for it.
  FrameLog log(nullptr, &std::fclose);
  if (a.frames.empty()) return log;
  log.reset(std::fopen(a.frames.c_str(), "w"));
  if (!log) {
    (void)std::fprintf(stderr, "cannot write %s\n", a.frames.c_str());
    return std::nullopt;
  }
  (void)std::fprintf(
      log.get(),
      "time_us,stream,frame,status,key,bytes,rebuilt_shards,capture_us,first_us,shards,"
      "short_by,blocks_seen,block_count\n");
  // Both callbacks hold the bare file pointer, so the returned log must outlive the session. Every
  // row has the header's 13 columns: a completed frame fills the first nine and leaves four empty,
  // while a lost one leaves the five from key to first_us empty and fills the last four.
  c.on_frame = [f = log.get()](const CompleteFrame& fr) {
    (void)std::fprintf(f, "%llu,%u,%u,%s,%u,%zu,%u,%llu,%llu,,,,\n",
                       static_cast<unsigned long long>(fr.complete_us), fr.stream, fr.number,
                       fr.rebuilt_shards > 0 ? "rebuilt" : "complete", fr.flags & 1u,
                       fr.bytes.size(), fr.rebuilt_shards,
                       static_cast<unsigned long long>(fr.capture_us),
                       static_cast<unsigned long long>(fr.first_us));
  };
  c.on_lost = [f = log.get()](const LostFrame& l, Micros now) {
    (void)std::fprintf(f, "%llu,%u,%u,lost,,,,,,%u,%u,%u,%u\n",
                       static_cast<unsigned long long>(now), l.stream, l.number, l.shards,
                       l.short_by, l.blocks_seen, l.block_count);
  };
  return log;
}

// The summary on the terminal and, when asked, as JSON.
int report(const Args& a, Result<Summary>& s) {
  if (!s) {
    (void)std::fprintf(stderr, "%s\n", s.error().what.c_str());
    return 1;
  }
  std::printf("%s", format_summary(*s).c_str());
  if (!a.out_dir.empty()) std::printf("files written to %s\n", a.out_dir.c_str());
  if (!a.json.empty()) {
    std::ofstream out(a.json);
    out << summary_json(*s);
    // Also catches a file that could not be opened, since writing to it leaves the stream failed.
    // The exit code is then 1 even though the session itself went well.
    if (!out) {
      (void)std::fprintf(stderr, "cannot write %s\n", a.json.c_str());
      return 1;
    }
  }
  return 0;
}

// Keys, input and the log file are all settled before the session starts, so a mistake in any of
// them is reported without contacting the host.
int connect_as_headset(const Args& a, std::optional<TicketOffer> ticket) {
  auto o = open_headset(a);
  if (!o) return 1;
  const auto key = host_key(a, o->store);
  if (!key) return 1;
  auto steps = input_steps(a);
  if (!steps) return 2;
  ConnectOptions c = receive_options(a, kDefaultHello);
  c.input = std::move(*steps);
  const auto frames = frame_log(a, c);
  if (!frames) return 1;
  // The sharer's side of the story, told as it changes.
  std::optional<FriendRow> last_row;
  bool told_off = false;
  if (ticket) {
    // The text joins the ticket's id with the host's key, which is how the friend can join without
    // having paired.
    const std::string text = ticket_text({ticket->id, *key});
    // Copies: the offer itself moves into the options below.
    c.on_friend_state = [&, text, id = ticket->id, name = ticket->name](const FriendState& st) {
      // The state may list several tickets; only the row with this run's id matters.
      const FriendRow* row = nullptr;
      for (const auto& r : st.rows) {
        if (r.id == id) row = &r;
      }
      if (!row) {
        if (st.limit == 0 && !told_off) {
          told_off = true;
          say("the host does not share with friends right now");
        }
        return;
      }
      // The ticket is printed when the host first lists it and not earlier, so the user does not
      // pass on one the host never took.
      if (!last_row) {
        say("ticket for " + name + ": " + text);
        say("the friend joins with: mirethal-headset join " + a.host_text + " --ticket '" + text +
            "'");
      }
      // A change in bitrate alone prints nothing; the rate is shown only along with a new state or
      // path.
      if (!last_row || last_row->state != row->state || last_row->path != row->path) {
        say("friend " + name + ": " + std::string(grant_state_name(row->state)) + " (" +
            std::string(path_name(row->path)) + ", " + std::to_string(row->kbps) + " kbit/s)");
      }
      last_row = *row;
    };
  }
  c.ticket = std::move(ticket);
  say("connecting to " + a.host.text() + " for " + seconds_text(a.seconds) + "...");
  auto s = run_session(*o->headset, *key, c);
  const int code = report(a, s);
  // A failure in the session or the report keeps its own code; 5 is for a run that went well but
  // whose ticket the host never listed. A plain connect has no ticket and cannot return it.
  if (code == 0 && c.ticket && !s->sharing.listed) return 5;
  return code;
}

int run_connect(const Args& a) { return connect_as_headset(a, std::nullopt); }

// Checks the friend's key before anything is opened. The size test also guarantees that the copy
// below fits the key's 32 bytes. Each run offers a ticket with a fresh random id.
int run_share(const Args& a) {
  const auto key = from_hex(a.friend_key);
  if (!key || key->size() != 32) {
    (void)std::fprintf(stderr, "--friend-key needs 64 hexadecimal digits\n");
    return 2;
  }
  TicketOffer t;
  t.id = random_ticket_id();
  std::copy(key->begin(), key->end(), t.friend_key.begin());
  t.lifetime_s = a.lifetime;
  t.kbps_cap = a.kbps_cap;
  t.cands = a.friend_cands;
  t.name = a.friend_name;
  return connect_as_headset(a, std::move(t));
}

int run_join(const Args& a) {
  auto ticket = parse_ticket_text(a.ticket);
  if (!ticket) {
    (void)std::fprintf(stderr, "--ticket: %s\n", ticket.error().what.c_str());
    return 2;
  }
  // Uses the headset's own key pair but no stored host, so a friend need not have paired.
  const auto keys = headset_keys(store_of(a));
  if (!keys) return 1;
  peer::Friend guest(*keys, a.host, a.host.family() == AF_INET6 ? "::" : "0.0.0.0");
  if (!guest.socket().ok()) {
    (void)std::fprintf(stderr, "cannot open a UDP socket\n");
    return 1;
  }
  ConnectOptions c = receive_options(a, kDefaultFriendHello);
  say("joining " + a.host.text() + " as a friend for " + seconds_text(a.seconds) + "...");
  // This is the overload that takes the friend, the ticket and the options, not a call back into
  // this function.
  auto s = sim::run_join(guest, *ticket, c);
  return report(a, s);
}

// Makes the key pair if there is none yet, so it can be the first command ever run. It prints
// hexadecimal, the form --friend-key takes.
int run_key(const Args& a) {
  const auto keys = headset_keys(store_of(a));
  if (!keys) return 1;
  std::printf("%s\n", to_hex(keys->public_key).c_str());
  return 0;
}

// Needs the host's key as connect does, so the host must be paired or --host-key given.
int run_bye(const Args& a) {
  auto o = open_headset(a);
  if (!o) return 1;
  const auto key = host_key(a, o->store);
  if (!key) return 1;
  if (auto st = say_bye(*o->headset, *key, hello_record(a.hello)); !st) {
    (void)std::fprintf(stderr, "%s\n", st.error().what.c_str());
    return 1;
  }
  std::printf("session opened and ended with bye\n");
  return 0;
}

}  // namespace raze::sim
