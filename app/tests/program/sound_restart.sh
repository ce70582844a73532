#!/usr/bin/env bash
# The sound server is killed and started again while a headset watches: mirethal-raze says so
# once, reconnects by itself, and the headset hears the desktop again in the same session.
# The test runs a sound server of its own (its own runtime folder), which it kills by its PID.
#   sound_restart.sh APP HEADSET        (under scripts/with-desktop.sh)
set -euo pipefail
app=$1
headset=$2
source "$(dirname "$0")/program_test.sh"
need_desktop x11
work=$(mktemp -d)
app_pid=
pulse_pid=
session_pid=
cleanup() {
  stop_pids $session_pid $app_pid $pulse_pid
  drop_work
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_sound_server raze_null

pair_headset "$XDG_DATA_HOME/MirethalLink"

start_app

seconds=12
timeout 40 "$headset" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
  --hello "kbps=8000;fps=30;audio=1;codec=h264" --seconds "$seconds" --out "$work/out" \
  --json "$work/summary.json" >"$work/headset.log" 2>&1 &
session_pid=$!
for _ in $(seq 100); do logged '^headset connected: ' && break; sleep 0.1; done
sleep 2
kill -KILL "$pulse_pid"; wait "$pulse_pid" 2>/dev/null || true; pulse_pid=
for _ in $(seq 50); do logged '^sound: stopped: ' && break; sleep 0.1; done
logged '^sound: stopped: .*reconnecting' || { output; echo "the loss was not said"; exit 1; }
rm -f "$XDG_RUNTIME_DIR/pulse/native"
sleep 0.5
start_sound_server raze_null
for _ in $(seq 100); do logged '^sound: back' && break; sleep 0.1; done
logged '^sound: back' || { output; echo "the sound did not come back"; exit 1; }
wait "$session_pid" || { cat "$work/headset.log"; output; echo "the session failed"; exit 1; }
session_pid=

sound=$(ffprobe -v error -show_entries format=duration -of default=nokey=1:noprint_wrappers=1 \
  "$work/out/sound.wav" || echo 0)
# At most 2 s before the kill, which the sound server's restart and the tries follow (about
# 4 s); without the way back nothing after it.
awk -v s="$sound" 'BEGIN { exit !(s > 4) }' ||
  { output; echo "only $sound s of sound in $seconds s"; exit 1; }
[ "$(output | grep -c '^sound: stopped')" -eq 1 ] || { output; echo "the loss was said more than once"; exit 1; }
echo "sound restart: said once, back ($(output | grep -m1 '^sound: back')); $sound s of sound in $seconds s"
