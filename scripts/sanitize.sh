#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in its
# own build folder (build-sanitize) and runs both test suites against it: the C++
# tests, the fuzz replays, and the Python tests with the sanitized extension
# (the interpreter itself is not instrumented, so the runtimes are preloaded and
# leak checking is off). The Python tests' child processes (the command line,
# prompts, terminals under tmux) load the sanitized extension too: they are
# given the same module folder, preloaded runtimes and options. Any report fails
# the run. Like the other scripts it sets up a fresh machine first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
BUILD_DIR="${SANITIZE_BUILD_DIR:-build-sanitize}"
JOBS="${JOBS:-3}"
PYTHON="${PYTHON:-/usr/bin/python3}"
# (-Wmaybe-uninitialized gives false alarms on instrumented std::variant code.)
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Wno-maybe-uninitialized"

# The extension goes into a package copy of its own, not into python/pyvorn.
# (its Python files and subpackages copied, the ordinary build's module left out).
mkdir -p "$BUILD_DIR/python/pyvorn"
(cd python/pyvorn && find . -name '*.py' -not -path '*/__pycache__/*' -exec cp --parents {} "$OLDPWD/$BUILD_DIR/python/pyvorn/" \;)

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DPython3_EXECUTABLE="$PYTHON" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TEST_DEBUG_INFO=ON \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DVORN_PYTHON_PACKAGE_DIR="$PWD/$BUILD_DIR/python/pyvorn"
fi
cmake --build "$BUILD_DIR" -j "$JOBS"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== C++ tests (sanitized)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"

echo "== Python tests (sanitized extension)"
ASAN_LIB="$(g++ -print-file-name=libasan.so)"
UBSAN_LIB="$(g++ -print-file-name=libubsan.so)"
LD_PRELOAD="$ASAN_LIB:$UBSAN_LIB" PYVORN_PROBE_DIR="$PWD/$BUILD_DIR/python_probe" \
  PYTHONPATH="$PWD/$BUILD_DIR/python" "$PYTHON" -m pytest -q -p no:cacheprovider -n "$JOBS" tests/python
