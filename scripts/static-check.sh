#!/usr/bin/env bash
# Static checks over the sources we ship: clang-tidy (checks in .clang-tidy) and cppcheck.
# Exits non-zero on any finding.
#
#   scripts/static-check.sh            everything
#   scripts/static-check.sh REGEX      only the files whose path matches REGEX (e.g. 'core/src/fec/')
#
#   JOBS=N            parallel clang-tidy / cppcheck processes (default: nproc)
#   TIDY_DIR          build directory holding the compile database (default build-tidy)
#
# Covered, by top folder: core/src (the engine), ffi/src (the C interface), sound/src, app/ (the
# desktop application with its platform backends) and tools/ (the terminal host, the headset
# simulator, the demo scene). Tests, benchmarks and fuzz targets are not.
# A finding is fixed, or kept with a reason at the line: // NOLINT(check): why for clang-tidy,
# // cppcheck-suppress id ... why for cppcheck.
#
# From a fresh tree, about 220 files: 2.2 to 2.5 minutes with JOBS=2, 1.2 with JOBS=4,
# nearly all of it clang-tidy, which scales with the cores (scripts/test.sh runs it unless
# SKIP_STATIC=1). Pass a REGEX to re-check only the files at hand.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
dir=${TIDY_DIR:-build-tidy}
filter=${1:-}
start=$(date +%s)
step=$start
took() {
  local now
  now=$(date +%s)
  echo "== static: $1 took $((now - step)) s"
  step=$now
}

find_tool() {
  local t
  for t in "$@"; do
    if command -v "$t" >/dev/null; then
      echo "$t"
      return
    fi
  done
}
scripts/install-deps.sh
tidy=$(find_tool clang-tidy clang-tidy-14)
run_tidy=$(find_tool run-clang-tidy run-clang-tidy-14)
cppcheck=$(find_tool cppcheck)
if [ -z "$tidy" ] || [ -z "$cppcheck" ]; then
  echo "static: clang-tidy and cppcheck are needed (scripts/install-deps.sh)" >&2
  exit 2
fi

# A compile database from clang, so clang-tidy reads the same flags the compiler would.
echo "== static: compile database ($dir)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DRAZE_TESTS=OFF -DRAZE_BENCH=OFF -DRAZE_FUZZ=OFF >/dev/null
# Headers generated at build time (the protocols' glue of the Wayland and KDE backends, where
# they are built).
for target in raze_wayland_protocols raze_kde_protocols; do
  if ninja -C "$dir" -t targets all 2>/dev/null | grep -q "^$target:"; then
    cmake --build "$dir" --target "$target" >/dev/null
  fi
done
# The covered files, each once (the C interface is compiled twice, static and shared).
db="$dir/static"
mkdir -p "$db"
python3 - "$dir/compile_commands.json" "$db/compile_commands.json" "$PWD" "$filter" <<'EOF'
import json, os, re, sys
src, dst, root, pattern = sys.argv[1:]
covered = ("core/src/", "ffi/src/", "sound/src/", "app/", "tools/")
skipped = re.compile(r"(^|/)tests?/")
seen, out = set(), []
for entry in json.load(open(src)):
    rel = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if rel.startswith(covered) and not skipped.search(rel) and rel not in seen and re.search(pattern, rel):
        seen.add(rel)
        out.append(entry)
json.dump(out, open(dst, "w"), indent=1)
print(f"== static: {len(out)} files")
EOF
files=$(python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
  "$db/compile_commands.json")
took "compile database"

rc=0
echo "== static: clang-tidy ($("$tidy" --version | grep -o 'version [0-9.]*'), -j$jobs)"
tidy_log="$dir/clang-tidy.log"
set +e
if [ -n "$run_tidy" ]; then
  "$run_tidy" -clang-tidy-binary "$(command -v "$tidy")" -p "$db" -j "$jobs" -quiet \
    >"$tidy_log" 2>&1
else
  printf '%s\n' "$files" | xargs -P "$jobs" -n 1 "$tidy" -p "$db" --quiet >"$tidy_log" 2>&1
fi
tidy_rc=$?
set -e
# Keep the diagnostics (with their notes and source lines), not the per-file command lines.
sed -E 's/\x1b\[[0-9;]*m//g' "$tidy_log" |
  grep -vE '^(/[^ ]*/)?(clang-tidy|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Running clang-tidy|Enabled checks)' |
  grep -v '^[[:space:]]*$' >"$dir/clang-tidy.findings" || true
tidy_count=$(grep -cE '^[^ ].*: (warning|error): ' "$dir/clang-tidy.findings" || true)
if [ "$tidy_count" -gt 0 ] || [ "$tidy_rc" -ne 0 ]; then
  cat "$dir/clang-tidy.findings"
  echo "== static: clang-tidy: $tidy_count findings (exit $tidy_rc)"
  rc=1
else
  echo "== static: clang-tidy: clean"
fi
took "clang-tidy"

echo "== static: cppcheck ($("$cppcheck" --version), -j$jobs)"
mkdir -p "$dir/cppcheck"
set +e
"$cppcheck" --project="$db/compile_commands.json" --cppcheck-build-dir="$dir/cppcheck" \
  --enable=warning,performance,portability --library=posix --inline-suppr --quiet \
  --error-exitcode=1 -j "$jobs" --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
  2>"$dir/cppcheck.findings"
cppcheck_rc=$?
set -e
if [ "$cppcheck_rc" -ne 0 ] || [ -s "$dir/cppcheck.findings" ]; then
  cat "$dir/cppcheck.findings"
  echo "== static: cppcheck: $(grep -c ': ' "$dir/cppcheck.findings" || true) findings (exit $cppcheck_rc)"
  rc=1
else
  echo "== static: cppcheck: clean"
fi
took "cppcheck"

echo "== static: all took $(($(date +%s) - start)) s, exit $rc"
exit $rc
