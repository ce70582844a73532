#!/usr/bin/env bash
# scripts/stun-server.sh keeps its state in a private folder of its own: by default a new one
# from mktemp -d, and a given folder only when it is a real folder of this user's (a planted
# link is refused and nothing is written through it).
#   stun_server_test.sh SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d)
dir=
cleanup() {
  if [ -n "$dir" ]; then STUN_DIR="$dir" "$script" stop || true; rm -rf "$dir"; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/target"
ln -s "$work/target" "$work/planted"
if STUN_DIR="$work/planted" "$script" start >"$work/planted.out" 2>&1; then
  echo "a planted link was used as the state folder"; exit 1
fi
[ -z "$(ls -A "$work/target")" ] || { echo "something was written through the link"; exit 1; }

STUN_DIR="$work/missing" "$script" status >/dev/null 2>&1 && { echo "status without a server"; exit 1; }
"$script" status >/dev/null 2>&1 && { echo "status without STUN_DIR"; exit 1; }

command -v turnserver >/dev/null || { echo "turnserver missing: the rest is skipped"; exit 77; }
out=$("$script" start)
dir=$(sed -n 's/^STUN_DIR=//p' <<<"$out")
[ -d "$dir" ] || { echo "no state folder in: $out"; exit 1; }
[ "$(stat -c %a "$dir")" = 700 ] || { echo "state folder mode $(stat -c %a "$dir")"; exit 1; }
grep -q '^LINK_STUN_SERVERS=127.0.0.1:' <<<"$out" || { echo "no servers in: $out"; exit 1; }
STUN_DIR="$dir" "$script" status
STUN_DIR="$dir" "$script" stop
if STUN_DIR="$dir" "$script" status >/dev/null; then echo "still running after stop"; exit 1; fi
echo "stun server: state in $dir (0700); a planted link refused"
