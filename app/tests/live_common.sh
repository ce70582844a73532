# shellcheck shell=bash disable=SC2154  # the variables named below are set by the sourcing test
# What the live desktop tests (Wayland, GNOME, KDE) share, sourced after `set -euo pipefail`:
# the application's log and start, the headset's sessions, the colour window and its check, and
# the input probe with what a headset's input must leave in it.
# The sourcing test sets `app`, `headset`, `probe`, `colours`, `work` (its folder), `port`,
# `app_args` (the application's arguments besides the port), `backend_line` (the log line that
# names the backend it must take) and `backend_name` (that backend in words), `screen`
# ("monitor" or "output", for the messages), and defines `desktop_log` (the end of the desktop's
# own logs).
live_dir=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=app/tests/program/program_test.sh
source "$live_dir/program/program_test.sh"
app_pid=
colours_pid=
hold_pid=
PROBE_PID=

output() {
  find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null
  cat "$work"/app*.log
  desktop_log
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
onbus() {  # onbus NAME: someone owns NAME on the session bus
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}
press() {  # press LABEL: a button of the application's windows, through the accessibility bus
  "$live_dir/wayland/press_button.py" mirethal-raze "$1" 10 || fail "no \"$1\" button to press"
}
waitlog() {  # waitlog PATTERN WHAT: up to 10 s
  for _ in $(seq 100); do logged "$1" && return 0; sleep 0.1; done
  fail "$2"
}

# With a fresh state folder each time, on `port`; sets app_pid and host_key.
start_app() {
  : >"$work/app.log"
  rm -rf "$work/state"
  "$app" "${app_args[@]}" --port "$port" >"$work/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do logged '^status: ' && break; sleep 0.1; done
  logged '^status: ' || fail "the application did not start"
  logged "$backend_line" || fail "the application did not take $backend_name"
  host_key=$(identify_app)
  [ -n "$host_key" ] || fail "the application did not answer"
}
stop_app() {
  kill "$app_pid"
  wait "$app_pid" || true
  { find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null; cat "$work/app.log"; } \
    >>"$work/app-all.log"
  app_pid=
}
connect() {  # connect NAME SECONDS [INPUT]
  timeout 60 "$headset" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
    --hello "kbps=30000;fps=60;codec=h264" --seconds "$2" --input "${3:-wait 1}" \
    --out "$work/$1" --json "$work/$1.json" >"$work/$1.txt" 2>&1 ||
    { cat "$work/$1.txt"; fail "the session $1 failed"; }
}

# The window ends at the end of its input: a sleep keeps it open, ended by its PID with the window.
hold_window() {  # hold_window PROGRAM ARGS...: a window open until close_window
  exec {hold}< <(sleep 60 2>/dev/null)
  hold_pid=$!
  "$@" <&"$hold" >"$work/colours.out" 2>&1 &
  colours_pid=$!
  exec {hold}<&-
  for _ in $(seq 100); do grep -q ready "$work/colours.out" && break; sleep 0.1; done
  grep -q ready "$work/colours.out" || fail "no colour window"
  sleep 0.5  # drawn and shown
}
close_window() {
  kill "$colours_pid" "$hold_pid"
  wait "$colours_pid" 2>/dev/null || true
  colours_pid=""
  hold_pid=""
}
# check_colours NAME [COPY]: the last picture of session NAME (kept as COPY, where given, before
# it is checked) holds the four colours at the screen's 1920x1080.
check_colours() {
  local stream="$work/$1/stream0.h264"
  [ -s "$stream" ] || fail "no video was received in $1"
  local size
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$stream")
  [ "$size" = "1920,1080" ] || fail "the picture is $size, not the $screen's 1920x1080"
  ffmpeg -v error -y -i "$stream" -update 1 "$work/$1.png"
  if [ -n "${2:-}" ]; then
    cp "$work/$1.png" "$2"
    echo "decoded picture: $2"
  fi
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

# The input tests' probe window over the whole screen, answering on PROBE once ready.
start_probe() {
  coproc PROBE { "$probe" 0 0 1920 1080 2>"$work/probe.err"; }
  : >"$work/events"
  { IFS= read -r -t 10 ready <&"${PROBE[0]}" && [ "$ready" = ready ]; } || fail "no probe window"
  sleep 0.5
}
ask() {  # replies come between the pad's events, which are kept aside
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
end_probe() {
  echo quit >&"${PROBE[1]}" || true
  wait "$PROBE_PID" 2>/dev/null || true
  PROBE_PID=
}
# The headset points in 0...65535 across the shown screen (at 0,0).
point() { echo "$(($1 * 65535 / 1919)) $(($2 * 65535 / 1079))"; }
sentence='Hello, Wörld € ✓ Ωμέγα 日本語 😀'
# Where the probe's entry (ex ey ew eh) and pad are, and where on the pad the headset points
# before its move (padx pady).
probe_places() {
  read -r _ ex ey ew eh <<<"$(ask 'where entry')"
  read -r _ qx qy qw qh <<<"$(ask 'where pad')"
  padx=$((qx + qw / 2 - 40)) pady=$((qy + qh / 2 - 25))
}
entry_point() { point $((ex + ew / 2)) $((ey + eh / 2)); }
# The headset's input, ending with a wait of MS: a click in the entry, the sentence, BackSpace,
# Tab and an x, then a point, a relative move, a click and a wheel step on the pad.
probe_input() {  # probe_input MS
  echo "wait 500; point $(entry_point) 0; button 1; wait 300;
  text $sentence; wait 300; key 14; wait 200; key 15; wait 200; text x; wait 300;
  point $(point $padx $pady) 0; wait 100; move 40 25; wait 100; button 1; wait 100; wheel 120;
  wait $1"
}
# The sentence less its last character (BackSpace) in the entry, asked for up to 10 s.
wait_entry() {
  for _ in $(seq 100); do
    entry=$(ask 'text entry')
    [ "$entry" != "text ${sentence% *} " ] || break
    sleep 0.1
  done
  [ "$entry" = "text ${sentence% *} " ] || fail "the entry holds: $entry (BackSpace after the sentence)"
}
# The user's own text on the clipboard again: the window hears of it a moment after it changed.
wait_clipboard() {
  for _ in $(seq 20); do
    clipboard=$(ask clipboard)
    [ "$clipboard" != "text the user's own text" ] || break
    sleep 0.1
  done
  [ "$clipboard" = "text the user's own text" ] ||
    fail "the clipboard holds \"${clipboard#text }\" after the typing, not the user's own text"
}
# The rest of the input in the probe: the x after Tab, the click after the move and the wheel.
check_probe_input() {
  view=$(ask 'text view')
  [ "$view" = "text x" ] || fail "the text view holds: $view (Tab moves there from the entry)"
  ask 'where pad' >/dev/null  # collects the events that came meanwhile
  grep -q '^event press 1 ' "$work/events" || fail "no click on the pad: $(cat "$work/events")"
  read -r _ _ _ cx cy <<<"$(grep '^event press 1 ' "$work/events" | tail -1)"
  ((cx - (padx + 40) < 3 && (padx + 40) - cx < 3 && cy - (pady + 25) < 3 && (pady + 25) - cy < 3)) ||
    fail "the click landed at $cx,$cy, not $((padx + 40)),$((pady + 25)) (after a move of 40,25)"
  grep -q '^event scroll \(up\|smooth\)' "$work/events" || fail "no wheel step: $(cat "$work/events")"
}

# The results' folder for the decoded pictures: RAZE_ARTIFACTS, or a new one where it cannot be
# written.
artifacts_dir() {  # artifacts_dir DESKTOP
  artifacts=${RAZE_ARTIFACTS:-/tmp/raze-shots}
  mkdir -p "$artifacts" 2>/dev/null || true
  [ -w "$artifacts" ] || artifacts=$(mktemp -d "/tmp/raze-shots-$1.XXXXXX")
}

# The application ends by itself within 10 s of its compositor's end (COMPOSITOR, for the
# messages), by no signal.
app_ends_with() {  # app_ends_with COMPOSITOR
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then fail "the application still runs 10 s after $1 ended"; fi
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  ((status < 128)) || fail "the application ended by signal $((status - 128)) when $1 went"
}
