#!/usr/bin/env bash
# Configures and builds everything (C++ libraries, tests, the Python extension).
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON="${PYTHON:-/usr/bin/python3}"
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DPython3_EXECUTABLE="$PYTHON" "$@"
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
