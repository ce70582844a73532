#!/usr/bin/env bash
# mirethal-raze says why its engine did not start, in its log and in a notice: the port taken
# (with the port and --port), its folder not writable, its key unreadable; and SIGTERM ends it
# while the notice is up. A damaged key is kept aside, replaced, and the user told that headsets
# must pair again.
#   start_failures.sh APP        (under scripts/with-desktop.sh)
set -euo pipefail
app=$1
if [ -z "${RAZE_TEST_DESKTOP:-}" ]; then
  echo "this test needs the test desktop: run it under scripts/with-desktop.sh"
  exit 1
fi
work=$(mktemp -d)
app_pid=
holder_pid=
cleanup() {
  for pid in $app_pid $holder_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh user for each case: its own folders, lock and log.
fresh() {
  case_dir="$work/$1"
  export XDG_RUNTIME_DIR="$case_dir/run" XDG_DATA_HOME="$case_dir/data" \
         XDG_CONFIG_HOME="$case_dir/config" XDG_STATE_HOME="$case_dir/state"
  mkdir -p "$case_dir"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  data="$XDG_DATA_HOME/MirethalLink"
  mkdir -p "$data"
  echo 1 >"$data/first-run.txt"
}
log() { cat "$XDG_STATE_HOME/MirethalLink/link.log" 2>/dev/null; cat "$case_dir/out.log"; }
logged() { log | grep -F -e "$1" >/dev/null; }
notice_shown() { xdotool search --onlyvisible --name '^Mirethal Raze$' >/dev/null 2>&1; }

# Starts the application, waits for `expect` in its log and for its notice, then ends it with
# SIGTERM, which must take at most 3 s.
expect_refusal() {
  local expect=$1
  "$app" --port "$port" >"$case_dir/out.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do logged "$expect" && break; sleep 0.1; done
  logged "$expect" || { log; echo "not said: $expect"; exit 1; }
  if logged "is taken" && [ "$expect" = "${expect#*is taken}" ]; then
    log; echo "a port was blamed for another failure"; exit 1
  fi
  for _ in $(seq 50); do notice_shown && break; sleep 0.1; done
  notice_shown || { log; echo "no notice was shown"; exit 1; }
  kill -TERM "$app_pid"
  for _ in $(seq 30); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then log; echo "SIGTERM did not end it within 3 s"; exit 1; fi
  wait "$app_pid" || true
  app_pid=
}

port=$((20000 + RANDOM % 20000))

fresh port
# Another program on the port, both families (the engine binds a dual-stack socket).
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind(("::", int(sys.argv[1])))
print("held", flush=True)
time.sleep(60)' "$port" >"$work/holder.out" &
holder_pid=$!
for _ in $(seq 50); do grep -q held "$work/holder.out" && break; sleep 0.1; done
expect_refusal "network port ($port) is taken by another program."
logged "start Mirethal Raze with --port" || { log; echo "--port not named"; exit 1; }
kill "$holder_pid"; wait "$holder_pid" 2>/dev/null || true; holder_pid=

fresh folder
rm -rf "$data"
echo "not a folder" >"$data"
expect_refusal "cannot write to its folder $data"

fresh key
mkdir -p "$data/host.key/inside"
expect_refusal "cannot read this computer's identity key, $data/host.key"
[ -d "$data/host.key/inside" ] || { echo "the folder in place of the key was touched"; exit 1; }

fresh damaged
printf '0123456789abcdef\n' >"$data/host.key"
"$app" --port "$port" >"$case_dir/out.log" 2>&1 &
app_pid=$!
for _ in $(seq 100); do logged 'status: ' && break; sleep 0.1; done
logged 'status: ' || { log; echo "the application did not start"; exit 1; }
logged "Paired headsets must pair again" || { log; echo "the user was not told"; exit 1; }
logged "link: host key $data/host.key was damaged" || { log; echo "the engine said nothing"; exit 1; }
aside=$(ls "$data"/host.key.damaged-* 2>/dev/null | head -1)
[ -n "$aside" ] || { log; echo "the damaged key was not kept"; exit 1; }
[ "$(cat "$aside")" = 0123456789abcdef ] || { echo "the damaged key was changed"; exit 1; }
[ "$(wc -c <"$data/host.key")" -eq 130 ] || { echo "no new key"; exit 1; }
for _ in $(seq 50); do notice_shown && break; sleep 0.1; done
notice_shown || { log; echo "no notice was shown"; exit 1; }
kill -TERM "$app_pid"
for _ in $(seq 30); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then log; echo "SIGTERM did not end it within 3 s"; exit 1; fi
wait "$app_pid" || true
app_pid=
echo "start failures: each said why, SIGTERM ended each notice; a damaged key kept as $(basename "$aside")"
