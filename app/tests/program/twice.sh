#!/usr/bin/env bash
# mirethal-raze started twice: the second copy says so and ends, the first keeps answering on
# its port and ends cleanly on Ctrl-C.
#   twice.sh APP HEADSET
set -euo pipefail
app=$1
headset=$2
work=$(mktemp -d)
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Everything both copies wrote: away from a terminal the log goes to files.
output() { cat "$work"/*.log 2>/dev/null; find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null; }
logged() { output | grep -e "$1" >/dev/null; }
port=$((20000 + RANDOM % 20000))

"$app" --port "$port" >"$work/first.log" 2>&1 &
first=$!
for _ in $(seq 50); do logged '^status: ' && break; sleep 0.1; done

set +e
LANGUAGE=fr "$app" --port "$((port + 1))" >"$work/second.log" 2>&1
second_status=$?
set -e
[ "$second_status" -eq 1 ] || { output; echo "the second copy ended with $second_status"; exit 1; }
logged "Mirethal Raze est déjà lancé" || { output; echo "no message"; exit 1; }

"$headset" --dir "$work/headset" identify "127.0.0.1:$port" | tee "$work/identify.log"
grep -q . "$work/identify.log"

kill -INT "$first"
for _ in $(seq 30); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then echo "the first copy did not end within 3 s"; exit 1; fi
wait "$first" && status=0 || status=$?
first=
[ "$status" -eq 0 ] || { output; echo "the first copy ended with $status"; exit 1; }
