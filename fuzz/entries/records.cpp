#include "lib/records.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "entries.h"
#include "proto/headset_hello.h"

namespace raze::fuzz {
namespace {

// The hello-record keys the engine and the library read.
constexpr std::string_view kNames[] = {"kbps",  "fps",  "sidefps", "fec",   "extra", "adapt",
                                       "slope", "jump", "pace",    "audio", "abr",   ""};

void check_name(std::string_view record, std::string_view name) {
  const auto value = kv(record, name);
  const int64_t a = kv_num(record, name, 1);
  const int64_t b = kv_num(record, name, 2);
  // A number is either read (same result whatever the fallback) or it is the fallback.
  if (a != b && (a != 1 || b != 2)) fail("kv_num neither read the value nor fell back");
  if (!value && (a != 1 || b != 2)) fail("kv_num read a number that kv does not see");
  if (value) {
    if (value->size() > record.size()) fail("kv value longer than its record");
    (void)count_list(*value);
  }
}

bool within(int64_t v, const HelloNumber& n) { return v >= n.lo && v <= n.hi; }

void check_hello(std::string_view record) {
  const HeadsetHello h = HeadsetHello::read(record);
  if (!within(h.kbps, kHeadsetLimits.kbps) || !within(h.fps, kHeadsetLimits.fps) ||
      !within(h.side_fps, kHeadsetLimits.fps) || !within(h.fec, kHeadsetLimits.fec) ||
      !within(h.abr, kSoundKbps)) {
    fail("a hello number outside its bounds");
  }
  if (h.streams() < 1 || h.streams() > 1 + kMaxExtraStreams) fail("hello stream count");
}

}  // namespace

bool records(Input in) {
  const std::string_view bytes(reinterpret_cast<const char*>(in.data()), in.size());
  const auto nul = bytes.find('\0');
  const std::string_view record = bytes.substr(0, nul);
  if (nul != std::string_view::npos) {
    check_name(record, bytes.substr(nul + 1));
  } else {
    for (const auto name : kNames) check_name(record, name);
  }
  (void)count_list(record);
  check_hello(record);

  const std::string hex = to_hex(in);
  if (hex.size() != 2 * in.size()) fail("to_hex length");
  const auto back = from_hex(hex);
  if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) {
    fail("from_hex(to_hex(x)) != x");
  }
  if (const auto parsed = from_hex(record)) {
    std::string lower(record);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    const auto* p = reinterpret_cast<const uint8_t*>(parsed->data());
    if (to_hex({p, parsed->size()}) != lower) fail("to_hex(from_hex(x)) != lowercase x");
  }
  return true;
}

}  // namespace raze::fuzz
