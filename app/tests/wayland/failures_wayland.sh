#!/usr/bin/env bash
# mirethal-raze on the headless Wayland desktop (scripts/with-wayland.sh) when capture fails
# under a paired headset simulator. Each case wants a line in the log that says what went, and
# bounded ends:
# - no portal (the application on a session bus of its own, with nothing on it): the log names
#   the missing ScreenCast portal and the headset's session ends;
# - the compositor ends under the application (a second headless sway of this test's own):
#   the log says so, and the application neither hangs nor dies by a signal (GTK, on the same
#   compositor, ends the process with status 1, after the program's own end has told the
#   headset);
# - the portal's backend ends while pictures flow: the stream is lost, and the headset's session
#   restarts with that reason;
# - the desktop portal ends and a stand-in takes its name to close the screen-cast session, as a
#   portal does when the user stops the sharing: the session restarts with that reason; a
#   connection while the portal is away restarts with the missing portal as the reason.
# The portal and its backend are started again (RAZE_WAYLAND_RESTART) and a last connection
# gets a picture, so the desktop is whole for the tests after this one.
# KEEP=1 keeps the work folder.
#   failures_wayland.sh APP HEADSET
set -euo pipefail
app=$1
headset=$2
if [ -z "${RAZE_TEST_WAYLAND:-}" ]; then
  echo "this test needs the Wayland test desktop: run it under scripts/with-wayland.sh"
  exit 1
fi
work=$(mktemp -d)
run=
app_pid=
headset_pid=
bus_pid=
sway_pid=
cleanup() {
  for pid in $headset_pid $app_pid $sway_pid $bus_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # Whatever failed, the tests after this one find the portal and its backend, and the chooser's
  # record as it was (they count its runs from the desktop's start).
  onbus org.freedesktop.impl.portal.desktop.wlr || "$RAZE_WAYLAND_RESTART" portal-wlr || true
  onbus org.freedesktop.portal.Desktop || "$RAZE_WAYLAND_RESTART" portal || true
  if [ -f "$work/chooser.log" ]; then
    cp "$work/chooser.log" "$RAZE_WAYLAND_CHOOSER_LOG"
  else
    rm -f "$RAZE_WAYLAND_CHOOSER_LOG"
  fi
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
[ ! -f "$RAZE_WAYLAND_CHOOSER_LOG" ] || cp "$RAZE_WAYLAND_CHOOSER_LOG" "$work/chooser.log"
trap cleanup EXIT
export GDK_BACKEND=wayland
applog() {
  find "$work/$run/state" -name '*.log' -exec cat {} + 2>/dev/null || true
  cat "$work/$run/app.log" 2>/dev/null || true
}
fail() {
  applog
  tail -n 15 "$RAZE_WAYLAND_LOGS"/portal*.log
  echo "$run: $1"
  exit 1
}
logged() { applog | grep -e "$1" >/dev/null; }
count() { applog | grep -c -e "$1" || true; }
await() {  # await PATTERN [N]: up to 10 s for the Nth line that matches
  local i
  for i in $(seq 100); do
    (($(count "$1") >= ${2:-1})) && return 0
    ((i < 100)) && sleep 0.1
  done
  return 1
}
onbus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}
gone_from_bus() {  # up to 5 s
  for _ in $(seq 50); do onbus "$1" || return 0; sleep 0.1; done
  return 1
}

key=$("$headset" --dir "$work/headset" key)
port=$((20000 + RANDOM % 20000))
start_app() {  # start_app NAME [VAR=VALUE...]: with XDG folders of its own
  run=$1
  shift
  local dirs=$work/$run
  mkdir -p "$dirs/data/MirethalLink"
  echo 1 >"$dirs/data/MirethalLink/first-run.txt"
  printf '%s\tTest headset\t2026-12-16\n' "$key" >"$dirs/data/MirethalLink/paired.txt"
  chmod 600 "$dirs/data/MirethalLink/paired.txt"
  env XDG_DATA_HOME="$dirs/data" XDG_CONFIG_HOME="$dirs/config" XDG_STATE_HOME="$dirs/state" \
    "$@" "$app" --backend wayland --port "$port" >"$dirs/app.log" 2>&1 &
  app_pid=$!
  await '^status: ' || fail "the application did not start"
  host_key=$("$headset" --dir "$work/headset" identify "127.0.0.1:$port" |
    sed -n 's/.* key \([0-9a-f]*\)$/\1/p')
  [ -n "$host_key" ] || fail "the application did not answer"
}
stop_app() {  # up to 5 s
  kill "$app_pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the application did not end within 5 s of TERM"
  wait "$app_pid" || true
  app_pid=
}
# A still screen may send no picture to a new stream: the headset moves the pointer, which the
# compositor draws into the picture.
moves="wait 300; point 10000 10000 0; wait 300; point 50000 40000 0; wait 300;
  point 20000 50000 0; wait 300; point 40000 20000 0; wait 300; point 30000 30000 0"
connect() {  # connect NAME SECONDS [INPUT]: in the background
  timeout 30 "$headset" --dir "$work/headset" connect "127.0.0.1:$port" --host-key "$host_key" \
    --hello "kbps=30000;fps=60;codec=h264" --seconds "$2" --input "${3:-$moves}" \
    --json "$work/$run/$1.json" >"$work/$run/$1.txt" 2>&1 &
  headset_pid=$!
}
disconnect() {  # the simulator says nothing more: the application's side is what is looked at
  kill "$headset_pid" 2>/dev/null || true
  wait "$headset_pid" 2>/dev/null || true
  headset_pid=
}
headset_done() {  # up to 10 s for the simulator to end by itself
  for _ in $(seq 100); do kill -0 "$headset_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$headset_pid" || { cat "$work/$run/$1.txt"; fail "the session $1 failed"; }
  headset_pid=
}

# 1. No portal: a bus of the test's own that starts no service.
cat >"$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 50); do [ -S "$work/bus" ] && break; sleep 0.1; done
[ -S "$work/bus" ] || { cat "$work/bus.log"; echo "no private bus"; exit 1; }
start_app no-portal DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
connect no-portal 5
headset_done no-portal
logged 'no screen-cast portal on the session bus' || fail "the missing portal was not named"
# Never shared: the session ends (a bye) rather than restarting.
logged '^headset gone (stopped on the PC)' || fail "the headset's session did not end"
grep -q '"ended_by_host":true' "$work/$run/no-portal.json" || fail "the headset heard no end"
stop_app
kill "$bus_pid"
wait "$bus_pid" 2>/dev/null || true
bus_pid=

# 2. The compositor ends: a second headless sway, as the test desktop starts its own. Only the
# application's own connection (outputs, input, GTK) goes there; it still captures through the
# desktop's portal.
printf 'xwayland disable\noutput HEADLESS-1 resolution 1920x1080 position 0 0\n' >"$work/sway.conf"
sockets() { compgen -G "$XDG_RUNTIME_DIR/wayland-*" | grep -v '\.lock$' || true; }
before=$(sockets)
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway --config "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
display=
for _ in $(seq 100); do
  display=$(sockets | grep -vxF "$before" || true)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { cat "$work/sway.log"; echo "the second sway did not start"; exit 1; }
start_app compositor WAYLAND_DISPLAY="${display##*/}"
connect compositor 5
await 'first picture' || fail "no picture before the compositor ended"
kill "$sway_pid"
wait "$sway_pid" 2>/dev/null || true
sway_pid=
# The application's own line, or its last words before GTK, drawing on the same compositor,
# ends the process as soon as its display goes (which may come first).
await '^wayland: the compositor closed the connection\|^display gone: the Wayland compositor went away' ||
  fail "the compositor's end was not logged"
# Ended by GTK or still running, but neither killed by a signal nor deaf; ended only after the
# program's own end (the headset told).
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
  "$headset" --dir "$work/headset" identify "127.0.0.1:$port" >/dev/null ||
    fail "the application stopped answering after the compositor ended"
  stop_app
  echo "compositor: gone; the application went on"
else
  status=0
  wait "$app_pid" || status=$?
  app_pid=
  ((status < 128)) || fail "the application died by signal $((status - 128))"
  logged '^display gone: ended' || fail "GTK ended the program before its own end"
  headset_done compositor
  grep -q '"ended_by_host":true' "$work/$run/compositor.json" || fail "the headset heard no end"
  echo "compositor: gone; the application ended with $status after its own end, the headset told"
fi
disconnect

# 3. The portal's backend ends while pictures flow.
pid_of() { cat "$RAZE_WAYLAND_LOGS/$1.pid"; }
start_app services
connect lost 8
await 'first picture' || fail "no picture before the backend ended"
kill "$(pid_of portal-wlr)"
await '^headset gone (capture stopped: the screen stream' ||
  fail "the stream's loss did not restart the headset's session"
disconnect
"$RAZE_WAYLAND_RESTART" portal-wlr

# 4. The portal closes the session. xdg-desktop-portal forwards only its backend's Closed, which
# the wlroots backend never sends: a stand-in takes the ended portal's name and sends it.
connect closed 8
await 'first picture' 2 || fail "no picture after the backend came back"
session=$(gdbus introspect --session --dest org.freedesktop.portal.Desktop \
  --object-path /org/freedesktop/portal/desktop/session --recurse |
  sed -n 's|^ *node \(/org/freedesktop/portal/desktop/session/[^/ ]*/[^/ ]*\) {$|\1|p')
[ "$(wc -w <<<"$session")" = 1 ] || fail "not one screen-cast session on the portal: $session"
kill "$(pid_of portal)"
gone_from_bus org.freedesktop.portal.Desktop || fail "the portal did not end"
/usr/bin/python3 - "$session" <<'STANDIN' || fail "the stand-in could not close the session"
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
(owned,) = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", GLib.Variant("(su)", ("org.freedesktop.portal.Desktop", 4)),
                         GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()
if owned != 1:
    sys.exit("the portal's name is taken")
bus.emit_signal(None, sys.argv[1], "org.freedesktop.portal.Session", "Closed",
                GLib.Variant("(a{sv})", ({},)))
bus.flush_sync(None)
STANDIN
await '^headset gone (capture stopped: the desktop portal closed the screen-cast session)' ||
  fail "the portal's closing did not restart the headset's session"
disconnect

# 5. A connection while the portal is away: the session restarts with the missing portal.
gone_from_bus org.freedesktop.portal.Desktop || fail "the stand-in kept the portal's name"
connect away 8
await '^headset gone (capture stopped: no screen-cast portal on the session bus' ||
  fail "the missing portal did not restart the headset's session"
disconnect

# 6. Back as it was: a picture again.
"$RAZE_WAYLAND_RESTART" portal
connect back 2
headset_done back
await 'first picture' 3 || fail "no picture after the portal came back"
stop_app
echo "wayland failures: a missing portal is named and ends the session, the compositor's end" \
  "is logged without a hang, a lost stream, a closed portal session and a portal gone away" \
  "restart the headset's session with their reasons, and the desktop is whole again"
