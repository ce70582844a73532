# shellcheck shell=bash disable=SC2154  # $work is set by the script that sources this
# The helpers a headless test desktop's session script uses (sourced there, with $work set):
# the waits for the services it starts, and their PIDs kept in $work/NAME.pid and ended in
# reverse order when the script ends.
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
