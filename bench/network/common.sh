# shellcheck shell=bash
# What the two network studies share (study.sh through net-relay, kernel.sh through the kernel's
# own tools): cleanup of what they start, the build of the programs, the clip and the host.
# Sourced from the repository's root after STUDY (the name a failure carries), BUILD_DIR and
# OUT_DIR are set; it then sets PYTHON, HOST_BIN, HEADSET_BIN, FLOWS and CLIP.

say() { echo "== $*"; }
fail() {
  echo "$STUDY FAILED: $*" >&2
  exit 1
}

# Cleanup: every process started here, by PID, every namespace and temporary folder made here;
# also on Ctrl-C.
PIDS=()
NAMESPACES=()
TEMP_DIRS=()
cleanup() {
  local pid sig
  for sig in INT TERM KILL; do
    for pid in "${PIDS[@]}"; do kill -"$sig" "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do
      for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
  done
  PIDS=()
  local ns
  for ns in "${NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  NAMESPACES=()
  local d
  for d in "${TEMP_DIRS[@]}"; do rm -rf "$d"; done
  TEMP_DIRS=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Stops one started process and forgets it: SIGINT first, as Ctrl-C would (the host and the
# relay end cleanly on it), then SIGTERM (background jobs of a script ignore SIGINT unless they
# handle it themselves, as the Python helpers do not), then SIGKILL.
stop() {
  local pid=$1 keep=() p sig
  for sig in INT TERM KILL; do
    kill -0 "$pid" 2>/dev/null || break
    kill -"$sig" "$pid" 2>/dev/null || true
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  wait "$pid" 2>/dev/null || true
  for p in "${PIDS[@]}"; do [ "$p" = "$pid" ] || keep+=("$p"); done
  PIDS=("${keep[@]}")
}

wait_for_line() {  # file pattern pid what
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || { cat "$1" >&2; fail "$4 did not start"; }
    sleep 0.05
  done
  cat "$1" >&2
  fail "$4 did not start"
}

PYTHON=/usr/bin/python3  # Debian's, where python3-matplotlib is
HOST_BIN=$BUILD_DIR/tools/host/mirethal-link-host
HEADSET_BIN=$BUILD_DIR/tools/headset/mirethal-headset
FLOWS="$PYTHON bench/network/flows.py"

build_programs() {  # extra targets...
  say "building in $BUILD_DIR"
  # A build folder that exists keeps its configuration: the tests' own one can be reused as it is.
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZE_BENCH=ON >/dev/null
  fi
  cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target mirethal-link-host mirethal-headset "$@" |
    tail -1
}

# Makes OUT_DIR absolute and the clip the host plays in it, once.
make_clip() {
  mkdir -p "$OUT_DIR"
  OUT_DIR=$(cd "$OUT_DIR" && pwd)
  CLIP=$OUT_DIR/clip.h264
  [ -s "$CLIP" ] && return 0
  say "making the clip"
  # Low rate and one key frame in 10 s: the host pads every frame up to the engine's rate.
  timeout 120 ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=60" \
    -t 10 -c:v libx264 -preset veryfast -tune zerolatency -g 600 -bf 0 -pix_fmt yuv420p \
    -b:v 1M -maxrate 1M -bufsize 2M "$CLIP"
}

# The terminal host in the namespace IN_HOST names, with its state in SUPPORT, on PORT.
HOST_PID=
start_host() {  # run-dir seconds
  # LINK_STUN_SERVERS on loopback: should the engine ever gather candidates, it asks no one.
  "${IN_HOST[@]}" env LINK_STUN_SERVERS=127.0.0.1:9 timeout $(($2 + 40)) "$HOST_BIN" \
    --port "$PORT" --support-dir "$SUPPORT" --name "Study PC" --accept --play "$CLIP" --fps 60 \
    --follow-rate --rate-log "$1/rate.csv" >"$1/host.log" 2>&1 &
  HOST_PID=$!
  PIDS+=("$HOST_PID")
  wait_for_line "$1/host.log" "listening on port" "$HOST_PID" "the host"
}
