# shellcheck shell=bash
# What the program's shell tests share (sourced after `set -euo pipefail`): the desktop check,
# the end of what a test started, a headset paired already, and the application's start.
# The sourcing test sets `app`, `headset` and `work` (its folder); one whose application says
# more elsewhere defines its own `output` and `logged` after sourcing this.

# Everything the application said: its log files, then its standard output.
output() { find "$work/state" -name '*.log' -exec cat {} + 2>/dev/null; cat "$work/app.log"; }
logged() { output | grep -e "$1" >/dev/null; }  # logged PATTERN

# Exits unless the test runs under the desktop it needs: x11, wayland, gnome or kde.
need_desktop() {
  case $1 in
    x11) [ -n "${RAZE_TEST_DESKTOP:-}" ] && return 0
         echo "this test needs the test desktop: run it under scripts/with-desktop.sh" ;;
    wayland) [ -n "${RAZE_TEST_WAYLAND:-}" ] && return 0
             echo "this test needs the Wayland test desktop: run it under scripts/with-wayland.sh" ;;
    gnome) [ -n "${RAZE_TEST_GNOME:-}" ] && return 0
           echo "this test needs the GNOME test desktop: run it under scripts/with-gnome.sh" ;;
    kde) [ -n "${RAZE_TEST_KDE:-}" ] && return 0
         echo "this test needs the KDE test desktop: run it under scripts/with-kde.sh" ;;
  esac
  exit 1
}

# Ends the processes a test started, by their PIDs; empty ones are passed over.
stop_pids() {
  local pid
  for pid in "$@"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# The work folder goes, unless KEEP is set.
drop_work() {
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}

# The headset, past the first run and paired already: its key in the list in the data folder.
pair_headset() {  # data-folder [key]
  mkdir -p "$1"
  echo 1 >"$1/first-run.txt"
  local key=${2:-}
  [ -n "$key" ] || key=$("$headset" --dir "$work/headset" key)
  printf '%s\tTest headset\t2026-12-16\n' "$key" >"$1/paired.txt"
}

# The application's key as the headset hears it on PORT; empty when it does not answer.
identify_app() {
  "$headset" --dir "$work/headset" identify "127.0.0.1:$port" | sed -n 's/.* key \([0-9a-f]*\)$/\1/p'
}

# Starts the application on a random port and waits for its status; sets port, app_pid and
# host_key.
start_app() {
  port=$((20000 + RANDOM % 20000))
  "$app" --port "$port" >"$work/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do logged '^status: ' && break; sleep 0.1; done
  logged '^status: ' || { output; echo "the application did not start"; exit 1; }
  host_key=$(identify_app)
  [ -n "$host_key" ] || { output; echo "the application did not answer"; exit 1; }
}

# A sound server of the test's own in XDG_RUNTIME_DIR, its default output a null sink:
# start_sound_server SINK; sets pulse_pid. Called again, it starts the same server anew.
start_sound_server() {
  cat >"$work/sound.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=$1
set-default-sink $1
PA
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$work/sound.pa" \
    >>"$work/pulseaudio.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && return 0; sleep 0.1; done
  cat "$work/pulseaudio.log"; echo "the sound server did not start"; exit 1
}
