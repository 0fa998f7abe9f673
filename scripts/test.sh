#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
scripts/setup.sh
scripts/build.sh
built=$(date +%s)
BUILD_DIR="${BUILD_DIR:-build}"
PYTHON="${PYTHON:-/usr/bin/python3}"

echo "== C++ tests"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"

echo "== Python tests"
PYTHONPATH="$PWD/python" "$PYTHON" -m pytest -q tests/python

echo "== the abi3 module under every CPython 3.11+ present"
for py in python3.11 python3.12 python3.13 python3.14; do
  for candidate in "/usr/bin/$py" "$HOME/.pyenv/versions/"*/bin/"$py"; do
    [ -x "$candidate" ] || continue
    PYTHONPATH="$PWD/python" "$candidate" -I -c "import sys; sys.path.insert(0, '$PWD/python'); import pyvorn._native as m; print(sys.version.split()[0], m.__version__)"
  done
done

end=$(date +%s)
echo "build: $((built - start)) s, tests: $((end - built)) s, total: $((end - start)) s"
