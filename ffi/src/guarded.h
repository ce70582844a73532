#pragma once
// Every C entry point runs its body through `guarded`, so that nothing thrown inside the engine
// (allocation failure, a system error) crosses into the caller: it becomes the zero value.

namespace raze::ffi {

template <class R, class F>
R guarded(R zero, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return zero;
  }
}

template <class F>
void guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace raze::ffi
