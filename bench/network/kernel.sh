#!/usr/bin/env bash
# The network study on a path built from the kernel's own tools instead of net-relay: the
# terminal host streams a clip to the headset simulator over one shared path, and every flow
# (the engine's and a bulk TCP flow) meets the same bottleneck, delay and loss.
#
#   bench/network/kernel.sh                  every scenario (about 3 minutes)
#   bench/network/kernel.sh --only k-drop    some scenarios
#
# Three network namespaces: the host and the headset, each with one veth into a middle one that
# bridges them. In the middle, the host's side is bridged to tap A and the headset's to tap B;
# vde_switch (a hub on tap A) and wirefilter (to tap B) carry every frame between the two, with
# the delay and jitter of the scenario in each direction (this kernel has no netem). The
# bottleneck is a tbf on the veth towards the headset; loss is an nftables rule on the bridge.
# TCP is iperf3. Needs root (namespaces); nothing is sent outside them. Results land beside
# those of study.sh and analyse.py sums them up the same way.
#
# Environment: BUILD_DIR (default build-net), OUT_DIR (default $BUILD_DIR/network-kernel),
# PORT (default 47411), HELLO, JOBS.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${BUILD_DIR:-build-net}
OUT_DIR=${OUT_DIR:-$BUILD_DIR/network-kernel}
PORT=${PORT:-47411}
TCP_PORT=$((PORT + 1))
HELLO=${HELLO:-"kbps=150000;fps=60;fec=15;adapt=1"}

# rate: tbf kbit/s; bucket: its burst allowance; delay and jitter: ms each way; loss: share of
# the datagrams towards the headset; changes: "SECONDS:KBIT/S" of the tbf, ';'-separated;
# tcp: FROM-TO seconds of a bulk TCP flow; goals as in study.sh.
#name       secs rate  bucket delay jitter loss changes             tcp  goals  title
SCENARIOS=$(cat <<'EOF'
k-steady    25   20000 4kb    15    0      0    -                   -    steady Kernel path: 20 Mbit/s tbf (4 kB bucket), 30 ms RTT
k-drop      30   40000 4kb    15    0      0    10:10000;20:40000   -    drop   Kernel path: 40 to 10 Mbit/s at 10 s, back at 20 s
k-loss1     25   20000 4kb    15    0      0.01 -                   -    parity Kernel path: 20 Mbit/s, 30 ms RTT, 1 % random loss
k-tcp       30   20000 4kb    15    0      0    -                   8-22 share  Kernel path: 20 Mbit/s, 30 ms RTT, bulk TCP from 8 to 22 s
k-jitter    25   20000 4kb    40    10     0    -                   -    steady Kernel path: 20 Mbit/s, 80 ms RTT, 10 ms jitter
k-bucket    25   20000 16kb   15    0      0    -                   -    steady Kernel path: 20 Mbit/s tbf with a 16 kB bucket, 30 ms RTT
EOF
)

only=
while (($#)); do
  case $1 in
    --only) only=${2:?--only needs names}; shift ;;
    -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

say() { echo "== $*"; }
fail() {
  echo "kernel-path study FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root for its network namespaces"

PIDS=()
NAMESPACES=()
VDE_DIRS=()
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
  local d
  for d in "${VDE_DIRS[@]}"; do rm -rf "$d"; done
  VDE_DIRS=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM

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

mono_us() { /usr/bin/python3 -c 'import time; print(time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000)'; }
sleep_until_us() {
  local wait
  wait=$(( $1 - $(mono_us) ))
  ((wait > 0)) && sleep "$(awk -v u="$wait" 'BEGIN { printf "%.3f", u / 1e6 }')"
  return 0
}

say "dependencies"
scripts/install-deps.sh network
PYTHON=/usr/bin/python3
for tool in vde_switch wirefilter nft iperf3 tc; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

say "building in $BUILD_DIR"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZE_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target mirethal-link-host mirethal-headset | tail -1
HOST_BIN=$BUILD_DIR/tools/host/mirethal-link-host
HEADSET_BIN=$BUILD_DIR/tools/headset/mirethal-headset
FLOWS="$PYTHON bench/network/flows.py"

mkdir -p "$OUT_DIR"
OUT_DIR=$(cd "$OUT_DIR" && pwd)
CLIP=$OUT_DIR/clip.h264
if [ ! -s "$CLIP" ]; then
  say "making the clip"
  timeout 120 ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=60" \
    -t 10 -c:v libx264 -preset veryfast -tune zerolatency -g 600 -bf 0 -pix_fmt yuv420p \
    -b:v 1M -maxrate 1M -bufsize 2M "$CLIP"
fi

id=$(($$ % 100000))
NS_HOST=mhk$id-host NS_MID=mhk$id-mid NS_HS=mhk$id-hs
IN_HOST=(ip netns exec "$NS_HOST") IN_MID=(ip netns exec "$NS_MID") IN_HS=(ip netns exec "$NS_HS")
HOST_ADDR=10.78.0.1 HS_ADDR=10.78.0.2
DEV_TO_HS=k${id}s  # the middle's veth towards the headset: the bottleneck
TARGET=$HOST_ADDR:$PORT
SUPPORT=$OUT_DIR/state/host
HEADSET_DIR=$OUT_DIR/state/headset

# One path, made afresh for every run so no state (queues, the hub's learning) carries over.
VDE_PID= WIRE_PID=
make_path() {  # delay jitter
  local delay=$1 jitter=$2 ns
  for ns in "$NS_HOST" "$NS_MID" "$NS_HS"; do
    ip netns add "$ns"
    NAMESPACES+=("$ns")
    ip -n "$ns" link set lo up
  done
  ip link add "h${id}k" netns "$NS_HOST" type veth peer name "k${id}h" netns "$NS_MID"
  ip link add "$DEV_TO_HS" netns "$NS_MID" type veth peer name "s${id}k" netns "$NS_HS"
  ip -n "$NS_HOST" addr add "$HOST_ADDR/24" dev "h${id}k"
  ip -n "$NS_HS" addr add "$HS_ADDR/24" dev "s${id}k"
  ip -n "$NS_MID" link add brh type bridge
  ip -n "$NS_MID" link add brs type bridge
  ip -n "$NS_MID" tuntap add dev tapa mode tap
  ip -n "$NS_MID" tuntap add dev tapb mode tap
  ip -n "$NS_MID" link set "k${id}h" master brh
  ip -n "$NS_MID" link set tapa master brh
  ip -n "$NS_MID" link set "$DEV_TO_HS" master brs
  ip -n "$NS_MID" link set tapb master brs
  local pair
  for pair in "$NS_HOST h${id}k" "$NS_HS s${id}k" "$NS_MID k${id}h" "$NS_MID $DEV_TO_HS" \
              "$NS_MID brh" "$NS_MID brs" "$NS_MID tapa" "$NS_MID tapb"; do
    set -- $pair
    ip -n "$1" link set "$2" up
  done
  # Fixed neighbours: no ARP through the delayed path at the start of a run.
  local mac_h mac_s
  mac_h=$(ip -n "$NS_HOST" -j link show "h${id}k" | $PYTHON -c 'import json,sys; print(json.load(sys.stdin)[0]["address"])')
  mac_s=$(ip -n "$NS_HS" -j link show "s${id}k" | $PYTHON -c 'import json,sys; print(json.load(sys.stdin)[0]["address"])')
  ip -n "$NS_HOST" neigh replace "$HS_ADDR" lladdr "$mac_s" dev "h${id}k" nud permanent
  ip -n "$NS_HS" neigh replace "$HOST_ADDR" lladdr "$mac_h" dev "s${id}k" nud permanent
  local dir
  dir=$(mktemp -d /tmp/mhk-vde.XXXXXX)
  VDE_DIRS+=("$dir")
  # Both read commands from their input and end when it closes: each gets a pipe that a
  # bounded sleep holds open.
  mkfifo "$dir/switch.in" "$dir/wire.in"
  sleep 3600 >"$dir/switch.in" &
  PIDS+=($!)
  sleep 3600 >"$dir/wire.in" &
  PIDS+=($!)
  "${IN_MID[@]}" vde_switch --hub --tap tapa --sock "$dir/sw" <"$dir/switch.in" \
    >"$dir/switch.log" 2>&1 &
  VDE_PID=$!
  PIDS+=("$VDE_PID")
  for _ in $(seq 50); do [ -S "$dir/sw/ctl" ] && break; sleep 0.1; done
  [ -S "$dir/sw/ctl" ] || { cat "$dir/switch.log" >&2; fail "vde_switch did not start"; }
  local spec=$delay
  ((jitter > 0)) && spec="$delay+$jitter"
  "${IN_MID[@]}" wirefilter -v "$dir/sw:tap://tapb" -d "$spec" <"$dir/wire.in" \
    >"$dir/wire.log" 2>&1 &
  WIRE_PID=$!
  PIDS+=("$WIRE_PID")
  for _ in $(seq 50); do
    grep -q starting "$dir/wire.log" 2>/dev/null && return 0
    kill -0 "$WIRE_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$dir/wire.log" >&2
  fail "wirefilter did not start"
}
drop_path() {
  stop "$WIRE_PID"
  stop "$VDE_PID"
  local ns
  for ns in "$NS_HOST" "$NS_MID" "$NS_HS"; do ip netns del "$ns" 2>/dev/null || true; done
  NAMESPACES=()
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

HOST_PID=
start_host() {  # run-dir seconds
  "${IN_HOST[@]}" env LINK_STUN_SERVERS=127.0.0.1:9 timeout $(($2 + 40)) "$HOST_BIN" \
    --port "$PORT" --support-dir "$SUPPORT" --name "Study PC" --accept --play "$CLIP" --fps 60 \
    --follow-rate --rate-log "$1/rate.csv" >"$1/host.log" 2>&1 &
  HOST_PID=$!
  PIDS+=("$HOST_PID")
  wait_for_line "$1/host.log" "listening on port" "$HOST_PID" "the host"
}

if [ ! -s "$HEADSET_DIR/headset.key" ] || [ ! -s "$SUPPORT/paired.txt" ]; then
  say "pairing the headset with the host"
  rm -rf "$OUT_DIR/state"
  mkdir -p "$OUT_DIR/state/pairing"
  make_path 1 0
  start_host "$OUT_DIR/state/pairing" 30
  "${IN_HS[@]}" timeout 40 "$HEADSET_BIN" --dir "$HEADSET_DIR" pair "$TARGET" \
    --name "Study headset" --wait 20 >"$OUT_DIR/state/pairing/headset.log" 2>&1 ||
    { cat "$OUT_DIR/state/pairing/headset.log" >&2; fail "pairing failed"; }
  stop "$HOST_PID"
  drop_path
fi

run_scenario() {
  local name=$1 secs=$2 rate=$3 bucket=$4 delay=$5 jitter=$6 loss=$7 changes=$8 tcp=$9
  local goals=${10} title=${11}
  local dir=$OUT_DIR/runs/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  say "$name: $title ($secs s)"
  echo "  load: $(uptime | sed 's/.*load average: //')"
  local load_before
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  make_path "$delay" "$jitter"
  # A 50 ms drop-tail queue at the starting rate, as the relay's bottlenecks have.
  "${IN_MID[@]}" tc qdisc replace dev "$DEV_TO_HS" root tbf rate "${rate}kbit" burst "$bucket" \
    limit $((rate * 1000 / 8 / 20))
  # The engine's datagrams as they arrive, and the path's loss on the bridge.
  "${IN_HS[@]}" nft -f - <<NFT
table inet mhk {
  counter engine {}
  chain input { type filter hook input priority 0; udp sport $PORT counter name engine; }
}
NFT
  if [ "$loss" != 0 ]; then
    local per_million
    per_million=$(awk -v l="$loss" 'BEGIN { printf "%d", l * 1000000 }')
    "${IN_MID[@]}" nft -f - <<NFT
table bridge mhk {
  chain forward { type filter hook forward priority 0; ip daddr $HS_ADDR numgen random mod 1000000 < $per_million drop; }
}
NFT
  fi
  local t0
  t0=$(mono_us)
  start_host "$dir" "$secs"
  local extra=()
  "${IN_MID[@]}" $FLOWS qdisc-log --dev "$DEV_TO_HS" --log "$dir/qdisc.csv" \
    --until $((t0 + (secs + 5) * 1000000)) &
  extra+=($!)
  "${IN_HS[@]}" $FLOWS counter-log --family inet --table mhk --counter engine \
    --log "$dir/engine.csv" --until $((t0 + (secs + 5) * 1000000)) &
  extra+=($!)
  local changes_text=-
  if [ "$changes" != - ]; then
    changes_text=
    (
      IFS=';' read -ra items <<<"$changes"
      for item in "${items[@]}"; do
        sleep_until_us $((t0 + ${item%%:*} * 1000000))
        "${IN_MID[@]}" tc qdisc change dev "$DEV_TO_HS" root tbf rate "${item#*:}kbit" \
          burst "$bucket" limit $((${item#*:} * 1000 / 8 / 20))
      done
    ) &
    extra+=($!)
    local item
    IFS=';' read -ra items <<<"$changes"
    for item in "${items[@]}"; do changes_text+="${changes_text:+;}${item%%:*}:rate=${item#*:}"; done
  fi
  if [ "$tcp" != - ]; then
    "${IN_HS[@]}" iperf3 --server --bind "$HS_ADDR" --port "$TCP_PORT" --one-off \
      >"$dir/iperf3_server.log" 2>&1 &
    extra+=($!)
    (
      sleep_until_us $((t0 + ${tcp%-*} * 1000000))
      "${IN_HOST[@]}" timeout $((secs + 10)) iperf3 --client "$HS_ADDR" --port "$TCP_PORT" \
        --time $((${tcp#*-} - ${tcp%-*})) --interval 1 >"$dir/iperf3.log" 2>&1 || true
    ) &
    extra+=($!)
  fi
  PIDS+=("${extra[@]}")

  local rc=0
  "${IN_HS[@]}" timeout $((secs + 30)) "$HEADSET_BIN" --dir "$HEADSET_DIR" connect "$TARGET" \
    --seconds "$secs" --hello "$HELLO" --json "$dir/summary.json" --frames "$dir/frames.csv" \
    >"$dir/headset.log" 2>&1 || rc=$?
  stop "$HOST_PID"
  local pid
  for pid in "${extra[@]}"; do stop "$pid"; done
  drop_path
  ((rc == 0)) || { cat "$dir/headset.log" >&2; fail "$name: the headset's session failed"; }
  sed -n 's/^/  /; /^  frames:\|^  latency\|^  bytes/p' "$dir/headset.log"
  [ -s "$dir/iperf3.log" ] && grep -E "sender|receiver" "$dir/iperf3.log" | sed 's/^/  iperf3 /'
  echo "timing: kernel path (vde_switch + wirefilter, tbf, nftables)" >"$dir/relay.log"
  cat >"$dir/scenario.json" <<JSON
{"name": "$name", "title": "$title", "seconds": $secs, "t0_us": $t0,
 "down": "rate=$rate,delay=$delay,jitter=$jitter,loss=$loss", "up": "delay=$delay",
 "changes": "$changes_text", "tbf_kbps": $rate, "tcp": "${tcp/#-/}", "goals": "$goals",
 "netns": 1, "load_before": $load_before, "load_after": $(cut -d' ' -f1 /proc/loadavg)}
JSON
}

names=()
while read -r name secs rate bucket delay jitter loss changes tcp goals title; do
  [ -z "$name" ] && continue
  if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
  run_scenario "$name" "$secs" "$rate" "$bucket" "$delay" "$jitter" "$loss" "$changes" "$tcp" \
    "$goals" "$title"
  names+=("$name")
done <<<"$SCENARIOS"
((${#names[@]})) || fail "no scenario ran"
say "analysis"
"$PYTHON" bench/network/analyse.py --out "$OUT_DIR" "${names[@]/#/$OUT_DIR/runs/}"
