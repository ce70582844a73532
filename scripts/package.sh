#!/usr/bin/env bash
# Builds the Debian packages with CPack: mirethal-raze_<version>_amd64.deb (the application, the
# terminal host, the headset simulator, the C library, desktop entry, icons, autostart template)
# and mirethal-raze-dev_<version>_amd64.deb (the C header and link name), in BUILD_DIR.
#   scripts/package.sh           build them (BUILD_DIR, default build-package: no tests, no
#                                benchmarks)
#   scripts/package.sh --check   and then install them with apt-get, run the installed programs
#                                and remove them again (needs root or sudo; what CI does)
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case ${1:-} in
  "") ;;
  --check) check=1 ;;
  *)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac
BUILD_DIR=${BUILD_DIR:-build-package}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

scripts/install-deps.sh
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAZE_TESTS=OFF \
    -DRAZE_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" | tail -1
rm -f "$BUILD_DIR"/mirethal-raze*.deb
(cd "$BUILD_DIR" && cpack -G DEB) | grep -v '^CPack: - Install\|^CPack: - Run' || true
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
arch=$(dpkg --print-architecture)
main_deb=$BUILD_DIR/mirethal-raze_${version}_$arch.deb
dev_deb=$BUILD_DIR/mirethal-raze-dev_${version}_$arch.deb
for deb in "$main_deb" "$dev_deb"; do
  [ -s "$deb" ] || { echo "package: $deb was not made" >&2; exit 1; }
done
echo "package: $main_deb"
dpkg-deb --field "$main_deb" Depends | sed 's/^/  Depends: /'
echo "package: $dev_deb"
((check)) || exit 0

if dpkg-query -W -f='${Status}' mirethal-raze 2>/dev/null | grep -q "install ok installed"; then
  echo "package: mirethal-raze is installed already; the check would replace it" >&2
  exit 1
fi
remove() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq mirethal-raze-dev \
    mirethal-raze >/dev/null 2>&1 || true
}
trap remove EXIT
echo "package: installing both with apt-get"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
  "$(realpath "$main_deb")" "$(realpath "$dev_deb")" >/dev/null
for file in /usr/bin/mirethal-raze /usr/bin/mirethal-link-host /usr/bin/mirethal-headset \
  /usr/include/mirethal/link_host.h /usr/share/applications/mirethal-raze.desktop \
  /usr/share/mirethal-raze/autostart.desktop \
  /usr/share/icons/hicolor/scalable/apps/mirethal-raze.svg; do
  [ -e "$file" ] || { echo "package: $file is not installed" >&2; exit 1; }
done
/sbin/ldconfig -p | grep -q 'libmirethal_link_host\.so\.0 ' ||
  { echo "package: the C library is not known to the loader" >&2; exit 1; }
/usr/bin/mirethal-raze --version
/usr/bin/mirethal-headset --help | head -1
/usr/bin/mirethal-link-host --help | head -1
remove
trap - EXIT
for file in /usr/bin/mirethal-raze /usr/include/mirethal/link_host.h; do
  [ ! -e "$file" ] || { echo "package: $file is still there after removal" >&2; exit 1; }
done
echo "package: installed, ran and removed cleanly"
