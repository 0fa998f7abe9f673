#!/usr/bin/env bash
# Sets up a fresh machine, builds, and shows the most complete thing built so far.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh >/dev/null
PYTHON="${PYTHON:-/usr/bin/python3}"
PYTHONPATH="$PWD/python" exec "$PYTHON" -m pyvorn "$@"
