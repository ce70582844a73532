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
source "$(dirname "$0")/../live_common.sh"
need_desktop wayland
work=$(mktemp -d)
cleanup() {
  stop_pids $colours_pid $hold_pid $app_pid $PROBE_PID
  drop_work
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export GDK_BACKEND=wayland
desktop_log() { tail -n 15 "$RAZE_WAYLAND_LOGS"/portal*.log; }
# On the Wayland backend.
app_args=(--backend wayland)
backend_line='^backend: wlroots (--backend wayland)'
backend_name="the wlroots backend"
screen=output
choosings() { wc -l <"$RAZE_WAYLAND_CHOOSER_LOG" 2>/dev/null || echo 0; }

pair_headset "$XDG_DATA_HOME/MirethalLink"
chmod 600 "$XDG_DATA_HOME/MirethalLink/paired.txt"
port=$((20000 + RANDOM % 20000))

artifacts_dir wayland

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
hold_window "$colours"
connect capture 3
logged 'first picture, 1920x1080' || fail "no picture came from the portal"
[ "$(choosings)" = 1 ] || fail "the chooser ran again at the first share, after the consent"
check_colours capture "$artifacts/wayland-capture.png"
close_window
stop_app

# 2. The second start restores the choice (no chooser), and the headset drives a window.
start_probe
start_app
probe_places  # HEADLESS-1 is the screen
connect input 4 "$(probe_input 500)"
logged 'first picture' || fail "no picture at the second start"
[ "$(choosings)" = 1 ] || fail "the chooser ran again at the second start: the token was not used"
entry=$(ask 'text entry')
[ "$entry" = "text ${sentence% *} " ] || fail "the entry holds: $entry (BackSpace after the sentence)"
check_probe_input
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
