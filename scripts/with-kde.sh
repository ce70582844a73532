#!/usr/bin/env bash
# Runs a command in a headless KDE Plasma desktop of its own, for the tests that need one:
#   scripts/with-kde.sh ctest --test-dir build-kde -L kde --output-on-failure
# - KWin on its virtual backend, one output of 1920x1080, no XWayland, no screen lock, with a
#   private system bus and a private session bus; KWin grants its protocols for trusted clients
#   to any client here (KWIN_WAYLAND_NO_PERMISSION_CHECKS), which a real session grants by the
#   program's .desktop entry;
# - PipeWire, WirePlumber and the accessibility bus; the desktop portal with its KDE backend
#   alone (XDG_DESKTOP_PORTAL_DIR); the bus never starts the portal, its backend or the document
#   portal on a call;
# - RAZE_TEST_KDE=1, which the KDE tests require, RAZE_KDE_LOGS, the folder of the services'
#   logs, each service's PID in NAME.pid there (kwin, pipewire, wireplumber, atspi, portal-kde,
#   portal), and RAZE_KDE_RESTART, a command that starts KWin again as the session did once a
#   test ended it ("$RAZE_KDE_RESTART kwin").
# KWin misbehaves as root, so as root everything (the command too) runs as nobody (uid 65534)
# with HOME and XDG_RUNTIME_DIR in a private folder. The installed kwin_wayland carries a file
# capability that a container may refuse ("Operation not permitted"): a copy without it runs.
# Nothing here needs a GPU. Exits with the command's status; every process started here,
# whatever it mounted and the folder go away in every case.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
portal_kde=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
# shellcheck source=scripts/desktop-session.sh
. "$(dirname "$0")/desktop-session.sh"
session_need kde kde kwin_wayland pipewire wireplumber dbus-run-session dbus-daemon setpriv \
  /usr/libexec/xdg-desktop-portal "$portal_kde"
session_begin kde

cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
session_system_bus_conf
mkdir "$work/portals"
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$work/portals/"
mkdir -p "$work/home/.config"
printf '[KDE]\nAnimationDurationFactor=0\n' >"$work/home/.config/kdeglobals"

cat >"$work/kwin.sh" <<'KWIN'
# start_kwin: KWin on the virtual backend, waited for on the bus and the socket.
start_kwin() {
  KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=offscreen KDE_FULL_SESSION=true \
    KDE_SESSION_VERSION=5 "$work/kwin_wayland" --virtual --width 1920 --height 1080 \
    --socket wayland-kde --no-lockscreen --no-global-shortcuts --no-kactivities \
    </dev/null >>"$work/kwin.log" 2>&1 &
  echo $! >"$work/kwin.pid"
  local pid=$!
  waitfor KWin "$pid" test -S "$XDG_RUNTIME_DIR/wayland-kde"
  waitfor "KWin's interface" "$pid" onbus org.kde.KWin
}
KWIN

cat >"$work/restart.sh" <<'RESTART'
#!/usr/bin/env bash
# restart.sh kwin: ends it if it still runs, starts it again as the session did.
set -euo pipefail
work=$(dirname "$0")
# shellcheck source=/dev/null
. "$work/services.sh"
# shellcheck source=/dev/null
. "$work/kwin.sh"
[ "${1:-}" = kwin ] || { echo "usage: $0 kwin" >&2; exit 2; }
end_service KWin "$(cat "$work/kwin.pid")" org.kde.KWin 100 50
start_kwin
RESTART
chmod 755 "$work/restart.sh"

cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
work=$1
shift
# shellcheck source=/dev/null
. "$work/services.sh"
# shellcheck source=/dev/null
. "$work/kwin.sh"
trap stop_services EXIT

start_system_bus
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE

start_pipewire
start_atspi

service_names+=(kwin)
start_kwin
# Clients: native Wayland windows that tell the accessibility bus about themselves.
export WAYLAND_DISPLAY=wayland-kde GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
  XDG_RUNTIME_DIR GDK_BACKEND QT_QPA_PLATFORM DBUS_SYSTEM_BUS_ADDRESS

export XDG_DESKTOP_PORTAL_DIR="$work/portals"
"$PORTAL_KDE" </dev/null >"$work/portal-kde.log" 2>&1 &
started portal-kde $!
waitfor "the portal's KDE backend" $! onbus org.freedesktop.impl.portal.desktop.kde
service_names+=(portal)
start_portal

status=0
"$@" || status=$?
exit "$status"
SESSION

session_bus_conf org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.kde \
  org.freedesktop.portal.Documents
export PORTAL_KDE="$portal_kde"
export RAZE_TEST_KDE=1 RAZE_KDE_LOGS="$work" RAZE_KDE_RESTART="$work/restart.sh"
status=0
session_run "$work/session.sh" "$work" "$@" || status=$?
exit "$status"
