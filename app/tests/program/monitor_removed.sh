#!/usr/bin/env bash
# The monitor a headset watches is removed (xrandr --delmonitor): mirethal-raze tells the headset
# at once (it ends the session with a bye rather than leaving the picture frozen until the
# headset's own timeout), and the headset connecting again is shown a monitor that is still
# there. The monitor is put back at the end in every case.
#   monitor_removed.sh APP HEADSET        (under scripts/with-desktop.sh)
set -euo pipefail
app=$1
headset=$2
if [ -z "${RAZE_TEST_DESKTOP:-}" ]; then
  echo "this test needs the test desktop: run it under scripts/with-desktop.sh"
  exit 1
fi
work=$(mktemp -d)
app_pid=
session_pid=
cleanup() {
  for pid in $session_pid $app_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # As scripts/with-desktop.sh made it.
  xrandr --setmonitor '*RIGHT' 1920/510x1080/290+1280+0 screen >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
output() { find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null; cat "$work/app.log"; }
logged() { output | grep -e "$1" >/dev/null; }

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
hello="kbps=8000;fps=30;codec=h264"

# The primary monitor, RIGHT (1920x1080), is shown; it goes away mid-session.
timeout 40 "$headset" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
  --hello "$hello" --seconds 20 --json "$work/first.json" >"$work/first.log" 2>&1 &
session_pid=$!
for _ in $(seq 100); do logged '^headset connected: ' && break; sleep 0.1; done
logged '^headset connected: ' || { output; echo "sharing never started"; exit 1; }
sleep 1
xrandr --delmonitor RIGHT >/dev/null
removed=$(date +%s%N)
wait "$session_pid" || { cat "$work/first.log"; output; echo "the first session failed"; exit 1; }
session_pid=
told_ms=$((($(date +%s%N) - removed) / 1000000))
grep -q '"ended_by_host":true' "$work/first.json" ||
  { cat "$work/first.log"; output; echo "the headset was not told"; exit 1; }
# Its own timeout would take 5 s.
[ "$told_ms" -lt 3000 ] || { output; echo "the headset was told only after $told_ms ms"; exit 1; }
logged '^headset gone (capture stopped: ' || { output; echo "no reason logged"; exit 1; }

# Connecting again, the headset sees a monitor that is there.
timeout 40 "$headset" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
  --hello "$hello" --seconds 2 --out "$work/out" --json "$work/second.json" >"$work/second.log" 2>&1 ||
  { cat "$work/second.log"; output; echo "the second session failed"; exit 1; }
stream=$(ls "$work"/out/stream0.* 2>/dev/null | head -1)
[ -n "$stream" ] && [ -s "$stream" ] || { output; echo "no picture after the removal"; exit 1; }
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$stream")
[ "$size" != "1920,1080" ] || { output; echo "still the removed monitor's picture"; exit 1; }
echo "monitor removed: the headset was told after $told_ms ms; connecting again it sees a $size picture"
