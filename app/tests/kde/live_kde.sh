#!/usr/bin/env bash
# mirethal-raze on a headless KDE Plasma desktop (scripts/with-kde.sh), seen and driven by a
# paired headset simulator, through KWin's protocols for trusted clients (granted to every
# client there, as a real session grants them by the program's .desktop entry):
# - the output's stream: KWin sets it up and the headset gets 1920x1080 video (KWin's virtual
#   outputs stream no picture headless, so the picture is checked with a window's stream);
# - capture: a full-screen window in four known colours, streamed by KWin as a window
#   (RAZE_KWIN_STREAM_WINDOW, its id from a KWin script), reaches the headset;
# - input, with nobody at the computer and no dialog: a native GTK window (the input tests'
#   probe) receives a click, the Unicode sentence (its characters outside the layout through the
#   clipboard's data control and Ctrl+V), BackSpace and Tab after it, a relative move, a click
#   and a wheel step on its pad, through KWin's fake input; the clipboard holds the user's own
#   text again afterwards;
# - KWin dies under the application: the application ends by itself (GTK's compositor is gone)
#   within 10 s, by no signal; KWin comes back (RAZE_KDE_RESTART), and a start after that
#   shares again.
# The decoded picture goes to $RAZE_ARTIFACTS (default /tmp/raze-shots) as kde-capture.png.
# KEEP=1 keeps the work folder.
#   live_kde.sh APP HEADSET PROBE COLOUR_WINDOW
set -euo pipefail
app=$1
headset=$2
probe=$3
colours=$4
source "$(dirname "$0")/../live_common.sh"
need_desktop kde
work=$(mktemp -d)
cleanup() {
  stop_pids $colours_pid $hold_pid $app_pid $PROBE_PID
  # The tests after this one find the desktop whole.
  onbus org.kde.KWin || "$RAZE_KDE_RESTART" kwin || true
  drop_work
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
# KWin's fake wheel sends no notches: GTK sees smooth scrolling, which the probe asks for.
export GDK_BACKEND=wayland RAZE_TEST_FULLSCREEN=1 RAZE_TEST_SMOOTH_SCROLL=1
desktop_log() { tail -n 15 "$RAZE_KDE_LOGS"/kwin.log; }
app_args=()
# Chosen from the session (KDE, KWin's protocols offered), not asked for.
backend_line="^backend: kde (XDG_CURRENT_DESKTOP=KDE, KWin's protocols)"
backend_name="KDE's backend"
screen=output

pair_headset "$XDG_DATA_HOME/MirethalLink"
chmod 600 "$XDG_DATA_HOME/MirethalLink/paired.txt"
port=$((20000 + RANDOM % 20000))
artifacts_dir kde

# The id KWin gives the window of process PID, from a script of KWin's (its print goes to
# KWin's log).
window_id() {
  local script="$work/ids.js" id
  cat >"$script" <<JS
var clients = workspace.clientList();
for (var i = 0; i < clients.length; i++) {
  if (clients[i].pid == $1) print("raze-window $1 " + clients[i].internalId);
}
JS
  id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.loadScript "$script" "raze-ids-$1" | sed 's/[^0-9]//g')
  [ -n "$id" ] || fail "KWin did not load the script"
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.start >/dev/null
  for _ in $(seq 50); do
    id=$(sed -n "s/.*raze-window $1 \({[-0-9a-f]*}\).*/\1/p" "$RAZE_KDE_LOGS/kwin.log" | tail -1)
    [ -z "$id" ] || { echo "$id"; return 0; }
    sleep 0.1
  done
  fail "KWin's script named no window of process $1"
}

# 1. The output's stream: set up by KWin, video at the output's size.
start_app
connect output 2
logged "kde: KWin's stream, PipeWire node" || fail "KWin set up no stream of the output"
[ -s "$work/output/stream0.h264" ] || fail "no video of the output's stream"
stop_app

# 2. The colours through a window's stream.
hold_window "$colours"
RAZE_KWIN_STREAM_WINDOW=$(window_id "$colours_pid")
export RAZE_KWIN_STREAM_WINDOW
start_app
connect capture 3
logged 'kde: first picture' || fail "no picture came from KWin's window stream"
check_colours capture "$artifacts/kde-capture.png"
close_window
stop_app
unset RAZE_KWIN_STREAM_WINDOW

# 3. The headset drives a window, nobody at the computer.
start_probe
start_app
probe_places
# The user's own text on the clipboard, copied once the window had a click and a key (the
# compositor takes a selection only with an input event's serial).
connect focus 1 "wait 300; point $(entry_point) 0; button 1; wait 200;
  key 42; wait 300"
ask "copy the user's own text" >/dev/null || fail "the probe did not take the clipboard"
connect input 6 "$(probe_input 2500)" &
input_pid=$!
# While the headset is still connected: the sentence arrived, and the clipboard is the user's.
wait_entry
wait_clipboard
wait "$input_pid" || fail "the input session failed"
check_probe_input
end_probe
stop_app

# 4. KWin dies under the application (killed, as a crash would end it): the application ends
# by itself within 10 s, by no signal; with KWin back, a new start shares again.
start_app
connect before 1
kill -KILL "$(cat "$RAZE_KDE_LOGS/kwin.pid")"
app_ends_with KWin
"$RAZE_KDE_RESTART" kwin || fail "KWin did not come back"
start_app
connect after 2
logged "kde: KWin's stream, PipeWire node" || fail "no stream after KWin came back"
stop_app
echo "kde: KWin streamed the output and a window (the colours reached the headset at" \
  "1920x1080), the headset typed \"$sentence\", BackSpace and Tab into a GTK window and" \
  "clicked where the maths says, and after KWin died and came back the next start shared again"
