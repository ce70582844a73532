#!/usr/bin/env bash
# Installs what is missing, builds, and runs the desktop application on this desktop (Ctrl-C
# stops it); on KDE Plasma it first names the build's binary in a .desktop entry of the user's,
# which KWin needs to grant it the picture and input. Arguments go to mirethal-raze (--pair, --friends WxH, --port N, --welcome).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
# KWin grants its screen casting and fake input to the program a .desktop entry names by its
# exact path: for the build tree's copy, an entry of the user's own (hidden from menus).
if [[ ":${XDG_CURRENT_DESKTOP:-}:" == *:KDE:* ]]; then
  entries=${XDG_DATA_HOME:-$HOME/.local/share}/applications
  mkdir -p "$entries"
  cat >"$entries/mirethal-raze-build.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Mirethal Raze (build tree)
Exec=$PWD/build/app/mirethal-raze
NoDisplay=true
X-KDE-Wayland-Interfaces=zkde_screencast_unstable_v1,org_kde_kwin_fake_input
ENTRY
fi
exec build/app/mirethal-raze "$@"
