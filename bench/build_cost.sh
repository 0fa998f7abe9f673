#!/usr/bin/env bash
# The cost of a clean build: configures a fresh build directory, builds
# everything with JOBS jobs (2 unless given) and ccache off, and prints the wall
# time, the CPU time (user and system) of the whole build, the CPU time per
# target and the heaviest compilation units (from ninja's log). With TOUCH set
# to headers (TOUCH="src/vorn/style.h src/vorn/segment.h") it then touches them,
# rebuilds and prints the same figures for that rebuild.
#
#   bench/build_cost.sh [BUILD_DIR]        (default: build-cost)
#
# Other work on the machine changes the wall time; the CPU time is the steadier
# figure. Run it on purpose: it takes as long as a clean build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-cost}"
JOBS="${JOBS:-2}"
PYTHON="${PYTHON:-/usr/bin/python3}"
export CCACHE_DISABLE=1

if [ -e "$BUILD_DIR" ]; then
  echo "build_cost: $BUILD_DIR exists; name a new directory" >&2
  exit 2
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DPython3_EXECUTABLE="$PYTHON" >/dev/null

# build LABEL: builds, then prints the figures of the steps ninja ran.
build() {
  local label="$1" times="$BUILD_DIR/build_cost.time"
  local log_lines
  log_lines=$(wc -l < "$BUILD_DIR/.ninja_log" 2>/dev/null || echo 1)
  /usr/bin/time -f '%e %U %S' -o "$times" ninja -C "$BUILD_DIR" -j "$JOBS" >/dev/null
  read -r wall user sys < "$times"
  awk -v label="$label" -v wall="$wall" -v user="$user" -v sys="$sys" -v jobs="$JOBS" 'BEGIN {
    printf "%s build, %d jobs: %.1f min wall, %.1f CPU-min (user %.1f, system %.1f)\n",
      label, jobs, wall / 60, (user + sys) / 60, user / 60, sys / 60 }'
  tail -n +"$((log_lines + 1))" "$BUILD_DIR/.ninja_log" | grep -v '^#' | awk '
    { t = ($2 - $1) / 1000; total += t; unit[$4] = t
      target = $4; sub(/\/Unity\/.*/, "", target); sub(/.*CMakeFiles\//, "", target)
      sum[target] += t; count[target]++ }
    END {
      printf "  steps: %d, %.0f job-seconds\n  per target (job-seconds, steps):\n", NR, total
      for (k in sum) printf "    %8.1f %3d %s\n", sum[k], count[k], k | "sort -rn | head -20"
      close("sort -rn | head -20")
      print "  heaviest steps (seconds):"
      for (k in unit) printf "    %8.1f %s\n", unit[k], k | "sort -rn | head -15"
    }'
}

build clean
if [ -n "${TOUCH:-}" ]; then
  # shellcheck disable=SC2086
  touch $TOUCH
  build "touch($TOUCH)"
fi
