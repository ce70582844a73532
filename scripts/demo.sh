#!/usr/bin/env bash
# The main job: mirethal-raze shows a live desktop to a headset.
#
#   scripts/demo.sh               with a desktop (DISPLAY set): starts mirethal-raze on it, with
#                                 its tray item, and says how to pair a headset (Ctrl-C ends it)
#   scripts/demo.sh --simulate    the same, and the headset simulator pairs (answer Yes in the
#                                 dialog) and watches for 10 s
#   scripts/demo.sh --headless    (also without a desktop) on a desktop of its own: two monitors,
#                                 a moving window with a clock and a text field, a tone playing;
#                                 the headset simulator pairs through the real pairing dialog
#                                 (answered with xdotool), watches for 10 s, points, clicks and
#                                 types into the window; then the summary and a picture of the
#                                 desktop beside the frame the headset decoded
#
# The headless run fails when the decoded frame does not match the screenshot (PSNR below
# MIN_PSNR, default 35 dB), when frames are lost beyond what the thrown-away shards explain, or
# when the typed text differs. Its files stay in DEMO_DIR/<time> (DEMO_DIR: $BUILD_DIR/demo).
# Environment: BUILD_DIR (default build-demo), PORT (default 46998), SECONDS_TO_RUN (10),
# DROP (share of shards thrown away on arrival, 0.02), MIN_PSNR, JOBS (build jobs, 2).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=desktop
for arg in "$@"; do
  case $arg in
    --headless) mode=headless ;;
    --simulate) mode=simulate ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "demo: unknown option $arg (see --help)" >&2
      exit 2
      ;;
  esac
done
[ -n "${DISPLAY:-}" ] || mode=headless

BUILD_DIR=${BUILD_DIR:-build-demo}
PORT=${PORT:-46998}
SECONDS_TO_RUN=${SECONDS_TO_RUN:-10}
DROP=${DROP:-0.02}
# Measured: the headset's last frame against the screenshot 42-43 dB; the frame 100 ms before it
# (boxes a few pixels away, another clock) 28.6 dB, a second before 17 dB, a picture broken by a
# wrong reference 19.6 dB.
MIN_PSNR=${MIN_PSNR:-35}
APP=$BUILD_DIR/app/mirethal-raze
HEADSET=$BUILD_DIR/tools/headset/mirethal-headset
SCENE=$BUILD_DIR/tools/demo_scene/raze-demo-scene

fail() {
  echo "demo FAILED: $*" >&2
  exit 1
}

# The first run installs and builds; later ones find everything in place (the build is
# incremental). The headless run re-enters here on its own desktop, all of this done.
if [ -z "${RAZE_DEMO_DESKTOP:-}" ]; then
  echo "[demo] installing what is missing"
  scripts/install-deps.sh
  echo "[demo] building mirethal-raze and the headset simulator in $BUILD_DIR"
  if [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" >/dev/null
  else
    cmake -S . -B "$BUILD_DIR" -G Ninja -DRAZE_BENCH=OFF >/dev/null
  fi
  cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target mirethal-raze mirethal-headset \
    raze-demo-scene | tail -1
  if [ "$mode" = headless ]; then
    echo "[demo] starting a desktop of its own: Xvfb with two monitors, PulseAudio, a session bus"
    RAZE_DEMO_DESKTOP=1 exec scripts/with-desktop.sh "$0" --headless
  fi
fi

# The application's files go to folders of this run, so that nothing of the user's changes.
run_dir=${DEMO_DIR:-$BUILD_DIR/demo}/$(date +%Y%m%d-%H%M%S)
mkdir -p "$run_dir"
run_dir=$(cd "$run_dir" && pwd)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT

# The application's log: link.log once it runs without a terminal, else its output.
app_log() {
  cat "${XDG_STATE_HOME:-$HOME/.local/state}/MirethalLink/link.log" "$run_dir/app.out" \
    2>/dev/null || true
}
wait_for_log() {
  local pattern=$1 tenths=$2
  for _ in $(seq "$tenths"); do
    app_log | grep -q -e "$pattern" && return 0
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# A number or text from the simulator's JSON summary.
field() { grep -o "\"$1\":[^,}]*" "$run_dir/summary.json" | head -1 | cut -d: -f2- | tr -d '"'; }

start_app() {
  "$APP" --port "$PORT" "$@" >"$run_dir/app.out" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  if ! wait_for_log '^status: ' 100; then
    app_log | tail -20 >&2
    app_log | grep -q "is already running" &&
      fail "mirethal-raze already runs on this desktop: quit it from its menu first"
    fail "mirethal-raze did not start"
  fi
}

print_summary() {
  local counts encoder
  counts=$(app_log | sed -n 's/.*stream 0: \([0-9]* frames captured.*\)/\1/p' | tail -1)
  encoder=$(app_log | sed -n 's/.*stream 0: \(H\.264\|HEVC\) \([0-9x]*\) @\([0-9]*\).*/\1 \2 at \3 fps/p' |
    tail -1)
  echo
  echo "== what the headset got"
  echo "  encoder:        $encoder, $(app_log | sed -n 's/.*stream 0: encoder //p' | tail -1)"
  echo "  on the PC:      ${counts:-no stream count logged}"
  echo "  at the headset: $(field frames_complete) frames complete ($(field frames_rebuilt) rebuilt" \
    "from parity), $(field frames_lost) lost; $(field shards_dropped) of $(field shards) shards" \
    "thrown away on purpose"
  echo "  glass to headset (capture to complete frame, one clock): p50 $(field latency_p50_ms) ms," \
    "p99 $(field latency_p99_ms) ms"
  echo "  sound:          $(field sound_decoded) packets decoded, $(field sound_gaps) gaps"
  echo "  input:          $(field inputs_sent) messages, round trip p50 $(field input_rtt_p50_ms) ms," \
    "max $(field input_rtt_max_ms) ms; text focus seen: $(field text_focus)"
}

if [ "$mode" != headless ]; then
  if [ "$mode" = simulate ]; then
    export XDG_DATA_HOME=$run_dir/data XDG_CONFIG_HOME=$run_dir/config XDG_STATE_HOME=$run_dir/state
  fi
  echo "[demo] starting mirethal-raze on $DISPLAY (port $PORT)"
  start_app --pair
  cat <<EOF

mirethal-raze runs: its item is in the tray (the panel's status area).
To pair a headset: put it on the same network, open Mirethal in it and choose this PC; this
desktop then asks whether to allow it and shows a code to compare with the headset's.
Pairing is open for 5 minutes now; later, "Pair a headset…" in the tray menu opens it again.
Log: ${XDG_STATE_HOME:-$HOME/.local/state}/MirethalLink/link.log
EOF
  if [ "$mode" = desktop ]; then
    echo "Ctrl-C ends it."
    wait "$app_pid" || true
    exit 0
  fi
  echo
  echo "[demo] the headset simulator asks to pair: answer Yes in the dialog if the codes match"
  timeout 200 "$HEADSET" --dir "$run_dir/headset" pair "127.0.0.1:$PORT" --name "Demo headset" \
    --wait 180 | sed 's/^/  headset: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "pairing was refused or timed out"
  echo "[demo] watching for $SECONDS_TO_RUN s"
  timeout $((SECONDS_TO_RUN + 30)) "$HEADSET" --dir "$run_dir/headset" connect "127.0.0.1:$PORT" \
    --hello "kbps=30000;fps=60;fec=15;adapt=1;audio=1;codec=h264" --seconds "$SECONDS_TO_RUN" \
    --out "$run_dir/out" --json "$run_dir/summary.json" >"$run_dir/headset.out" ||
    fail "the session failed (see $run_dir/headset.out)"
  wait_for_log 'frames captured' 30 || true
  print_summary
  echo "files: $run_dir"
  exit 0
fi

# --- headless, on the demo's own desktop (scripts/with-desktop.sh): the primary monitor is
# RIGHT, 1920x1080 at 1280,0, and the headset is shown it.
export XDG_DATA_HOME=$run_dir/data XDG_CONFIG_HOME=$run_dir/config XDG_STATE_HOME=$run_dir/state
mkdir -p "$XDG_DATA_HOME/MirethalLink"
# The welcome window is for people; here it would only cover the desktop.
echo 1 >"$XDG_DATA_HOME/MirethalLink/first-run.txt"
shot() {  # the root window cropped to a monitor: shot FILE W H X Y
  xwd -root -silent >"$run_dir/root.xwd"
  ffmpeg -loglevel error -y -i "$run_dir/root.xwd" -vf "crop=$2:$3:$4:$5" "$1"
}

echo "[demo] something to see and to hear: a moving window with a clock, a 440 Hz tone"
xsetroot -solid '#2a4d7a'
ffmpeg -loglevel error -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=60' \
  -f s16le -ac 2 "$run_dir/tone.raw"
pacat --raw --format=s16le --rate=48000 --channels=2 "$run_dir/tone.raw" &
pids+=($!)
coproc SCENE { "$SCENE" 1380 80 1700 900; }
pids+=("$SCENE_PID")
ask() {
  echo "$1" >&"${SCENE[1]}"
  local line
  IFS= read -r -t 5 line <&"${SCENE[0]}" || return 1
  echo "$line"
}
IFS= read -r -t 10 ready <&"${SCENE[0]}" && [ "$ready" = ready ] || fail "the demo window did not open"

echo "[demo] starting mirethal-raze (port $PORT; log $run_dir/state/MirethalLink/link.log)"
start_app --pair
echo "[demo] the headset simulator asks to pair; the desktop's dialog is answered Yes"
timeout 60 "$HEADSET" --dir "$run_dir/headset" pair "127.0.0.1:$PORT" --name "Demo headset" \
  --wait 30 >"$run_dir/pair.out" 2>&1 &
pair_pid=$!
pids+=("$pair_pid")
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Mirethal Raze$' | head -1) ||
  fail "no pairing dialog appeared"
sleep 0.5  # drawn, not merely mapped
eval "$(xdotool getwindowgeometry --shell "$dialog")"
shot "$run_dir/pairing-dialog.png" "$WIDTH" "$HEIGHT" "$X" "$Y"
# GTK lays the answers out at the bottom, "No" then "Yes" across the width.
xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + HEIGHT - 20)) click 1
wait "$pair_pid" || { cat "$run_dir/pair.out" >&2; fail "pairing failed"; }
sed 's/^/  headset: /' "$run_dir/pair.out"
code=$(app_log | sed -n 's/^pairing asked by .*, code \([0-9 ]*\)$/\1/p' | tail -1)
[ -z "$code" ] || echo "  the dialog showed code $code"

read -r _ ex ey ew eh <<<"$(ask 'where entry')" || fail "the demo window does not answer"
# The headset points in 0...65535 across the shown monitor.
px=$(((ex + 40 - 1280) * 65535 / 1919))
py=$(((ey + eh / 2) * 65535 / 1079))
typed='Héllo from the headset, 5 € ✓'
input="wait 1500; point $px $py 0; button 1; wait 300; text $typed; wait 500"
for i in 1 2 3 4 5 6; do input+="; point $((px + i * 4000)) $((py - i * 6000)) 0; wait 150"; done
input+="; move 40 25"
echo "[demo] the headset watches for $SECONDS_TO_RUN s ($DROP of the shards thrown away on arrival)," \
  "points at the window's field, clicks and types"
timeout $((SECONDS_TO_RUN + 30)) "$HEADSET" --dir "$run_dir/headset" connect "127.0.0.1:$PORT" \
  --hello "kbps=30000;fps=60;fec=15;adapt=1;audio=1;codec=h264" --seconds "$SECONDS_TO_RUN" \
  --drop "$DROP" --seed 11 --input "$input" --frames "$run_dir/frames.csv" --out "$run_dir/out" \
  --json "$run_dir/summary.json" >"$run_dir/headset.out" 2>&1 &
headset_pid=$!
pids+=("$headset_pid")
connected=$(date +%s%N)

# Once the text is in, the window stands still: the last frame the headset gets is then the
# picture on the monitor, which the screenshot takes.
arrived=
for _ in $(seq 80); do
  arrived=$(ask 'text entry') || break
  [ "$arrived" = "text $typed" ] && break
  sleep 0.1
done
elapsed_ms=$((($(date +%s%N) - connected) / 1000000))
sleep "$(awk -v e="$elapsed_ms" -v s="$SECONDS_TO_RUN" 'BEGIN { w = s * 0.7 - e / 1000; print (w > 0 ? w : 0) }')"
[ "$(ask freeze)" = ok ] || fail "the demo window did not stop"
sleep 0.5
shot "$run_dir/desktop.png" 1920 1080 1280 0
wait "$headset_pid" || { cat "$run_dir/headset.out" >&2; fail "the session failed"; }
wait_for_log 'frames captured' 30 || true
print_summary
echo "  typed:          \"$typed\""
echo "  arrived:        \"${arrived#text }\""

stream=$run_dir/out/stream0.h264
[ -s "$stream" ] || fail "no video was received"
ffmpeg -loglevel error -y -i "$stream" -update 1 "$run_dir/headset-frame.png" ||
  fail "the received stream does not decode"
psnr=$(ffmpeg -hide_banner -i "$run_dir/desktop.png" -i "$run_dir/headset-frame.png" \
  -lavfi '[0][1]psnr' -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.a-z]*\).*/\1/p')
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
label() {
  [ -r "$font" ] || { echo null; return; }
  echo "drawtext=fontfile=$font:text='$1':x=24:y=24:fontsize=40:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=10"
}
ffmpeg -loglevel error -y -i "$run_dir/desktop.png" -i "$run_dir/headset-frame.png" \
  -filter_complex "[0]$(label 'the desktop (screenshot)')[a];[1]$(label 'what the headset decoded')[b];[a][b]hstack,scale=1920:-2" \
  "$run_dir/side-by-side.png"
echo "  picture:        PSNR $psnr dB between the screenshot and the headset's last frame" \
  "(at least $MIN_PSNR)"
echo "  side by side:   $run_dir/side-by-side.png"
echo "  pairing dialog: $run_dir/pairing-dialog.png"

lost=$(field frames_lost)
dropped=$(field shards_dropped)
written=$(field frames_written)
complete=$(field frames_complete)
[ "${complete:-0}" -ge 10 ] || fail "only ${complete:-0} frames arrived whole"
# A frame is lost only when more of its shards were thrown away than its parity rebuilds: at
# least two.
[ $((lost * 2)) -le "$dropped" ] || fail "$lost frames lost, more than $dropped thrown-away shards explain"
decoded=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of default=nokey=1:noprint_wrappers=1 "$stream")
[ "$decoded" = "$written" ] || fail "ffprobe decoded $decoded frames of the $written written"
[ "${arrived#text }" = "$typed" ] || fail "the window's field holds \"${arrived#text }\""
awk -v p="$psnr" -v m="$MIN_PSNR" 'BEGIN { exit !(p != "inf" ? p + 0 >= m : 1) }' ||
  fail "the headset's picture differs from the desktop (PSNR $psnr dB)"
echo "demo passed: files in $run_dir"
