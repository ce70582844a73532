#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs; quick when all are present.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-dev
          libssl-dev libisal-dev libopus-dev libgtest-dev libgmock-dev libbenchmark-dev
          coturn clang-tidy cppcheck)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
