#!/usr/bin/env bash
# The X server under mirethal-raze goes away while a headset watches with "sound only in the
# headset" on: the program says so in its log, tells the headset (bye), gives the sound back to
# the computer's output, and ends by itself. The test runs an X server and a sound server of
# its own, which it kills by their PIDs; the test desktop's are left alone.
#   display_gone.sh APP HEADSET        (under scripts/with-desktop.sh)
set -euo pipefail
app=$1
headset=$2
source "$(dirname "$0")/program_test.sh"
need_desktop x11
work=$(mktemp -d)
app_pid=
xvfb_pid=
pulse_pid=
session_pid=
cleanup() {
  stop_pids $session_pid $app_pid $pulse_pid $xvfb_pid
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"

: >"$work/display"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
xvfb_pid=$!
display=
for _ in $(seq 100); do read -r display <"$work/display" && break; display=; sleep 0.1; done
[ -n "$display" ] || { cat "$work/xvfb.log"; echo "no X server"; exit 1; }
export DISPLAY=":$display"

start_sound_server raze_speakers

data="$XDG_DATA_HOME/MirethalLink"
pair_headset "$data"

start_app

timeout 40 "$headset" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
  --hello "kbps=8000;fps=30;codec=h264;audio=1;pcmute=1" --seconds 20 \
  --json "$work/summary.json" >"$work/headset.log" 2>&1 &
session_pid=$!
for _ in $(seq 100); do logged 'output muted (sound only in the headset)' && break; sleep 0.1; done
logged 'output muted (sound only in the headset)' || { output; echo "the sound was not diverted"; exit 1; }
[ -f "$data/muted-output.txt" ] || { output; echo "no diversion marker"; exit 1; }

kill -KILL "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then output; echo "the program did not end within 5 s"; exit 1; fi
wait "$app_pid" && status=0 || status=$?
app_pid=
wait "$session_pid" || true
session_pid=
logged "^display gone: the X server .* went away" || { output; echo "the loss of the display was not logged (status $status)"; exit 1; }
logged '^display gone: ended' || { output; echo "the program did not end its own way"; exit 1; }
grep -q '"ended_by_host":true' "$work/summary.json" ||
  { cat "$work/headset.log"; output; echo "the headset was not told"; exit 1; }
logged "output back on" || { output; echo "the sound was not given back"; exit 1; }
[ ! -e "$data/muted-output.txt" ] || { output; echo "the diversion marker was left"; exit 1; }
[ "$(pactl get-default-sink)" = raze_speakers ] ||
  { output; echo "the default output is $(pactl get-default-sink)"; exit 1; }
echo "display gone: logged, headset told, sound given back; the program ended with $status"
