#!/usr/bin/env bash
# mirethal-raze shows the live test desktop to a headset: a paired headset simulator connects,
# receives the picture of the primary monitor and the sound played into the default output, and
# what it wrote decodes. A share of the shards is thrown away on arrival, so losses are repaired
# on the way. The headset also points at a text field of a real GTK window, clicks and types into
# it, and hears that the focused control takes text. KEEP=1 keeps its folder (logs, the received
# stream and sound).
#   live_desktop.sh APP HEADSET PROBE      (under scripts/with-desktop.sh; PROBE is the input
#                                           tests' window, raze_input_probe)
set -euo pipefail
app=$1
headset=$2
probe=$3
source "$(dirname "$0")/program_test.sh"
need_desktop x11
work=$(mktemp -d)
app_pid=
tone_pid=
colours_pid=
PROBE_PID=
cleanup() {
  stop_pids $colours_pid $tone_pid $app_pid $PROBE_PID
  drop_work
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"

# The headset is paired already: its key in the application's list.
pair_headset "$XDG_DATA_HOME/MirethalLink"
chmod 600 "$XDG_DATA_HOME/MirethalLink/paired.txt"

# Something to see and something to hear.
xsetroot -solid '#3060c0'
ffmpeg -loglevel error -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=30' \
  -f s16le -ac 2 "$work/tone.raw"
pacat --raw --format=s16le --rate=48000 --channels=2 "$work/tone.raw" &
tone_pid=$!

start_app
# A window with a text field on the primary monitor (RIGHT: 1920x1080 at 1280,0); the probe
# answers on its standard output (see input_probe.cpp).
coproc PROBE { "$probe" 1500 100 420 520; }
ask() {
  echo "$1" >&"${PROBE[1]}"
  local line
  IFS= read -r -t 5 line <&"${PROBE[0]}" || return 1
  echo "$line"
}
IFS= read -r -t 10 ready <&"${PROBE[0]}" && [ "$ready" = ready ] || { echo "no probe window"; exit 1; }
read -r _ ex ey ew eh <<<"$(ask 'where entry')"
# The headset points in 0...65535 across the shown display.
px=$(((ex + ew / 2 - 1280) * 65535 / 1919))
py=$(((ey + eh / 2) * 65535 / 1079))

# The desktop changes ten times a second while the headset watches (bounded: 10 s).
(for i in $(seq 100); do xsetroot -solid "#30$(printf %02x $((i * 2)))c0"; sleep 0.1; done) &
colours_pid=$!
# H.264: HEVC needs a VAAPI device, which the test machines lack.
timeout 60 "$headset" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
  --hello "kbps=30000;fps=60;fec=15;adapt=1;audio=1;codec=h264" --seconds 4 --frames "$work/frames.csv" \
  --input "wait 500; point $px $py 0; button 1; wait 300; text Héllo €; key 28; wait 500" --drop 0.05 --seed 7 --out "$work/out" --json "$work/summary.json" ||
  { output; echo "the session failed"; exit 1; }
cat "$work/summary.json"; echo

written=$(grep -o '"frames_written":[0-9]*' "$work/summary.json" | cut -d: -f2)
stream=$(ls "$work"/out/stream0.* 2>/dev/null | head -1)
[ -n "$stream" ] && [ -s "$stream" ] || { output; echo "no video was received"; exit 1; }
decoded=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames -of default=nokey=1:noprint_wrappers=1 "$stream")
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$stream")
sound=$(ffprobe -v error -show_entries format=duration -of default=nokey=1:noprint_wrappers=1 \
  "$work/out/sound.wav" || echo 0)
echo "$stream: $size, $decoded frames decoded of $written written; ${sound} s of sound"
[ "${written:-0}" -gt 0 ] || { output; echo "no frame was complete"; exit 1; }
[ "$decoded" = "$written" ] || { output; echo "decoded $decoded frames, expected $written"; exit 1; }
# The primary monitor is 1920x1080.
[ "$size" = "1920,1080" ] || { output; echo "the picture is $size, not the primary monitor"; exit 1; }
awk -v s="$sound" 'BEGIN { exit !(s > 1) }' || { output; echo "too little sound arrived"; exit 1; }
# The only paired headset is named in the status.
logged '^status: Shared with Test headset$' || { output; echo "sharing never started"; exit 1; }
# Written from the first key frame until a loss: a loss is repaired from an older reference,
# which the simulator does not follow, so every complete frame counts here.
complete=$(grep -o '"frames_complete":[0-9]*' "$work/summary.json" | cut -d: -f2)
[ "$complete" -ge 10 ] || { output; echo "only $complete frames while the desktop changed"; exit 1; }
typed=$(ask 'text entry')
[ "$typed" = "text Héllo €" ] || { output; echo "the window's field holds: $typed"; exit 1; }
grep -q '"text_focus":true' "$work/summary.json" ||
  { output; echo "the headset never heard that the field takes text"; exit 1; }
echo "live desktop: $decoded frames and ${sound} s of sound reached the headset; it typed" \
  "\"Héllo €\" into a window"
