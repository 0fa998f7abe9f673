#!/usr/bin/env bash
# Configures and builds: everything (C++ libraries, tests, the Python
# extension), or only the targets named in TARGETS (TARGETS=pyvorn_native builds
# the extension and the libraries it links, as scripts/run.sh does). Arguments
# are passed to the first configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-/usr/bin/python3}"
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DPython3_EXECUTABLE="$PYTHON" "$@"
elif [ -z "${TARGETS:-}" ] && grep -q '^VORN_BUILD_TESTS:BOOL=OFF$' "$BUILD_DIR/CMakeCache.txt"; then
  # A folder that `pip install` configured (PYVORN_BUILD_DIR) builds the
  # extension and the program alone; everything includes the tests.
  cmake -S . -B "$BUILD_DIR" -DVORN_BUILD_TESTS=ON
fi
targets=()
for target in ${TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}"
