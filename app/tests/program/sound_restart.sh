#!/usr/bin/env bash
# The sound server is killed and started again while a headset watches: mirethal-raze says so
# once, reconnects by itself, and the headset hears the desktop again in the same session.
# The test runs a sound server of its own (its own runtime folder), which it kills by its PID.
#   sound_restart.sh APP HEADSET        (under scripts/with-desktop.sh)
set -euo pipefail
app=$1
headset=$2
if [ -z "${RAZE_TEST_DESKTOP:-}" ]; then
  echo "this test needs the test desktop: run it under scripts/with-desktop.sh"
  exit 1
fi
work=$(mktemp -d)
app_pid=
pulse_pid=
session_pid=
cleanup() {
  for pid in $session_pid $app_pid $pulse_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
output() { find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null; cat "$work/app.log"; }
logged() { output | grep -e "$1" >/dev/null; }

cat >"$work/sound.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=raze_null
set-default-sink raze_null
PA
start_pulse() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$work/sound.pa" \
    >>"$work/pulseaudio.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && return 0; sleep 0.1; done
  cat "$work/pulseaudio.log"; echo "the sound server did not start"; exit 1
}
start_pulse

mkdir -p "$XDG_DATA_HOME/MirethalLink"
echo 1 >"$XDG_DATA_HOME/MirethalLink/first-run.txt"
key=$("$headset" --dir "$work/headset" key)
printf '%s\tTest headset\t2026-12-16\n' "$key" >"$XDG_DATA_HOME/MirethalLink/paired.txt"

port=$((20000 + RANDOM % 20000))
"$app" --port "$port" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 100); do logged '^status: ' && break; sleep 0.1; done
logged '^status: ' || { output; echo "the application did not start"; exit 1; }
host_key=$("$headset" --dir "$work/headset" identify "127.0.0.1:$port" | sed -n 's/.* key \([0-9a-f]*\)$/\1/p')
[ -n "$host_key" ] || { output; echo "the application did not answer"; exit 1; }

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
start_pulse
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
