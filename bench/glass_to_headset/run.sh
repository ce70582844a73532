#!/usr/bin/env bash
# Glass to headset, side by side: the same scene on the same machine, streamed by mirethal-raze
# to the headset simulator and by the ffmpeg pipeline a Linux user would build (x11grab, x264
# ultrafast/zerolatency at 20 Mbit/s, MPEG-TS over UDP) to a small receiver, in alternation.
# Each change of the scene is measured from its stamp (CLOCK_MONOTONIC after XSync) to the
# completion of the first frame that shows it; also frames/s, CPU per frame, the application's
# RSS, and the floor (grab + convert + encode in a bare loop) in the same run. Loopback only.
#   bench/glass_to_headset/run.sh [BUILD_DIR]      (a desktop of its own; a few minutes)
# Environment: SECONDS_EACH (8), SCENE_HZ (59.5: the scene's changes a second; at exactly 60 a
# fixed 60 Hz grab clock keeps one phase to the scene for a whole run, and the run reports that
# phase's wait instead of the spread over all phases a user meets), KEEP=1 keeps the folder (with
# each run's log as link-TAG.log), SCENES picks scenes by their tags (e.g.
# SCENES="3840x2160-motion"; all four without it).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
if [ -z "${RAZE_TEST_DESKTOP:-}" ]; then
  RAZE_DESKTOP_SCREEN=3840x2160 exec scripts/with-desktop.sh "$0" "$BUILD_DIR"
fi
APP=$BUILD_DIR/app/mirethal-raze
HEADSET=$BUILD_DIR/tools/headset/mirethal-headset
TOOL=$BUILD_DIR/bench/glass_to_headset/glass_to_headset
SECONDS_EACH=${SECONDS_EACH:-8}
SCENE_HZ=${SCENE_HZ:-59.5}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -p "$XDG_DATA_HOME/MirethalLink"
echo 1 >"$XDG_DATA_HOME/MirethalLink/first-run.txt"
key=$("$HEADSET" --dir "$work/headset" key)
printf '%s\tBench headset\t2027-01-01\n' "$key" >"$XDG_DATA_HOME/MirethalLink/paired.txt"
chmod 600 "$XDG_DATA_HOME/MirethalLink/paired.txt"
xrandr --delmonitor LEFT >/dev/null 2>&1 || true
xrandr --delmonitor RIGHT >/dev/null 2>&1 || true

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status" 2>/dev/null || echo 0; }
tick=$(getconf CLK_TCK)

monitor() { # W H: the primary monitor at the top left
  xrandr --delmonitor BENCH >/dev/null 2>&1 || true
  xrandr --setmonitor "*BENCH" "$1/300x$2/170+0+0" screen >/dev/null
}

# app W H MODE ADAPT TAG: prints p50 p99 fps changes cpu_ms_per_frame rss_mb
app_run() {
  local w=$1 h=$2 mode=$3 adapt=$4 tag=$5 port=$((20000 + RANDOM % 20000))
  rm -rf "$work/state" "$work/out-$tag"
  "$APP" --port "$port" >"$work/app-$tag.log" 2>&1 &
  local app=$!
  pids+=("$app")
  for _ in $(seq 100); do grep -q '^status: ' "$work/app-$tag.log" && break; sleep 0.1; done
  local host_key
  host_key=$("$HEADSET" --dir "$work/headset" identify "127.0.0.1:$port" | sed -n 's/.* key \([0-9a-f]*\)$/\1/p')
  "$TOOL" scene 0 0 "$w" "$h" "$mode" $((SECONDS_EACH + 4)) "$work/stamps-$tag.csv" "$SCENE_HZ" &
  local scene=$!
  sleep 1
  local c0 rss
  c0=$(cpu_ticks "$app")
  "$HEADSET" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
    --hello "kbps=20000;fps=60;fec=15;adapt=$adapt;audio=1;codec=h264" --seconds "$SECONDS_EACH" \
    --frames "$work/frames-$tag.csv" --out "$work/out-$tag" --json "$work/sum-$tag.json" \
    >"$work/headset-$tag.log" 2>&1 &
  local hs=$!
  sleep $((SECONDS_EACH / 2))
  rss=$(rss_mb "$app")
  wait "$hs" || true
  local c1 frames
  c1=$(cpu_ticks "$app")
  wait "$scene" || true
  kill "$app"; wait "$app" 2>/dev/null || true
  cp "$work/state/MirethalLink/link.log" "$work/link-$tag.log" 2>/dev/null || true
  frames=$(grep -c ',complete,\|,rebuilt,' "$work/frames-$tag.csv" || echo 1)
  local stream
  stream=$(ls "$work/out-$tag"/stream0.* | head -1)
  read -r p50 p99 fps changes _ _ <<<"$("$TOOL" analyse "$work/stamps-$tag.csv" "$stream" "$work/frames-$tag.csv" 1.5 "$w")"
  echo "$p50 $p99 $fps $changes $(awk -v c=$((c1 - c0)) -v t="$tick" -v f="$frames" 'BEGIN {printf "%.2f", c / t * 1000 / f}') $rss"
}

# ffmpeg W H MODE TAG: prints p50 p99 fps changes cpu_ms_per_frame rss_mb
ffmpeg_run() {
  local w=$1 h=$2 mode=$3 tag=$4 port=$((20000 + RANDOM % 20000))
  local ow=$w oh=$h
  if [ "$w" -gt 1920 ]; then ow=1920; oh=$((h * 1920 / w / 2 * 2)); fi
  "$TOOL" scene 0 0 "$w" "$h" "$mode" $((SECONDS_EACH + 4)) "$work/stamps-$tag.csv" "$SCENE_HZ" &
  local scene=$!
  "$TOOL" receive "$port" $((SECONDS_EACH + 2)) "$work/ff-$tag.h264" "$work/ff-$tag.csv" &
  local rx=$!
  sleep 1
  ffmpeg -loglevel error -f x11grab -framerate 60 -video_size "${w}x${h}" -i "$DISPLAY+0,0" \
    -vf "scale=$ow:$oh" -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency \
    -b:v 20M -maxrate 20M -bufsize 3000k -threads 2 -flush_packets 1 -muxdelay 0 \
    -t "$SECONDS_EACH" -f mpegts "udp://127.0.0.1:$port?pkt_size=1316" >"$work/ffmpeg-$tag.log" 2>&1 &
  local ff=$!
  pids+=("$ff")
  sleep $((SECONDS_EACH / 2))
  local rss c
  rss=$(rss_mb "$ff")
  c=$(cpu_ticks "$ff")
  wait "$ff" || true
  wait "$rx" || true
  wait "$scene" || true
  local frames
  frames=$(($(wc -l <"$work/ff-$tag.csv") - 1))
  read -r p50 p99 fps changes _ _ <<<"$("$TOOL" analyse "$work/stamps-$tag.csv" "$work/ff-$tag.h264" "$work/ff-$tag.csv" 1.5 "$w")"
  # The CPU read halfway, scaled to the run (ffmpeg is gone at the end).
  echo "$p50 $p99 $fps $changes $(awk -v c="$c" -v t="$tick" -v f="$frames" -v s="$SECONDS_EACH" 'BEGIN {printf "%.2f", c / t * 1000 / (f / s * (s / 2))}') $rss"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "== glass to headset, $SECONDS_EACH s a run, scene at $SCENE_HZ Hz, change -> complete frame (ms), loopback"
for scenario in "1920 1080 motion" "1920 1080 scroll" "2560 1440 motion" "3840 2160 motion"; do
  read -r w h mode <<<"$scenario"
  monitor "$w" "$h"
  tag="${w}x${h}-$mode"
  if [ -n "${SCENES:-}" ] && [[ " $SCENES " != *" $tag "* ]]; then continue; fi
  "$TOOL" scene 0 0 "$w" "$h" "$mode" 7 /dev/null "$SCENE_HZ" &
  scene=$!
  sleep 1
  read -r g cv e e99 floor _ <<<"$("$TOOL" floor 4)"
  wait "$scene" || true
  read -r a50 a99 afps _ acpu arss <<<"$(app_run "$w" "$h" "$mode" 1 "$tag-a1")"
  read -r f50 f99 ffps _ fcpu frss <<<"$(ffmpeg_run "$w" "$h" "$mode" "$tag-ff")"
  read -r z50 z99 zfps _ zcpu zrss <<<"$(app_run "$w" "$h" "$mode" 0 "$tag-a0")"
  echo
  echo "-- $w x $h, $mode; floor: grab $g + convert $cv + encode $e (p99 $e99) = $floor ms p50"
  printf '  %-22s p50 %6s  p99 %6s  fps %5s  CPU/frame %5s ms  RSS %4s MB\n' \
    "this project (adapt=1)" "$a50" "$a99" "$afps" "$acpu" "$arss" \
    "this project (adapt=0)" "$z50" "$z99" "$zfps" "$zcpu" "$zrss" \
    "ffmpeg pipeline" "$f50" "$f99" "$ffps" "$fcpu" "$frss"
  echo "  ratios to ffmpeg: adapt=1 p50 $(ratio "$a50" "$f50") p99 $(ratio "$a99" "$f99") CPU $(ratio "$acpu" "$fcpu");" \
    "adapt=0 p50 $(ratio "$z50" "$f50") p99 $(ratio "$z99" "$f99"); p50 - floor $(awk -v a="$a50" -v f="$floor" 'BEGIN {printf "%.2f", a - f}') ms"
done
