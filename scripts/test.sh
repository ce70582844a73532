#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== build and unit/end-to-end tests"
scripts/build.sh build
ctest --test-dir build -j "${JOBS:-2}" --output-on-failure --timeout 300
