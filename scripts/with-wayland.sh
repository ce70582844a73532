#!/usr/bin/env bash
# Runs a command in a headless Wayland desktop of its own, for the tests that need one:
#   scripts/with-wayland.sh ctest --test-dir build-wl -L wayland --output-on-failure
# - sway on the headless backend with software rendering and no input devices, two outputs:
#   HEADLESS-1 1920x1080 at 0,0 and HEADLESS-2 1280x720 at 1920,0; no XWayland;
# - a private session bus (dbus-run-session) with PipeWire, WirePlumber, the desktop portal and
#   its wlroots backend, and the accessibility bus; the bus never starts the portal or its
#   backend on a call, so one that a test ended stays away until it is restarted (below);
# - the portal's output chooser is a script, not a dialog: it appends a line to
#   $RAZE_WAYLAND_CHOOSER_LOG each time it runs and answers with the output named in
#   $XDG_RUNTIME_DIR/chooser-answer (HEADLESS-1 when absent; an empty file refuses consent);
# - RAZE_TEST_WAYLAND=1, which the Wayland tests require, and RAZE_WAYLAND_LOGS, the folder of
#   the services' logs; each service's PID is in NAME.pid there (sway, pipewire, wireplumber,
#   portal-wlr, portal, atspi), for tests that end one on purpose;
# - RAZE_WAYLAND_RESTART, a command that puts a service back as the session started it:
#   "$RAZE_WAYLAND_RESTART portal-wlr|portal" ends the one running (if any), starts it again with
#   the same command line and waits until it is on the bus, so later tests find the desktop whole.
# The compositor refuses to run as root, so as root everything (the command too) runs as
# nobody (uid 65534), with HOME and XDG_RUNTIME_DIR in a private folder: what the command reads
# must be readable by that user, what it writes writable. RAZE_WAYLAND_SHIM names the test-only
# preload library for the portal backend (a GPU-less compositor offers no DMA-BUF format, which
# the backend insists on); it is looked for in build-wl when unset.
# Exits with the command's status; every process started here, whatever it mounted and the folder
# go away in every case (scripts/desktop-session.sh, which the GNOME and KDE desktops share).
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
# shellcheck source=scripts/desktop-session.sh
. "$(dirname "$0")/desktop-session.sh"
session_need wayland wayland sway swaymsg pipewire wireplumber dbus-run-session setpriv \
  /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr
root=$(cd "$(dirname "$0")/.." && pwd)
shim=${RAZE_WAYLAND_SHIM:-$root/build-wl/app/tests/wayland/libraze_screencopy_shim.so}
if [ ! -r "$shim" ]; then
  echo "with-wayland: no portal preload at $shim (build raze_screencopy_shim, or set" \
    "RAZE_WAYLAND_SHIM)" >&2
  exit 2
fi

session_begin wayland

# The services a test may end and have started again, each by one command line (the waits and
# the rest come from desktop-services.sh, in services.sh).
cat >"$work/wayland-services.sh" <<'SERVICES'
start_service() {  # start_service NAME: its PID goes to $work/NAME.pid
  case $1 in
    portal-wlr)
      LD_PRELOAD=$RAZE_WAYLAND_SHIM /usr/libexec/xdg-desktop-portal-wlr -c "$work/portal-wlr.conf" \
        </dev/null >>"$work/portal-wlr.log" 2>&1 &
      echo $! >"$work/portal-wlr.pid"
      waitfor "the portal's wlroots backend" $! onbus org.freedesktop.impl.portal.desktop.wlr
      ;;
    portal) start_portal ;;  # with the wlroots backend alone
    *) fail "no service $1" ;;
  esac
}
SERVICES

cat >"$work/restart.sh" <<'RESTART'
#!/usr/bin/env bash
# restart.sh portal-wlr|portal: ends the service if it still runs, starts it again as the
# session did, and waits until it is on the bus.
set -euo pipefail
work=$(dirname "$0")
# shellcheck source=/dev/null
. "$work/services.sh"
# shellcheck source=/dev/null
. "$work/wayland-services.sh"
name=${1:-}
case $name in
  portal-wlr) bus_name=org.freedesktop.impl.portal.desktop.wlr ;;
  portal) bus_name=org.freedesktop.portal.Desktop ;;
  *) echo "usage: $0 portal-wlr|portal" >&2; exit 2 ;;
esac
end_service "$name" "$(cat "$work/$name.pid")" "$bus_name" 50
start_service "$name"
RESTART
chmod 755 "$work/restart.sh"

# Inside the private bus: the services one after the other, each waited for, then the command.
# Each service is ended by its PID when the command ends (the EXIT trap of the inner script);
# a restarted one by the PID in its file.
cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
work=$1
shift
# shellcheck source=/dev/null
. "$work/services.sh"
# shellcheck source=/dev/null
. "$work/wayland-services.sh"
trap stop_services EXIT

WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway --config "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
started sway "$sway_pid"
waitfor sway "$sway_pid" test -S "$XDG_RUNTIME_DIR/wayland-1"
ipc() { compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null; }
waitfor "sway's IPC" "$sway_pid" ipc
export WAYLAND_DISPLAY=wayland-1 XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock")
export SWAYSOCK
swaymsg create_output >/dev/null
swaymsg output HEADLESS-1 resolution 1920x1080 position 0 0 >/dev/null
swaymsg output HEADLESS-2 resolution 1280x720 position 1920 0 >/dev/null
# Services started by the bus find the session in its environment.
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
  SWAYSOCK XDG_RUNTIME_DIR

start_pipewire
service_names+=(portal-wlr)
start_service portal-wlr
service_names+=(portal)
start_service portal
if [ -x /usr/libexec/at-spi-bus-launcher ]; then start_atspi; fi

status=0
"$@" || status=$?
exit "$status"
SESSION

# The bus never starts the portal or its backend itself: only session.sh and restart.sh do,
# with the command lines above. A call after a test ended one of them then fails at once instead
# of starting a copy without the preload and the chooser. The document portal stays out
# altogether: nothing here uses it, and where /dev/fuse opens it mounts a file system in the
# session's runtime folder that would outlive the session.
session_bus_conf org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.wlr \
  org.freedesktop.portal.Documents
mkdir "$work/portals"
cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$work/portals/"
cat >"$work/sway.conf" <<'SWAY'
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0
default_border none
SWAY
cat >"$work/chooser.sh" <<'CHOOSER'
#!/bin/sh
# Reads the portal's list of outputs, logs the run, answers as the test asked.
cat >/dev/null
echo run >>"$RAZE_WAYLAND_CHOOSER_LOG"
if [ -f "$XDG_RUNTIME_DIR/chooser-answer" ]; then
  cat "$XDG_RUNTIME_DIR/chooser-answer"
else
  echo HEADLESS-1
fi
CHOOSER
chmod 755 "$work/chooser.sh"
cat >"$work/portal-wlr.conf" <<CONF
[screencast]
chooser_type=dmenu
chooser_cmd=$work/chooser.sh
CONF
export RAZE_WAYLAND_CHOOSER_LOG="$work/runtime/chooser.log" RAZE_WAYLAND_SHIM="$shim"
export RAZE_TEST_WAYLAND=1 RAZE_WAYLAND_LOGS="$work"  # the services' logs, for failures
export RAZE_WAYLAND_RESTART="$work/restart.sh"
status=0
session_run "$work/session.sh" "$work" "$@" || status=$?
exit "$status"
