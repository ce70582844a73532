#pragma once
// One session from handshake to bye, as a headset or as a friend: confirms the session with a
// ping, keeps it alive, puts video frames back together (rebuilding lost shards from parity),
// reports complete frames and asks for key frames, decodes sound, follows the cursor, colours
// and text focus, and sums it all up. A headset also sends input and statistics, and may share
// with a friend.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "crypto/primitives.h"
#include "frame_assembler.h"
#include "input_script.h"
#include "lib/result.h"
#include "sharing.h"
#include "summary.h"
#include "peer/friend.h"
#include "peer/headset.h"

namespace raze::sim {

// What a real headset asks for when the user has set nothing.
inline constexpr std::string_view kDefaultHello = "kbps=30000;fps=60;fec=15;adapt=1;audio=1";
// A friend's hello: the host caps it by its own configuration anyway.
inline constexpr std::string_view kDefaultFriendHello = "kbps=15000;fps=60;fec=15;audio=1";

// `given` first, so its fields win over the defaults that follow it.
std::string hello_record(std::string_view given, std::string_view defaults = kDefaultHello);

struct ConnectOptions {
  std::string hello{kDefaultHello};
  Micros duration = 5 * kSeconds;
  std::filesystem::path out_dir;  // empty: write no files
  double drop = 0;                // fraction of video shards thrown away on arrival
  uint64_t seed = 1;              // of the drop decisions
  std::vector<InputStep> input;   // a headset's only
  bool say_bye = true;
  // A headset's only: a ticket for a friend, offered once the session is confirmed and again
  // every second until the host lists it. The sharing is ended before the bye.
  std::optional<TicketOffer> ticket;
  // Every friend state message the host sends.
  std::function<void(const FriendState&)> on_friend_state;
  // Polled while receiving: true ends the session before its duration.
  std::function<bool()> stop;
  // One line about every second while streaming.
  std::function<void(const std::string&)> progress;
  // Every complete frame, as rebuilt.
  std::function<void(const CompleteFrame&)> on_frame;
  // Every frame given up on, and when (local clock).
  std::function<void(const LostFrame&, Micros)> on_lost;
  // Every decoded stretch of sound, 48 kHz stereo interleaved.
  std::function<void(std::span<const float>)> on_sound;
  // After every cursor, shape, colour or text-focus message: what it was and the state since.
  std::function<void(OverlayKind, const OverlaySummary&)> on_overlay;
};

// Handshakes with the host whose static key is `host_key` and receives for the duration.
// Fails when the host does not answer the hello (not paired, not running) or the ping.
Result<Summary> run_session(peer::Headset& headset, const crypto::Key& host_key,
                            const ConnectOptions& options);

// Joins as the friend the ticket names (the friend's key is `guest`'s) and receives for the
// duration, until the host ends the friend session, or until `options.stop`.
Result<Summary> run_join(peer::Friend& guest, const FriendTicket& ticket,
                         const ConnectOptions& options);

// Handshakes, confirms the session and says bye at once.
Status say_bye(peer::Headset& headset, const crypto::Key& host_key, const std::string& hello);

}  // namespace raze::sim
