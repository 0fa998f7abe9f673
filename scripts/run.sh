#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the vorn command line: on the
# repository's README.md, or on the arguments given (scripts/run.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh >/dev/null
PYTHON="${PYTHON:-/usr/bin/python3}"
if [ "$#" -eq 0 ]; then
  set -- README.md
fi
# `python -m pyvorn` runs the same command line as the installed `vorn` script.
PYTHONPATH="$PWD/python" exec "$PYTHON" -m pyvorn "$@"
