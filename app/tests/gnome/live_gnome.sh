#!/usr/bin/env bash
# mirethal-raze on a headless GNOME desktop (scripts/with-gnome.sh), seen and driven by a paired
# headset simulator, through mutter's own remote-desktop interface:
# - consent: the welcome window opens at the first start; its screen and input steps ("Allow…"
#   twice, through the accessibility bus) are the consent, kept for later starts; mutter itself
#   shows no dialog;
# - capture: a full-screen window in four known colours reaches the headset at the monitor's
#   size;
# - unattended: the second start shares and takes input with nobody at the computer; a native
#   GTK window (the input tests' probe) receives a click, the Unicode sentence (its characters
#   outside the layout through the session's clipboard and Ctrl+V), BackSpace and Tab after it,
#   a relative move, a click and a wheel step on its pad; the clipboard holds the user's own
#   text again while the headset is still connected;
# - the shell ends the remote sessions as its screen lock does (through the test extension's
#   Eval): the log says so, the headset's session restarts with the reason, and its next
#   connection once the lock is over gets the picture again, unattended;
# - gnome-shell dies under the application: the application ends by itself (GTK's compositor is
#   gone) within 10 s, by no signal; gnome-shell comes back (RAZE_GNOME_RESTART), and a start
#   after that shares again without asking.
# The decoded picture goes to $RAZE_ARTIFACTS (default /tmp/raze-shots) as gnome-capture.png.
# KEEP=1 keeps the work folder.
#   live_gnome.sh APP HEADSET PROBE COLOUR_WINDOW
set -euo pipefail
app=$1
headset=$2
probe=$3
colours=$4
source "$(dirname "$0")/../live_common.sh"
need_desktop gnome
work=$(mktemp -d)
cleanup() {
  stop_pids $colours_pid $hold_pid $app_pid $PROBE_PID
  # The tests after this one find the desktop whole.
  onbus org.gnome.Mutter.ScreenCast || "$RAZE_GNOME_RESTART" gnome-shell || true
  drop_work
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export GDK_BACKEND=wayland RAZE_TEST_FULLSCREEN=1
desktop_log() { tail -n 15 "$RAZE_GNOME_LOGS"/gnome-shell.log; }
app_args=()
# Chosen from the session (GNOME, mutter's interface answering), not asked for.
backend_line="^backend: gnome (XDG_CURRENT_DESKTOP=GNOME, mutter's remote-desktop interface)"
backend_name="GNOME's backend"
screen=monitor

pair_headset "$XDG_DATA_HOME/MirethalLink"
chmod 600 "$XDG_DATA_HOME/MirethalLink/paired.txt"
port=$((20000 + RANDOM % 20000))
artifacts_dir gnome

# 1. The consent is the welcome window's, then capture.
start_app
logged 'permissions missing: screen false' || fail "no consent yet, but the welcome window did not open"
press "Allow…"
waitlog 'gnome: consent to share the screen given' "the screen step's Allow… gave no consent"
press "Allow…"
waitlog 'gnome: consent to input from the headset given' "the input step's Allow… gave no consent"
press "Later"
hold_window "$colours"
connect capture 3
logged 'gnome: first picture, 1920x1080' || fail "no picture came from mutter"
check_colours capture "$artifacts/gnome-capture.png"
close_window
stop_app

# 2. The second start: nobody at the computer, the headset drives a window.
start_probe
start_app
logged 'permissions missing' && fail "the welcome window opened again after the consent"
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
logged 'gnome: first picture' || fail "no picture at the second start"
check_probe_input
end_probe
stop_app

# 3. The shell ends the remote sessions as its screen lock does (remote access inhibited) while
# the headset watches: the log says mutter closed the session, the headset's session restarts
# with that reason, and once remote access is allowed again the headset's next connection gets
# the picture with nobody at the computer.
shell_eval() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "global.backend.get_remote_access_controller().$1()" |
    grep -q '^(true' || fail "the shell's Eval did not run $1"
}
start_app
hold_window "$colours"
connect locked 5 &
locked_pid=$!
waitlog 'gnome: first picture' "no picture before the lock"
shell_eval inhibit_remote_access
waitlog 'gnome: the remote-desktop session ended: mutter closed the remote-desktop session' \
  "the log does not say mutter closed the session"
waitlog 'headset gone (capture stopped: ' "the headset's session did not restart with the reason"
shell_eval uninhibit_remote_access
wait "$locked_pid" || true
rm -rf "$work/relocked"
connect relocked 3
[ "$(grep -c 'gnome: remote-desktop session started' "$work/app.log" <(find "$work/state" -name '*.log' -exec cat {} +) | awk -F: '{ n += $NF } END { print n }')" -ge 2 ] ||
  fail "no new remote-desktop session after the lock"
check_colours relocked
close_window
stop_app

# 4. gnome-shell dies under the application: the application ends by itself within 10 s (GTK
# loses its compositor and ends the process, before anything else can be said), by no signal;
# with gnome-shell back, a new start shares again without asking.
start_app
hold_window "$colours"
connect before 2
# Killed, as a crash would end it (asked to end, it can stay busy at its exit for long).
kill -KILL "$(cat "$RAZE_GNOME_LOGS/gnome-shell.pid")"
app_ends_with gnome-shell
colours_pid="" hold_pid=""  # ended with the compositor
"$RAZE_GNOME_RESTART" gnome-shell || fail "gnome-shell did not come back"
start_app
hold_window "$colours"
connect after 3
logged 'gnome: first picture, 1920x1080' || fail "no picture after gnome-shell came back"
check_colours after
close_window
stop_app
echo "gnome: the welcome window's two steps were the consent, the colours reached the headset" \
  "at 1920x1080, the second start typed \"$sentence\", BackSpace and Tab into a GTK window and" \
  "clicked where the maths says, and after gnome-shell ended and came back the next start" \
  "shared again without asking"
