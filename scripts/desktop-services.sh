# shellcheck shell=bash disable=SC2154  # $work is set by the script that sources this
# The helpers a headless test desktop's session script uses (sourced there, with $work set):
# the waits for the services it starts, and their PIDs kept in $work/NAME.pid and ended in
# reverse order when the script ends; the services every desktop starts alike, and the end of
# one that is to be started again.
fail() {
  echo "desktop: $1" >&2
  for log in "$work"/*.log; do echo "--- $log" >&2; tail -20 "$log" >&2; done
  exit 1
}
# An ended child stays a zombie until the session script reaps it at the end: not running.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
waitfor() { # waitfor WHAT PID TEST...: up to 20 s
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    running "$pid" || fail "$what ended at start"
    sleep 0.1
  done
  fail "$what did not start"
}
onbus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}
service_names=()
# Each service is asked to end, the last started first; one still running 5 s later (a
# compositor busy at its exit) is killed.
# shellcheck disable=SC2317  # run by the EXIT trap
stop_services() {
  local i pid pids=()
  for ((i = ${#service_names[@]} - 1; i >= 0; i--)); do
    pid=$(cat "$work/${service_names[i]}.pid" 2>/dev/null) || continue
    kill "$pid" 2>/dev/null || true
    pids+=("$pid")
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
started() { # started NAME PID
  echo "$2" >"$work/$1.pid"
  service_names+=("$1")
}

# The private system bus of session_system_bus_conf, for the session and what it starts.
start_system_bus() {
  dbus-daemon --config-file="$work/system-bus.conf" --nofork >"$work/system-bus.log" 2>&1 &
  started system-bus $!
  waitfor "the system bus" $! test -S "$work/system-bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system-bus"
}
# PipeWire, waited for on its socket, and WirePlumber, its session manager.
start_pipewire() {
  pipewire >"$work/pipewire.log" 2>&1 &
  started pipewire $!
  waitfor pipewire $! test -S "$XDG_RUNTIME_DIR/pipewire-0"
  wireplumber >"$work/wireplumber.log" 2>&1 &
  started wireplumber $!
}
start_atspi() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
  started atspi $!
  waitfor "the accessibility bus" $! onbus org.a11y.Bus
}
# The desktop portal with only the backends in $work/portals (it otherwise starts any backend
# installed, the other test desktops' too); its PID goes to $work/portal.pid.
start_portal() {
  XDG_DESKTOP_PORTAL_DIR="$work/portals" /usr/libexec/xdg-desktop-portal </dev/null \
    >>"$work/portal.log" 2>&1 &
  echo $! >"$work/portal.pid"
  waitfor "the desktop portal" $! onbus org.freedesktop.portal.Desktop
}
# end_service WHAT PID BUS_NAME TRIES [KILL_AT]: asks PID to end and waits, TRIES times 0.1 s,
# until it is gone and off the bus (killed at try KILL_AT, where given); fails where it stays or
# something else holds BUS_NAME, so that the service can be started again.
end_service() {
  local what=$1 pid=$2 bus_name=$3 tries=$4 kill_at=${5:-} i
  if running "$pid"; then kill "$pid"; fi
  for i in $(seq "$tries"); do
    if ! running "$pid" && ! onbus "$bus_name"; then break; fi
    [ "$i" != "$kill_at" ] || kill -KILL "$pid" 2>/dev/null || true
    sleep 0.1
  done
  running "$pid" && fail "$what did not end"
  onbus "$bus_name" && fail "something else took $bus_name"
  return 0
}
