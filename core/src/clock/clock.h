#pragma once
// The engine clock: microseconds of CLOCK_MONOTONIC. Every time stamp that crosses the C
// interface, travels in a shard header or a sound message, or drives a timer is one of these.
// Code that decides by time takes `now` as an argument, so tests drive it with a made-up clock.

#include <cstdint>

namespace raze {

using Micros = uint64_t;

constexpr Micros kMillis = 1000;
constexpr Micros kSeconds = 1000000;

Micros now_us();

}  // namespace raze
