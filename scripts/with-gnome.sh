#!/usr/bin/env bash
# Runs a command in a headless GNOME desktop of its own, for the tests that need one:
#   scripts/with-gnome.sh ctest --test-dir build-gnome -L gnome --output-on-failure
# - gnome-shell on mutter's headless backend, one virtual monitor of 1920x1080, no XWayland,
#   with a private system bus (gnome-shell asks logind) and a private session bus;
# - PipeWire, WirePlumber and the accessibility bus; the desktop portal with its GNOME backend
#   alone (XDG_DESKTOP_PORTAL_DIR); the bus never starts the portal, its backend or the document
#   portal on a call;
# - the screen never locks or blanks, animations are off, and the shell leaves its overview
#   before the command starts, so that a new window has the focus;
# - RAZE_TEST_GNOME=1, which the GNOME tests require, RAZE_GNOME_LOGS, the folder of the
#   services' logs, each service's PID in NAME.pid there (gnome-shell, pipewire, wireplumber,
#   atspi, portal-gnome, portal), and RAZE_GNOME_RESTART, a command that starts gnome-shell
#   again as the session did once a test ended it ("$RAZE_GNOME_RESTART gnome-shell");
# - a test extension that opens the shell's Eval (org.gnome.Shell.Eval), so that a test can do
#   what the shell does itself, such as ending remote sessions as the screen lock does.
# The compositor misbehaves as root, so as root everything (the command too) runs as nobody
# (uid 65534) with HOME and XDG_RUNTIME_DIR in a private folder. Nothing here needs a GPU.
# Exits with the command's status; every process started here, whatever it mounted and the
# folder go away in every case.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
# shellcheck source=scripts/desktop-session.sh
. "$(dirname "$0")/desktop-session.sh"
session_need gnome gnome gnome-shell pipewire wireplumber dbus-run-session dbus-daemon gdbus \
  gsettings setpriv /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome
session_begin gnome

session_system_bus_conf
# Only the GNOME backend: the portal otherwise starts any backend installed.
mkdir "$work/portals"
for portal in gnome gtk; do
  [ ! -f "/usr/share/xdg-desktop-portal/portals/$portal.portal" ] ||
    cp "/usr/share/xdg-desktop-portal/portals/$portal.portal" "$work/portals/"
done

cat >"$work/shell.sh" <<'SHELL'
# start_shell: gnome-shell on the headless backend, waited for on the bus and the socket.
start_shell() {
  gnome-shell --headless --wayland --no-x11 --wayland-display=wayland-gnome \
    --virtual-monitor 1920x1080 </dev/null >>"$work/gnome-shell.log" 2>&1 &
  echo $! >"$work/gnome-shell.pid"
  local pid=$!
  waitfor gnome-shell "$pid" test -S "$XDG_RUNTIME_DIR/wayland-gnome"
  waitfor "mutter's screen cast" "$pid" onbus org.gnome.Mutter.ScreenCast
  waitfor "gnome-shell's interface" "$pid" onbus org.gnome.Shell
  # The shell starts in its overview, where a new window does not get the focus: Escape, sent
  # through a remote-desktop session of its own.
  python3 "$work/escape.py" || fail "could not leave the shell's overview"
}
SHELL

cat >"$work/escape.py" <<'ESCAPE'
# Escape through a remote-desktop session of mutter's (its calls must come from one connection).
import time
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(path, interface, method, args=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args, None,
                         Gio.DBusCallFlags.NONE, 5000, None)
session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
               "CreateSession").unpack()[0]
rd = "org.gnome.Mutter.RemoteDesktop.Session"
call(session, rd, "Start")
time.sleep(0.3)
for down in (True, False):
    call(session, rd, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (1, down)))
time.sleep(0.3)
call(session, rd, "Stop")
ESCAPE

cat >"$work/restart.sh" <<'RESTART'
#!/usr/bin/env bash
# restart.sh gnome-shell: ends it if it still runs, starts it again as the session did.
set -euo pipefail
work=$(dirname "$0")
# shellcheck source=/dev/null
. "$work/services.sh"
# shellcheck source=/dev/null
. "$work/shell.sh"
[ "${1:-}" = gnome-shell ] || { echo "usage: $0 gnome-shell" >&2; exit 2; }
# gnome-shell may stay busy at its exit after screen casts: killed 5 s later.
end_service gnome-shell "$(cat "$work/gnome-shell.pid")" org.gnome.Mutter.ScreenCast 100 50
start_shell
RESTART
chmod 755 "$work/restart.sh"

cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
work=$1
shift
# shellcheck source=/dev/null
. "$work/services.sh"
# shellcheck source=/dev/null
. "$work/shell.sh"
trap stop_services EXIT

start_system_bus
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome

# The tests' extension: the shell's Eval, for a test to do what the shell does itself (lock the
# screen's way of ending remote sessions).
ext="$XDG_DATA_HOME/gnome-shell/extensions/raze-test@mirethal"
mkdir -p "$ext"
cat >"$ext/metadata.json" <<'META'
{"uuid": "raze-test@mirethal", "name": "Raze test", "description": "Eval for the tests",
 "shell-version": ["43", "44", "45", "46", "47"]}
META
cat >"$ext/extension.js" <<'JS'
/* exported init */
function init() {
  return {enable() { global.context.unsafe_mode = true; }, disable() {}};
}
JS
gsettings set org.gnome.shell enabled-extensions "['raze-test@mirethal']"
gsettings set org.gnome.shell disable-user-extensions false
# Settings before the shell reads them: no lock, no blanking, no animations.
gsettings set org.gnome.desktop.session idle-delay 0
gsettings set org.gnome.desktop.screensaver lock-enabled false
gsettings set org.gnome.desktop.interface enable-animations false
gsettings set org.gnome.desktop.notifications show-banners false

start_pipewire
start_atspi

service_names+=(gnome-shell)
start_shell
export WAYLAND_DISPLAY=wayland-gnome GDK_BACKEND=wayland
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
  XDG_RUNTIME_DIR GDK_BACKEND DBUS_SYSTEM_BUS_ADDRESS

export XDG_DESKTOP_PORTAL_DIR="$work/portals"
/usr/libexec/xdg-desktop-portal-gnome </dev/null >"$work/portal-gnome.log" 2>&1 &
started portal-gnome $!
waitfor "the portal's GNOME backend" $! onbus org.freedesktop.impl.portal.desktop.gnome
service_names+=(portal)
start_portal

status=0
"$@" || status=$?
exit "$status"
SESSION

session_bus_conf org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.gnome \
  org.freedesktop.impl.portal.desktop.gtk org.freedesktop.portal.Documents
export RAZE_TEST_GNOME=1 RAZE_GNOME_LOGS="$work" RAZE_GNOME_RESTART="$work/restart.sh"
status=0
session_run "$work/session.sh" "$work" "$@" || status=$?
exit "$status"
