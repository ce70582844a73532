#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, all inside a headless desktop of the
# tests' own (scripts/with-desktop.sh: Xvfb with two monitors, a session bus, PulseAudio, the
# accessibility bus):
#   1. the normal build (engine, C library, tools, simulator, benchmarks) and all tests; then
#      the Wayland suite on a headless sway of its own (scripts/with-wayland.sh; as root it runs
#      as nobody, from a copy under /tmp where this tree is out of nobody's reach; SKIP_WAYLAND=1
#      leaves it out);
#      then the GNOME suite on a headless GNOME of its own (scripts/with-gnome.sh, the same way;
#      SKIP_GNOME=1 leaves it out), and the KDE suite on a headless KDE Plasma (scripts/with-kde.sh;
#      SKIP_KDE=1 leaves it out);
#   2. the Debian packages, built in a tree of their own with Debian's hardening flags, linted
#      (lintian, appstreamcli, desktop-file-validate, hardening-check), installed with apt-get,
#      run, removed and purged (scripts/package.sh --check), and the demo on a desktop of its
#      own (scripts/demo.sh);
#   3. the network study's short form (bench/network/study.sh --short): fails when the engine's
#      rate is not below a dropped bottleneck's rate within 1 s;
#   4. the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   5. the tests labelled "concurrent" under ThreadSanitizer (scripts/sanitize.sh tsan);
#   6. every fuzz target for a bounded time (FUZZ_SECONDS each), failing on any finding;
#   7. the static checks over the engine, the application and the tools
#      (scripts/static-check.sh: clang-tidy and cppcheck).
# Every build of these steps treats compiler warnings as errors (RAZE_WERROR; the package
# build fails on any warning too).
# SKIP_PACKAGE=1 / SKIP_DEMO=1 / SKIP_NETWORK=1 / SKIP_SANITIZE=1 / SKIP_TSAN=1 / SKIP_FUZZ=1 /
# SKIP_STATIC=1 leave out a step for a quick local run. JOBS (default: the machine's cores) is
# the build parallelism, TEST_JOBS (default 2) how many tests run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${RAZE_TEST_DESKTOP:-}" ]; then
  scripts/install-deps.sh
  exec scripts/with-desktop.sh "$0" "$@"
fi
start=$(date +%s)
export JOBS=${JOBS:-$(nproc)} TEST_JOBS=${TEST_JOBS:-2}

echo "== build and tests"
scripts/build.sh build -DRAZE_WERROR=ON
# The Wayland suite needs its own desktop: the next step runs it.
ctest --test-dir build -j "$TEST_JOBS" --output-on-failure --timeout 300 -LE 'wayland|gnome|kde'
echo "== build and tests took $(($(date +%s) - start)) s"

# The Wayland suite in the tree it is started in ($1): the backend joins that tree's build, its
# desktop tests are registered, and they run on a headless sway of their own.
wayland_suite() (
  cd "$1"
  # With the Wayland libraries the build gains the backend; its desktop tests are registered.
  cmake -S . -B build -G Ninja -DRAZE_WAYLAND_TESTS=ON -DRAZE_WERROR=ON >/dev/null
  cmake --build build -j "${JOBS:-2}" --target mirethal-raze mirethal-headset raze_input_probe \
    raze_colour_window raze_screencopy_shim
  # The desktop and the tests run as nobody when we are root (the compositor refuses root):
  # ctest keeps its records in build/Testing, and the test lists are written here beforehand.
  mkdir -p build/Testing/Temporary
  chmod -R a+rwX build/Testing
  ctest --test-dir build -N >/dev/null
  RAZE_WAYLAND_SHIM=$PWD/build/app/tests/wayland/libraze_screencopy_shim.so \
    scripts/with-wayland.sh ctest --test-dir build -L wayland --output-on-failure --timeout 300
)
if [ "${SKIP_WAYLAND:-0}" != 1 ]; then
  step=$(date +%s)
  echo "== wayland"
  scripts/install-deps.sh wayland
  # As root the desktop and its tests run as nobody, who must be able to reach the tree: where
  # this one is out of reach (a home folder of mode 700), they run from a copy under /tmp, with
  # a build of their own there.
  if [ "$(id -u)" -eq 0 ] && ! setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$PWD/README.md"; then
    copy=$(mktemp -d /tmp/raze-wayland-tree.XXXXXX)
    echo "   $PWD is out of uid 65534's reach: the Wayland suite runs from a copy in $copy"
    tar -C "$PWD" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$copy" -xf -
    chmod -R a+rX "$copy"
    wayland_suite "$copy"
    rm -rf "$copy"
  else
    wayland_suite "$PWD"
  fi
  echo "== wayland took $(($(date +%s) - step)) s"
fi

# A desktop's suite ($2: gnome or kde) the same way, on a headless desktop of its own.
desktop_suite() (
  cd "$1"
  local upper
  upper=$(echo "$2" | tr '[:lower:]' '[:upper:]')
  cmake -S . -B build -G Ninja "-DRAZE_${upper}_TESTS=ON" >/dev/null
  cmake --build build -j "${JOBS:-2}" --target mirethal-raze mirethal-headset raze_input_probe \
    raze_colour_window
  mkdir -p build/Testing/Temporary
  chmod -R a+rwX build/Testing
  ctest --test-dir build -N >/dev/null
  "scripts/with-$2.sh" ctest --test-dir build -L "$2" --output-on-failure --timeout 300
)
for desktop in gnome kde; do
  skip=SKIP_$(echo "$desktop" | tr '[:lower:]' '[:upper:]')
  [ "${!skip:-0}" != 1 ] || continue
  step=$(date +%s)
  echo "== $desktop"
  scripts/install-deps.sh wayland "$desktop"
  if [ "$(id -u)" -eq 0 ] && ! setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$PWD/README.md"; then
    copy=$(mktemp -d "/tmp/raze-$desktop-tree.XXXXXX")
    echo "   $PWD is out of uid 65534's reach: the $desktop suite runs from a copy in $copy"
    tar -C "$PWD" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$copy" -xf -
    chmod -R a+rX "$copy"
    desktop_suite "$copy" "$desktop"
    rm -rf "$copy"
  else
    desktop_suite "$PWD" "$desktop"
  fi
  echo "== $desktop took $(($(date +%s) - step)) s"
done

if [ "${SKIP_PACKAGE:-0}" != 1 ]; then
  step=$(date +%s)
  echo "== package: build, lint, install, run, remove, purge"
  # Its own tree (build-package): the package flags are not the tests' build's.
  scripts/install-deps.sh package
  scripts/package.sh --check
  echo "== package took $(($(date +%s) - step)) s"
fi
if [ "${SKIP_DEMO:-0}" != 1 ]; then
  step=$(date +%s)
  echo "== demo"
  BUILD_DIR=build DEMO_DIR=build/demo-run scripts/demo.sh --headless
  echo "== demo took $(($(date +%s) - step)) s"
fi

if [ "${SKIP_NETWORK:-0}" != 1 ]; then
  step=$(date +%s)
  echo "== network study, short form"
  scripts/install-deps.sh network-short
  BUILD_DIR=build bench/network/study.sh --short
  echo "== network study took $(($(date +%s) - step)) s"
fi
if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
  scripts/sanitize.sh asan
fi
if [ "${SKIP_TSAN:-0}" != 1 ]; then
  scripts/sanitize.sh tsan
fi
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-10} scripts/fuzz.sh
fi
if [ "${SKIP_STATIC:-0}" != 1 ]; then
  scripts/static-check.sh
fi
echo "== all steps took $(($(date +%s) - start)) s"
