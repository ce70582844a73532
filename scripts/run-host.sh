#!/usr/bin/env bash
# Installs what is missing, builds, and runs the terminal host (Ctrl-C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/tools/host/mirethal-link-host "$@"
