#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
scripts/setup.sh --tests
scripts/build.sh
built=$(date +%s)
BUILD_DIR="${BUILD_DIR:-build}"
PYTHON="${PYTHON:-/usr/bin/python3}"

echo "== clang syntax check of the native sources"
BUILD_DIR="$BUILD_DIR" scripts/clang_check.sh

echo "== C++ tests"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"

echo "== Python tests"
# The test-only probe module of the boundary layer is built into the build dir.
export PYVORN_PROBE_DIR="$PWD/$BUILD_DIR/python_probe"
# In parallel, a worker a processor (PYTEST_JOBS sets how many; 0 runs them
# in this process).
status=0
PYTHONPATH="$PWD/python" "$PYTHON" -m pytest -q -p no:cacheprovider -n "${PYTEST_JOBS:-$(nproc)}" tests/python || status=$?
if [ "$status" -eq 5 ]; then
  echo "no Python tests were collected"
elif [ "$status" -ne 0 ]; then
  exit "$status"
fi

echo "== the abi3 module under every CPython 3.11+ present"
for py in python3.11 python3.12 python3.13 python3.14; do
  for candidate in "/usr/bin/$py" "$HOME/.pyenv/versions/"*/bin/"$py"; do
    [ -x "$candidate" ] || continue
    "$candidate" -I -c "import sys; sys.path.insert(0, '$PWD/python'); import pyvorn._native as m; print(sys.version.split()[0], m.__version__)"
  done
done

end=$(date +%s)
echo "build: $((built - start)) s, tests: $((end - built)) s, total: $((end - start)) s"
