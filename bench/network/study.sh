#!/usr/bin/env bash
# The network study: the terminal host streams a clip to the headset simulator through net-relay,
# a user-space impairment relay (bottleneck queue, delay, jitter, random and bursty loss, cross
# traffic), one scenario after the other; every run is logged, plotted and summed up.
#
#   bench/network/study.sh                   every scenario (about 6 minutes)
#   bench/network/study.sh --short           the regression check: two short scenarios (~30 s in
#                                            all), fails when the engine's rate is not below a
#                                            dropped bottleneck rate within 1 s
#   bench/network/study.sh --only drop,cross some scenarios
#   bench/network/study.sh --docs            also write docs/network.md and docs/network/*.png
#
# The host, the relay and the headset each run in a network namespace of their own, joined by
# veth pairs, where namespaces can be made (root); elsewhere, or with NETNS=0, all three share
# loopback and the scenario with a kernel bottleneck and a TCP flow is left out. Nothing is sent
# anywhere but between these namespaces or on loopback.
#
# --docs publishes the latest run of every scenario found in OUT_DIR, so that some can be run
# again alone (--only NAME --docs) when a busy machine disturbed them: the relay's lateness and
# the load, printed for each run, tell.
#
# Environment: BUILD_DIR (default build-net), OUT_DIR (default $BUILD_DIR/network-study),
# NETNS (auto, 0 or 1), PORT (the host's port, default 47311), HELLO (the headset's hello
# record), JOBS.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${BUILD_DIR:-build-net}
OUT_DIR=${OUT_DIR:-$BUILD_DIR/network-study}
NETNS=${NETNS:-auto}
PORT=${PORT:-47311}
RELAY_PORT=$((PORT - 1))
TCP_PORT=$((PORT + 1))
# A ceiling above every bottleneck: the controller, not the headset, has to find the rate.
HELLO=${HELLO:-"kbps=150000;fps=60;fec=15;adapt=1"}

# The scenarios. down and up are net-relay settings (down: host to headset); changes are
# "SECONDS:SETTINGS" for the down direction, separated by ';'; extra is tbf=KBIT/S (a kernel
# bottleneck on the headset's side of the relay, shared by every flow: give such a scenario no
# relay delay, which only the engine's datagrams would meet) and tcp=FROM-TO (a bulk TCP flow
# through it, seconds); goals name the goals checked: steady, drop, parity, share.
#name       secs down                                            up        changes                  extra             goals  title
SCENARIOS=$(cat <<'EOF'
clean       20   rate=100000,queue=625000,delay=1                delay=1   -                        -                 steady Clean 100 Mbit/s
bottleneck  25   rate=20000,queue=125000,delay=15                delay=15  -                        -                 steady 20 Mbit/s bottleneck, 30 ms RTT
loss1       25   rate=20000,queue=125000,delay=15,loss=0.01      delay=15  -                        -                 parity 20 Mbit/s, 30 ms RTT, 1 % random loss
burst2      25   rate=20000,queue=125000,delay=15,ge=0.0051:0.25 delay=15  -                        -                 -      20 Mbit/s, 30 ms RTT, 2 % loss in bursts (Gilbert-Elliott, mean burst 4)
drop        30   rate=40000,queue=250000,delay=15                delay=15  10:rate=10000;20:rate=40000 -              drop   Bottleneck 40 to 10 Mbit/s at 10 s, back at 20 s
jitter      25   rate=20000,queue=125000,delay=40,jitter=10      delay=40  -                        -                 steady 20 Mbit/s, 80 ms RTT, 10 ms jitter
cross       30   rate=20000,queue=125000,delay=15                delay=15  8:cross=8000;22:cross=0  -                 share  20 Mbit/s with an 8 Mbit/s constant-rate flow from 8 to 22 s
bucket      25   delay=0                                         delay=0   -                        tbf=20000         steady Kernel 20 Mbit/s token bucket with a 16 kB burst allowance
tcp         30   delay=0                                         delay=0   -                        tbf=20000,tcp=8-22 share Kernel 20 Mbit/s bottleneck shared with a bulk TCP flow from 8 to 22 s
EOF
)
SHORT_SCENARIOS=$(cat <<'EOF'
drop-short  12   rate=40000,queue=250000,delay=15                delay=15  6:rate=10000             -                 drop   Bottleneck 40 to 10 Mbit/s at 6 s
steady-short 8   rate=20000,queue=125000,delay=15                delay=15  -                        -                 steady 20 Mbit/s bottleneck, 30 ms RTT
EOF
)

short=0
docs=0
only=
while (($#)); do
  case $1 in
    --short) short=1 ;;
    --docs) docs=1 ;;
    --only) only=${2:?--only needs names}; shift ;;
    -h | --help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
table=$SCENARIOS
((short)) && table=$SHORT_SCENARIOS

say() { echo "== $*"; }
fail() {
  echo "network study FAILED: $*" >&2
  exit 1
}

# Cleanup: every process started here, by PID, and every namespace made here; also on Ctrl-C.
PIDS=()
NAMESPACES=()
cleanup() {
  local pid sig
  for sig in INT TERM KILL; do
    for pid in "${PIDS[@]}"; do kill -"$sig" "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do
      for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
  done
  PIDS=()
  local ns
  for ns in "${NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  NAMESPACES=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Stops one started process and forgets it: SIGINT first, as Ctrl-C would (the host and the
# relay end cleanly on it), then SIGTERM (background jobs of a script ignore SIGINT unless they
# handle it themselves, as the Python helpers do not), then SIGKILL.
stop() {
  local pid=$1 keep=() p sig
  for sig in INT TERM KILL; do
    kill -0 "$pid" 2>/dev/null || break
    kill -"$sig" "$pid" 2>/dev/null || true
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  wait "$pid" 2>/dev/null || true
  for p in "${PIDS[@]}"; do [ "$p" = "$pid" ] || keep+=("$p"); done
  PIDS=("${keep[@]}")
}

say "dependencies"
if ((short)); then scripts/install-deps.sh network-short; else scripts/install-deps.sh network; fi
PYTHON=/usr/bin/python3  # Debian's, where python3-matplotlib is

say "building in $BUILD_DIR"
# A build folder that exists keeps its configuration: the tests' own one can be reused as it is.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZE_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target mirethal-link-host mirethal-headset net-relay |
  tail -1
HOST_BIN=$BUILD_DIR/tools/host/mirethal-link-host
HEADSET_BIN=$BUILD_DIR/tools/headset/mirethal-headset
RELAY_BIN=$BUILD_DIR/bench/network/net-relay
FLOWS="$PYTHON bench/network/flows.py"

mkdir -p "$OUT_DIR"
OUT_DIR=$(cd "$OUT_DIR" && pwd)
CLIP=$OUT_DIR/clip.h264
if [ ! -s "$CLIP" ]; then
  say "making the clip"
  # Low rate and one key frame in 10 s: the host pads every frame up to the engine's rate.
  timeout 120 ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=60" \
    -t 10 -c:v libx264 -preset veryfast -tune zerolatency -g 600 -bf 0 -pix_fmt yuv420p \
    -b:v 1M -maxrate 1M -bufsize 2M "$CLIP"
fi

# Namespaces, when they can be made: host -- relay -- headset over two veth pairs. Private
# addresses, as the host admits pairing only from local ones; these namespaces have no other
# interface and no default route, so nothing sent to them can leave.
if [ "$NETNS" = auto ]; then
  NETNS=0
  probe=mhnp$$
  if ip netns add "$probe" 2>/dev/null; then
    ip netns del "$probe"
    NETNS=1
  fi
fi
if ((NETNS)); then
  id=$(($$ % 100000))
  NS_HOST=mhn$id-host NS_RELAY=mhn$id-relay NS_HS=mhn$id-hs
  for ns in "$NS_HOST" "$NS_RELAY" "$NS_HS"; do
    ip netns add "$ns"
    NAMESPACES+=("$ns")
    ip -n "$ns" link set lo up
  done
  DEV_RELAY_HS=r${id}s  # the relay's side towards the headset: where a kernel bottleneck goes
  ip link add "h${id}r" netns "$NS_HOST" type veth peer name "r${id}h" netns "$NS_RELAY"
  ip link add "$DEV_RELAY_HS" netns "$NS_RELAY" type veth peer name "s${id}r" netns "$NS_HS"
  ip -n "$NS_HOST" addr add 10.77.1.1/24 dev "h${id}r"
  ip -n "$NS_RELAY" addr add 10.77.1.2/24 dev "r${id}h"
  ip -n "$NS_RELAY" addr add 10.77.2.2/24 dev "$DEV_RELAY_HS"
  ip -n "$NS_HS" addr add 10.77.2.1/24 dev "s${id}r"
  for pair in "$NS_HOST h${id}r" "$NS_RELAY r${id}h" "$NS_RELAY $DEV_RELAY_HS" "$NS_HS s${id}r"; do
    set -- $pair
    ip -n "$1" link set "$2" up
  done
  # The TCP flow is routed through the relay's kernel, the engine's datagrams through net-relay;
  # both then leave by the same veth, where a kernel bottleneck sits. The relay can delay only
  # its own datagrams, so a scenario with a kernel bottleneck adds no delay in the relay: every
  # flow meets the same path (the bottleneck, and the namespaces' own sub-millisecond delay).
  ip netns exec "$NS_RELAY" sysctl -qw net.ipv4.ip_forward=1
  ip -n "$NS_HOST" route add 10.77.2.0/24 via 10.77.1.2
  ip -n "$NS_HS" route add 10.77.1.0/24 via 10.77.2.2
  IN_HOST=(ip netns exec "$NS_HOST") IN_RELAY=(ip netns exec "$NS_RELAY") IN_HS=(ip netns exec "$NS_HS")
  HOST_ADDR=10.77.1.1 RELAY_HOST_SIDE=10.77.1.2 RELAY_HS_SIDE=10.77.2.2 HS_ADDR=10.77.2.1
  say "network namespaces $NS_HOST, $NS_RELAY, $NS_HS"
else
  IN_HOST=() IN_RELAY=() IN_HS=()
  HOST_ADDR=127.0.0.1 RELAY_HOST_SIDE=127.0.0.1 RELAY_HS_SIDE=127.0.0.1 HS_ADDR=127.0.0.1
  DEV_RELAY_HS=
  say "loopback (no network namespaces): the kernel-bottleneck scenario is left out"
fi
TARGET=$RELAY_HS_SIDE:$RELAY_PORT
SUPPORT=$OUT_DIR/state/host
HEADSET_DIR=$OUT_DIR/state/headset

# Runs a command in the background and waits for it: bash's wait, unlike a foreground command,
# returns at once on Ctrl-C, so the cleanup runs without waiting for the command to end.
run_waited() {  # log-file command...
  local log=$1 pid rc=0
  shift
  "$@" >"$log" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait "$pid" || rc=$?
  stop "$pid"
  return "$rc"
}

wait_for_line() {  # file pattern pid what
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || { cat "$1" >&2; fail "$4 did not start"; }
    sleep 0.05
  done
  cat "$1" >&2
  fail "$4 did not start"
}

RELAY_PID= HOST_PID= T0=
start_pair() {  # run-dir seconds down up [--at ...]...
  local dir=$1 secs=$2 down=$3 up=$4
  shift 4
  "${IN_RELAY[@]}" "$RELAY_BIN" --listen "$TARGET" --host "$HOST_ADDR:$PORT" \
    --bind "$RELAY_HOST_SIDE" --down "$down" --up "$up" "$@" --seconds $((secs + 20)) \
    --drops "$dir/relay_drops.csv" --stats "$dir/relay_stats.csv" >"$dir/relay.log" 2>&1 &
  RELAY_PID=$!
  PIDS+=("$RELAY_PID")
  wait_for_line "$dir/relay.log" " start" "$RELAY_PID" "the relay"
  T0=$(awk '/ start$/ { print $1; exit }' "$dir/relay.log")
  # LINK_STUN_SERVERS on loopback: should the engine ever gather candidates, it asks no one.
  "${IN_HOST[@]}" env LINK_STUN_SERVERS=127.0.0.1:9 timeout $((secs + 40)) "$HOST_BIN" \
    --port "$PORT" --support-dir "$SUPPORT" --name "Study PC" --accept --play "$CLIP" --fps 60 \
    --follow-rate --rate-log "$dir/rate.csv" >"$dir/host.log" 2>&1 &
  HOST_PID=$!
  PIDS+=("$HOST_PID")
  wait_for_line "$dir/host.log" "listening on port" "$HOST_PID" "the host"
}
stop_pair() {
  stop "$HOST_PID"
  stop "$RELAY_PID"
}

if [ ! -s "$HEADSET_DIR/headset.key" ] || [ ! -s "$SUPPORT/paired.txt" ] ||
   [ "$(cat "$OUT_DIR/state/target" 2>/dev/null)" != "$TARGET" ]; then
  say "pairing the headset with the host through the relay"
  rm -rf "$OUT_DIR/state"
  mkdir -p "$OUT_DIR/state/pairing"
  start_pair "$OUT_DIR/state/pairing" 30 "delay=1" "delay=1"
  run_waited "$OUT_DIR/state/pairing/headset.log" "${IN_HS[@]}" timeout 40 "$HEADSET_BIN" \
    --dir "$HEADSET_DIR" pair "$TARGET" --name "Study headset" --wait 20 ||
    { cat "$OUT_DIR/state/pairing/headset.log" >&2; fail "pairing failed"; }
  stop_pair
  echo "$TARGET" >"$OUT_DIR/state/target"
fi

run_scenario() {
  local name=$1 secs=$2 down=$3 up=$4 changes=$5 extra=$6 goals=$7 title=$8
  local dir=$OUT_DIR/runs/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  local at=() tbf=0 tcp= item
  if [ "$changes" != - ]; then
    IFS=';' read -ra items <<<"$changes"
    for item in "${items[@]}"; do at+=(--at "${item%%:*}" down "${item#*:}"); done
  fi
  if [ "$extra" != - ]; then
    IFS=',' read -ra items <<<"$extra"
    for item in "${items[@]}"; do
      case $item in
        tbf=*) tbf=${item#tbf=} ;;
        tcp=*) tcp=${item#tcp=} ;;
      esac
    done
  fi
  if ((tbf)) && ! ((NETNS)); then
    say "$name: left out (needs network namespaces)"
    return 0
  fi
  say "$name: $title ($secs s)"
  echo "  load: $(uptime | sed 's/.*load average: //')"
  local load_before
  load_before=$(cut -d' ' -f1 /proc/loadavg)

  start_pair "$dir" "$secs" "$down" "$up" "${at[@]}"
  local extra_pids=()
  if ((tbf)); then
    # A 50 ms drop-tail queue, as the relay's own bottlenecks have.
    "${IN_RELAY[@]}" tc qdisc replace dev "$DEV_RELAY_HS" root tbf rate "${tbf}kbit" \
      burst 16kb limit $((tbf * 1000 / 8 / 20))
    "${IN_RELAY[@]}" $FLOWS qdisc-log --dev "$DEV_RELAY_HS" --log "$dir/qdisc.csv" \
      --until $((T0 + (secs + 5) * 1000000)) &
    extra_pids+=($!)
  fi
  if [ -n "$tcp" ]; then
    "${IN_HS[@]}" $FLOWS tcp-sink --listen "$HS_ADDR:$TCP_PORT" --log "$dir/tcp.csv" \
      --until $((T0 + (secs + 3) * 1000000)) &
    extra_pids+=($!)
    "${IN_HOST[@]}" $FLOWS tcp-source --to "$HS_ADDR:$TCP_PORT" \
      --start $((T0 + ${tcp%-*} * 1000000)) --stop $((T0 + ${tcp#*-} * 1000000)) \
      >"$dir/tcp_source.log" 2>&1 &
    extra_pids+=($!)
  fi
  PIDS+=("${extra_pids[@]}")

  local rc=0
  run_waited "$dir/headset.log" "${IN_HS[@]}" timeout $((secs + 30)) "$HEADSET_BIN" \
    --dir "$HEADSET_DIR" connect "$TARGET" --seconds "$secs" --hello "$HELLO" \
    --json "$dir/summary.json" --frames "$dir/frames.csv" || rc=$?
  stop_pair
  local pid
  for pid in "${extra_pids[@]}"; do stop "$pid"; done
  ((tbf)) && "${IN_RELAY[@]}" tc qdisc del dev "$DEV_RELAY_HS" root 2>/dev/null || true
  ((rc == 0)) || { cat "$dir/headset.log" >&2; fail "$name: the headset's session failed"; }
  sed -n 's/^/  /; /^  frames:\|^  latency\|^  bytes/p' "$dir/headset.log"
  sed -n 's/^/  relay /; /down:\|timing:/p' "$dir/relay.log"

  cat >"$dir/scenario.json" <<JSON
{"name": "$name", "title": "$title", "seconds": $secs, "t0_us": $T0, "down": "$down",
 "up": "$up", "changes": "$changes", "tbf_kbps": $tbf, "tcp": "$tcp", "goals": "$goals",
 "netns": $NETNS, "load_before": $load_before, "load_after": $(cut -d' ' -f1 /proc/loadavg)}
JSON
}

analyse=("$PYTHON" bench/network/analyse.py --out "$OUT_DIR")
((short)) && analyse+=(--check drop --no-plots)
((docs)) && analyse+=(--docs docs)
# The short form is tried again when a busy machine starved the host (the analysis exits 3):
# such a run can neither show nor clear a regression.
for attempt in 1 2 3; do
  names=()
  while read -r name secs down up changes extra goals title; do
    [ -z "$name" ] && continue
    if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
    run_scenario "$name" "$secs" "$down" "$up" "$changes" "$extra" "$goals" "$title"
    [ -s "$OUT_DIR/runs/$name/scenario.json" ] && names+=("$name")
  done <<<"$table"
  ((${#names[@]})) || fail "no scenario ran"
  if ((docs)); then
    # The page holds the latest run of every scenario, whichever invocation made it.
    names=()
    while read -r name _; do
      [ -n "$name" ] && [ -s "$OUT_DIR/runs/$name/scenario.json" ] && names+=("$name")
    done <<<"$table"
  fi
  say "analysis"
  rc=0
  "${analyse[@]}" "${names[@]/#/$OUT_DIR/runs/}" || rc=$?
  ((short && rc == 3 && attempt < 3)) || break
  say "the machine was too busy for the host to keep its frame rate: once more"
done
((rc == 3)) && fail "the machine stayed too busy to judge the rate drop"
exit "$rc"
