#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs; quick when all are present.
#   scripts/install-deps.sh                 what the build and the tests need
#   scripts/install-deps.sh network         and what the network study needs (bench/network):
#                                           ffmpeg for its clip, ip and tc, matplotlib for plots,
#                                           vde_switch and wirefilter (delay), nft (loss), iperf3
#   scripts/install-deps.sh network-short   the same without matplotlib (its short form)
#   scripts/install-deps.sh wayland         the Wayland backend's libraries and its test desktop
#                                           (scripts/with-wayland.sh): sway, PipeWire, the portal
#   scripts/install-deps.sh package         what checks the Debian packages (scripts/package.sh):
#                                           lintian, appstreamcli, desktop-file-validate,
#                                           hardening-check (devscripts), man
#   scripts/install-deps.sh gnome           the headless GNOME desktop (scripts/with-gnome.sh):
#                                           gnome-shell, the portal's GNOME backend
#   scripts/install-deps.sh kde             the KDE backend's protocols and the headless KDE
#                                           desktop (scripts/with-kde.sh): KWin, the portal's KDE
#                                           backend
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-dev
          libssl-dev libisal-dev libopus-dev libgtest-dev libgmock-dev libbenchmark-dev
          coturn clang-tidy cppcheck
          libxcb1-dev libxcb-randr0-dev libxcb-xfixes0-dev libxcb-screensaver0-dev
          libxcb-dpms0-dev libxcb-xtest0-dev libglib2.0-dev
          libxcb-shm0-dev libxcb-damage0-dev libxcb-xkb-dev libxkbcommon-dev libxkbcommon-x11-dev
          libx264-dev libavcodec-dev libavutil-dev libpng-dev libpulse-dev
          libgtk-3-dev libayatana-appindicator3-dev libnotify-dev libcairo2-dev libatspi2.0-dev
          xvfb x11-xserver-utils x11-xkb-utils x11-apps xdotool ffmpeg dbus-daemon dbus-x11
          at-spi2-core pulseaudio pulseaudio-utils libjson-glib-dev nftables iproute2)
lean=()  # installed without their recommendations
for group in "$@"; do
  case $group in
    network) packages+=(ffmpeg iproute2 python3 python3-matplotlib vde-switch vde-wirefilter nftables iperf3) ;;
    network-short) packages+=(ffmpeg iproute2 python3) ;;
    wayland) packages+=(libwayland-dev libwayland-bin wayland-protocols libpipewire-0.3-dev
                        libspa-0.2-dev libxkbcommon-dev libglib2.0-dev sway pipewire pipewire-bin
                        wireplumber xdg-desktop-portal xdg-desktop-portal-wlr util-linux
                        python3-gi gir1.2-atspi-2.0 grim) ;;
    package) packages+=(dpkg-dev lintian appstream desktop-file-utils devscripts man-db) ;;
    # The desktop alone, without what a full GNOME recommends (no display manager, no apps).
    gnome) lean+=(mutter gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome pipewire
                  pipewire-bin wireplumber at-spi2-core python3-gi gir1.2-atspi-2.0
                  libglib2.0-bin dbus-daemon) ;;
    kde) lean+=(kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
                plasma-wayland-protocols pipewire pipewire-bin wireplumber at-spi2-core
                python3-gi gir1.2-atspi-2.0 libglib2.0-bin dbus-daemon) ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

absent() {  # absent PACKAGE...: those not installed
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
updated=0
install() {  # install [APT OPTIONS] -- PACKAGE...
  local options=() missing
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  mapfile -t missing < <(absent "$@")
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # Another apt-get on the machine (an unattended upgrade) may hold the lock: wait for it.
  # The front end's setting goes through sudo as an argument (sudo drops the environment).
  local apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get
             -o DPkg::Lock::Timeout=600)
  ((updated)) || "${apt[@]}" update -qq
  updated=1
  "${apt[@]}" install -y -qq "${options[@]}" "${missing[@]}"
}
install -- "${packages[@]}"
((${#lean[@]} == 0)) || install --no-install-recommends -- "${lean[@]}"
