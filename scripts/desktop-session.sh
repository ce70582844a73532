# shellcheck shell=bash
# What the headless test desktops share (scripts/with-wayland.sh, with-gnome.sh, with-kde.sh;
# sourced, not run): the work folder that goes away with everything started and mounted in it,
# the user the desktop runs as, the private session bus that starts nothing the session must
# start itself, and the run of the session's script in a process group of its own. The
# in-session helpers (fail, running, waitfor, onbus, started, stop_services) are in
# desktop-services.sh, which session_begin copies into the work folder as services.sh.
#   session_need NAME DEPS TOOL...  exits unless each tool is there (DEPS: what installs them)
#   session_begin NAME          $work, the EXIT trap, $as_user (nobody when root)
#   session_system_bus_conf     $work/system-bus.conf: a private system bus open to anyone
#   session_bus_conf NAME...    $work/bus.conf: a session bus that never starts those services
#   session_run SCRIPT ARGS...  runs bash SCRIPT ARGS as that user on the bus; returns its status

# shellcheck disable=SC2317  # run by the EXIT trap
session_mounts_under() {
  awk -v dir="$1/" 'index($2, dir) == 1 { print $2 }' /proc/self/mounts | sort -r
}
# Unmounts whatever a session service mounted under DIR (a FUSE file system in its runtime
# folder), lazily, deepest first, waiting up to 5 s for the mounts to go.
# shellcheck disable=SC2317  # run by the EXIT trap
session_unmount_under() {
  local point points=()
  for _ in $(seq 50); do
    mapfile -t points < <(session_mounts_under "$1")
    ((${#points[@]})) || return 0
    for point in "${points[@]}"; do
      fusermount3 -u -z "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
    done
    sleep 0.1
  done
  echo "$session_name: still mounted under $1: ${points[*]}" >&2
}
# shellcheck disable=SC2317  # run by the EXIT trap
session_cleanup() {
  if [ -n "$session_pid" ]; then
    # The whole group: the session's services and the bus daemons with them.
    kill -TERM -- "-$session_pid" 2>/dev/null || true
    wait "$session_pid" 2>/dev/null || true
    # Whatever ignored the polite end (a compositor mid-start) goes now.
    kill -KILL -- "-$session_pid" 2>/dev/null || true
  fi
  session_unmount_under "$work"
  # A clean-up that cannot finish is worth a warning, never the suite's result.
  rm -rf "$work" 2>/dev/null || echo "$session_name: could not remove $work" >&2
}

# A tool is a command on PATH or, with a slash, a program's full path.
session_need() {
  local name=$1 deps=$2 tool
  shift 2
  for tool in "$@"; do
    if [[ $tool == */* ]]; then
      [ ! -x "$tool" ] || continue
    else
      ! command -v "$tool" >/dev/null || continue
    fi
    echo "with-$name: $tool is missing (scripts/install-deps.sh $deps installs it)" >&2
    exit 2
  done
}

session_begin() {
  session_name=$1
  session_pid=
  work=$(mktemp -d "${TMPDIR:-/tmp}/raze-$session_name.XXXXXX")
  trap session_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 65534:65534 "$work"
  fi
  chmod 700 "$work"
  cp "$(dirname "${BASH_SOURCE[0]}")/desktop-services.sh" "$work/services.sh"
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
}

# The session bus as usual, except that it never starts the named services itself: the session
# script does, with its own command lines, so that one a test ended stays away until started
# again instead of coming back without the session's settings.
session_bus_conf() {
  local name
  mkdir -p "$work/bus-services"
  for name in "$@"; do
    printf '[D-BUS Service]\nName=%s\nExec=/bin/false\n' "$name" >"$work/bus-services/$name.service"
  done
  cat >"$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <!-- Before the standard folders: the first folder that names a service wins. -->
  <servicedir>$work/bus-services</servicedir>
  <include>/usr/share/dbus-1/session.conf</include>
</busconfig>
BUS
}

# The desktop's own system bus (its shell asks logind and the like there), which anyone may own
# names on and call.
session_system_bus_conf() {
  cat >"$work/system-bus.conf" <<SYSTEM
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
SYSTEM
}

session_run() {
  [ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$work"
  "${as_user[@]}" mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"
  local bus=(dbus-run-session --config-file="$work/bus.conf" --) status=0
  if [ -t 0 ]; then
    "${as_user[@]}" "${bus[@]}" bash "$@" || status=$?
  else
    # In a process group of its own (set -m), so that the cleanup ends all of it by one id.
    set -m
    "${as_user[@]}" "${bus[@]}" bash "$@" &
    session_pid=$!
    set +m
    wait "$session_pid" || status=$?
    kill -KILL -- "-$session_pid" 2>/dev/null || true
    session_pid=
  fi
  return "$status"
}
