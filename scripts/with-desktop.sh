#!/usr/bin/env bash
# Runs a command in a headless desktop of its own, for the tests that need one:
#   scripts/with-desktop.sh ctest --test-dir build -L desktop --output-on-failure
# - its own Xvfb on a free display (never the caller's: tests change the desktop), 3200x1080
#   (RAZE_DESKTOP_SCREEN, e.g. 3840x2160, for a benchmark that sets its own monitors), split
#   by RandR into two monitors: LEFT 1280x1024 at 0,56 and the primary RIGHT 1920x1080
#   at 1280,0;
# - a private XDG_RUNTIME_DIR and a private session bus (dbus-run-session), PulseAudio with a null
#   sink as the default output, and the accessibility bus;
# - RAZE_TEST_DESKTOP=1, which the desktop tests require.
# Exits with the command's status; the Xvfb and the temporary folder go away in every case.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
for tool in Xvfb xrandr dbus-run-session; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-desktop: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/raze-desktop.XXXXXX")
chmod 700 "$work"
xvfb_pid=
pulse_pid=
command_pid=
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  if [ -n "$command_pid" ]; then
    # The whole group: dbus-run-session leaves its bus daemon and the command behind otherwise.
    kill -TERM -- "-$command_pid" 2>/dev/null || true
    wait "$command_pid" 2>/dev/null || true
  fi
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -noreset: without it the server resets when its last client leaves, and the monitors set
# below vanish. -displayfd: Xvfb picks a free display and writes its number once it is ready.
: >"$work/display"  # there before Xvfb starts, so that reading it never fails on its absence
Xvfb -displayfd 3 -screen 0 "${RAZE_DESKTOP_SCREEN:-3200x1080}x24" -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
xvfb_pid=$!
display=
for _ in $(seq 100); do
  # read succeeds once the whole line is there
  if read -r display <"$work/display"; then break; fi
  display=
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "with-desktop: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$display"  # before dbus-run-session, so services it starts find the display
unset WAYLAND_DISPLAY
xrandr --setmonitor '*RIGHT' 1920/510x1080/290+1280+0 screen >/dev/null
xrandr --setmonitor LEFT 1280/340x1024/270+0+56 none >/dev/null

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export RAZE_TEST_DESKTOP=1

# Sound: PulseAudio with a null sink as the default output, its socket in the private runtime
# folder (where clients look first); root needs no --system. Ended by its PID at cleanup.
if ! command -v pulseaudio >/dev/null; then
  echo "with-desktop: pulseaudio is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
cat >"$work/sound.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=raze_null
set-default-sink raze_null
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$work/sound.pa" \
  >"$work/pulseaudio.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 100); do
  if [ -S "$XDG_RUNTIME_DIR/pulse/native" ]; then break; fi
  if ! kill -0 "$pulse_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ ! -S "$XDG_RUNTIME_DIR/pulse/native" ]; then
  echo "with-desktop: PulseAudio did not start:" >&2
  cat "$work/pulseaudio.log" >&2
  exit 1
fi

# Accessibility: the bus that text focus is read from. It must live in the session bus that the
# command gets, so the command is wrapped: the launcher starts first and is ended by its PID
# (taking its bus with it) when the command ends.
launcher=/usr/libexec/at-spi-bus-launcher
if [ -x "$launcher" ]; then
  # shellcheck disable=SC2016  # expanded by the inner shell
  set -- bash -c '"$0" --launch-immediately & bus=$!
    status=0; "$@" || status=$?
    kill "$bus" 2>/dev/null; wait "$bus" 2>/dev/null; exit "$status"' "$launcher" "$@"
fi

status=0
if [ -t 0 ]; then
  # At a terminal the command stays in the foreground so that it can read it (a pairing
  # question); Ctrl-C reaches it and the bus daemon along with this script.
  dbus-run-session -- "$@" || status=$?
else
  # Elsewhere (CI) it runs in the background in a process group of its own (set -m), so that a
  # signal to this script alone is handled at once, and the cleanup ends all of the group.
  set -m
  dbus-run-session -- "$@" &
  command_pid=$!
  set +m
  wait "$command_pid" || status=$?
  command_pid=
fi
exit "$status"
