#!/usr/bin/env bash
# mirethal-raze started again while it runs: the second copy says the program is already
# running and ends, the running copy brings up its welcome window (the panel may show no icon to
# open it from), keeps answering on its port, and ends cleanly on Ctrl-C. The running copy's
# link.log (0600 in a 0700 folder) holds both its own lines and the engine's, and the second
# start neither rotates it nor writes to it.
#   twice.sh APP HEADSET        (under scripts/with-desktop.sh)
set -euo pipefail
app=$1
headset=$2
if [ -z "${RAZE_TEST_DESKTOP:-}" ]; then
  echo "this test needs the test desktop: run it under scripts/with-desktop.sh"
  exit 1
fi
work=$(mktemp -d)
first=
cleanup() {
  if [ -n "$first" ]; then kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME/MirethalLink"
echo 1 >"$XDG_DATA_HOME/MirethalLink/first-run.txt"  # not the first run: no window at start
port=$((20000 + RANDOM % 20000))
# Everything both copies wrote, wherever their output went.
output() { cat "$work"/*.log 2>/dev/null; find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null; }
# Reads all of it (grep -q would stop early and fail the pipe).
logged() { output | grep -e "$1" >/dev/null; }
welcome_shown() { xdotool search --onlyvisible --name '^Mirethal Raze$' >/dev/null 2>&1; }

"$app" --port "$port" >"$work/first.log" 2>&1 &
first=$!
for _ in $(seq 100); do logged '^status: ' && break; sleep 0.1; done
logged '^status: ' || { output; echo "the first copy did not start"; exit 1; }
if welcome_shown; then echo "a window was shown before the second start"; exit 1; fi

# The engine writes a line of its own (standard error) between the application's (standard output).
host_key=$("$headset" --dir "$work/headset" identify "127.0.0.1:$port" | sed -n 's/.* key \([0-9a-f]*\)$/\1/p')
[ -n "$host_key" ] || { output; echo "the first copy did not answer"; exit 1; }
timeout 20 "$headset" --dir "$work/stranger" connect "127.0.0.1:$port" --host-key "$host_key" \
  --seconds 1 >/dev/null 2>&1 || true
for _ in $(seq 50); do logged '^link: refused headset' && break; sleep 0.1; done

set +e
LANGUAGE=fr "$app" --port "$((port + 1))" >"$work/second.log" 2>&1
second_status=$?
set -e
[ "$second_status" -eq 1 ] || { output; echo "the second copy ended with $second_status"; exit 1; }
logged "Mirethal Raze est déjà lancé" || { output; echo "no message"; exit 1; }

for _ in $(seq 50); do welcome_shown && break; sleep 0.1; done
welcome_shown || { output; echo "the running copy showed no window"; exit 1; }
logged "started again: showing the welcome window" || { output; exit 1; }

logdir="$XDG_STATE_HOME/MirethalLink"
[ ! -e "$logdir/link-previous.log" ] || { output; echo "the second start rotated the log"; exit 1; }
grep -q '^status: ' "$logdir/link.log" || { output; echo "the running copy's log lost its start"; exit 1; }
grep -q '^link: refused headset' "$logdir/link.log" || { output; echo "the engine's line was lost"; exit 1; }
grep -q '^started again: showing the welcome window' "$logdir/link.log" ||
  { output; echo "the application's later line was lost"; exit 1; }
if grep -q 'another copy is running' "$logdir/link.log"; then
  echo "the second copy wrote into the running copy's log"; exit 1
fi
[ "$(stat -c %a "$logdir")" = 700 ] || { echo "log folder mode $(stat -c %a "$logdir")"; exit 1; }
[ "$(stat -c %a "$logdir/link.log")" = 600 ] || { echo "log mode $(stat -c %a "$logdir/link.log")"; exit 1; }

"$headset" --dir "$work/headset" identify "127.0.0.1:$port" >"$work/identify.txt"
grep -q . "$work/identify.txt" || { output; echo "the running copy did not answer"; exit 1; }

kill -INT "$first"
for _ in $(seq 30); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then output; echo "the first copy did not end within 3 s"; exit 1; fi
wait "$first" && status=0 || status=$?
first=
[ "$status" -eq 0 ] || { output; echo "the first copy ended with $status"; exit 1; }
echo "second start: refused; the running copy showed its welcome window, answered and ended"
