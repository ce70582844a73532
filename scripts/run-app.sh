#!/usr/bin/env bash
# Installs what is missing, builds, and runs the desktop application on this X11 desktop
# (Ctrl-C stops it). Arguments go to mirethal-raze (--pair, --friends WxH, --port N, --welcome).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/app/mirethal-raze "$@"
