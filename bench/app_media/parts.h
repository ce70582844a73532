#pragma once
// The benchmark's three measurements; each prints its figures.

namespace raze::bench {

void measureConversion();
// Under an X server only; says so and returns false without one.
bool measureGlassToEncoded();
// With a sound server only; says so and returns false without one.
bool measureSoundCapture();

}  // namespace raze::bench
