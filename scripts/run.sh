#!/usr/bin/env bash
# Sets up a fresh machine, builds what the vorn command line needs (the Python
# extension and its libraries, not the tests), and runs it: on the repository's
# README.md, or on the arguments given (scripts/run.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
# The build's progress goes to standard error; a build with nothing to do says
# nothing.
TARGETS=pyvorn_native scripts/build.sh | { grep -v '^ninja: no work to do\.$' || true; } >&2
PYTHON="${PYTHON:-/usr/bin/python3}"
if [ "$#" -eq 0 ]; then
  set -- README.md
fi
# `python -m pyvorn` runs the same command line as the installed `vorn` script.
PYTHONPATH="$PWD/python" exec "$PYTHON" -m pyvorn "$@"
