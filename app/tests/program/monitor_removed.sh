#!/usr/bin/env bash
# The monitor a headset watches is removed (xrandr --delmonitor): mirethal-raze tells the headset
# at once (it ends the session with a bye rather than leaving the picture frozen until the
# headset's own timeout), and the headset connecting again is shown a monitor that is still
# there. The monitor is put back at the end in every case.
#   monitor_removed.sh APP HEADSET        (under scripts/with-desktop.sh)
set -euo pipefail
app=$1
headset=$2
source "$(dirname "$0")/program_test.sh"
need_desktop x11
work=$(mktemp -d)
app_pid=
session_pid=
cleanup() {
  stop_pids $session_pid $app_pid
  # As scripts/with-desktop.sh made it.
  xrandr --setmonitor '*RIGHT' 1920/510x1080/290+1280+0 screen >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"

pair_headset "$XDG_DATA_HOME/MirethalLink"

start_app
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
