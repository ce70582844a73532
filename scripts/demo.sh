#!/usr/bin/env bash
# The main job end to end on this machine: a terminal host plays a short test clip and a tone,
# a simulated headset pairs with it over loopback, streams for a few seconds and prints what it
# got; then ffprobe checks that the received video decodes to the frames the headset kept.
#
#   scripts/demo.sh                   4 seconds, 2 % of the shards thrown away on arrival
#   SECONDS_TO_RUN=8 DROP=0.05 scripts/demo.sh
#
# Environment: BUILD_DIR (default build-demo), DEMO_DIR (default $BUILD_DIR/demo), PORT
# (default 46998), SECONDS_TO_RUN, DROP, FPS (default 30), CLIP (an Annex B file to play
# instead of the generated one).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-demo}
DEMO_DIR=${DEMO_DIR:-$BUILD_DIR/demo}
PORT=${PORT:-46998}
SECONDS_TO_RUN=${SECONDS_TO_RUN:-4}
DROP=${DROP:-0.02}
FPS=${FPS:-30}

step=0
progress() {
  step=$((step + 1))
  echo "[$step/7] $*"
}
fail() {
  echo "demo FAILED: $*" >&2
  exit 1
}

progress "checking tools"
if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  echo "  installing ffmpeg"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends ffmpeg
fi
scripts/install-deps.sh

progress "building the terminal host and the headset simulator in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -G Ninja -DRAZE_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target mirethal-link-host mirethal-headset | tail -1
HOST_BIN=$BUILD_DIR/tools/host/mirethal-link-host
HEADSET_BIN=$BUILD_DIR/tools/headset/mirethal-headset

mkdir -p "$DEMO_DIR"
CLIP=${CLIP:-$DEMO_DIR/clip.h264}
if [ ! -s "$CLIP" ]; then
  progress "making a 4-second 1280x720 test clip $CLIP"
  timeout 120 ffmpeg -hide_banner -loglevel error -y -f lavfi \
    -i "testsrc2=size=1280x720:rate=$FPS" -t 4 -c:v libx264 -preset veryfast -tune zerolatency \
    -g "$FPS" -bf 0 -pix_fmt yuv420p -b:v 8M "$CLIP"
else
  progress "using the clip $CLIP"
fi

RUN=$(mktemp -d "${TMPDIR:-/tmp}/raze-demo.XXXXXX")
HOST_PID=
cleanup() {
  if [ -n "$HOST_PID" ] && kill -0 "$HOST_PID" 2>/dev/null; then
    kill -INT "$HOST_PID" 2>/dev/null || true
    for _ in $(seq 20); do kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$HOST_PID" 2>/dev/null || true
  fi
}
trap cleanup EXIT

progress "starting the host on port $PORT (log: $RUN/host.log)"
# Bounded: the host ends by itself if the demo is left hanging.
timeout 120 "$HOST_BIN" --port "$PORT" --support-dir "$RUN/host" --name "Demo PC" --accept \
  --play "$CLIP" --fps "$FPS" --tone 440 >"$RUN/host.log" 2>&1 &
HOST_PID=$!
for _ in $(seq 50); do
  grep -q "listening on port" "$RUN/host.log" 2>/dev/null && break
  kill -0 "$HOST_PID" 2>/dev/null || { cat "$RUN/host.log" >&2; fail "the host did not start"; }
  sleep 0.1
done
grep -q "listening on port" "$RUN/host.log" || fail "the host did not start"
sed 's/^/  host: /' "$RUN/host.log"

progress "pairing a simulated headset (the host accepts with --accept)"
timeout 60 "$HEADSET_BIN" --dir "$RUN/headset" pair "127.0.0.1:$PORT" --name "Demo headset" \
  --wait 20 | sed 's/^/  headset: /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "pairing failed"
code=$(sed -n 's/^event pairing .* code=\([0-9]*\).*/\1/p' "$RUN/host.log" | head -1)
[ -n "$code" ] || fail "the host saw no pairing request"
printf '  the host was shown code %03d %03d\n' $((10#$code / 1000)) $((10#$code % 1000))

progress "streaming for $SECONDS_TO_RUN s, throwing away $DROP of the shards"
timeout $((SECONDS_TO_RUN + 30)) "$HEADSET_BIN" --dir "$RUN/headset" connect "127.0.0.1:$PORT" \
  --seconds "$SECONDS_TO_RUN" --drop "$DROP" --out "$RUN/out" --json "$RUN/summary.json" \
  --input "text hello; key 40; move 10 -4; button 1; wheel 1 0" | sed 's/^/  headset: /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the session failed"
sleep 0.3
cleanup
HOST_PID=
grep -E "event (connected|disconnected|key-frame)|sent [0-9]+ frames" "$RUN/host.log" |
  head -20 | sed 's/^/  host: /'

progress "checking the received stream with ffprobe"
written=$(grep -o '"frames_written":[0-9]*' "$RUN/summary.json" | cut -d: -f2)
stream=$(ls "$RUN"/out/stream0.* 2>/dev/null | head -1)
[ -n "$stream" ] && [ -s "$stream" ] || fail "no video was received"
decoded=$(timeout 60 ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames -of default=nokey=1:noprint_wrappers=1 "$stream")
sound=$(timeout 60 ffprobe -v error -show_entries format=duration \
  -of default=nokey=1:noprint_wrappers=1 "$RUN/out/sound.wav" || echo 0)
echo "  $stream: $decoded frames decoded, $written expected"
echo "  $RUN/out/sound.wav: ${sound} s of sound"
echo "  summary: $(cat "$RUN/summary.json")"
[ "$written" -gt 0 ] || fail "no frame was complete"
[ "$decoded" = "$written" ] || fail "ffprobe decoded $decoded frames, expected $written"
awk -v s="$sound" 'BEGIN { exit !(s > 0.5) }' || fail "too little sound was received"
echo "demo passed: files in $RUN"
