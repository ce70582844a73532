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
if [ -z "${RAZE_TEST_KDE:-}" ]; then
  echo "this test needs the KDE test desktop: run it under scripts/with-kde.sh"
  exit 1
fi
work=$(mktemp -d)
app_pid=
colours_pid=
hold_pid=
PROBE_PID=
cleanup() {
  for pid in $colours_pid $hold_pid $app_pid $PROBE_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # The tests after this one find the desktop whole.
  onbus org.kde.KWin || "$RAZE_KDE_RESTART" kwin || true
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
onbus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
# KWin's fake wheel sends no notches: GTK sees smooth scrolling, which the probe asks for.
export GDK_BACKEND=wayland RAZE_TEST_FULLSCREEN=1 RAZE_TEST_SMOOTH_SCROLL=1
output() {
  find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null
  cat "$work"/app*.log
  tail -n 15 "$RAZE_KDE_LOGS"/kwin.log
}
fail() {
  output
  echo "$1"
  exit 1
}
# The application's own log, then its standard output (which comes in blocks).
logged() {
  { find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null; cat "$work/app.log"; } |
    grep -e "$1" >/dev/null
}
press() { # press LABEL: a button of the application's windows, through the accessibility bus
  "$(dirname "$0")/../wayland/press_button.py" mirethal-raze "$1" 10 ||
    fail "no \"$1\" button to press"
}
waitlog() { # waitlog PATTERN WHAT: up to 10 s
  for _ in $(seq 100); do logged "$1" && return 0; sleep 0.1; done
  fail "$2"
}

mkdir -p "$XDG_DATA_HOME/MirethalLink"
echo 1 >"$XDG_DATA_HOME/MirethalLink/first-run.txt"
key=$("$headset" --dir "$work/headset" key)
printf '%s\tTest headset\t2026-12-16\n' "$key" >"$XDG_DATA_HOME/MirethalLink/paired.txt"
chmod 600 "$XDG_DATA_HOME/MirethalLink/paired.txt"
port=$((20000 + RANDOM % 20000))

start_app() {
  : >"$work/app.log"
  rm -rf "$work/state"
  "$app" --port "$port" >"$work/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do logged '^status: ' && break; sleep 0.1; done
  logged '^status: ' || fail "the application did not start"
  # Chosen from the session (KDE, KWin's protocols offered), not asked for.
  logged "^backend: kde (XDG_CURRENT_DESKTOP=KDE, KWin's protocols)" ||
    fail "the application did not take KDE's backend"
  host_key=$("$headset" --dir "$work/headset" identify "127.0.0.1:$port" |
    sed -n 's/.* key \([0-9a-f]*\)$/\1/p')
  [ -n "$host_key" ] || fail "the application did not answer"
}
stop_app() {
  kill "$app_pid"
  wait "$app_pid" || true
  { find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null; cat "$work/app.log"; } \
    >>"$work/app-all.log"
  app_pid=
}
connect() { # connect NAME SECONDS [INPUT]
  timeout 60 "$headset" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
    --hello "kbps=30000;fps=60;codec=h264" --seconds "$2" --input "${3:-wait 1}" \
    --out "$work/$1" --json "$work/$1.json" >"$work/$1.txt" 2>&1 ||
    { cat "$work/$1.txt"; fail "the session $1 failed"; }
}
hold_window() { # hold_window PROGRAM ARGS...: a window open until its PID is ended
  exec {hold}< <(sleep 60 2>/dev/null)
  hold_pid=$!
  "$@" <&"$hold" >"$work/colours.out" 2>&1 &
  colours_pid=$!
  exec {hold}<&-
  for _ in $(seq 100); do grep -q ready "$work/colours.out" && break; sleep 0.1; done
  grep -q ready "$work/colours.out" || fail "no colour window"
  sleep 0.5 # drawn and shown
}
close_window() {
  kill "$colours_pid" "$hold_pid"
  wait "$colours_pid" 2>/dev/null || true
  colours_pid=""
  hold_pid=""
}
check_colours() { # check_colours NAME: the last picture of session NAME holds the four colours
  local stream="$work/$1/stream0.h264"
  [ -s "$stream" ] || fail "no video was received in $1"
  local size
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$stream")
  [ "$size" = "1920,1080" ] || fail "the picture is $size, not the output's 1920x1080"
  ffmpeg -v error -y -i "$stream" -update 1 "$work/$1.png"
  # The quarters' middles: red, green, blue, white; each channel within 40 of what was painted.
  while read -r x y want; do
    got=$(ffmpeg -nostdin -v error -i "$work/$1.png" -vf "crop=1:1:$x:$y" -f rawvideo \
      -pix_fmt rgb24 - | od -An -tu1 | xargs)
    read -r r g b <<<"$got"
    read -r wr wg wb <<<"$want"
    for pair in "$r $wr" "$g $wg" "$b $wb"; do
      read -r have should <<<"$pair"
      ((have - should < 40 && should - have < 40)) ||
        fail "the picture of $1 at $x,$y is ($got), not ($want)"
    done
  done <<'QUARTERS'
480 270 255 0 0
1440 270 0 255 0
480 810 0 0 255
1440 810 255 255 255
QUARTERS
}

artifacts=${RAZE_ARTIFACTS:-/tmp/raze-shots}
mkdir -p "$artifacts" 2>/dev/null || true
[ -w "$artifacts" ] || artifacts=$(mktemp -d /tmp/raze-shots-kde.XXXXXX)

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
check_colours capture
cp "$work/capture.png" "$artifacts/kde-capture.png"
echo "decoded picture: $artifacts/kde-capture.png"
close_window
stop_app
unset RAZE_KWIN_STREAM_WINDOW

# 3. The headset drives a window, nobody at the computer.
coproc PROBE { "$probe" 0 0 1920 1080 2>"$work/probe.err"; }
: >"$work/events"
ask() { # replies come between the pad's events, which are kept aside
  echo "$1" >&"${PROBE[1]}"
  local line
  for _ in $(seq 200); do
    IFS= read -r -t 5 line <&"${PROBE[0]}" || return 1
    case $line in
      event\ *) echo "$line" >>"$work/events" ;;
      *) echo "$line"; return 0 ;;
    esac
  done
  return 1
}
{ IFS= read -r -t 10 ready <&"${PROBE[0]}" && [ "$ready" = ready ]; } || fail "no probe window"
sleep 0.5
start_app
read -r _ ex ey ew eh <<<"$(ask 'where entry')"
read -r _ qx qy qw qh <<<"$(ask 'where pad')"
# The headset points in 0...65535 across the shown output (at 0,0).
point() { echo "$(($1 * 65535 / 1919)) $(($2 * 65535 / 1079))"; }
sentence='Hello, Wörld € ✓ Ωμέγα 日本語 😀'
padx=$((qx + qw / 2 - 40)) pady=$((qy + qh / 2 - 25))
# The user's own text on the clipboard, copied once the window had a click and a key (the
# compositor takes a selection only with an input event's serial).
connect focus 1 "wait 300; point $(point $((ex + ew / 2)) $((ey + eh / 2))) 0; button 1; wait 200;
  key 42; wait 300"
ask "copy the user's own text" >/dev/null || fail "the probe did not take the clipboard"
connect input 6 "wait 500; point $(point $((ex + ew / 2)) $((ey + eh / 2))) 0; button 1; wait 300;
  text $sentence; wait 300; key 14; wait 200; key 15; wait 200; text x; wait 300;
  point $(point $padx $pady) 0; wait 100; move 40 25; wait 100; button 1; wait 100; wheel 120;
  wait 2500" &
input_pid=$!
# While the headset is still connected: the sentence arrived, and the clipboard is the user's.
for _ in $(seq 100); do
  entry=$(ask 'text entry')
  [ "$entry" != "text ${sentence% *} " ] || break
  sleep 0.1
done
[ "$entry" = "text ${sentence% *} " ] || fail "the entry holds: $entry (BackSpace after the sentence)"
# The window hears of the clipboard put back a moment after it changed.
for _ in $(seq 20); do
  clipboard=$(ask clipboard)
  [ "$clipboard" != "text the user's own text" ] || break
  sleep 0.1
done
[ "$clipboard" = "text the user's own text" ] ||
  fail "the clipboard holds \"${clipboard#text }\" after the typing, not the user's own text"
wait "$input_pid" || fail "the input session failed"
view=$(ask 'text view')
[ "$view" = "text x" ] || fail "the text view holds: $view (Tab moves there from the entry)"
ask 'where pad' >/dev/null # collects the events that came meanwhile
grep -q '^event press 1 ' "$work/events" || fail "no click on the pad: $(cat "$work/events")"
read -r _ _ _ cx cy <<<"$(grep '^event press 1 ' "$work/events" | tail -1)"
((cx - (padx + 40) < 3 && (padx + 40) - cx < 3 && cy - (pady + 25) < 3 && (pady + 25) - cy < 3)) ||
  fail "the click landed at $cx,$cy, not $((padx + 40)),$((pady + 25)) (after a move of 40,25)"
grep -q '^event scroll \(up\|smooth\)' "$work/events" || fail "no wheel step: $(cat "$work/events")"
echo quit >&"${PROBE[1]}" || true
wait "$PROBE_PID" 2>/dev/null || true
PROBE_PID=
stop_app

# 4. KWin dies under the application (killed, as a crash would end it): the application ends
# by itself within 10 s, by no signal; with KWin back, a new start shares again.
start_app
connect before 1
kill -KILL "$(cat "$RAZE_KDE_LOGS/kwin.pid")"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the application still runs 10 s after KWin ended"; fi
status=0
wait "$app_pid" || status=$?
app_pid=
((status < 128)) || fail "the application ended by signal $((status - 128)) when KWin went"
"$RAZE_KDE_RESTART" kwin || fail "KWin did not come back"
start_app
connect after 2
logged "kde: KWin's stream, PipeWire node" || fail "no stream after KWin came back"
stop_app
echo "kde: KWin streamed the output and a window (the colours reached the headset at" \
  "1920x1080), the headset typed \"$sentence\", BackSpace and Tab into a GTK window and" \
  "clicked where the maths says, and after KWin died and came back the next start shared again"
