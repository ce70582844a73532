#!/usr/bin/env bash
# A STUN-only server on loopback for manual runs and CI, from the Debian package coturn.
#
#   scripts/stun-server.sh start [PORT]   start it (PORT: a free one is picked), print
#                                         LINK_STUN_SERVERS=... and STUN_DIR=... for the
#                                         caller to export
#   STUN_DIR=... scripts/stun-server.sh stop     stop the server started there, by its pid
#   STUN_DIR=... scripts/stun-server.sh status
#
# It listens on 127.0.0.1 (and ::1 when the machine has it) only, with no configuration
# file, no TLS, no CLI and no relaying. State lives in $STUN_DIR: by default a new private
# folder from mktemp -d, never a fixed name in a shared folder (another user could plant it).
set -euo pipefail

dir="${STUN_DIR:-}"
# An existing state folder is used only when it is a real folder of this user's, closed to
# others; anything else (a planted link, someone else's folder) is refused.
check_dir() {
  if [ -L "$dir" ] || [ ! -d "$dir" ] || [ ! -O "$dir" ]; then
    echo "$dir is not a folder of this user's" >&2
    exit 1
  fi
  chmod 700 "$dir"
}
if [ -n "$dir" ] && [ -e "$dir" ]; then check_dir; fi
pid_file="$dir/server.pid"
port_file="$dir/port"

# True while the recorded pid is alive and still the server (a stale pid may be reused).
running() {
  [ -f "$pid_file" ] || return 1
  local pid
  pid="$(cat "$pid_file")"
  kill -0 "$pid" 2>/dev/null || return 1
  [ ! -r "/proc/$pid/cmdline" ] || tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q turnserver
}

free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

has_v6_loopback() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM); s.bind(("::1", 0))' 2>/dev/null
}

# One Binding request; succeeds when a Binding success response comes back.
answers() {
  python3 - "$1" <<'PY'
import os, socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.2)
s.sendto(struct.pack(">HHI", 1, 0, 0x2112A442) + os.urandom(12), ("127.0.0.1", int(sys.argv[1])))
try:
    data = s.recv(2048)
except OSError:
    sys.exit(1)
sys.exit(0 if data[:2] == b"\x01\x01" else 1)
PY
}

start() {
  if running; then
    echo "already running (pid $(cat "$pid_file"), port $(cat "$port_file"))" >&2
    exit 1
  fi
  local program
  program="$(command -v turnserver || true)"
  if [ -z "$program" ]; then
    echo "turnserver not found: apt-get install coturn" >&2
    exit 1
  fi
  if [ -z "$dir" ]; then
    dir="$(mktemp -d "${TMPDIR:-/tmp}/raze-stun-server.XXXXXX")"
    pid_file="$dir/server.pid"
    port_file="$dir/port"
  elif [ ! -e "$dir" ]; then
    mkdir -m 700 "$dir"
  fi
  local port="${1:-$(free_port)}"
  local listen=(--listening-ip 127.0.0.1)
  local servers="127.0.0.1:$port"
  if has_v6_loopback; then
    listen+=(--listening-ip ::1)
    servers+=",[::1]:$port"
  fi
  "$program" -n --stun-only "${listen[@]}" --listening-port "$port" --no-cli --no-tls \
    --no-dtls --log-file stdout --simple-log --pidfile "$dir/turnserver.pid" \
    --userdb "$dir/turndb" >"$dir/turnserver.log" 2>&1 &
  echo $! >"$pid_file"
  echo "$port" >"$port_file"

  for _ in $(seq 50); do  # up to about 10 s
    if answers "$port"; then
      echo "LINK_STUN_SERVERS=$servers"
      echo "STUN_DIR=$dir"
      return 0
    fi
    running || break
    sleep 0.2
  done
  echo "the STUN server did not answer; its log:" >&2
  cat "$dir/turnserver.log" >&2 || true
  stop
  exit 1
}

stop() {
  if [ -f "$pid_file" ]; then
    local pid
    pid="$(cat "$pid_file")"
    if running; then
      kill -TERM "$pid"
      for _ in $(seq 30); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
    fi
    rm -f "$pid_file"
  fi
}

case "${1:-}" in
  stop | status)
    if [ -z "$dir" ]; then
      echo "set STUN_DIR to the folder that start printed" >&2
      exit 2
    fi
    ;;
esac
case "${1:-}" in
  start) start "${2:-}" ;;
  stop) stop ;;
  status)
    if running; then
      echo "running (pid $(cat "$pid_file"), port $(cat "$port_file"))"
    else
      echo "not running"
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 start [PORT] | stop | status" >&2
    exit 2
    ;;
esac
