#!/usr/bin/env bash
# Builds the Debian packages with CPack, hardened with dpkg-buildflags, and lints them:
#   mirethal-raze               the desktop application (and its entry, icons, metainfo, ufw profile)
#   mirethal-raze-tools         the terminal host and the headset simulator
#   libmirethal-link-host0      the C library
#   libmirethal-link-host-dev   its header and link name
#
#   scripts/package.sh           build them in BUILD_DIR (default build-package: the programs
#                                and the library only) and check them: lintian,
#                                appstreamcli, desktop-file-validate, hardening-check
#   scripts/package.sh --check   and then install them with apt-get, run the installed
#                                programs, open a manual page, remove and purge them again
#                                (needs root or sudo; what CI does)
#
# Any finding fails. The packages are built in a tree of their own: the flags of a package
# build (dpkg-buildflags) are not those of the tests' build, so BUILD_DIR must be a tree this
# script made. JOBS=2 is the build parallelism.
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
start=$(date +%s)
step=$start
took() {
  local now
  now=$(date +%s)
  echo "package: $1 took $((now - step)) s"
  step=$now
}
fail() {
  echo "package: $*" >&2
  exit 1
}

# The Wayland backend is part of the application: its libraries must be there.
scripts/install-deps.sh package wayland
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -q '^RAZE_PACKAGE_TREE:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
  fail "$BUILD_DIR is another build (tests, sanitizers...); packages are built in a tree of" \
    "their own: leave BUILD_DIR unset (build-package) or name a new folder"
fi

# Debian's hardening: stack protector (strong), fortified functions, PIE, read-only
# relocations bound at start. CMake has no CPPFLAGS: they join the compile flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$cppflags $(dpkg-buildflags --get CFLAGS)"
cxxflags="$cppflags $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAZE_TESTS=OFF \
  -DRAZE_BENCH=OFF -DRAZE_FUZZ=OFF -DRAZE_SANITIZE= -DRAZE_PACKAGE_TREE:BOOL=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
build_log=$BUILD_DIR/package-build.log
if ! cmake --build "$BUILD_DIR" -j "${JOBS:-2}" >"$build_log" 2>&1; then
  tail -40 "$build_log"
  fail "the build failed (whole log in $build_log)"
fi
warnings=$(grep -c ': warning: ' "$build_log" || true)
if [ "$warnings" -gt 0 ]; then
  grep -A3 ': warning: ' "$build_log" | head -60
  fail "$warnings compiler warnings with the package flags (whole log in $build_log)"
fi
took "build"

rm -f "$BUILD_DIR"/*.deb
(cd "$BUILD_DIR" && cpack -G DEB) >"$BUILD_DIR/cpack.log" 2>&1 ||
  { cat "$BUILD_DIR/cpack.log"; fail "cpack failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
arch=$(dpkg --print-architecture)
packages=(mirethal-raze mirethal-raze-tools libmirethal-link-host0 libmirethal-link-host-dev)
debs=()
for p in "${packages[@]}"; do
  deb=$BUILD_DIR/${p}_${version}_$arch.deb
  [ -s "$deb" ] || fail "$deb was not made"
  debs+=("$deb")
  echo "package: $deb"
  dpkg-deb --field "$deb" Depends | sed 's/^/  Depends: /'
done
took "cpack"

# Lint what was made, as a distribution would.
# No overrides: every warning is fixed. What lintian says below that (an info: no symbols
# file, the .comment section CPack's strip keeps) is left.
set +e
lintian_out=$(lintian --fail-on error,warning --display-level '>=warning' --show-overrides \
  --tag-display-limit 0 "${debs[@]}" 2>&1)
lintian_rc=$?
set -e
grep -v '^running with root privileges' <<<"$lintian_out" || true
[ "$lintian_rc" -eq 0 ] || fail "lintian has findings (above)"
echo "package: lintian: no error, no warning in ${#debs[@]} packages"
unpacked=$BUILD_DIR/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$unpacked"; done
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop \
  "$unpacked"/usr/share/mirethal-raze/autostart.desktop || fail "desktop-file-validate has findings"
appstreamcli validate --no-net --explain "$unpacked"/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli has findings"
elves=()
while IFS= read -r -d '' file; do
  if head -c 4 "$file" | grep -q 'ELF'; then elves+=("$file"); fi
done < <(find "$unpacked" -type f -print0)
[ ${#elves[@]} -eq 4 ] || fail "expected 4 binaries in the packages, found ${#elves[@]}"
# Debian 12's dpkg-buildflags does not turn on control-flow protection (-fcf-protection); its
# hardening-check asks for it all the same, so that one check is left out.
hardening_log=$BUILD_DIR/hardening-check.log
if ! hardening-check --nocfprotection "${elves[@]}" >"$hardening_log" 2>&1; then
  cat "$hardening_log"
  fail "hardening-check has findings (above)"
fi
echo "package: hardening-check: PIE, stack protector, fortified functions, relro, bind now in" \
  "all ${#elves[@]} binaries"
took "lint"
((check)) || exit 0

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed"; then
    fail "$p is installed already; the check would replace it"
  fi
done
# Another apt-get on the machine (an unattended upgrade) may hold the lock: wait for it.
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
# Purges what dpkg still knows of the packages (apt-get knows a removed package no more).
purge() {
  local known=() p
  for p in "${packages[@]}"; do
    if dpkg-query -W "$p" >/dev/null 2>&1; then known+=("$p"); fi
  done
  ((${#known[@]} == 0)) ||
    "${apt[@]}" purge "${known[@]}" >/dev/null
}
trap 'purge || true' EXIT
echo "package: installing all four with apt-get"
debs_abs=()
for deb in "${debs[@]}"; do debs_abs+=("$(realpath "$deb")"); done
"${apt[@]}" install "${debs_abs[@]}" >/dev/null
installed=(/usr/bin/mirethal-raze /usr/bin/mirethal-link-host /usr/bin/mirethal-headset
  "/usr/lib/$multiarch/libmirethal_link_host.so.0" "/usr/lib/$multiarch/libmirethal_link_host.so"
  /usr/include/mirethal/link_host.h /usr/share/applications/mirethal-raze.desktop
  /usr/share/mirethal-raze/autostart.desktop /usr/share/icons/hicolor/scalable/apps/mirethal-raze.svg
  /usr/share/metainfo/invalid.mirethal_raze.MirethalRaze.metainfo.xml
  /etc/ufw/applications.d/mirethal-raze /usr/share/man/man1/mirethal-raze.1.gz
  /usr/share/man/man1/mirethal-headset.1.gz /usr/share/man/man1/mirethal-link-host.1.gz)
for file in "${installed[@]}"; do
  [ -e "$file" ] || fail "$file is not installed"
done
/sbin/ldconfig -p | grep -q 'libmirethal_link_host\.so\.0 ' ||
  fail "the C library is not known to the loader"
/usr/bin/mirethal-raze --version
/usr/bin/mirethal-headset --help | head -1
/usr/bin/mirethal-link-host --help | head -1
page=$(MANWIDTH=80 man mirethal-raze 2>/dev/null | col -b) || true
grep -q 'mirethal-raze - show this desktop in a paired VR headset' <<<"$page" ||
  fail "man mirethal-raze does not show the page"
echo "package: man mirethal-raze: $(grep -c . <<<"$page") lines"

echo "package: removing, then purging"
"${apt[@]}" remove "${packages[@]}" >/dev/null
for file in "${installed[@]}"; do
  [ "$file" = /etc/ufw/applications.d/mirethal-raze ] && continue  # a conffile stays until purge
  [ ! -e "$file" ] || fail "$file is still there after removal"
done
purge
trap - EXIT
for file in "${installed[@]}"; do
  [ ! -e "$file" ] || fail "$file is still there after purge"
done
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [ -z "$status" ] || [ "${status:0:2}" = "un" ] || fail "$p is still known to dpkg after purge"
done
if /sbin/ldconfig -p | grep -q 'libmirethal_link_host\.so\.0 '; then
  fail "the loader still knows the C library after purge"
fi
took "install, run, remove, purge"
echo "package: built, linted, installed, ran, removed and purged cleanly in $(($(date +%s) - start)) s"
