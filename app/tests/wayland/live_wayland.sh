#!/usr/bin/env bash
# mirethal-raze on a headless Wayland desktop (scripts/with-wayland.sh), seen and driven by a
# paired headset simulator:
# - consent: the onboarding window (GTK on Wayland) opens at a start without the portal's
#   consent; its "Allow…" asks the portal (the chooser runs once), and the share that follows
#   does not ask again;
# - capture: a still window in four known colours reaches the headset through the portal at the
#   output's size (the picture kept from the last change is what a still screen sends);
# - the restore token: the second start shares again without running the portal's chooser;
# - input: a native Wayland GTK window (the input tests' probe) receives a click, a Unicode
#   sentence, BackSpace and Tab after it, a relative move, a click and a wheel step on its pad;
# - a remembered consent that stops working (the portal asks again and is refused): the session
#   restarts with the reason, the onboarding opens again, a headset's next connection does not
#   ask, and "Allow…" in the window shares again.
# The decoded picture goes to $RAZE_ARTIFACTS (default /tmp/raze-shots) as wayland-capture.png,
# and, where grim is installed, the onboarding window before and after "Allow…" as
# wayland-onboarding-ask.png and wayland-onboarding-allowed.png.
# KEEP=1 keeps the work folder.
#   live_wayland.sh APP HEADSET PROBE COLOUR_WINDOW
set -euo pipefail
app=$1
headset=$2
probe=$3
colours=$4
source "$(dirname "$0")/../program/program_test.sh"
need_desktop wayland
work=$(mktemp -d)
app_pid=
colours_pid=
hold_pid=
PROBE_PID=
cleanup() {
  stop_pids $colours_pid $hold_pid $app_pid $PROBE_PID
  drop_work
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export GDK_BACKEND=wayland
output() {
  find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null
  cat "$work"/app*.log
  tail -n 15 "$RAZE_WAYLAND_LOGS"/portal*.log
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
choosings() { wc -l <"$RAZE_WAYLAND_CHOOSER_LOG" 2>/dev/null || echo 0; }
press() {  # press LABEL: a button of the application's windows, through the accessibility bus
  "$(dirname "$0")/press_button.py" mirethal-raze "$1" 10 || fail "no \"$1\" button to press"
}
waitlog() {  # waitlog PATTERN WHAT: up to 10 s
  for _ in $(seq 100); do logged "$1" && return 0; sleep 0.1; done
  fail "$2"
}

pair_headset "$XDG_DATA_HOME/MirethalLink"
chmod 600 "$XDG_DATA_HOME/MirethalLink/paired.txt"
port=$((20000 + RANDOM % 20000))

# On the Wayland backend, with a fresh state folder each time.
start_app() {
  : >"$work/app.log"
  rm -rf "$work/state"
  "$app" --backend wayland --port "$port" >"$work/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do logged '^status: ' && break; sleep 0.1; done
  logged '^status: ' || fail "the application did not start"
  logged '^backend: wlroots (--backend wayland)' || fail "the application did not take the wlroots backend"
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

artifacts=${RAZE_ARTIFACTS:-/tmp/raze-shots}
mkdir -p "$artifacts" 2>/dev/null || true
[ -w "$artifacts" ] || artifacts=$(mktemp -d /tmp/raze-shots-wayland.XXXXXX)

# 1. Consent from the onboarding window, then capture: the colours, still, on HEADLESS-1
# (1920x1080; a lone window fills it, so the window opens once the onboarding's is closed).
start_app
logged 'permissions missing: screen false' || fail "no consent yet, but the onboarding did not open"
photo() {  # photo NAME: the output as it is, where grim is installed
  if command -v grim >/dev/null; then
    sleep 0.5  # drawn
    if grim -o HEADLESS-1 "$artifacts/$1"; then echo "screenshot: $artifacts/$1"; fi
  fi
}
photo wayland-onboarding-ask.png
press "Allow…"
waitlog 'consent to share the screen given' "Allow… did not get the portal's consent"
[ "$(choosings)" = 1 ] || fail "the chooser ran $(choosings) times for one consent, not once"
photo wayland-onboarding-allowed.png
press "Later"
# The window ends at the end of its input: a sleep keeps it open, ended by its PID with the window.
exec {hold}< <(sleep 30 2>/dev/null)
hold_pid=$!
"$colours" <&"$hold" >"$work/colours.out" 2>&1 &
colours_pid=$!
exec {hold}<&-
for _ in $(seq 100); do grep -q ready "$work/colours.out" && break; sleep 0.1; done
grep -q ready "$work/colours.out" || fail "no colour window"
sleep 0.5  # drawn and shown
connect capture 3
logged 'first picture, 1920x1080' || fail "no picture came from the portal"
[ "$(choosings)" = 1 ] || fail "the chooser ran again at the first share, after the consent"
stream="$work/capture/stream0.h264"
[ -s "$stream" ] || fail "no video was received"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$stream")
[ "$size" = "1920,1080" ] || fail "the picture is $size, not the output's 1920x1080"
ffmpeg -v error -y -i "$stream" -update 1 "$work/last.png"
cp "$work/last.png" "$artifacts/wayland-capture.png"
echo "decoded picture: $artifacts/wayland-capture.png"
# The quarters' middles: red, green, blue, white; each channel within 40 of what was painted.
while read -r x y want; do
  got=$(ffmpeg -nostdin -v error -i "$work/last.png" -vf "crop=1:1:$x:$y" -f rawvideo -pix_fmt rgb24 - |
    od -An -tu1 | xargs)
  read -r r g b <<<"$got"
  read -r wr wg wb <<<"$want"
  for pair in "$r $wr" "$g $wg" "$b $wb"; do
    read -r have should <<<"$pair"
    ((have - should < 40 && should - have < 40)) ||
      fail "the picture at $x,$y is ($got), not ($want)"
  done
done <<'QUARTERS'
480 270 255 0 0
1440 270 0 255 0
480 810 0 0 255
1440 810 255 255 255
QUARTERS
kill "$colours_pid" "$hold_pid"
wait "$colours_pid" 2>/dev/null || true
colours_pid=""
hold_pid=""
stop_app

# 2. The second start restores the choice (no chooser), and the headset drives a window.
coproc PROBE { "$probe" 0 0 1920 1080 2>"$work/probe.err"; }
: >"$work/events"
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
{ IFS= read -r -t 10 ready <&"${PROBE[0]}" && [ "$ready" = ready ]; } || fail "no probe window"
sleep 0.5
start_app
read -r _ ex ey ew eh <<<"$(ask 'where entry')"
read -r _ qx qy qw qh <<<"$(ask 'where pad')"
# The headset points in 0...65535 across the shown output (HEADLESS-1 at 0,0).
point() { echo "$(($1 * 65535 / 1919)) $(($2 * 65535 / 1079))"; }
sentence='Hello, Wörld € ✓ Ωμέγα 日本語 😀'
padx=$((qx + qw / 2 - 40)) pady=$((qy + qh / 2 - 25))
connect input 4 "wait 500; point $(point $((ex + ew / 2)) $((ey + eh / 2))) 0; button 1; wait 300;
  text $sentence; wait 300; key 14; wait 200; key 15; wait 200; text x; wait 300;
  point $(point $padx $pady) 0; wait 100; move 40 25; wait 100; button 1; wait 100; wheel 120;
  wait 500"
logged 'first picture' || fail "no picture at the second start"
[ "$(choosings)" = 1 ] || fail "the chooser ran again at the second start: the token was not used"
entry=$(ask 'text entry')
[ "$entry" = "text ${sentence% *} " ] || fail "the entry holds: $entry (BackSpace after the sentence)"
view=$(ask 'text view')
[ "$view" = "text x" ] || fail "the text view holds: $view (Tab moves there from the entry)"
ask 'where pad' >/dev/null  # collects the events that came meanwhile
grep -q '^event press 1 ' "$work/events" || fail "no click on the pad: $(cat "$work/events")"
read -r _ _ _ cx cy <<<"$(grep '^event press 1 ' "$work/events" | tail -1)"
((cx - (padx + 40) < 3 && (padx + 40) - cx < 3 && cy - (pady + 25) < 3 && (pady + 25) - cy < 3)) ||
  fail "the click landed at $cx,$cy, not $((padx + 40)),$((pady + 25)) (after a move of 40,25)"
grep -q '^event scroll \(up\|smooth\)' "$work/events" || fail "no wheel step: $(cat "$work/events")"
stop_app

# 3. The remembered consent stops working: the portal asks again (the chooser runs) and is
# refused. The session restarts with the reason and the onboarding opens again; the headset's
# next connection does not ask (nobody may be at the computer); "Allow…" asks and shares again.
defaults=$(find "$XDG_CONFIG_HOME" -name defaults.ini)
[ -n "$defaults" ] || fail "no defaults file with the restore token"
# A token of the portal's form that it does not know (any more).
sed -i "s/^screencastToken=.*/screencastToken=$(cat /proc/sys/kernel/random/uuid)/" "$defaults"
: >"$XDG_RUNTIME_DIR/chooser-answer"
start_app
before=$(choosings)
connect refused 3
rm -f "$XDG_RUNTIME_DIR/chooser-answer"
[ "$(choosings)" = $((before + 1)) ] ||
  fail "the chooser ran $(($(choosings) - before)) times after the refusal, not once"
# The session's restart carries the reason to the headset (the simulator does not print it).
logged 'headset gone (capture stopped: screen capture: screen sharing was declined' ||
  fail "the session did not restart with the refusal as its reason"
waitlog "the desktop's consent is needed again" "the onboarding did not open again"
connect unasked 2
[ "$(choosings)" = $((before + 1)) ] || fail "a headset's connection asked the portal again"
logged "headset gone (capture stopped: screen capture: the desktop's consent is needed again" ||
  fail "the session without consent did not restart with that reason"
press "Allow…"
waitlog 'consent to share the screen given' "Allow… did not ask the portal again"
connect again 2
logged 'first picture' || fail "no picture after the consent was given again"
stop_app
echo "wayland: the onboarding asked the portal's consent, the colours reached the headset at" \
  "1920x1080, the second start skipped the chooser, the headset typed \"$sentence\"," \
  "BackSpace and Tab into a Wayland window, and a consent that stopped working was asked" \
  "again from the onboarding only"
